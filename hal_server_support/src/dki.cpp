// DKI operating-system services over POSIX threads.
//
// Locks and semaphores are built on a mutex and a condition variable bound to
// the monotonic clock, so every timed wait runs against CLOCK_MONOTONIC.
#include <tuoxahal/dki.h>

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>

#include <android/log.h>
#include <stbroot/root.h>
#include <tuoxahal/chrono.h>
#include <tuoxahal/memory.h>
#include <tuoxahal/tuoxahal_testing.h>

#define DKI_LOG(prio, tag, fmt, ...) \
  __android_log_print(ANDROID_LOG_##prio, tag, "%s" fmt, __func__, ##__VA_ARGS__)

namespace {

constexpr const char* kTagCritical = "tuoxahal_dki_critical";
constexpr const char* kTagExit = "tuoxahal_dki_exit";
constexpr const char* kTagLock = "tuoxahal_dki_lock";
constexpr const char* kTagMem = "tuoxahal_dki_memmgt";
constexpr const char* kTagTask = "tuoxahal_dki_taskmgt";
constexpr const char* kTagSync = "tuoxahal_dki_tasksync";
constexpr const char* kTagTimer = "tuoxahal_dki_timermgt";

constexpr uint32_t kPageSize = 4096;

// ---- Monotonic deadlines ----------------------------------------------------

struct timespec deadlineAfter(const struct timespec& now, uint32_t ms) {
  struct timespec d;
  d.tv_sec = now.tv_sec + static_cast<time_t>(ms / 1000u);
  d.tv_nsec = now.tv_nsec + static_cast<long>(ms % 1000u) * 1000000L;
  if (d.tv_nsec >= 1000000000L) {
    d.tv_sec += 1;
    d.tv_nsec -= 1000000000L;
  }
  return d;
}

struct timespec monotonicDeadline(uint32_t ms) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);  // the clock the waits run on
  return deadlineAfter(now, ms);
}

// A mutex and a condition variable on the monotonic clock; 0 or the error.
int initMonitor(pthread_mutex_t* m, pthread_cond_t* c) {
  int rc = pthread_mutex_init(m, nullptr);
  if (rc != 0) return rc;
  pthread_condattr_t attr;
  rc = pthread_condattr_init(&attr);
  if (rc == 0) {
    rc = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    if (rc == 0) rc = pthread_cond_init(c, &attr);
    pthread_condattr_destroy(&attr);
  }
  if (rc != 0) pthread_mutex_destroy(m);
  return rc;
}

// ---- Critical section ---------------------------------------------------------

pthread_mutex_t g_critical = PTHREAD_MUTEX_INITIALIZER;

// ---- Tasks -------------------------------------------------------------------

struct TaskRecord {
  DKI_TaskId id;
  char* name;
  uint32_t exited;
  int32_t priority;
  TaskRecord* next;
};

// Guards g_tasks and the id counter.
pthread_mutex_t g_taskLock = PTHREAD_MUTEX_INITIALIZER;
TaskRecord* g_tasks = nullptr;
DKI_TaskId g_lastId = 0;

thread_local DKI_TaskId t_taskId = 0;

TaskRecord* findLocked(DKI_TaskId id) {
  for (TaskRecord* r = g_tasks; r != nullptr; r = r->next)
    if (r->id == id) return r;
  return nullptr;
}

// Next id from the counter: never 0, never DKI_INVALID_TASK_ID, never one a
// record still holds. Called with g_taskLock held.
DKI_TaskId nextIdLocked() {
  for (;;) {
    DKI_TaskId id = ++g_lastId;
    if (id == 0 || id == DKI_INVALID_TASK_ID) continue;
    if (findLocked(id) != nullptr) continue;
    return id;
  }
}

DKI_TaskId currentTaskId() {
  if (t_taskId == 0) {
    pthread_mutex_lock(&g_taskLock);
    t_taskId = nextIdLocked();
    pthread_mutex_unlock(&g_taskLock);
  }
  return t_taskId;
}

DKI_TaskId resolve(DKI_TaskId id) { return id == 0 ? currentTaskId() : id; }

char* copyName(const char* name) {
  size_t n = strlen(name) + 1;
  char* p = static_cast<char*>(tuoxahal_mem_alloc(n, 0));
  if (p != nullptr) memcpy(p, name, n);
  return p;
}

// Appends a record for `id`; the thread runs without one when it cannot be
// allocated. Called with g_taskLock held.
void insertTaskLocked(DKI_TaskId id, const char* name, int32_t priority) {
  auto* r = static_cast<TaskRecord*>(tuoxahal_mem_alloc(sizeof(TaskRecord), 0));
  if (r == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kTagTask, "%s: could not allocate memory for new_task",
                        "_task_insert");
    return;
  }
  r->id = id;
  r->name = copyName(name);
  r->exited = 0;
  r->priority = priority;
  r->next = nullptr;
  TaskRecord** tail = &g_tasks;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = r;
}

void unlinkTaskLocked(TaskRecord* r) {
  for (TaskRecord** p = &g_tasks; *p != nullptr; p = &(*p)->next) {
    if (*p == r) {
      *p = r->next;
      free(r->name);
      free(r);
      return;
    }
  }
}

struct TaskStart {
  DKI_TaskEntry entry;
  void* arg;
  DKI_TaskId id;
};

void* taskTrampoline(void* p) {
  TaskStart start = *static_cast<TaskStart*>(p);
  delete static_cast<TaskStart*>(p);
  t_taskId = start.id;
  return start.entry(start.arg);
}

}  // namespace

struct dki_lock {
  pthread_mutex_t mutex;
  pthread_cond_t released;
  bool held;
};

struct dki_semaphore {
  pthread_mutex_t mutex;
  pthread_cond_t posted;
  uint32_t count;
};

extern "C" {

// ---- Time -------------------------------------------------------------------------

uint32_t DKI_StartChrono(void) { return tuoxahal_chrono_start(); }

uint32_t DKI_ReadChrono(uint32_t start) { return tuoxahal_chrono_read(start); }

void DKI_Sleep(uint32_t ms) {
  struct timespec rem = {0, 0};
  if (tuoxahal_chrono_sleep(ms, &rem) != 0)
    DKI_LOG(ERROR, kTagTimer, ": nanosleep failed! remaining time is %ld.%09ld secs...",
            static_cast<long>(rem.tv_sec), static_cast<long>(rem.tv_nsec));
}

struct timespec tuoxahal_deadline_for_testing(const struct timespec* now, uint32_t ms) {
  return deadlineAfter(*now, ms);
}

void tuoxahal_set_last_task_id_for_testing(uint32_t last) {
  pthread_mutex_lock(&g_taskLock);
  g_lastId = last;
  pthread_mutex_unlock(&g_taskLock);
}

// ---- Critical section and process -------------------------------------------------

int DKI_CriticalStart(void) { return pthread_mutex_lock(&g_critical); }

int DKI_CriticalStop(uint32_t state) {
  if (state != 0) {
    DKI_LOG(ERROR, kTagCritical, ": Critical lock failed on state %lu",
            static_cast<unsigned long>(state));
    return 1;
  }
  return pthread_mutex_unlock(&g_critical);
}

void DKI_Exit(int code) {
  DKI_LOG(INFO, kTagExit, ": exit with code %d", code);
  exit(code);
}

int DKI_Init(void) { return 0; }

// ---- Locks ------------------------------------------------------------------------

DKI_LockId DKI_CreateLock(void) {
  void* mem = nullptr;
  if (DKI_ReleaseMalloc(sizeof(dki_lock), &mem) != 0) {
    DKI_LOG(ERROR, kTagLock, ": malloc failed");
    return nullptr;
  }
  auto* lock = static_cast<dki_lock*>(mem);
  int rc = initMonitor(&lock->mutex, &lock->released);
  if (rc != 0) {
    DKI_LOG(ERROR, kTagLock, ": pthread_mutex_init failed with value %d", rc);
    DKI_ReleaseFree(mem);
    return nullptr;
  }
  lock->held = false;
  return lock;
}

void DKI_DeleteLock(DKI_LockId lock) {
  if (lock == nullptr) {
    DKI_LOG(ERROR, kTagLock, ": Parameter is NULL !");
    return;
  }
  pthread_cond_destroy(&lock->released);
  pthread_mutex_destroy(&lock->mutex);
  DKI_ReleaseFree(lock);
}

int DKI_SetLock(DKI_LockId lock) {
  if (lock == nullptr) {
    DKI_LOG(ERROR, kTagLock, ": Parameter is NULL !");
    return EINVAL;
  }
  pthread_mutex_lock(&lock->mutex);
  while (lock->held) pthread_cond_wait(&lock->released, &lock->mutex);
  lock->held = true;
  pthread_mutex_unlock(&lock->mutex);
  return 0;
}

int DKI_UnLock(DKI_LockId lock) {
  if (lock == nullptr) {
    DKI_LOG(ERROR, kTagLock, ": Parameter is NULL !");
    return EINVAL;
  }
  pthread_mutex_lock(&lock->mutex);
  int rc = 0;
  if (!lock->held) {
    rc = EPERM;  // not locked
  } else {
    lock->held = false;
    pthread_cond_signal(&lock->released);
  }
  pthread_mutex_unlock(&lock->mutex);
  return rc;
}

int DKI_SetLockWithTimeout(DKI_LockId lock, uint32_t ms) {
  if (lock == nullptr) {
    DKI_LOG(ERROR, kTagLock, ": lockId is NULL !");
    return 0;
  }
  if (ms == DKI_WAIT_FOREVER) return DKI_SetLock(lock) == 0 ? 1 : 0;
  struct timespec deadline = monotonicDeadline(ms);
  pthread_mutex_lock(&lock->mutex);
  if (ms != DKI_NO_WAIT) {
    while (lock->held) {
      if (pthread_cond_timedwait(&lock->released, &lock->mutex, &deadline) == ETIMEDOUT) break;
    }
  }
  int acquired = lock->held ? 0 : 1;
  if (acquired) lock->held = true;
  pthread_mutex_unlock(&lock->mutex);
  return acquired;
}

// ---- Semaphores -------------------------------------------------------------------

DKI_SemaphoreId DKI_CreateSemaphore(uint32_t initial) {
  void* mem = nullptr;
  if (DKI_ReleaseMalloc(sizeof(dki_semaphore), &mem) != 0) {
    DKI_LOG(ERROR, kTagSync, ": allocation failed");
    return nullptr;
  }
  auto* sem = static_cast<dki_semaphore*>(mem);
  // A count above SEM_VALUE_MAX cannot be initialised, as with sem_init.
  if (initial > static_cast<uint32_t>(SEM_VALUE_MAX) ||
      initMonitor(&sem->mutex, &sem->posted) != 0) {
    DKI_ReleaseFree(mem);
    return nullptr;
  }
  sem->count = initial;
  return sem;
}

void DKI_DeleteSemaphore(DKI_SemaphoreId sem) {
  if (sem == nullptr) {
    DKI_LOG(ERROR, kTagSync, ": id is NULL");
    return;
  }
  pthread_cond_destroy(&sem->posted);
  pthread_mutex_destroy(&sem->mutex);
  DKI_ReleaseFree(sem);
}

int DKI_WaitSemaphore(DKI_SemaphoreId sem) {
  if (sem == nullptr) {
    DKI_LOG(ERROR, kTagSync, ": parameter is NULL");
    return -1;
  }
  pthread_mutex_lock(&sem->mutex);
  while (sem->count == 0) pthread_cond_wait(&sem->posted, &sem->mutex);
  sem->count--;
  pthread_mutex_unlock(&sem->mutex);
  return 0;
}

int DKI_SignalSemaphore(DKI_SemaphoreId sem) {
  if (sem == nullptr) {
    DKI_LOG(ERROR, kTagSync, ": parameter is NULL");
    return -1;
  }
  pthread_mutex_lock(&sem->mutex);
  int rc = 0;
  if (sem->count >= static_cast<uint32_t>(SEM_VALUE_MAX)) {
    errno = EOVERFLOW;
    rc = -1;
  } else {
    sem->count++;
    pthread_cond_signal(&sem->posted);
  }
  pthread_mutex_unlock(&sem->mutex);
  return rc;
}

int DKI_WaitSemaphoreTimeout(DKI_SemaphoreId sem, uint32_t ms) {
  if (sem == nullptr) {
    DKI_LOG(ERROR, kTagSync, ": parameter is NULL");
    return 0;
  }
  if (ms == DKI_WAIT_FOREVER) return DKI_WaitSemaphore(sem) == 0 ? 1 : 0;
  struct timespec deadline = monotonicDeadline(ms);
  pthread_mutex_lock(&sem->mutex);
  int err = 0;
  if (ms == DKI_NO_WAIT) {
    if (sem->count == 0) err = EAGAIN;
  } else {
    while (sem->count == 0 && err == 0) {
      int rc = pthread_cond_timedwait(&sem->posted, &sem->mutex, &deadline);
      if (rc != 0 && sem->count == 0) err = rc;
    }
  }
  if (err == 0) sem->count--;
  pthread_mutex_unlock(&sem->mutex);
  if (err == 0) return 1;
  if (err != EAGAIN && err != ETIMEDOUT)
    DKI_LOG(ERROR, kTagSync, ": wait (waitTime %d) semaphore failed! reason: code=%d, msg='%s'",
            static_cast<int>(ms), err, strerror(err));
  return 0;
}

// ---- Memory -----------------------------------------------------------------------

int DKI_ReleaseMalloc(uint32_t size, void** ppBuffer) {
  if (ppBuffer == nullptr) {
    DKI_LOG(ERROR, kTagMem, ": NULL parameter ppBuffer !");
    return DKI_ERR_NO_MEMORY;
  }
  void* p = tuoxahal_mem_alloc(size, kPageSize);
  if (p == nullptr) {
    DKI_LOG(ERROR, kTagMem, " : Malloc failed");
    return DKI_ERR_NO_MEMORY;
  }
  *ppBuffer = p;
  return 0;
}

int DKI_ReleaseFree(void* buffer) {
  free(buffer);
  return 0;
}

int DKI_ReleaseRealloc(uint32_t size, void* old, void** pp1Buffer) {
  if (pp1Buffer == nullptr) {
    DKI_LOG(ERROR, kTagMem, ": NULL parameter pp1Buffer !");
    return DKI_ERR_NO_MEMORY;
  }
  void* p = tuoxahal_mem_realloc(old, size);
  *pp1Buffer = p;
  if (p == nullptr) {
    DKI_LOG(ERROR, kTagMem, ": unable to reallocate %d bytes", static_cast<int>(size));
    return DKI_ERR_NO_MEMORY;
  }
  return 0;
}

int DKI_MemoryStatus(void) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(getpid()));
  FILE* f = stb_root_fopen(path, "r");
  if (f == nullptr) {
    DKI_LOG(ERROR, kTagMem, ": %s - fopen failed!", path);
    return 1;
  }
  DKI_LOG(DEBUG, kTagMem, ": dump of '%s'", path);
  char piece[64];
  bool lineStart = true;  // the next piece begins a line of the file
  while (fgets(piece, sizeof piece, f) != nullptr) {
    size_t n = strlen(piece);
    bool ends = n > 0 && piece[n - 1] == '\n';
    if (ends) piece[n - 1] = '\0';
    // A lone line break after a full piece only ends that line; an empty
    // line of the file is still a line.
    bool onlyBreak = ends && n == 1 && !lineStart;
    lineStart = ends;
    if (onlyBreak) continue;
    __android_log_print(ANDROID_LOG_DEBUG, kTagMem, "  %s", piece);
  }
  fclose(f);
  return 0;
}

// ---- Tasks ------------------------------------------------------------------------

DKI_TaskId DKI_CreateTask(DKI_TaskEntry entry, void* arg, void* pStack, uint32_t stackSize,
                          int32_t priority, const char* name) {
  if (pStack != nullptr) DKI_LOG(WARN, kTagTask, ": 'pStack' is ignored !");
  if (name == nullptr) {
    DKI_LOG(ERROR, kTagTask, ": taskname is null !");
    return DKI_INVALID_TASK_ID;
  }
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) {
    DKI_LOG(ERROR, kTagTask, ": pthread_attr_init failed %d", rc);
    return DKI_INVALID_TASK_ID;
  }
  if (stackSize > 8192 && stackSize % kPageSize != 0) {
    size_t size = stackSize;
    long min = sysconf(_SC_THREAD_STACK_MIN);
    if (min < PTHREAD_STACK_MIN) min = PTHREAD_STACK_MIN;
    if (size < static_cast<size_t>(min)) size = static_cast<size_t>(min);
    rc = pthread_attr_setstacksize(&attr, size);
    if (rc != 0) {
      DKI_LOG(ERROR, kTagTask, ": pthread_attr_setstacksize failed %d", rc);
      pthread_attr_destroy(&attr);
      return DKI_INVALID_TASK_ID;
    }
  }
  // Nobody joins a task: it is created detached.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);

  // The record exists before the thread runs, so a task that exits at once
  // still finds it.
  pthread_mutex_lock(&g_taskLock);
  DKI_TaskId id = nextIdLocked();
  insertTaskLocked(id, name, priority);
  pthread_mutex_unlock(&g_taskLock);

  auto* start = new (std::nothrow) TaskStart{entry, arg, id};
  pthread_t thread;
  rc = start == nullptr ? ENOMEM : pthread_create(&thread, &attr, taskTrampoline, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    DKI_LOG(ERROR, kTagTask, ": pthread_create failed %d", rc);
    pthread_mutex_lock(&g_taskLock);
    if (TaskRecord* r = findLocked(id)) unlinkTaskLocked(r);
    pthread_mutex_unlock(&g_taskLock);
    return DKI_INVALID_TASK_ID;
  }
  return id;
}

void DKI_ExitTask(int code) {
  (void)code;  // reported to nobody
  DKI_TaskId id = currentTaskId();
  pthread_mutex_lock(&g_taskLock);
  if (TaskRecord* r = findLocked(id)) r->exited = 1;
  pthread_mutex_unlock(&g_taskLock);
  pthread_exit(nullptr);
}

int DKI_DeleteTask(DKI_TaskId id) {
  id = resolve(id);
  pthread_mutex_lock(&g_taskLock);
  TaskRecord* r = findLocked(id);
  bool removed = r != nullptr && r->exited != 0;
  if (removed) unlinkTaskLocked(r);
  pthread_mutex_unlock(&g_taskLock);
  if (!removed) DKI_LOG(ERROR, kTagTask, ": failed ");
  return 0;
}

void DKI_CleanTasks(void) { DKI_LOG(ERROR, kTagTask, ": not implemented!"); }

int DKI_GetCurrentTaskId(DKI_TaskId* out) {
  if (out == nullptr) {
    DKI_LOG(ERROR, kTagTask, ": Parameter is NULL!");
    return 1;
  }
  *out = currentTaskId();
  return 0;
}

int DKI_GetTaskPriority(DKI_TaskId id, int32_t* out) {
  if (out == nullptr) {
    DKI_LOG(ERROR, kTagTask, ": Parameter is NULL!");
    return 1;
  }
  id = resolve(id);
  pthread_mutex_lock(&g_taskLock);
  TaskRecord* r = findLocked(id);
  if (r != nullptr) *out = r->priority;
  pthread_mutex_unlock(&g_taskLock);
  if (r == nullptr) {
    DKI_LOG(ERROR, kTagTask, ": No context for task id %ld", static_cast<long>(id));
    return 1;
  }
  return 0;
}

int DKI_SetTaskPriority(DKI_TaskId id, int32_t priority) {
  id = resolve(id);
  pthread_mutex_lock(&g_taskLock);
  TaskRecord* r = findLocked(id);
  if (r != nullptr) r->priority = priority;
  pthread_mutex_unlock(&g_taskLock);
  if (r == nullptr) {
    DKI_LOG(ERROR, kTagTask, ": no context for taskid %ld", static_cast<long>(id));
    return 1;
  }
  return 0;
}

const char* DKI_GetTaskName(DKI_TaskId id) {
  id = resolve(id);
  pthread_mutex_lock(&g_taskLock);
  TaskRecord* r = findLocked(id);
  const char* name = r != nullptr ? r->name : nullptr;
  pthread_mutex_unlock(&g_taskLock);
  return name;
}

}  // extern "C"
