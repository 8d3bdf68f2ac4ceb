#pragma once
// Test-only API of libtuoxa_hal_server. Never included by system code.
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

// The next `count` calls of the allocation function (DKI memory calls, task
// records, the section allocator) fail; 0 ends it. Process-wide.
void tuoxahal_fail_next_allocations_for_testing(unsigned count);
// Allocation calls made so far (successful or not).
unsigned long tuoxahal_allocation_calls_for_testing(void);

// Replaces the monotonic clock used by the chronometers and the software
// clock (NULL restores the real one). Timed waits take their deadlines from,
// and wait on, the real monotonic clock; tuoxahal_deadline_for_testing shows
// how a deadline is formed.
typedef void (*tuoxahal_clock_fn)(struct timespec* now);
void tuoxahal_set_clock_for_testing(tuoxahal_clock_fn clock);

// The deadline of a timed wait of `ms` milliseconds starting at `now`.
struct timespec tuoxahal_deadline_for_testing(const struct timespec* now, uint32_t ms);

// The next task id handed out is the first valid one after `last`.
void tuoxahal_set_last_task_id_for_testing(uint32_t last);

// Puts the units back to their state at load (set-up and input flags, network
// record, clock, VBI statistics, bootstrap URL).
void tuoxahal_reset_units_for_testing(void);

#ifdef __cplusplus
}
#endif
