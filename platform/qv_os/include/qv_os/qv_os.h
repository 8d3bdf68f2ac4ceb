#pragma once
// OS layer libqv_os (stand-in): tasks, message queues, counting semaphores and
// the system clock, as the platform offers them to its drivers.
//
// Ids are 32-bit words written through an out-pointer by the create calls;
// QV_INVALID_ID means "none". Every call answers a qv_error_e code.
// Thread safety: every call may be made from any thread.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Result codes shared by the platform driver interface and the drivers.
typedef enum {
  QV_SUCCESS = 0,
  QV_ERROR_BAD_PARAMETER = 1,
  QV_ERROR_NO_MEMORY = 2,
  QV_ERROR_UNKNOWN_DEVICE = 3,
  QV_ERROR_ALREADY_INITIALIZED = 4,
  QV_ERROR_NO_FREE_HANDLES = 5,
  QV_ERROR_INVALID_HANDLE = 6,
  QV_ERROR_INVALID_ID = 7,
  QV_ERROR_FEATURE_NOT_SUPPORTED = 8,
  QV_ERROR_INTERRUPT_INSTALL = 9,
  QV_ERROR_INTERRUPT_UNINSTALL = 10,
  QV_ERROR_TIMEOUT = 11,
  QV_ERROR_DEVICE_BUSY = 12,
  QV_ERROR_NO_INIT = 13,
  QV_ERROR_MAX_COUNT = 14,
  QV_FAILED = 16,
  QV_STATUS_ENABLE = 17,
  QV_STATUS_DISABLE = 18,
} qv_error_e;

typedef uint32_t qv_id_t;
#define QV_INVALID_ID ((qv_id_t)0xFFFFFFFFu)
#define QV_TIMEOUT_INFINITY 0xFFFFFFFFu
#define QV_TASK_PRIORITY_NORMAL 64u

// The one queue message of the platform: four pointer-sized words, copied by
// value. Every user of a queue sends and receives exactly this shape.
typedef struct {
  uintptr_t word[4];
} qv_queue_msg_s;

typedef void (*qv_task_entry_t)(void* arg);

int qv_os_init(void);
int qv_os_start(void);
int qv_tick_init(void);

// Starts `entry(arg)` on a new thread. `stack` 0 means "allocate"; the size
// is the thread's stack size (at least the system minimum); the priority is
// recorded only.
int qv_task_create(qv_id_t* p_id, const char* name, qv_task_entry_t entry, void* arg,
                   void* stack, uint32_t stack_size, uint32_t priority);
// From another thread: waits for the task's thread to end and releases it.
int qv_task_destroy(qv_id_t id);
// The task's own last call. The task may already have set *p_id to
// QV_INVALID_ID (others poll that word); it is then found by its thread. The
// thread is released without being joined.
int qv_task_term(qv_id_t* p_id);
int qv_task_delay(uint32_t ms);

int qv_queue_create(qv_id_t* p_id, const char* name, uint32_t depth);
int qv_queue_destroy(qv_id_t id);
// Timeout in ms: 0 do not wait, QV_TIMEOUT_INFINITY wait for ever. A full
// queue (send) or an empty one (receive) answers QV_ERROR_TIMEOUT once the
// time has passed.
int qv_queue_send(qv_id_t id, const qv_queue_msg_s* p_msg, uint32_t timeout_ms);
int qv_queue_receive(qv_id_t id, qv_queue_msg_s* p_msg, uint32_t timeout_ms);

int qv_sem_create(qv_id_t* p_id, const char* name, uint32_t initial_count);
int qv_sem_destroy(qv_id_t id);
int qv_sem_lock(qv_id_t id);
int qv_sem_unlock(qv_id_t id);
// 0 when acquired within the time (0: only when free now), else
// QV_ERROR_TIMEOUT.
int qv_sem_lock_timeout(qv_id_t id, uint32_t timeout_ms);

// Milliseconds of system time (wraps at 32 bits).
int qv_clock_get_sys_time(uint32_t* p_ms);

#ifdef __cplusplus
}
#endif
