#pragma once
// Test-only controls of the OS layer stand-in.
#include <qv_os/qv_os.h>

#ifdef __cplusplus
extern "C" {
#endif

// With the manual clock on, qv_clock_get_sys_time and every timed wait
// (semaphores, queues) run on a clock that only qv_os_testing_advance_clock
// moves; waits without a time limit and qv_task_delay are not affected.
// Turning it off returns to the monotonic clock.
void qv_os_testing_use_manual_clock(int on);
void qv_os_testing_advance_clock(uint32_t ms);

typedef struct {
  uint32_t count;        // current count
  uint32_t waiters;      // threads blocked in a lock call now
  uint64_t wait_entries; // lock calls that blocked so far
} qv_sem_testing_info_s;
// 0 and the state of a semaphore, or QV_ERROR_INVALID_ID.
int qv_sem_testing_info(qv_id_t id, qv_sem_testing_info_s* p_info);
// Number of messages queued, or -1 for an unknown queue.
int qv_queue_testing_count(qv_id_t id);
// Number of tasks alive (created and not yet destroyed or ended).
int qv_task_testing_count(void);
// Number of semaphores that exist (created and not yet destroyed).
int qv_sem_testing_count(void);
// Number of queues that exist (created and not yet destroyed).
int qv_queue_testing_live_count(void);

// Log of the start-up calls qv_os_init, qv_os_start and qv_tick_init, in
// call order (at most 256 entries are kept; later calls are counted only).
typedef enum {
  QV_OS_TESTING_OS_INIT = 1,
  QV_OS_TESTING_OS_START = 2,
  QV_OS_TESTING_TICK_INIT = 3,
} qv_os_testing_init_call_e;
// Copies up to `max` entries, oldest first; answers the number of calls made
// since the last clear.
size_t qv_os_testing_init_calls(qv_os_testing_init_call_e* p_calls, size_t max);
void qv_os_testing_clear_init_calls(void);

// Failure switch of the create calls: after `skip` further successful calls
// of `which`, the next one answers `code`, creates nothing and writes
// QV_INVALID_ID through its out-pointer; the switch is then off again. Code
// 0 turns a pending switch off.
typedef enum {
  QV_OS_TESTING_QUEUE_CREATE = 0,
  QV_OS_TESTING_TASK_CREATE = 1,
} qv_os_testing_create_e;
void qv_os_testing_fail_create(qv_os_testing_create_e which, uint32_t skip, int code);

#ifdef __cplusplus
}
#endif
