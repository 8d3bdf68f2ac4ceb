// OS layer stand-in: one process-wide table of tasks, queues and semaphores
// guarded by one mutex; every blocking call waits on one condition variable
// that each state change wakes. Timed waits run on the monotonic clock or, for
// tests, on a manual clock that only qv_os_testing_advance_clock moves.
#include <qv_os/qv_os.h>
#include <qv_os/qv_os_testing.h>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Sem {
  std::string name;
  uint32_t count = 0;
  uint32_t waiters = 0;
  uint64_t waitEntries = 0;
  bool destroyed = false;
};

struct Queue {
  std::string name;
  size_t depth = 0;
  std::deque<qv_queue_msg_s> msgs;
  bool destroyed = false;
};

struct Task {
  std::string name;
  pthread_t thread{};
  uint32_t priority = 0;
};

struct TaskStart {
  qv_task_entry_t entry;
  void* arg;
};

// A pending failure of one create call (see qv_os_testing_fail_create).
struct FailSwitch {
  int code = 0;  // 0: off
  uint32_t skip = 0;
};

constexpr size_t kInitLogMax = 256;

struct Os {
  std::mutex mu;  // guards everything below
  std::condition_variable cv;
  qv_id_t nextId = 1;
  std::map<qv_id_t, std::shared_ptr<Sem>> sems;
  std::map<qv_id_t, std::shared_ptr<Queue>> queues;
  std::map<qv_id_t, Task> tasks;
  bool manual = false;
  uint64_t manualNow = 1000;
  std::vector<qv_os_testing_init_call_e> initLog;
  size_t initCalls = 0;
  FailSwitch failQueue, failTask;
};

Os& os() {
  static Os* o = new Os;  // never destroyed: detached tasks may still end after exit starts
  return *o;
}

// Answers the scripted failure code of this call, or 0. Called with o.mu held.
int takeFailure(FailSwitch& f) {
  if (f.code == 0) return 0;
  if (f.skip > 0) {
    --f.skip;
    return 0;
  }
  int code = f.code;
  f.code = 0;
  return code;
}

int logInitCall(qv_os_testing_init_call_e call) {
  Os& o = os();
  std::lock_guard<std::mutex> lk(o.mu);
  ++o.initCalls;
  if (o.initLog.size() < kInitLogMax) o.initLog.push_back(call);
  return QV_SUCCESS;
}

qv_id_t newId(Os& o) {
  qv_id_t id = o.nextId++;
  if (o.nextId == QV_INVALID_ID || o.nextId == 0) o.nextId = 1;
  return id;
}

uint64_t monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

// Waits on the shared condition until ready() holds or the time has passed;
// answers ready(). Called with the table's mutex held.
template <class Ready>
bool waitFor(Os& o, std::unique_lock<std::mutex>& lk, uint32_t timeoutMs, Ready ready) {
  if (ready()) return true;
  if (timeoutMs == 0) return false;
  if (timeoutMs == QV_TIMEOUT_INFINITY) {
    o.cv.wait(lk, ready);
    return true;
  }
  if (o.manual) {
    uint64_t deadline = o.manualNow + timeoutMs;
    o.cv.wait(lk, [&] { return ready() || !o.manual || o.manualNow >= deadline; });
    return ready();
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  return o.cv.wait_until(lk, deadline, ready);
}

void* taskTrampoline(void* p) {
  std::unique_ptr<TaskStart> start(static_cast<TaskStart*>(p));
  start->entry(start->arg);
  return nullptr;
}

// Queues and semaphores: kept by id under the OS lock; a destroyed one wakes
// its waiters, which then answer QV_ERROR_INVALID_ID.
template <typename T>
int addObject(std::map<qv_id_t, std::shared_ptr<T>>& table, std::shared_ptr<T> object, qv_id_t* p_id) {
  Os& o = os();
  std::lock_guard<std::mutex> lk(o.mu);
  qv_id_t id = newId(o);
  table[id] = std::move(object);
  *p_id = id;
  return QV_SUCCESS;
}

template <typename T>
int destroyObject(std::map<qv_id_t, std::shared_ptr<T>>& table, qv_id_t id) {
  Os& o = os();
  std::lock_guard<std::mutex> lk(o.mu);
  auto it = table.find(id);
  if (it == table.end()) return QV_ERROR_INVALID_ID;
  it->second->destroyed = true;
  table.erase(it);
  o.cv.notify_all();
  return QV_SUCCESS;
}

}  // namespace

extern "C" {

int qv_os_init(void) { return logInitCall(QV_OS_TESTING_OS_INIT); }
int qv_os_start(void) { return logInitCall(QV_OS_TESTING_OS_START); }
int qv_tick_init(void) { return logInitCall(QV_OS_TESTING_TICK_INIT); }

int qv_task_create(qv_id_t* p_id, const char* name, qv_task_entry_t entry, void* arg, void* stack,
                   uint32_t stack_size, uint32_t priority) {
  if (p_id == nullptr || entry == nullptr) return QV_ERROR_BAD_PARAMETER;
  *p_id = QV_INVALID_ID;
  if (stack != nullptr) return QV_ERROR_FEATURE_NOT_SUPPORTED;  // caller-owned stacks: not offered
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  size_t size = stack_size;
  long minimum = sysconf(_SC_THREAD_STACK_MIN);
  if (minimum > 0 && size < size_t(minimum)) size = size_t(minimum);
  // Sanitized builds need far more stack than the target's tasks.
  if (size < 256 * 1024) size = 256 * 1024;
  pthread_attr_setstacksize(&attr, size);
  Os& o = os();
  std::lock_guard<std::mutex> lk(o.mu);
  if (int failure = takeFailure(o.failTask)) {
    pthread_attr_destroy(&attr);
    return failure;
  }
  auto* start = new TaskStart{entry, arg};
  pthread_t th;
  int rc = pthread_create(&th, &attr, taskTrampoline, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    return QV_ERROR_NO_MEMORY;
  }
  qv_id_t id = newId(o);
  o.tasks[id] = Task{name ? name : "", th, priority};
  *p_id = id;
  return QV_SUCCESS;
}

int qv_task_destroy(qv_id_t id) {
  Os& o = os();
  pthread_t th;
  {
    std::lock_guard<std::mutex> lk(o.mu);
    auto it = o.tasks.find(id);
    if (it == o.tasks.end()) return QV_ERROR_INVALID_ID;
    th = it->second.thread;
    if (pthread_equal(th, pthread_self())) return QV_ERROR_BAD_PARAMETER;  // a task never joins itself
    o.tasks.erase(it);
  }
  pthread_join(th, nullptr);
  return QV_SUCCESS;
}

int qv_task_term(qv_id_t* p_id) {
  Os& o = os();
  std::lock_guard<std::mutex> lk(o.mu);
  pthread_t self = pthread_self();
  auto it = o.tasks.end();
  if (p_id != nullptr) {
    qv_id_t id = __atomic_load_n(p_id, __ATOMIC_ACQUIRE);
    auto byId = o.tasks.find(id);
    if (byId != o.tasks.end() && pthread_equal(byId->second.thread, self)) it = byId;
  }
  if (it == o.tasks.end()) {
    for (auto t = o.tasks.begin(); t != o.tasks.end(); ++t)
      if (pthread_equal(t->second.thread, self)) it = t;
  }
  if (it == o.tasks.end()) return QV_ERROR_INVALID_ID;
  pthread_detach(self);
  o.tasks.erase(it);
  return QV_SUCCESS;
}

int qv_task_delay(uint32_t ms) {
  timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
  return QV_SUCCESS;
}

int qv_queue_create(qv_id_t* p_id, const char* name, uint32_t depth) {
  if (p_id == nullptr || depth == 0) return QV_ERROR_BAD_PARAMETER;
  {
    Os& o = os();
    std::lock_guard<std::mutex> lk(o.mu);
    if (int failure = takeFailure(o.failQueue)) {
      *p_id = QV_INVALID_ID;
      return failure;
    }
  }
  auto q = std::make_shared<Queue>();
  q->name = name ? name : "";
  q->depth = depth;
  return addObject(os().queues, std::move(q), p_id);
}

int qv_queue_destroy(qv_id_t id) { return destroyObject(os().queues, id); }

int qv_queue_send(qv_id_t id, const qv_queue_msg_s* p_msg, uint32_t timeout_ms) {
  if (p_msg == nullptr) return QV_ERROR_BAD_PARAMETER;
  Os& o = os();
  std::unique_lock<std::mutex> lk(o.mu);
  auto it = o.queues.find(id);
  if (it == o.queues.end()) return QV_ERROR_INVALID_ID;
  std::shared_ptr<Queue> q = it->second;
  bool ok = waitFor(o, lk, timeout_ms, [&] { return q->destroyed || q->msgs.size() < q->depth; });
  if (q->destroyed) return QV_ERROR_INVALID_ID;
  if (!ok) return QV_ERROR_TIMEOUT;
  q->msgs.push_back(*p_msg);
  o.cv.notify_all();
  return QV_SUCCESS;
}

int qv_queue_receive(qv_id_t id, qv_queue_msg_s* p_msg, uint32_t timeout_ms) {
  if (p_msg == nullptr) return QV_ERROR_BAD_PARAMETER;
  Os& o = os();
  std::unique_lock<std::mutex> lk(o.mu);
  auto it = o.queues.find(id);
  if (it == o.queues.end()) return QV_ERROR_INVALID_ID;
  std::shared_ptr<Queue> q = it->second;
  bool ok = waitFor(o, lk, timeout_ms, [&] { return q->destroyed || !q->msgs.empty(); });
  if (q->destroyed) return QV_ERROR_INVALID_ID;
  if (!ok) return QV_ERROR_TIMEOUT;
  *p_msg = q->msgs.front();
  q->msgs.pop_front();
  o.cv.notify_all();
  return QV_SUCCESS;
}

int qv_sem_create(qv_id_t* p_id, const char* name, uint32_t initial_count) {
  if (p_id == nullptr) return QV_ERROR_BAD_PARAMETER;
  auto s = std::make_shared<Sem>();
  s->name = name ? name : "";
  s->count = initial_count;
  return addObject(os().sems, std::move(s), p_id);
}

int qv_sem_destroy(qv_id_t id) { return destroyObject(os().sems, id); }

int qv_sem_lock_timeout(qv_id_t id, uint32_t timeout_ms) {
  Os& o = os();
  std::unique_lock<std::mutex> lk(o.mu);
  auto it = o.sems.find(id);
  if (it == o.sems.end()) return QV_ERROR_INVALID_ID;
  std::shared_ptr<Sem> s = it->second;
  auto ready = [&] { return s->destroyed || s->count > 0; };
  bool ok;
  if (ready() || timeout_ms == 0) {
    ok = ready();
  } else {
    ++s->waiters;
    ++s->waitEntries;
    ok = waitFor(o, lk, timeout_ms, ready);
    --s->waiters;
  }
  if (s->destroyed) return QV_ERROR_INVALID_ID;
  if (!ok) return QV_ERROR_TIMEOUT;
  --s->count;
  return QV_SUCCESS;
}

int qv_sem_lock(qv_id_t id) { return qv_sem_lock_timeout(id, QV_TIMEOUT_INFINITY); }

int qv_sem_unlock(qv_id_t id) {
  Os& o = os();
  std::lock_guard<std::mutex> lk(o.mu);
  auto it = o.sems.find(id);
  if (it == o.sems.end()) return QV_ERROR_INVALID_ID;
  ++it->second->count;
  o.cv.notify_all();
  return QV_SUCCESS;
}

int qv_clock_get_sys_time(uint32_t* p_ms) {
  if (p_ms == nullptr) return QV_ERROR_BAD_PARAMETER;
  Os& o = os();
  std::lock_guard<std::mutex> lk(o.mu);
  *p_ms = uint32_t(o.manual ? o.manualNow : monotonicMs());
  return QV_SUCCESS;
}

void qv_os_testing_use_manual_clock(int on) {
  Os& o = os();
  std::lock_guard<std::mutex> lk(o.mu);
  o.manual = on != 0;
  o.cv.notify_all();
}

void qv_os_testing_advance_clock(uint32_t ms) {
  Os& o = os();
  std::lock_guard<std::mutex> lk(o.mu);
  o.manualNow += ms;
  o.cv.notify_all();
}

int qv_sem_testing_info(qv_id_t id, qv_sem_testing_info_s* p_info) {
  if (p_info == nullptr) return QV_ERROR_BAD_PARAMETER;
  Os& o = os();
  std::lock_guard<std::mutex> lk(o.mu);
  auto it = o.sems.find(id);
  if (it == o.sems.end()) return QV_ERROR_INVALID_ID;
  p_info->count = it->second->count;
  p_info->waiters = it->second->waiters;
  p_info->wait_entries = it->second->waitEntries;
  return QV_SUCCESS;
}

int qv_queue_testing_count(qv_id_t id) {
  Os& o = os();
  std::lock_guard<std::mutex> lk(o.mu);
  auto it = o.queues.find(id);
  return it == o.queues.end() ? -1 : int(it->second->msgs.size());
}

int qv_sem_testing_count(void) {
  Os& o = os();
  std::lock_guard<std::mutex> lk(o.mu);
  return int(o.sems.size());
}

int qv_queue_testing_live_count(void) {
  Os& o = os();
  std::lock_guard<std::mutex> lk(o.mu);
  return int(o.queues.size());
}

size_t qv_os_testing_init_calls(qv_os_testing_init_call_e* p_calls, size_t max) {
  Os& o = os();
  std::lock_guard<std::mutex> lk(o.mu);
  for (size_t i = 0; p_calls != nullptr && i < max && i < o.initLog.size(); ++i) p_calls[i] = o.initLog[i];
  return o.initCalls;
}

void qv_os_testing_clear_init_calls(void) {
  Os& o = os();
  std::lock_guard<std::mutex> lk(o.mu);
  o.initLog.clear();
  o.initCalls = 0;
}

void qv_os_testing_fail_create(qv_os_testing_create_e which, uint32_t skip, int code) {
  Os& o = os();
  std::lock_guard<std::mutex> lk(o.mu);
  FailSwitch& f = which == QV_OS_TESTING_TASK_CREATE ? o.failTask : o.failQueue;
  f.code = code;
  f.skip = code == 0 ? 0 : skip;
}

int qv_task_testing_count(void) {
  Os& o = os();
  std::lock_guard<std::mutex> lk(o.mu);
  return int(o.tasks.size());
}

}  // extern "C"
