#pragma once
// Process-wide binder state: this process's identity and listening socket,
// its connections, the nodes it exports, the proxies it holds, and the
// binder thread pool. One per process (the runtime is one shared library).
#include <stddef.h>
#include <sys/types.h>

#include <hwbinder/Binder.h>
#include <hwbinder/IBinder.h>
#include <utils/RefBase.h>

namespace android {
namespace hardware {

class ProcessState : public virtual RefBase {
 public:
  static sp<ProcessState> self();

  // Sets the pool size (at least 1) and whether a caller of joinThreadPool
  // counts as one of its threads. Only the first call has effect once the pool
  // has started; returns OK or INVALID_OPERATION.
  status_t setThreadPoolConfiguration(size_t maxThreads, bool callerJoinsPool);
  // Starts the pool's own threads once: the configured size, less the caller
  // said to join (joinThreadPool starts them too when nobody did). A process
  // that configured nothing gets one thread.
  void startThreadPool();
  // Number of threads currently serving the pool (including a joined caller).
  size_t getThreadPoolSize() const;
  size_t getMaxThreads() const;

  void giveThreadPoolName() {}

  // The service manager daemon only: this process becomes the service
  // manager, serving `manager` as the context object on the well-known
  // socket of the socket directory (hwsmSocketDir(), created with mode 01770
  // when it is missing). An error when the directory is unsafe, the socket
  // cannot be bound or this process already listens.
  status_t becomeContextManager(const sp<BHwBinder>& manager);

 private:
  friend class sp<ProcessState>;
  ProcessState();
  ~ProcessState() override;
};

}  // namespace hardware
}  // namespace android
