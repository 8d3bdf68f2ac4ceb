// The node table of the hwbinder transport. See NodeTable.h and
// platform/hidl/DESIGN.md ("References and death").
#include "NodeTable.h"

#include <errno.h>
#include <signal.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "TransportImpl.h"
#include "TransportInternal.h"

namespace android {
namespace hardware {
namespace transport {

void NodeTable::exportNode(BHwBinder* binder, bool contextProcess, uint64_t* id) {
  base::MutexLock lock(mLock);
  uint64_t existing = binder->nodeId();
  if (existing != 0 || (contextProcess && mNodes.count(0) &&
                        mNodes[0].weak.unsafe_get() == binder)) {
    *id = existing;
    return;
  }
  uint64_t nid;
  do {
    nid = randomId();
  } while (mNodes.count(nid));
  LocalNode& n = mNodes[nid];
  n.weak = binder;
  binder->setNodeId(nid);
  *id = nid;
}

void NodeTable::setContextObject(const sp<BHwBinder>& manager) {
  base::MutexLock lock(mLock);
  LocalNode& n = mNodes[kContextNode];
  n.weak = manager;
  n.strong = manager;  // the context object lives as long as the daemon
  manager->setNodeId(kContextNode);
}

void NodeTable::forgetNode(uint64_t id) {
  // Oneway transactions still queued for the node: their parcels may hold
  // the last reference of a proxy (its release writes to the owner) or of a
  // local stub (whose end comes back here). They go after the lock.
  std::deque<AsyncWork> queued;
  {
    base::MutexLock lock(mLock);
    auto it = mNodes.find(id);
    if (it == mNodes.end()) return;
    for (auto& pr : it->second.peerRefs) {
      if (mPeerNodeCount[pr.first] > 0 && --mPeerNodeCount[pr.first] == 0) mPeerNodeCount.erase(pr.first);
      if (mPidNodeCount[pr.first.pid] > 0 && --mPidNodeCount[pr.first.pid] == 0) mPidNodeCount.erase(pr.first.pid);
    }
    queued.swap(it->second.asyncQueue);
    mNodes.erase(it);
  }
}

sp<BHwBinder> NodeTable::findNode(uint64_t id) {
  base::MutexLock lock(mLock);
  auto it = mNodes.find(id);
  if (it == mNodes.end()) return nullptr;
  return it->second.weak.promote();
}

bool NodeTable::held(const LocalNode& n, uint64_t id) {
  if (id == kContextNode) return true;
  if (!n.peerRefs.empty()) return true;
  for (auto& ps : n.peerSent) {
    auto a = n.peerArrived.find(ps.first);
    uint64_t arrived = a == n.peerArrived.end() ? 0 : a->second;
    if (arrived < ps.second) return true;
  }
  return false;
}

sp<BHwBinder> NodeTable::nodeForTransaction(uint64_t id, PeerKey peer, bool oneway) {
  sp<BHwBinder> result;
  sp<BHwBinder> release;
  {
    base::MutexLock lock(mLock);
    auto it = mNodes.find(id);
    if (it == mNodes.end()) return nullptr;
    LocalNode& n = it->second;
    result = n.weak.promote();
    // Arrivals are counted for the node's holders only (and those that
    // released it); the counts go with the peer's connection.
    if (oneway && (n.peerRefs.count(peer) || n.peerSent.count(peer))) ++n.peerArrived[peer];
    if (!held(n, id)) release = std::move(n.strong);
  }
  return result;  // `release` goes outside the lock; the caller holds `result`
}

status_t NodeTable::incRef(uint64_t node, PeerKey peer, bool checkLimit) {
  base::MutexLock lock(mLock);
  return incRefLocked(node, peer, checkLimit);
}

status_t NodeTable::incRefLocked(uint64_t node, PeerKey peer, bool checkLimit) {
  auto it = mNodes.find(node);
  if (it == mNodes.end()) return DEAD_OBJECT;
  LocalNode& n = it->second;
  auto ref = n.peerRefs.find(peer);
  if (ref == n.peerRefs.end()) {
    if (checkLimit && (mPeerNodeCount[peer] >= transportLimits().maxExportedRefsPerPeer ||
                       mPidNodeCount[peer.pid] >= transportLimits().maxExportedRefsPerPeer)) {
      if (mPeerNodeCount[peer] == 0) mPeerNodeCount.erase(peer);
      if (mPidNodeCount[peer.pid] == 0) mPidNodeCount.erase(peer.pid);
      return FAILED_TRANSACTION;
    }
    if (n.strong == nullptr) {
      n.strong = n.weak.promote();
      if (n.strong == nullptr) return DEAD_OBJECT;  // being destroyed
    }
    ref = n.peerRefs.emplace(peer, 0).first;
    ++mPeerNodeCount[peer];
    ++mPidNodeCount[peer.pid];
  }
  ++ref->second;
  return OK;
}

void NodeTable::decRef(uint64_t node, PeerKey peer, int64_t count, uint64_t sentOneway) {
  sp<BHwBinder> release;
  {
    base::MutexLock lock(mLock);
    auto it = mNodes.find(node);
    if (it == mNodes.end()) return;
    LocalNode& n = it->second;
    auto ref = n.peerRefs.find(peer);
    if (ref == n.peerRefs.end()) return;  // it holds nothing to give back
    ref->second -= std::min(count, ref->second);
    if (ref->second == 0) {
      n.peerRefs.erase(ref);
      if (--mPeerNodeCount[peer] == 0) mPeerNodeCount.erase(peer);
      if (--mPidNodeCount[peer.pid] == 0) mPidNodeCount.erase(peer.pid);
      uint64_t& sent = n.peerSent[peer];
      sent = std::max(sent, sentOneway);
    }
    if (!held(n, node)) release = std::move(n.strong);
  }
  // `release` goes here, outside the lock (it may destroy the stub).
}

status_t NodeTable::handOff(const Connection& from, uint64_t node, PeerKey to) {
  if (to.pid <= 0) return BAD_VALUE;
  base::MutexLock lock(mLock);
  auto it = mNodes.find(node);
  PeerKey sender{from.peerToken, from.peerPid};
  if (it == mNodes.end() || !it->second.peerRefs.count(sender)) return PERMISSION_DENIED;
  // Within the receiver's caps and the sender's.
  const size_t cap = transportLimits().maxExportedRefsPerPeer;
  auto senderCount = mPidNodeCount.find(sender.pid);
  if (senderCount != mPidNodeCount.end() && senderCount->second > cap) return FAILED_TRANSACTION;
  // A receiver not connected yet waits for its control connection; the
  // peers one sender makes wait at once are capped too.
  const bool waits = !mControlBound.count(to) && !mUnbound.count(to);
  if (waits) {
    if (kill(to.pid, 0) != 0 && errno == ESRCH) return OK;  // gone: nobody to hold it
    auto by = mUnboundBy.find(sender);
    if (by != mUnboundBy.end() && by->second >= cap) return FAILED_TRANSACTION;
  }
  status_t err = incRefLocked(node, to, true);
  if (err != OK || !waits) return err;
  mUnbound.emplace(to, Unbound{monotonicMs(), sender});
  ++mUnboundBy[sender];
  return OK;
}

void NodeTable::forgetUnboundLocked(PeerKey peer) {
  auto it = mUnbound.find(peer);
  if (it == mUnbound.end()) return;
  auto by = mUnboundBy.find(it->second.by);
  if (by != mUnboundBy.end() && --by->second == 0) mUnboundBy.erase(by);
  mUnbound.erase(it);
}

void NodeTable::expireHandOffs(int64_t now, int64_t waitMs) {
  std::vector<PeerKey> expired;
  {
    base::MutexLock lock(mLock);
    for (auto& kv : mUnbound) {
      if (now - kv.second.since >= waitMs || (kill(kv.first.pid, 0) != 0 && errno == ESRCH)) {
        expired.push_back(kv.first);
      }
    }
  }
  for (const PeerKey& peer : expired) dropPeer(peer);
}

void NodeTable::dropPeer(PeerKey peer) {
  std::vector<sp<BHwBinder>> release;
  {
    base::MutexLock lock(mLock);
    for (auto& kv : mNodes) {
      LocalNode& n = kv.second;
      size_t refs = n.peerRefs.erase(peer);
      size_t erased = refs + n.peerSent.erase(peer) + n.peerArrived.erase(peer);
      if (refs) {
        if (--mPidNodeCount[peer.pid] == 0) mPidNodeCount.erase(peer.pid);
      }
      if (erased == 0) continue;
      if (!held(n, kv.first) && n.strong != nullptr) release.push_back(std::move(n.strong));
    }
    mPeerNodeCount.erase(peer);
    forgetUnboundLocked(peer);
  }
}

bool NodeTable::bindControl(const Connection& c) {
  const PeerKey key{c.peerToken, c.peerPid};
  base::MutexLock lock(mLock);
  if (!mControlBound.emplace(key, c.serial).second) return false;
  forgetUnboundLocked(key);  // what it was handed is its own from now on
  return true;
}

void NodeTable::connectionClosed(const Connection& c) {
  if (!c.helloSeen.load(std::memory_order_acquire)) return;
  PeerKey key{c.peerToken, c.peerPid};
  bool drop;
  {
    base::MutexLock lock(mLock);
    auto bound = mControlBound.find(key);
    if (bound != mControlBound.end() && bound->second == c.serial) {
      mControlBound.erase(bound);
      drop = true;
    } else {
      // A peer that got references but never connected its control
      // connection, now gone: nobody else will give them back.
      drop = bound == mControlBound.end() && c.peerPid > 0 && kill(c.peerPid, 0) != 0 &&
             errno == ESRCH;
    }
  }
  if (drop) dropPeer(key);
}

size_t NodeTable::peerEntries() {
  base::MutexLock lock(mLock);
  size_t n = mPeerNodeCount.size() + mPidNodeCount.size() + mControlBound.size() +
             mUnbound.size() + mUnboundBy.size();
  for (auto& kv : mNodes) {
    n += kv.second.peerRefs.size() + kv.second.peerSent.size() + kv.second.peerArrived.size();
  }
  return n;
}

void NodeTable::resetInChildLocked(std::vector<sp<BHwBinder>>* keep,
                                   std::vector<AsyncWork>* keepWork) {
  for (auto& kv : mNodes) {
    LocalNode& n = kv.second;
    if (kv.first != kContextNode && n.strong != nullptr) keep->push_back(std::move(n.strong));
    for (AsyncWork& w : n.asyncQueue) keepWork->push_back(std::move(w));
    n.asyncQueue.clear();
    n.asyncBusy = false;
    n.peerRefs.clear();
    n.peerSent.clear();
    n.peerArrived.clear();
  }
  mPeerNodeCount.clear();
  mPidNodeCount.clear();
  mControlBound.clear();
  mUnbound.clear();
  mUnboundBy.clear();
}

bool NodeTable::claimOneway(uint64_t node, AsyncWork* work) {
  base::MutexLock lock(mLock);
  auto it = mNodes.find(node);
  if (it == mNodes.end()) return true;
  if (it->second.asyncBusy) {
    // Another thread runs this node's oneways; it takes this one too.
    it->second.asyncQueue.push_back(std::move(*work));
    return false;
  }
  it->second.asyncBusy = true;
  return true;
}

bool NodeTable::nextOneway(uint64_t node, AsyncWork* next) {
  base::MutexLock lock(mLock);
  auto it = mNodes.find(node);
  if (it == mNodes.end()) return false;
  if (it->second.asyncQueue.empty()) {
    it->second.asyncBusy = false;
    return false;
  }
  *next = std::move(it->second.asyncQueue.front());
  it->second.asyncQueue.pop_front();
  return true;
}

}  // namespace transport
}  // namespace hardware
}  // namespace android
