#include <hidl/TaskRunner.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace android {
namespace hardware {
namespace details {

// Shared by the runner and its worker; the last of the two frees it.
struct TaskRunner::State {
  std::mutex lock;
  std::condition_variable cv;
  std::deque<Task> queue;  // guarded by lock
  size_t limit = 0;        // guarded by lock; 0: not started
  bool workerRunning = false;
  bool closed = false;  // the runner was destroyed
};

namespace {
void workerLoop(std::shared_ptr<TaskRunner::State> st) {
  std::unique_lock<std::mutex> lock(st->lock);
  for (;;) {
    st->cv.wait(lock, [&] { return !st->queue.empty() || st->closed; });
    if (st->queue.empty()) break;  // closed and drained
    TaskRunner::Task task = std::move(st->queue.front());
    st->queue.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // release what the task holds outside the lock
    lock.lock();
  }
  st->workerRunning = false;
}
}  // namespace

TaskRunner::TaskRunner() : mState(std::make_shared<State>()) {}

TaskRunner::~TaskRunner() {
  std::lock_guard<std::mutex> lock(mState->lock);
  mState->closed = true;
  mState->cv.notify_all();
}

void TaskRunner::start(size_t limit) {
  std::lock_guard<std::mutex> lock(mState->lock);
  mState->limit = limit;
}

bool TaskRunner::push(const Task& task) {
  std::lock_guard<std::mutex> lock(mState->lock);
  if (mState->limit == 0 || mState->closed || mState->queue.size() >= mState->limit) return false;
  mState->queue.push_back(task);
  if (!mState->workerRunning) {
    mState->workerRunning = true;
    std::thread(workerLoop, mState).detach();
  }
  mState->cv.notify_one();
  return true;
}

}  // namespace details
}  // namespace hardware
}  // namespace android
