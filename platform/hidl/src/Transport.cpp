// The hwbinder transport over Unix stream sockets: this process's identity
// and socket directory, connecting to a peer, and the public binder, process
// and thread objects over the node table, the proxy table, call routing and
// the pool. See platform/hidl/DESIGN.md ("Files").
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <hidl/ServiceManagement.h>
#include <hidl/hidl_testing.h>
#include <hwbinder/Binder.h>
#include <hwbinder/BpHwBinder.h>
#include <hwbinder/IInterface.h>
#include <hwbinder/IPCThreadState.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>
#include <hwbinder/TransportLimits.h>
#include <log/log.h>

#include "Connection.h"
#include "ParcelWire.h"
#include "TransportImpl.h"
#include "TransportInternal.h"
#include "Wire.h"

#undef LOG_TAG
#define LOG_TAG "hwbinder"

namespace android {
namespace hardware {
namespace transport {

namespace {

// The limits start from the defaults; STB_HIDL_PEER_DEADLINE_MS replaces
// both deadlines (a slow peer kept connected longer, or dropped sooner).
TransportLimits initialLimits() {
  TransportLimits l;
  const char* env = getenv("STB_HIDL_PEER_DEADLINE_MS");
  if (env && *env) {
    char* end = nullptr;
    long long ms = strtoll(env, &end, 10);
    if (end && *end == 0 && ms > 0) l.messageDeadlineMs = l.writeDeadlineMs = ms;
  }
  return l;
}

// The limits in force. Tests replace them while runtime threads read them:
// each replacement is a new version, published whole, and none is ever
// freed (a reader's reference stays valid).
struct LimitsVersions {
  base::Mutex lock;  // guards `kept`; taken alone
  std::deque<TransportLimits> kept GUARDED_BY(lock);
  std::atomic<const TransportLimits*> current{nullptr};
  LimitsVersions() {
    kept.push_back(initialLimits());
    current = &kept.back();
  }
  void replace(const TransportLimits& limits) {
    base::MutexLock guard(lock);
    kept.push_back(limits);
    current = &kept.back();
  }
};
LimitsVersions& limitsVersions() {
  static LimitsVersions* versions = new LimitsVersions();  // never destroyed
  return *versions;
}
PoolLimits gPoolLimits{*limitsVersions().current.load()};

// A connect given up was logged (once per process).
std::atomic<bool> sConnectLogged{false};

}  // namespace

PoolLimits& poolLimits() { return gPoolLimits; }

uint64_t randomId() {
  uint64_t v = 0;
  while (v == 0) {
    if (getrandom(&v, sizeof v, 0) != sizeof v) {
      LOG_ALWAYS_FATAL("no random numbers for node ids: %s", strerror(errno));
    }
  }
  return v;
}

// ------------------------------------------------------------------ connections

void setSocketOptions(int fd) {
  int size = 4 * 1024 * 1024;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

status_t sendAll(Connection& c, const struct iovec* iov, int iovcnt, Send how) {
  status_t err = BAD_VALUE;
  switch (how) {
    case Send::QUEUE:
      err = c.queueMessage(iov, iovcnt);
      break;
    case Send::WAIT:
      err = c.sendMessage(iov, iovcnt, gPoolLimits.writeMs.load());
      break;
    case Send::TRY:
      err = c.sendMessage(iov, iovcnt, gPoolLimits.writeMs.load(), true);
      break;
  }
  // What this process holds for its peers is bounded in total.
  while (Connection::queuedTotal() > gPoolLimits.maxQueuedTotal.load()) {
    size_t before = Connection::queuedTotal();
    Transport::get().dropLargestQueue();
    if (Connection::queuedTotal() >= before) break;  // nothing the pool reads holds it
  }
  return err;
}

status_t sendSimple(Connection& c, Send how, uint32_t type, uint64_t target, uint64_t arg,
                    int32_t status, uint32_t kind) {
  MsgHeader h{};
  h.magic = kMagic;
  h.type = type;
  h.target = target;
  h.arg = arg;
  h.status = status;
  h.kind = kind;
  struct iovec iov = {&h, sizeof h};
  return sendAll(c, &iov, 1, how);
}

bool hungUp(const ConnPtr& c) {
  // A socket not connected yet reads as hung up: only its failure counts.
  if (c->connecting.load()) return c->broken.load();
  struct pollfd pfd = {c->fd, POLLRDHUP, 0};
  int r = poll(&pfd, 1, 0);
  return c->broken.load() || (r > 0 && (pfd.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)));
}

status_t checkSocketDir(const std::string& dir, uid_t* owner) {
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return NAME_NOT_FOUND;
  if (!S_ISDIR(st.st_mode)) {
    ALOGE("socket directory %s is not a directory (a symbolic link or a file); refusing it", dir.c_str());
    return PERMISSION_DENIED;
  }
  if (st.st_uid != 0 && st.st_uid != geteuid()) {
    ALOGE("socket directory %s is owned by uid %u, neither root nor this user; refusing it",
          dir.c_str(), static_cast<unsigned>(st.st_uid));
    return PERMISSION_DENIED;
  }
  *owner = st.st_uid;
  return OK;
}

ThreadState& threadState() {
  thread_local ThreadState ts;
  return ts;
}

// ------------------------------------------------------------------ process state

Transport& Transport::get() {
  static Transport* t = new Transport();  // never destroyed
  return *t;
}

Transport::Transport() {
  mDir = hwsmSocketDir();
  mToken = randomId();
  mEpollFd = epoll_create1(EPOLL_CLOEXEC);
  LOG_ALWAYS_FATAL_IF(mEpollFd < 0, "epoll_create1: %s", strerror(errno));
  mWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  LOG_ALWAYS_FATAL_IF(mWakeFd < 0, "eventfd: %s", strerror(errno));
  mWakeEntry.reset(new EpollEntry{EpollEntry::WAKE, nullptr});
  struct epoll_event ev {};
  ev.events = EPOLLIN | EPOLLONESHOT;
  ev.data.ptr = mWakeEntry.get();
  epoll_ctl(mEpollFd, EPOLL_CTL_ADD, mWakeFd, &ev);
  pthread_atfork(prepareFork, afterForkInParent, afterForkInChild);
}

std::string Transport::dir() const {
  base::MutexLock lock(mDirLock);
  return mDir;
}

uint32_t Transport::generation() const {
  base::MutexLock lock(mDirLock);
  return mGeneration;
}

std::string Transport::pathIn(const std::string& dir, uint64_t token) {
  if (token == kContextToken) return dir + "/hwservicemanager";
  char name[32];
  snprintf(name, sizeof name, "/p%016llx", static_cast<unsigned long long>(token));
  return dir + name;
}

void Transport::followDirectory() {
  std::string now = hwsmSocketDir();
  if (now == dir()) return;
  std::string old;
  {
    base::MutexLock listen(mListenLock);
    {
      base::MutexLock lock(mDirLock);
      if (now == mDir) return;
      old = mDir;
      mDir = now;
      ++mGeneration;
    }
    if (mListenFd >= 0) {
      epoll_ctl(mEpollFd, EPOLL_CTL_DEL, mListenFd, nullptr);
      close(mListenFd);
      mListenFd = -1;
      unlink(pathIn(old, mToken).c_str());
    }
  }
  std::vector<ConnPtr> controls = mProxies.forgetAll();
  // A pool thread closes them (and sends the death notices) as they hang up.
  for (auto& c : controls) shutdown(c->fd, SHUT_RDWR);
}

status_t Transport::exportNode(BHwBinder* binder, uint64_t* id) {
  status_t err = ensureListening();
  if (err != OK) return err;
  mNodes.exportNode(binder, mToken == kContextToken, id);
  return OK;
}

status_t Transport::resolve(uint64_t owner, uint64_t node, sp<IBinder>* out) {
  if (owner == mToken) {
    sp<BHwBinder> local = mNodes.findNode(node);
    if (local == nullptr) return BAD_VALUE;
    *out = local;
    return OK;
  }
  *out = mProxies.proxyFor(owner, node);
  return OK;
}

ConnPtr Transport::startConnect(uint64_t owner, uint32_t kind, PendingConnect* pending) {
  std::string path;
  std::string dir;
  uint32_t generation;
  {
    base::MutexLock lock(mDirLock);
    dir = mDir;
    path = pathIn(mDir, owner);
    generation = mGeneration;
  }
  uid_t dirOwner;
  if (checkSocketDir(dir, &dirOwner) != OK) return nullptr;
  if (path.size() >= sizeof(sockaddr_un::sun_path)) return nullptr;
  // Never waits: a full listening backlog answers at once (EAGAIN).
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  setSocketOptions(fd);
  auto c = std::make_shared<Connection>();
  c->fd = fd;
  c->generation = generation;
  c->kind = kind;
  c->peerToken = owner;
  c->helloSeen = true;
  c->startConnecting();
  // The hello leaves first, once connected.
  if (sendSimple(*c, Send::QUEUE, MSG_HELLO, 0, mToken, 0, kind) != OK) return nullptr;
  status_t err = tryConnect(*c, path, dirOwner);
  if (err == OK) return c;
  if (err != WOULD_BLOCK) return nullptr;
  pending->conn = c;
  pending->path = path;
  pending->dirOwner = dirOwner;
  pending->until = monotonicMs() + poolLimits().writeMs.load();
  return c;
}

status_t Transport::tryConnect(Connection& c, const std::string& path, uid_t dirOwner) {
  if (c.broken.load()) return DEAD_OBJECT;
  struct sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int r;
  do {
    r = connect(c.fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr);
  } while (r != 0 && errno == EINTR);
  if (r != 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return WOULD_BLOCK;
  if (r != 0 && errno != EISCONN) {
    c.breakOff();
    return DEAD_OBJECT;
  }
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (getsockopt(c.fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) {
    c.peerPid = cred.pid;
    c.peerUid = cred.uid;
    c.peerGid = cred.gid;
  }
  if (c.peerToken == kContextToken && c.peerUid != dirOwner) {
    ALOGE("the service manager socket %s is served by uid %u, not the directory's owner %u; "
          "refusing it", path.c_str(), static_cast<unsigned>(c.peerUid),
          static_cast<unsigned>(dirOwner));
    c.breakOff();
    return PERMISSION_DENIED;
  }
  if (c.connected() != OK) {
    c.breakOff();
    return DEAD_OBJECT;
  }
  return OK;
}

void giveUpConnect(PendingConnect& pending) {
  pending.conn->breakOff();
  if (!sConnectLogged.exchange(true)) {
    ALOGE("%s did not accept a connection within %lld ms; giving up (logged once)",
          pending.path.c_str(), static_cast<long long>(poolLimits().writeMs.load()));
  }
}

bool Transport::finishConnect(PendingConnect& pending) {
  for (int pauseMs = 1;; pauseMs = std::min(pauseMs * 2, 20)) {
    if (monotonicMs() >= pending.until) {
      giveUpConnect(pending);
      return false;
    }
    poll(nullptr, 0, pauseMs);
    status_t err = tryConnect(*pending.conn, pending.path, pending.dirOwner);
    if (err != WOULD_BLOCK) return err == OK;
  }
}

ConnPtr Transport::connectTo(uint64_t owner, uint32_t kind) {
  PendingConnect pending;
  ConnPtr c = startConnect(owner, kind, &pending);
  if (c && pending.conn && !finishConnect(pending)) return nullptr;
  return c;
}

bool Transport::awaitConnected(const ConnPtr& c) {
  const int64_t until = monotonicMs() + poolLimits().writeMs.load() + 1000;
  while (c->connecting.load() && !c->broken.load()) {
    if (monotonicMs() >= until) {
      c->breakOff();  // the pool never got to it
      break;
    }
    poll(nullptr, 0, 5);
  }
  return !c->broken.load();
}

}  // namespace transport

using transport::Send;
using transport::Transport;
using transport::threadState;
using transport::ThreadState;
using transport::IncomingContext;
using transport::ConnPtr;

// ------------------------------------------------------------------ free functions

std::string hwsmSocketDir() {
  const char* env = getenv("STB_HWSM_DIR");
  if (env && *env) return env;
  return "/tmp/stb-hwservicemanager-" + std::to_string(getuid());
}

namespace transport {

status_t flattenBinder(const sp<IBinder>& binder, uint64_t* owner, uint64_t* node) {
  Transport& t = Transport::get();
  if (BHwBinder* local = binder->localBinder()) {
    status_t err = t.exportNode(local, node);
    if (err != OK) return err;
    *owner = t.token();
    return OK;
  }
  if (BpHwBinder* remote = binder->remoteBinder()) {
    *owner = remote->owner();
    *node = remote->node();
    return OK;
  }
  return BAD_TYPE;
}

bool probeRemoteAlive(BpHwBinder* proxy) {
  return proxy->isAlive() && Transport::get().proxies().probeOwner(proxy->owner()) && proxy->isAlive();
}

sp<IBinder> getContextObject() {
  Transport::get().followDirectory();
  sp<BpHwBinder> p = Transport::get().proxies().proxyFor(kContextToken, kContextNode);
  if (!p->isAlive()) return nullptr;
  return p;
}

std::string currentSocketDir() { return Transport::get().dir(); }

sp<IBinder> contextObjectInCurrentDir() {
  Transport& t = Transport::get();
  sp<BpHwBinder> p = t.proxies().proxyFor(kContextToken, kContextNode);
  if (p->isAlive() && !t.proxies().probeOwner(kContextToken)) p = t.proxies().proxyFor(kContextToken, kContextNode);
  if (!p->isAlive()) return nullptr;
  return p;
}

int watchControlConnection(uint64_t owner) {
  ConnPtr c = Transport::get().proxies().controlFor(owner);  // its descriptor stays open while held
  // A socket still connecting reads as hung up: watched once connected.
  if (c && !Transport::get().awaitConnected(c)) return -1;
  return c ? fcntl(c->fd, F_DUPFD_CLOEXEC, 0) : -1;
}

bool remoteOwnerUid(IBinder* binder, uid_t* uid) {
  BpHwBinder* remote = binder != nullptr ? binder->remoteBinder() : nullptr;
  if (remote == nullptr) return false;
  ConnPtr c = Transport::get().proxies().controlFor(remote->owner());
  if (!c || c->connecting.load() || c->peerUid == static_cast<uid_t>(-1)) return false;
  *uid = c->peerUid;
  return true;
}

namespace {

// Errors that the next transaction of a proxy fails with, unsent (see
// testing::failNextTransaction); a proxy's call looks only when some wait.
base::Mutex gInjectedLock;  // guards gInjected; taken alone
std::map<const BpHwBinder*, status_t> gInjected GUARDED_BY(gInjectedLock);
std::atomic<bool> gAnyInjected{false};

status_t takeInjectedError(const BpHwBinder* proxy) {
  if (!gAnyInjected.load(std::memory_order_acquire)) return OK;
  base::MutexLock lock(gInjectedLock);
  auto it = gInjected.find(proxy);
  if (it == gInjected.end()) return OK;
  status_t err = it->second;
  gInjected.erase(it);
  if (gInjected.empty()) gAnyInjected.store(false, std::memory_order_release);
  return err;
}

}  // namespace

}  // namespace transport

CallingIdentity callingIdentity() {
  ThreadState& ts = threadState();
  if (ts.stack.empty()) return CallingIdentity{getpid(), getuid(), getgid(), 0};
  IncomingContext* ctx = ts.stack.back();
  return CallingIdentity{ctx->pid, ctx->uid, ctx->gid, ctx->conn->callerId.load()};
}

status_t linkToPeerGone(uint64_t peer, const sp<PeerGoneRecipient>& recipient) {
  return Transport::get().callers().link(peer, recipient);
}

status_t unlinkToPeerGone(uint64_t peer, const sp<PeerGoneRecipient>& recipient) {
  return Transport::get().callers().unlink(peer, recipient);
}

const TransportLimits& transportLimits() { return *transport::limitsVersions().current.load(); }

namespace testing {
void setTransportLimits(const TransportLimits& limits) {
  transport::limitsVersions().replace(limits);
  transport::gPoolLimits.set(limits);
}

size_t referenceEntries() { return Transport::get().nodes().peerEntries(); }

void failNextTransaction(const sp<IBinder>& binder, status_t err) {
  if (binder == nullptr || binder->remoteBinder() == nullptr) return;
  base::MutexLock lock(transport::gInjectedLock);
  transport::gInjected[binder->remoteBinder()] = err;
  transport::gAnyInjected.store(true, std::memory_order_release);
}
}  // namespace testing

// ------------------------------------------------------------------ IBinder family

IBinder::IBinder() = default;
IBinder::~IBinder() = default;
BHwBinder* IBinder::localBinder() { return nullptr; }
BpHwBinder* IBinder::remoteBinder() { return nullptr; }

BHwBinder::BHwBinder() = default;

BHwBinder::~BHwBinder() {
  uint64_t id = nodeId();
  if (id != 0) Transport::get().nodes().forgetNode(id);
}

status_t BHwBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                             TransactCallback callback) {
  data.setDataPosition(0);
  bool replied = false;
  Parcel local;
  Parcel* out = reply ? reply : &local;
  status_t err = onTransact(code, data, out, flags, [&](Parcel& r) {
    if (replied) return;
    replied = true;
    r.setDataPosition(0);
    if (callback && !(flags & FLAG_ONEWAY)) callback(r);
  });
  if (!replied && err == OK && !(flags & FLAG_ONEWAY)) {
    out->setDataPosition(0);
    if (callback) callback(*out);
  }
  return err;
}

status_t BHwBinder::onTransact(uint32_t, const Parcel&, Parcel*, uint32_t, TransactCallback) {
  return UNKNOWN_TRANSACTION;
}

status_t BHwBinder::linkToDeath(const sp<DeathRecipient>&, void*, uint32_t) {
  return INVALID_OPERATION;
}

status_t BHwBinder::unlinkToDeath(const wp<DeathRecipient>&, void*, uint32_t,
                                  wp<DeathRecipient>*) {
  return INVALID_OPERATION;
}

BHwBinder* BHwBinder::localBinder() { return this; }

BpHwRefBase::BpHwRefBase(const sp<IBinder>& o) : mRemote(o) {}
BpHwRefBase::~BpHwRefBase() = default;
void BpHwRefBase::onFirstRef() {}
void BpHwRefBase::onLastStrongRef(const void*) {}
bool BpHwRefBase::onIncStrongAttempted(uint32_t, const void*) { return false; }

IInterface::IInterface() = default;
IInterface::~IInterface() = default;

sp<IBinder> IInterface::asBinder(const IInterface* iface) {
  if (iface == nullptr) return nullptr;
  return const_cast<IInterface*>(iface)->onAsBinder();
}

sp<IBinder> IInterface::asBinder(const sp<IInterface>& iface) { return asBinder(iface.get()); }

BpHwBinder::BpHwBinder(uint64_t owner, uint64_t node) : mOwner(owner), mNode(node) {}
BpHwBinder::~BpHwBinder() { transport::takeInjectedError(this); }
BpHwBinder* BpHwBinder::remoteBinder() { return this; }

void BpHwBinder::onLastStrongRef(const void*) {
  {
    std::lock_guard<std::mutex> lock(mLock);
    mObitsSent = true;  // no notice after the last strong reference
    mObituaries.clear();
  }
  Transport::get().proxies().proxyReleased(this, mRemoteRefs.exchange(0));
}

status_t BpHwBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                              TransactCallback callback) {
  status_t injected = transport::takeInjectedError(this);
  if (injected != OK) return injected;
  if (!isAlive()) return DEAD_OBJECT;
  Transport& t = Transport::get();
  bool oneway = (flags & FLAG_ONEWAY) != 0;
  size_t size = ParcelAccess::wireSize(data);
  if (ParcelAccess::writeError(data) != OK || size > transportLimits().maxTransactionSize) {
    return FAILED_TRANSACTION;
  }
  if (!oneway) {
    Parcel local;
    Parcel* out = reply ? reply : &local;
    status_t err = t.twoWay(mOwner, mNode, code, flags, data, out);
    if (err != OK) return err;
    if (callback) callback(*out);
    return OK;
  }
  // Oneway: always on this thread's own connection; never waits for the peer.
  ConnPtr conn = t.threadConnection(mOwner, true);
  if (!conn) return DEAD_OBJECT;
  // References to a peer are counted for its pid, known once connected: a
  // oneway carrying binders cannot start before.
  if (conn->connecting.load()) {
    const auto& binders = ParcelAccess::binders(data);
    if (std::any_of(binders.begin(), binders.end(), [](const sp<IBinder>& b) { return b != nullptr; })) {
      return FAILED_TRANSACTION;
    }
  }
  if (conn->sentBytes + size > transportLimits().maxPendingOnewayBytes / 2 ||
      conn->sentCount + 1 > transportLimits().maxPendingOnewayCount / 2) {
    t.drainAcks(*conn);
  }
  if (conn->sentBytes + size > transportLimits().maxPendingOnewayBytes ||
      conn->sentCount + 1 > transportLimits().maxPendingOnewayCount) {
    return FAILED_TRANSACTION;
  }
  status_t err = t.prepareBinders(data, *conn);
  if (err != OK) return err;
  err = t.sendParcel(*conn, MSG_TRANSACTION, code, flags, mNode, data, Send::TRY, mOwner);
  if (err == WOULD_BLOCK) return FAILED_TRANSACTION;
  if (err != OK) {
    shutdown(conn->fd, SHUT_RDWR);
    threadState().outgoing.erase(mOwner);
    t.proxies().probeOwner(mOwner);
    return DEAD_OBJECT;
  }
  conn->sentBytes += size;
  ++conn->sentCount;
  mSentOneway.fetch_add(1);
  return OK;
}

status_t BpHwBinder::linkToDeath(const sp<DeathRecipient>& recipient, void* cookie, uint32_t) {
  if (recipient == nullptr) return BAD_VALUE;
  std::lock_guard<std::mutex> lock(mLock);
  if (mObitsSent || !isAlive()) return DEAD_OBJECT;
  mObituaries.push_back(Obituary{recipient, cookie});
  return OK;
}

status_t BpHwBinder::unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie, uint32_t,
                                   wp<DeathRecipient>* outRecipient) {
  std::lock_guard<std::mutex> lock(mLock);
  if (mObitsSent) return DEAD_OBJECT;
  for (auto it = mObituaries.begin(); it != mObituaries.end(); ++it) {
    if (it->recipient == recipient.unsafe_get() && (cookie == nullptr || it->cookie == cookie)) {
      if (outRecipient) *outRecipient = it->recipient;
      mObituaries.erase(it);
      return OK;
    }
  }
  return NAME_NOT_FOUND;
}

void BpHwBinder::sendObituary() {
  std::vector<Obituary> obits;
  {
    std::lock_guard<std::mutex> lock(mLock);
    markDead();
    if (mObitsSent) return;
    mObitsSent = true;
    obits.swap(mObituaries);
  }
  wp<IBinder> who(this);
  for (auto& o : obits) o.recipient->binderDied(who);
}

// ------------------------------------------------------------------ ProcessState

ProcessState::ProcessState() = default;
ProcessState::~ProcessState() = default;

sp<ProcessState> ProcessState::self() {
  static sp<ProcessState>* instance = new sp<ProcessState>(new ProcessState());
  return *instance;
}

status_t ProcessState::setThreadPoolConfiguration(size_t maxThreads, bool callerJoinsPool) {
  return Transport::get().configurePool(maxThreads, callerJoinsPool);
}

status_t ProcessState::becomeContextManager(const sp<BHwBinder>& manager) {
  return Transport::get().becomeContextManager(manager);
}

void ProcessState::startThreadPool() { Transport::get().startPool(); }
size_t ProcessState::getThreadPoolSize() const { return Transport::get().poolSize(); }
size_t ProcessState::getMaxThreads() const { return Transport::get().maxThreads(); }

IPCThreadState* IPCThreadState::self() {
  thread_local IPCThreadState state;
  return &state;
}

pid_t IPCThreadState::getCallingPid() const { return callingIdentity().pid; }
uid_t IPCThreadState::getCallingUid() const { return callingIdentity().uid; }

void IPCThreadState::joinThreadPool(bool) {
  Transport& t = Transport::get();
  t.ensureListening();
  t.startPool(true);
  t.poolLoop();
}

}  // namespace hardware
}  // namespace android
