#pragma once
// An ordered queue of tasks run by one worker thread.
//
// push() may be called from any thread. The worker starts with the first task.
// A destroyed runner accepts nothing more; its worker finishes the tasks
// already queued and ends on its own; the destroying thread never waits.
#include <stddef.h>

#include <functional>
#include <memory>

namespace android {
namespace hardware {
namespace details {

class TaskRunner {
 public:
  using Task = std::function<void()>;
  TaskRunner();
  ~TaskRunner();
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // Makes the runner accept up to `limit` waiting tasks.
  void start(size_t limit);
  // Queues a task; false when the runner was not started or `limit` tasks
  // already wait.
  bool push(const Task& task);

  struct State;

 private:
  std::shared_ptr<State> mState;
};

}  // namespace details
}  // namespace hardware
}  // namespace android
