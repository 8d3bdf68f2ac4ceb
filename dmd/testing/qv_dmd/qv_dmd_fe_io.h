#pragma once
// Access to the frontend device: open, ioctl and close of the device file, and
// the monotonic clock and the pause of the ioctl retry. The driver uses the system's by
// default (the path opened under the settable root); tests install their own
// through <qv_dmd/qv_dmd_testing.h>.
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  int (*open)(const char* path, int flags);
  // Pointer arguments are passed as they are; value arguments (voltage, tone)
  // as the pointer-sized integer in `arg`.
  int (*ioctl)(int fd, unsigned long request, void* arg);
  int (*close)(int fd);
  void (*monotonic)(struct timespec* ts);
  // Sleeps `ms` milliseconds of the clock above.
  void (*sleep_ms)(uint32_t ms);
} qv_dmd_fe_io_s;

#ifdef __cplusplus
}
#endif
