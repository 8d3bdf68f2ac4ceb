#pragma once
// Per-thread binder state: the transaction this thread is serving (caller's
// identity) and the pool loop.
#include <sys/types.h>

#include <utils/Errors.h>

namespace android {
namespace hardware {

// Who sent the transaction being served on this thread, as the kernel gave
// it for the connection it arrived on (SO_PEERCRED); this process's own ids
// outside a transaction.
struct CallingIdentity {
  pid_t pid;
  uid_t uid;
  gid_t gid;
};
CallingIdentity callingIdentity();

class IPCThreadState {
 public:
  static IPCThreadState* self();

  // Identity of the process that sent the transaction being served on this
  // thread (this process's own ids outside a transaction).
  pid_t getCallingPid() const;
  uid_t getCallingUid() const;

  // Makes this thread a pool thread, and starts the pool's other threads
  // when nobody has (startThreadPool): configured for N threads with the
  // caller joining, the process has N in all. Returns only if the pool is
  // shut down.
  void joinThreadPool(bool isMain = true);
  void flushCommands() {}

 private:
  IPCThreadState() = default;
};

}  // namespace hardware
}  // namespace android
