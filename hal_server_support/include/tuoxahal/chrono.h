#pragma once
// Monotonic millisecond chronometer and sleep shared by the DKI services and
// the service's utilities.
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

// Monotonic clock in milliseconds (seconds * 1000 + nanoseconds / 1000000),
// modulo 2^32.
uint32_t tuoxahal_chrono_start(void);
// Milliseconds since `start`, modulo 2^32 (a reading across the wrap still
// gives the elapsed time).
uint32_t tuoxahal_chrono_read(uint32_t start);
// One sleep of `ms`; not resumed when interrupted. 0, or -1 with the time
// left in `remaining` (when not null).
int tuoxahal_chrono_sleep(uint32_t ms, struct timespec* remaining);
// The monotonic clock (through the test clock when one is set).
void tuoxahal_monotonic_now(struct timespec* now);

#ifdef __cplusplus
}
#endif
