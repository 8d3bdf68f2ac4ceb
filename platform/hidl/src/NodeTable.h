#pragma once
// The node table: this process's binders that peers reach (local nodes),
// the references each peer holds on them, and the oneway transactions of
// each node waiting to be served in order. Not a public header; see
// platform/hidl/DESIGN.md ("References and death").
#include <stdint.h>
#include <sys/types.h>

#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include <android-base/thread_annotations.h>
#include <hwbinder/Binder.h>
#include <hwbinder/Parcel.h>

#include "Connection.h"
#include "Wire.h"

namespace android {
namespace hardware {
namespace transport {

// A peer process as this process knows it: the token its hello gave and its
// pid as the kernel reports it (SO_PEERCRED). A token alone identifies
// nothing: another process naming the same token is another peer.
struct PeerKey {
  uint64_t token;
  pid_t pid;
  bool operator<(const PeerKey& o) const {
    return token != o.token ? token < o.token : pid < o.pid;
  }
};

// A oneway transaction read and waiting to be served.
struct AsyncWork {
  ConnPtr conn;
  MsgHeader header;
  std::shared_ptr<Parcel> parcel;
  size_t bytes = 0;
};

class NodeTable {
 public:
  // A node id for `binder` (made on first use). `contextProcess`: this
  // process is the service manager (its context object is node 0).
  void exportNode(BHwBinder* binder, bool contextProcess, uint64_t* id);
  // `manager` becomes node 0, held for the process's life.
  void setContextObject(const sp<BHwBinder>& manager);
  void forgetNode(uint64_t id);
  sp<BHwBinder> findNode(uint64_t id);
  // The node for a transaction that `peer` sent it (counted as arrived).
  sp<BHwBinder> nodeForTransaction(uint64_t id, PeerKey peer, bool oneway);
  // One more reference of `peer` to `node` (within the caps when `checkLimit`).
  status_t incRef(uint64_t node, PeerKey peer, bool checkLimit);
  // Gives back up to `count` of the references `peer` holds.
  void decRef(uint64_t node, PeerKey peer, int64_t count, uint64_t sentOneway);
  // A hand-off: the peer of `from` passes its reference to `node` on to
  // `to` (its hello token, and its pid as the peer of `from` saw it).
  // Accepted when `from` holds the node, within the caps. Until `to`'s
  // control connection binds here, the reference waits for it (counted on
  // the node; see expireHandOffs).
  status_t handOff(const Connection& from, uint64_t node, PeerKey to);
  // A control connection from `c`'s peer starts (false: that peer has one).
  bool bindControl(const Connection& c);
  // Peers that got a reference by hand-off and have not connected: what
  // they hold goes once their process is gone or they have waited `waitMs`.
  void expireHandOffs(int64_t now, int64_t waitMs);
  // The connection `c` closed: what its peer holds goes when it was the
  // peer's control connection, or when the peer process is gone and never
  // had one.
  void connectionClosed(const Connection& c);
  size_t peerEntries();

  // Oneway transactions of one node are served one at a time, in order.
  // True: the caller serves `work` now (and then asks nextOneway); false:
  // another thread serves this node's oneways and took `work` into its queue.
  bool claimOneway(uint64_t node, AsyncWork* work);
  // The next oneway queued for `node` (false: none, the node is free again).
  bool nextOneway(uint64_t node, AsyncWork* next);

  // fork(): the lock is held across it; in the child, what peers of the
  // parent hold and the oneways queued for it are forgotten (nodes keep
  // their ids). What they kept alive moves to `keep`, which the caller
  // never releases: their ends could run code of the parent's threads.
  void lockForFork() ACQUIRE(mLock) { mLock.lock(); }
  void unlockAfterFork() RELEASE(mLock) { mLock.unlock(); }
  void resetInChildLocked(std::vector<sp<BHwBinder>>* keep, std::vector<AsyncWork>* keepWork)
      REQUIRES(mLock);

 private:
  struct LocalNode {
    wp<BHwBinder> weak;
    sp<BHwBinder> strong;                 // held while a peer holds a reference
    std::map<PeerKey, int64_t> peerRefs;  // references per peer (all > 0)
    // Oneway transactions a peer said it sent (with its last release) and
    // those that arrived: the node stays until every one sent has arrived.
    std::map<PeerKey, uint64_t> peerSent;
    std::map<PeerKey, uint64_t> peerArrived;
    bool asyncBusy = false;
    std::deque<AsyncWork> asyncQueue;
  };
  // Whether some peer still holds the node or has transactions on the way.
  static bool held(const LocalNode& n, uint64_t id);
  status_t incRefLocked(uint64_t node, PeerKey peer, bool checkLimit) REQUIRES(mLock);
  // Everything `peer` holds goes.
  void dropPeer(PeerKey peer);

  // Guards the node table and the per-peer bookkeeping below. Taken alone
  // (no other transport lock is held with it); stubs released under it go
  // after it is released.
  base::Mutex mLock;
  std::unordered_map<uint64_t, LocalNode> mNodes GUARDED_BY(mLock);
  std::map<PeerKey, size_t> mPeerNodeCount GUARDED_BY(mLock);  // distinct nodes held per peer
  std::map<pid_t, size_t> mPidNodeCount GUARDED_BY(mLock);     // distinct nodes held per process
  // Live incoming control connection (its serial) per peer.
  std::map<PeerKey, uint64_t> mControlBound GUARDED_BY(mLock);
  // Peers holding references by hand-off whose control connection has not
  // bound yet: since when they wait, and the peer that handed them the first.
  struct Unbound {
    int64_t since;
    PeerKey by;
  };
  std::map<PeerKey, Unbound> mUnbound GUARDED_BY(mLock);
  std::map<PeerKey, size_t> mUnboundBy GUARDED_BY(mLock);  // entries above per peer that made them
  void forgetUnboundLocked(PeerKey peer) REQUIRES(mLock);
};

}  // namespace transport
}  // namespace hardware
}  // namespace android
