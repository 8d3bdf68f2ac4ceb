// The proxy table of the hwbinder transport. See ProxyTable.h and
// platform/hidl/DESIGN.md ("References and death").
#include "ProxyTable.h"

#include <sys/uio.h>

#include <algorithm>
#include <functional>
#include <mutex>

#include <hidl/hidl_testing.h>

#include "TransportImpl.h"
#include "TransportInternal.h"
#include "Wire.h"

namespace android {
namespace hardware {
namespace transport {

namespace {

// Test hook of proxyFor (see testing::setDeadProxyFoundHook).
// Guards gProxyHook; taken last (proxyFor holds ProxyTable::mLock).
base::Mutex gProxyHookLock;
std::function<void()> gProxyHook GUARDED_BY(gProxyHookLock);

// Runs when proxyFor found a dead proxy and holds a reference to it.
void runProxyHook() {
  std::function<void()> hook;
  {
    base::MutexLock lock(gProxyHookLock);
    hook = gProxyHook;
  }
  if (hook) hook();
}

}  // namespace

ConnPtr ProxyTable::controlFor(uint64_t owner) {
  base::MutexLock lock(mLock);
  auto it = mControl.find(owner);
  if (it != mControl.end()) return it->second;
  return nullptr;
}

void ProxyTable::sendInc(uint64_t owner, uint64_t node, uint64_t forToken, pid_t forPid) {
  ConnPtr c = controlFor(owner);
  if (!c) return;
  MsgHeader h{};
  h.magic = kMagic;
  h.type = MSG_INC;
  h.target = node;
  h.arg = forToken;
  h.code = static_cast<uint32_t>(forPid);
  struct iovec iov = {&h, sizeof h};
  sendAll(*c, &iov, 1, Send::WAIT);
}

void ProxyTable::markOwnerDeadLocked(uint64_t owner, ConnPtr control) {
  auto ct = mControl.find(owner);
  if (ct != mControl.end() && (!control || ct->second == control)) {
    mControl.erase(ct);
    // The owner counted our oneways per control connection: a new one
    // starts from zero there, and here.
    mSentOneway.erase(mSentOneway.lower_bound({owner, 0}),
                      mSentOneway.upper_bound({owner, UINT64_MAX}));
  }
  for (auto& kv : mProxies) {
    if (kv.first.first != owner) continue;
    BpHwBinder* raw = kv.second.unsafe_get();
    if (!control || raw->controlSerial() == control->serial) raw->markDead();
  }
}

bool ProxyTable::probeOwner(uint64_t owner) {
  base::MutexLock lock(mLock);
  auto ct = mControl.find(owner);
  if (ct == mControl.end()) return false;
  if (!hungUp(ct->second)) return true;
  markOwnerDeadLocked(owner, ct->second);
  return false;
}

std::vector<ConnPtr> ProxyTable::forgetAll() {
  std::vector<ConnPtr> controls;
  base::MutexLock lock(mLock);
  std::vector<std::pair<uint64_t, ConnPtr>> owners(mControl.begin(), mControl.end());
  for (auto& oc : owners) {
    markOwnerDeadLocked(oc.first, oc.second);
    controls.push_back(oc.second);
  }
  for (auto& kv : mProxies) kv.second.unsafe_get()->markDead();
  mSentOneway.clear();
  return controls;
}

void ProxyTable::resetInChildLocked(std::vector<ConnPtr>* drop) {
  for (auto& kv : mProxies) kv.second.unsafe_get()->markDead();
  mProxies.clear();
  for (auto& kv : mControl) drop->push_back(std::move(kv.second));
  mControl.clear();
  mSentOneway.clear();
}

sp<BpHwBinder> ProxyTable::proxyFor(uint64_t owner, uint64_t node) {
  const auto key = std::make_pair(owner, node);
  sp<BpHwBinder> stale;  // a dead proxy: its last reference may go only after the lock
  sp<BpHwBinder> result;
  bool connectControl = false;
  {
    base::MutexLock lock(mLock);
    auto it = mProxies.find(key);
    if (it != mProxies.end()) {
      stale = it->second.promote();
      if (stale != nullptr && stale->isAlive()) {
        stale->addRemoteRef();
        if (stale->controlSerial() != 0) return stale;
        // Made by a thread that still connects its control connection: this
        // one connects too, so that no caller gets a proxy of an owner that
        // was never reached (the first connection made wins).
        result = std::move(stale);
        connectControl = true;
      } else if (stale != nullptr) {
        runProxyHook();
      }
    }
    if (!connectControl) {
      result = new BpHwBinder(owner, node);
      auto sent = mSentOneway.find(key);
      if (sent != mSentOneway.end()) result->setSentOneway(sent->second);
      mProxies[key] = result;
      bool dead = false;
      auto ct = mControl.find(owner);
      if (ct != mControl.end() && hungUp(ct->second)) {
        markOwnerDeadLocked(owner, ct->second);
        dead = owner != kContextToken;
        ct = mControl.end();
      }
      if (dead) {
        result->markDead();
      } else if (ct == mControl.end()) {
        connectControl = true;
      } else {
        result->setControlSerial(ct->second->serial);
      }
    }
  }
  if (!connectControl) return result;
  // The connection is made without the lock; a thread that made one
  // meanwhile wins and ours closes. When the owner's listening backlog is
  // full, a process with pool threads leaves the connect to them (this may
  // be a pool thread reading a message: it never waits for one peer);
  // without, the caller waits for it within the write deadline.
  Transport& t = Transport::get();
  PendingConnect pending;
  ConnPtr c = t.startConnect(owner, CONN_CONTROL, &pending);
  const bool later = c && pending.conn && t.poolSize() > 0;
  if (c && pending.conn && !later && !t.finishConnect(pending)) c = nullptr;
  bool watchIt = false;
  {
    base::MutexLock lock(mLock);
    auto ct = mControl.find(owner);
    if (ct != mControl.end() && !hungUp(ct->second)) {
      result->setControlSerial(ct->second->serial);
    } else if (c) {
      mControl[owner] = c;
      result->setControlSerial(c->serial);
      watchIt = true;
    } else {
      result->markDead();
    }
  }
  if (!watchIt) {
    if (c) c->breakOff();
  } else if (later) {
    t.connectLater(std::move(pending));  // read by the pool once connected
  } else {
    t.watch(c);
  }
  return result;
}

void ProxyTable::proxyReleased(BpHwBinder* proxy, uint32_t refs) {
  ConnPtr c;
  {
    base::MutexLock lock(mLock);
    auto key = std::make_pair(proxy->owner(), proxy->node());
    auto it = mProxies.find(key);
    if (it != mProxies.end() && it->second.unsafe_get() == proxy) mProxies.erase(it);
    auto ct = mControl.find(proxy->owner());
    if (ct != mControl.end()) c = ct->second;
    // A later proxy of the node goes on counting while the owner counts
    // what this control connection sent (a dead proxy's count is over).
    if (c && proxy->isAlive() && proxy->controlSerial() == c->serial && proxy->sentOneway() > 0) {
      uint64_t& total = mSentOneway[key];
      total = std::max(total, proxy->sentOneway());
    }
  }
  if (c && proxy->isAlive() && refs > 0) {
    MsgHeader h{};
    h.magic = kMagic;
    h.type = MSG_DEC;
    h.target = proxy->node();
    h.arg = refs;
    h.owner = proxy->sentOneway();  // DEC: oneway transactions sent so far
    struct iovec iov = {&h, sizeof h};
    sendAll(*c, &iov, 1, Send::WAIT);
  }
}

void ProxyTable::ownerDied(uint64_t owner, const ConnPtr& control) {
  std::vector<sp<BpHwBinder>> proxies;
  {
    base::MutexLock lock(mLock);
    markOwnerDeadLocked(owner, control);
    for (auto& kv : mProxies) {
      if (kv.first.first != owner || kv.second.unsafe_get()->controlSerial() != control->serial) continue;
      sp<BpHwBinder> p = kv.second.promote();
      if (p != nullptr) proxies.push_back(p);
    }
  }
  for (auto& p : proxies) p->sendObituary();
}

size_t ProxyTable::entries() {
  base::MutexLock lock(mLock);
  return mProxies.size() + mControl.size() + mSentOneway.size();
}

}  // namespace transport

namespace testing {
void setDeadProxyFoundHook(std::function<void()> hook) {
  base::MutexLock lock(transport::gProxyHookLock);
  transport::gProxyHook = std::move(hook);
}
}  // namespace testing

}  // namespace hardware
}  // namespace android
