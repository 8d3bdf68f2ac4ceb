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

#ifdef __cplusplus
}
#endif
