#pragma once
// The proxy table: proxies of remote nodes, this process's control
// connection to each remote owner, and the owners known dead. Not a public
// header; see platform/hidl/DESIGN.md ("References and death").
#include <stdint.h>

#include <map>
#include <utility>
#include <vector>

#include <android-base/thread_annotations.h>
#include <hwbinder/BpHwBinder.h>

#include "Connection.h"

namespace android {
namespace hardware {
namespace transport {

class ProxyTable {
 public:
  // The proxy of `node` of `owner` (made on first use, and again for one
  // found dead); connects the control connection to `owner` when there is
  // none, without the lock.
  sp<BpHwBinder> proxyFor(uint64_t owner, uint64_t node);
  // The last strong reference of `proxy` went: it leaves the table and its
  // `refs` references go back to the owner.
  void proxyReleased(BpHwBinder* proxy, uint32_t refs);
  // The control connection `control` to `owner` closed (the owner died, or
  // it was out of reach: its listening backlog stayed full): the proxies
  // made on it are dead and their death notices are sent (outside the
  // lock); nothing of that owner stays in the table but the proxies still
  // held (a later proxy connects again).
  void ownerDied(uint64_t owner, const ConnPtr& control);
  // Without waiting: whether the owner's control connection has hung up
  // (then its proxies are marked dead; notices follow on a pool thread).
  bool probeOwner(uint64_t owner);
  ConnPtr controlFor(uint64_t owner);
  // Tells `owner` that the peer with token `forToken` and pid `forPid` (as
  // this process's connection to it says) now holds a reference to `node`.
  void sendInc(uint64_t owner, uint64_t node, uint64_t forToken, pid_t forPid);
  // The socket directory changed: every proxy is dead and every owner out
  // of reach; their control connections are returned (the caller shuts
  // them down, outside the lock).
  std::vector<ConnPtr> forgetAll();
  // Entries of the table (proxies, control connections, oneway counts).
  size_t entries();

  // fork(): the lock is held across it; in the child every proxy is dead and
  // every owner out of reach (their connections were the parent's). The
  // connections move to `drop` (released after the lock).
  void lockForFork() ACQUIRE(mLock) { mLock.lock(); }
  void unlockAfterFork() RELEASE(mLock) { mLock.unlock(); }
  void resetInChildLocked(std::vector<ConnPtr>* drop) REQUIRES(mLock);

 private:
  void markOwnerDeadLocked(uint64_t owner, ConnPtr control) REQUIRES(mLock);

  // Guards the proxy table, the outgoing control connections and what is
  // known of remote owners. Taken alone (no other transport lock is held
  // with it); no connect() and no last strong reference of a proxy under it
  // (onLastStrongRef takes it again).
  base::Mutex mLock;
  std::map<std::pair<uint64_t, uint64_t>, wp<BpHwBinder>> mProxies GUARDED_BY(mLock);
  // Outgoing control connection per owner.
  std::map<uint64_t, ConnPtr> mControl GUARDED_BY(mLock);
  // Oneway transactions sent to remote nodes (of which none is held now)
  // over the life of the owner's control connection; they go with it.
  std::map<std::pair<uint64_t, uint64_t>, uint64_t> mSentOneway GUARDED_BY(mLock);
};

}  // namespace transport
}  // namespace hardware
}  // namespace android
