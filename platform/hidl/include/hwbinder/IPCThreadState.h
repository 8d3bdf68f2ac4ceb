#pragma once
// Per-thread binder state: the transaction this thread is serving (caller's
// identity), the notice that a caller has gone, and the pool loop.
#include <stdint.h>
#include <sys/types.h>

#include <utils/Errors.h>
#include <utils/RefBase.h>

namespace android {
namespace hardware {

// Who sent the transaction being served on this thread, as the kernel gave
// it for the connection it arrived on (SO_PEERCRED); this process's own ids
// outside a transaction.
struct CallingIdentity {
  pid_t pid;
  uid_t uid;
  gid_t gid;
  // The calling process's connection identity: this process's id for it
  // while it has a connection here (every connection of one process has
  // the same). Never reused, also when a later process gets the same pid.
  // 0 outside a transaction.
  uint64_t peer;
};
CallingIdentity callingIdentity();

// Told when a calling process has no connection here any more.
class PeerGoneRecipient : public virtual RefBase {
 public:
  // Every connection of the process `peer` (CallingIdentity::peer) to this
  // one has ended. Runs on a binder thread, after the last call of that
  // process served here has returned.
  virtual void peerGone(uint64_t peer) = 0;
};

// `recipient` is told, once, when every connection of the calling process
// `peer` to this process has ended; linking it to that process again has no
// further effect. DEAD_OBJECT when that process has no connection here any
// more (it has gone already), BAD_VALUE for a null recipient.
status_t linkToPeerGone(uint64_t peer, const sp<PeerGoneRecipient>& recipient);
// NAME_NOT_FOUND when `recipient` is not linked to `peer` (any more).
status_t unlinkToPeerGone(uint64_t peer, const sp<PeerGoneRecipient>& recipient);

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
