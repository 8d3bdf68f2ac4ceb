#pragma once
// DKI operating-system services of libtuoxa_hal_server: the chronometer, the
// critical section, locks, semaphores, page-aligned memory, tasks and sleep
// that the HAL core is written against. Every function may be called from any
// thread; lock and semaphore handles are the caller's to coordinate.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Result of the memory calls when memory cannot be obtained.
#define DKI_ERR_NO_MEMORY 0x10003

// A task id is a 32-bit value, never 0 (which means "the calling thread" in a
// task call) and never DKI_INVALID_TASK_ID (what DKI_CreateTask answers when
// the task cannot be created).
typedef uint32_t DKI_TaskId;
#define DKI_INVALID_TASK_ID ((DKI_TaskId)0xFFFFFFFFu)

// Opaque handles of a lock (a non-recursive mutex) and of a counting
// semaphore.
typedef struct dki_lock* DKI_LockId;
typedef struct dki_semaphore* DKI_SemaphoreId;

// Task entry: takes the argument given to DKI_CreateTask.
typedef void* (*DKI_TaskEntry)(void* arg);

// Timed waits: wait without limit / one attempt without waiting.
#define DKI_WAIT_FOREVER 0xFFFFFFFFu
#define DKI_NO_WAIT 0u

/* Time (monotonic clock, milliseconds modulo 2^32). */
uint32_t DKI_StartChrono(void);
uint32_t DKI_ReadChrono(uint32_t start);
void DKI_Sleep(uint32_t ms);

/* Critical section and process. */
int DKI_CriticalStart(void);
int DKI_CriticalStop(uint32_t state);
void DKI_Exit(int code) __attribute__((noreturn));
int DKI_Init(void);

/* Locks. DKI_SetLockWithTimeout answers 1 when acquired, else 0. */
DKI_LockId DKI_CreateLock(void);
void DKI_DeleteLock(DKI_LockId lock);
int DKI_SetLock(DKI_LockId lock);
int DKI_UnLock(DKI_LockId lock);
int DKI_SetLockWithTimeout(DKI_LockId lock, uint32_t ms);

/* Semaphores. DKI_WaitSemaphoreTimeout answers 1 when taken, else 0. */
DKI_SemaphoreId DKI_CreateSemaphore(uint32_t initial);
void DKI_DeleteSemaphore(DKI_SemaphoreId sem);
int DKI_WaitSemaphore(DKI_SemaphoreId sem);
int DKI_SignalSemaphore(DKI_SemaphoreId sem);
int DKI_WaitSemaphoreTimeout(DKI_SemaphoreId sem, uint32_t ms);

/* Memory: 0, or DKI_ERR_NO_MEMORY. */
int DKI_ReleaseMalloc(uint32_t size, void** ppBuffer);
int DKI_ReleaseFree(void* buffer);
int DKI_ReleaseRealloc(uint32_t size, void* old, void** pp1Buffer);
int DKI_MemoryStatus(void);

/* Tasks. */
DKI_TaskId DKI_CreateTask(DKI_TaskEntry entry, void* arg, void* pStack, uint32_t stackSize,
                          int32_t priority, const char* name);
void DKI_ExitTask(int code) __attribute__((noreturn));
int DKI_DeleteTask(DKI_TaskId id);
void DKI_CleanTasks(void);
int DKI_GetCurrentTaskId(DKI_TaskId* out);
int DKI_GetTaskPriority(DKI_TaskId id, int32_t* out);
int DKI_SetTaskPriority(DKI_TaskId id, int32_t priority);
const char* DKI_GetTaskName(DKI_TaskId id);

#ifdef __cplusplus
}
#endif
