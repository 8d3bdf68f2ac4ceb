// Call routing of the hwbinder transport: two-way calls and their replies,
// transactions served or passed on within a call chain, oneway
// transactions and their acknowledgements. See platform/hidl/DESIGN.md
// ("A call", "Identity").
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include <hwbinder/IBinder.h>
#include <hwbinder/TransportLimits.h>
#include <log/log.h>

#include "ParcelWire.h"
#include "TransportImpl.h"
#include "TransportInternal.h"

#undef LOG_TAG
#define LOG_TAG "hwbinder"

namespace android {
namespace hardware {
namespace transport {

status_t Transport::prepareBinders(const Parcel& p, const Connection& to) {
  const uint64_t dest = to.peerToken;
  for (const sp<IBinder>& b : ParcelAccess::binders(p)) {
    if (b == nullptr) continue;
    if (BHwBinder* local = b->localBinder()) {
      status_t err = mNodes.incRef(local->nodeId(), PeerKey{dest, to.peerPid}, true);
      if (err != OK) return err;
    } else if (BpHwBinder* remote = b->remoteBinder()) {
      if (remote->owner() != dest) mProxies.sendInc(remote->owner(), remote->node(), dest, to.peerPid);
    }
  }
  return OK;
}

status_t Transport::sendParcel(Connection& c, uint32_t type, uint32_t code, uint32_t flags,
                               uint64_t target, const Parcel& cp, Send how, uint64_t owner,
                               const Chain* chain) {
  Parcel& p = const_cast<Parcel&>(cp);
  ParcelAccess::clearPointerSlots(p);
  MsgHeader h{};
  h.magic = kMagic;
  h.type = type;
  h.code = code;
  h.flags = flags;
  h.target = target;
  h.kind = 1;  // a parcel follows
  h.parcel.dataSize = static_cast<uint32_t>(ParcelAccess::data(p).size());
  h.parcel.objectCount = static_cast<uint32_t>(ParcelAccess::objects(p).size());
  h.parcel.areaSize = static_cast<uint32_t>(ParcelAccess::area(p).size());
  h.owner = owner;
  h.chainLen = chain ? static_cast<uint32_t>(chain->size()) : 0;
  static const uint8_t zeros[8] = {};
  struct iovec iov[6];
  int n = 0;
  iov[n++] = {&h, sizeof h};
  if (h.parcel.dataSize) {
    iov[n++] = {const_cast<uint8_t*>(ParcelAccess::data(p).data()), h.parcel.dataSize};
  }
  size_t pad = pad8(h.parcel.dataSize) - h.parcel.dataSize;
  if (pad) iov[n++] = {const_cast<uint8_t*>(zeros), pad};
  if (h.parcel.objectCount) {
    iov[n++] = {const_cast<uint64_t*>(ParcelAccess::objects(p).data()),
                size_t(h.parcel.objectCount) * 8};
  }
  if (h.parcel.areaSize) iov[n++] = {ParcelAccess::area(p).data(), h.parcel.areaSize};
  if (h.chainLen) iov[n++] = {const_cast<uint64_t*>(chain->data()), size_t(h.chainLen) * 8};
  return sendAll(c, iov, n, how);
}

status_t Transport::finishReceive(Parcel& parcel) {
  return ParcelAccess::finishReceive(parcel, [this](uint64_t owner, uint64_t node, sp<IBinder>* out) {
    return resolve(owner, node, out);
  });
}

status_t receiveMessage(Transport& t, InMessage& m) {
  if (m.header.type != MSG_TRANSACTION && m.header.type != MSG_REPLY) return OK;
  if (!m.parcel) {
    m.parcel = std::make_shared<Parcel>();
    return OK;
  }
  return t.finishReceive(*m.parcel);
}

void Transport::onAck(Connection& c, uint64_t bytes, uint32_t count) {
  c.sentBytes -= std::min<size_t>(c.sentBytes, bytes);
  c.sentCount -= std::min<size_t>(c.sentCount, count == 0 ? 1 : count);
}

void Transport::drainAcks(Connection& c) {
  for (;;) {
    MsgHeader h;
    ssize_t n = recv(c.fd, &h, sizeof h, MSG_DONTWAIT | MSG_PEEK);
    if (n < static_cast<ssize_t>(sizeof h)) return;
    if (h.magic != kMagic || h.type != MSG_ACK) return;
    InMessage m;
    if (c.readMessage(&m) != OK) {
      c.breakOff();
      return;
    }
    onAck(c, m.header.arg, m.header.code);
  }
}

status_t Transport::waitForReply(const ConnPtr& c, Parcel* reply) {
  for (;;) {
    InMessage m;
    const int64_t deadline = poolLimits().messageMs.load();
    status_t err = c->readMessageWaiting(&m, deadline);
    if (err == TIMED_OUT && !c->dropLogged.exchange(true)) {
      ALOGE("peer %d did not finish a message within %lld ms; dropping the connection", c->peerPid,
            static_cast<long long>(deadline));
    }
    if (err == OK) err = receiveMessage(*this, m);
    if (err != OK) {
      c->breakOff();
      return DEAD_OBJECT;
    }
    const MsgHeader& h = m.header;
    switch (h.type) {
      case MSG_REPLY:
        if (h.kind == 0) return h.status == OK ? FAILED_TRANSACTION : h.status;
        if (reply) {
          Parcel& parcel = *m.parcel;
          reply->freeData();
          ParcelAccess::data(*reply).swap(ParcelAccess::data(parcel));
          ParcelAccess::objects(*reply).swap(ParcelAccess::objects(parcel));
          ParcelAccess::area(*reply).swap(ParcelAccess::area(parcel));
          // Binders were resolved into `parcel`; move them too.
          const_cast<std::vector<sp<IBinder>>&>(ParcelAccess::binders(*reply))
              .swap(const_cast<std::vector<sp<IBinder>>&>(ParcelAccess::binders(parcel)));
          reply->setDataPosition(0);
        }
        return OK;
      case MSG_TRANSACTION:
        // A call of our own call chain coming back: served on this thread.
        execute(c, h, *m.parcel, true, m.chain);
        break;
      case MSG_ACK:
        onAck(*c, h.arg, h.code);
        break;
      default:
        c->breakOff();
        return DEAD_OBJECT;
    }
  }
}

void Transport::execute(const ConnPtr& c, const MsgHeader& h, const Parcel& data, bool nested,
                        const Chain& chain) {
  bool oneway = (h.flags & IBinder::FLAG_ONEWAY) != 0;
  if (!oneway && h.owner != mToken) {
    // Passed on only as a nested call (it arrived where this thread waits
    // for a reply), over the connection of a transaction this thread
    // serves: never a call that starts here, which would go out with this
    // process's identity, and never a new connection.
    ConnPtr next = nested ? passOnRoute(c, h.owner) : nullptr;
    if (next) {
      forward(c, h, data, chain, next);
      return;
    }
    if (!c->refusalLogged.exchange(true)) {
      ALOGE("refusing a transaction from pid %d for another process (owner %016llx)", c->peerPid,
            static_cast<unsigned long long>(h.owner));
    }
    sendSimple(*c, Send::QUEUE, MSG_REPLY, 0, 0, PERMISSION_DENIED, 0);
    if (!nested) rearm(c);
    return;
  }
  sp<BHwBinder> node = mNodes.nodeForTransaction(h.target, PeerKey{c->peerToken, c->peerPid}, oneway);
  if (node == nullptr) {
    if (!oneway) {
      sendSimple(*c, Send::QUEUE, MSG_REPLY, 0, 0, DEAD_OBJECT, 0);
      if (!nested) rearm(c);
    }
    return;
  }
  ThreadState& ts = threadState();
  IncomingContext ctx{c, c->peerToken, oneway, false, c->peerPid, c->peerUid, c->peerGid, chain};
  ts.stack.push_back(&ctx);
  Parcel reply;
  auto sendReply = [&](Parcel& r) {
    if (ctx.replySent) return;
    ctx.replySent = true;
    if (oneway) return;  // a oneway transaction has nobody to answer
    status_t err = ParcelAccess::wireSize(r) > transportLimits().maxTransactionSize
                       ? FAILED_TRANSACTION
                       : prepareBinders(r, *c);
    if (err == OK) err = sendParcel(*c, MSG_REPLY, 0, 0, 0, r, Send::QUEUE);
    else sendSimple(*c, Send::QUEUE, MSG_REPLY, 0, 0, err, 0);
    if (!nested) rearm(c);
  };
  status_t err = node->dispatch(h.code, data, &reply, h.flags, sendReply);
  if (!ctx.replySent) {
    if (err == OK) {
      sendReply(reply);
    } else {
      ctx.replySent = true;
      if (!oneway) {
        sendSimple(*c, Send::QUEUE, MSG_REPLY, 0, 0, err, 0);
        if (!nested) rearm(c);
      }
    }
  }
  ts.stack.pop_back();
}

void Transport::forward(const ConnPtr& c, const MsgHeader& h, const Parcel& data,
                        const Chain& chain, const ConnPtr& next) {
  // A nested call for another process: passed on over `next`, and its reply
  // passed back on `c`. Meanwhile this thread serves it (calls coming back
  // along the chain find their way through it).
  ThreadState& ts = threadState();
  IncomingContext ctx{c, c->peerToken, false, false, c->peerPid, c->peerUid, c->peerGid, chain};
  ts.stack.push_back(&ctx);
  Chain onward = chain;
  onward.push_back(mToken);
  Parcel reply;
  status_t err = onward.size() > kMaxChain ? FAILED_TRANSACTION : prepareBinders(data, *next);
  if (err == OK) {
    err = sendParcel(*next, MSG_TRANSACTION, h.code, h.flags, h.target, data, Send::WAIT, h.owner,
                     &onward);
    err = err == OK ? waitForReply(next, &reply) : DEAD_OBJECT;
  }
  ts.stack.pop_back();
  if (err == OK) err = prepareBinders(reply, *c);
  if (err == OK) err = sendParcel(*c, MSG_REPLY, 0, 0, 0, reply, Send::QUEUE);
  else sendSimple(*c, Send::QUEUE, MSG_REPLY, 0, 0, err, 0);
}

bool Transport::listenerOf(uint64_t owner, pid_t* pid, uid_t* uid) {
  ConnPtr control = mProxies.controlFor(owner);
  if (control && !control->connecting.load() && !control->broken.load()) {
    *pid = control->peerPid;
    *uid = control->peerUid;
    return true;
  }
  // No control connection: a connect that sends nothing (the owner's pool
  // closes it) gives the kernel's word on who listens there.
  std::string path = pathFor(owner);
  if (path.size() >= sizeof(sockaddr_un::sun_path)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  struct sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  struct ucred cred {};
  socklen_t len = sizeof cred;
  bool known = connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) == 0 &&
               getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
  close(fd);
  if (!known) return false;
  *pid = cred.pid;
  *uid = cred.uid;
  return true;
}

bool Transport::isProcessOf(const ConnPtr& c, uint64_t owner) {
  if (c->peerToken != owner || c->broken.load() || c->connecting.load()) return false;
  if (!c->incoming) return true;  // made to `owner`'s own socket
  int known = c->tokenOwned.load();
  if (known == 0) {
    pid_t pid;
    uid_t uid;
    if (!listenerOf(owner, &pid, &uid)) return false;  // not known now: asked again later
    known = pid == c->peerPid ? 1 : 2;
    c->tokenOwned.store(known);
  }
  return known == 1;
}

bool Transport::trustedFor(const IncomingContext& ctx, uint64_t owner) {
  if (ctx.uid == 0) return true;
  pid_t pid;
  uid_t uid;
  return listenerOf(owner, &pid, &uid) && uid == ctx.uid;
}

namespace {
// The nearest transaction this thread serves whose sender waits for it.
IncomingContext* nearestCaller(const std::vector<IncomingContext*>& stack) {
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (!(*it)->oneway && !(*it)->replySent) return *it;
  }
  return nullptr;
}
}  // namespace

ConnPtr Transport::passOnRoute(const ConnPtr& from, uint64_t owner) {
  const std::vector<IncomingContext*>& stack = threadState().stack;
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    IncomingContext* ctx = *it;
    if (!ctx->oneway && !ctx->replySent && ctx->conn != from && isProcessOf(ctx->conn, owner)) {
      return ctx->conn;  // the owner's own thread waits on this connection
    }
  }
  // Further back: to this thread's caller, which checks again with the peer
  // it saw.
  IncomingContext* caller = nearestCaller(stack);
  if (caller && caller->conn != from && !caller->conn->broken.load() && trustedFor(*caller, owner)) {
    return caller->conn;
  }
  return nullptr;
}

ConnPtr Transport::routeAlongChain(uint64_t owner, Chain* chain) {
  const std::vector<IncomingContext*>& stack = threadState().stack;
  IncomingContext* caller = nearestCaller(stack);
  chain->clear();
  if (caller) *chain = caller->chain;
  chain->push_back(mToken);
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    IncomingContext* ctx = *it;
    if (!ctx->oneway && !ctx->replySent && isProcessOf(ctx->conn, owner)) {
      return ctx->conn;  // the owner's own thread waits on this connection
    }
  }
  // The caller's chain says the owner waits further back. The chain is the
  // caller's word: the call goes through the caller only when it could act
  // as the owner anyway; otherwise on this thread's own connection.
  if (caller && !caller->conn->broken.load() &&
      std::find(caller->chain.begin(), caller->chain.end(), owner) != caller->chain.end() &&
      trustedFor(*caller, owner)) {
    return caller->conn;
  }
  return nullptr;
}

ConnPtr Transport::threadConnection(uint64_t owner, bool forOneway) {
  ThreadState& ts = threadState();
  pruneOutgoing();
  auto it = ts.outgoing.find(owner);
  if (it != ts.outgoing.end() && (it->second->broken || it->second->generation != generation())) {
    shutdown(it->second->fd, SHUT_RDWR);
    ts.outgoing.erase(it);
    it = ts.outgoing.end();
  }
  if (it != ts.outgoing.end()) return it->second;
  PendingConnect pending;
  ConnPtr c = startConnect(owner, CONN_THREAD, &pending);
  if (c && pending.conn) {
    if (forOneway && poolSize() > 0) {
      // A oneway never waits for the peer: the pool completes the connect
      // and the oneway leaves then (or is lost with the connection).
      pending.watchHangUp = ts.poolThread;
      connectLater(std::move(pending));
      ts.outgoing.emplace(owner, c);
      return c;
    }
    // A two-way call waits for its peer anyway: its thread connects.
    if (!finishConnect(pending)) c = nullptr;
  }
  if (!c) {
    mProxies.probeOwner(owner);
    return nullptr;
  }
  ts.outgoing.emplace(owner, c);
  if (ts.poolThread) {
    // The pool thread may never call this peer again: a pool thread
    // notices when it goes, and this thread closes its side.
    watchHangUp(c);
  }
  return c;
}

status_t Transport::twoWay(uint64_t owner, uint64_t node, uint32_t code, uint32_t flags,
                           const Parcel& data, Parcel* reply) {
  Chain chain;
  ConnPtr conn = routeAlongChain(owner, &chain);
  if (chain.size() > kMaxChain) return FAILED_TRANSACTION;
  // A connection kept from an earlier call whose peer has gone took none of
  // this call: it goes once more on a new connection (a restarted service
  // manager listens on the same socket).
  status_t err;
  for (int attempt = 0;; ++attempt) {
    const bool kept = !conn && threadState().outgoing.count(owner) != 0;
    if (!conn) conn = threadConnection(owner);
    if (!conn) return DEAD_OBJECT;
    // Made for a oneway and still connecting in the pool: this call waits.
    if (conn->connecting.load() && !awaitConnected(conn)) {
      threadState().outgoing.erase(owner);
      return DEAD_OBJECT;
    }
    err = prepareBinders(data, *conn);
    if (err != OK) return err;
    err = sendParcel(*conn, MSG_TRANSACTION, code, flags, node, data, Send::WAIT, owner, &chain);
    if (err == OK || !kept || attempt > 0) break;
    shutdown(conn->fd, SHUT_RDWR);
    threadState().outgoing.erase(owner);
    conn = nullptr;
  }
  if (err == OK) err = waitForReply(conn, reply);
  else err = DEAD_OBJECT;
  if (err == DEAD_OBJECT) {
    ThreadState& ts = threadState();
    auto it = ts.outgoing.find(owner);
    if (it != ts.outgoing.end() && it->second == conn) {
      shutdown(conn->fd, SHUT_RDWR);
      ts.outgoing.erase(it);
    }
    mProxies.probeOwner(owner);
  }
  return err;
}

void Transport::runOneway(AsyncWork work, const Connection* current) {
  execute(work.conn, work.header, *work.parcel, true, Chain());
  size_t bytes = work.bytes;
  work.conn->pendingBytes -= std::min(work.conn->pendingBytes.load(), bytes);
  if (work.conn->pendingCount > 0) --work.conn->pendingCount;
  Connection& conn = *work.conn;
  bool flush;
  {
    base::MutexLock lock(conn.ackLock);
    conn.ackBytes += bytes;
    ++conn.ackCount;
    // Acks of the connection being read go out in batches.
    flush = &conn != current || conn.ackCount >= 16 || conn.ackBytes >= 64 * 1024;
  }
  if (flush) flushAcks(conn);
}

void Transport::flushAcks(Connection& c) {
  if (c.broken.load()) return;
  size_t bytes, count;
  {
    base::MutexLock lock(c.ackLock);
    bytes = c.ackBytes;
    count = c.ackCount;
    c.ackBytes = 0;
    c.ackCount = 0;
  }
  if (count == 0) return;
  MsgHeader h{};
  h.magic = kMagic;
  h.type = MSG_ACK;
  h.code = static_cast<uint32_t>(count);
  h.arg = bytes;
  struct iovec iov = {&h, sizeof h};
  sendAll(c, &iov, 1, Send::QUEUE);
}

bool Transport::incomingOneway(const ConnPtr& c, const MsgHeader& h,
                               const std::shared_ptr<Parcel>& parcel) {
  size_t bytes = ParcelAccess::wireSize(*parcel);
  size_t pendingBytes = c->pendingBytes += bytes;
  size_t pendingCount = ++c->pendingCount;
  if (pendingBytes > kMaxPendingOnewayBytes + kMaxTransactionSize ||
      pendingCount > kMaxPendingOnewayCount) {
    ALOGE("peer %d exceeds its oneway limits; dropping the connection", c->peerPid);
    closeConn(c);
    return false;
  }
  AsyncWork work{c, h, parcel, bytes};
  if (!mNodes.claimOneway(h.target, &work)) {
    // Another thread runs this node's oneways; it took this one too.
    flushAcks(*c);
    rearm(c);
    return false;
  }
  uint64_t target = h.target;
  runOneway(std::move(work), c.get());
  for (;;) {
    AsyncWork next;
    if (!mNodes.nextOneway(target, &next)) break;
    runOneway(std::move(next), c.get());
  }
  return true;
}

}  // namespace transport
}  // namespace hardware
}  // namespace android
