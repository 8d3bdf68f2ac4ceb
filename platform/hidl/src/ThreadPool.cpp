// The pool of the hwbinder transport: the listening socket, the connections
// the pool threads read (one epoll set, one-shot events), their deadlines
// and the pool threads' loop. See platform/hidl/DESIGN.md ("Thread pool").
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include <hidl/hidl_testing.h>
#include <hwbinder/IBinder.h>
#include <log/log.h>

#include "TransportImpl.h"
#include "TransportInternal.h"

#undef LOG_TAG
#define LOG_TAG "hwbinder"

namespace android {
namespace hardware {
namespace transport {

namespace {
// Accepts that failed at the descriptor limit (see testing::failedAccepts).
std::atomic<uint64_t> gFailedAccepts{0};
// How often pool threads try a connect again while the peer's listening
// backlog stays full.
constexpr int kConnectRetryMs = 10;
}  // namespace

// ---- listening

void Transport::refuseAtFdLimitLocked(int err) {
  gFailedAccepts.fetch_add(1);
  if (!mFdLimitLogged) {
    mFdLimitLogged = true;
    ALOGE("out of file descriptors (%s): new connections are refused until some close",
          strerror(err));
  }
  if (mReserveFd >= 0) {
    close(mReserveFd);
    int fd = accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) close(fd);
    mReserveFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  } else {
    usleep(100 * 1000);
    mReserveFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
}

void Transport::removeOwnSocket() {
  base::MutexLock lock(mListenLock);
  if (mListenFd < 0 || mListenPid != getpid() || mToken == kContextToken) return;
  unlink(pathFor(mToken).c_str());
}

status_t Transport::ensureListening() {
  followDirectory();
  std::string dir = this->dir();
  base::MutexLock lock(mListenLock);
  if (mListenFd >= 0) return OK;
  if (mkdir(dir.c_str(), 01770) != 0 && errno != EEXIST) {
    ALOGE("cannot create socket directory %s: %s", dir.c_str(), strerror(errno));
    return NO_INIT;
  }
  uid_t dirOwner;
  if (checkSocketDir(dir, &dirOwner) != OK) return PERMISSION_DENIED;
  std::string path = pathIn(dir, mToken);
  struct sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) return NAME_NOT_FOUND;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return NO_INIT;
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 ||
      chmod(path.c_str(), 0660) != 0 || listen(fd, 128) != 0) {
    ALOGE("cannot listen on %s: %s", path.c_str(), strerror(errno));
    close(fd);
    return NO_INIT;
  }
  mListenFd = fd;
  mListenPid = getpid();
  if (mReserveFd < 0) mReserveFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  static std::once_flag atExit;
  std::call_once(atExit, [] { atexit([] { Transport::get().removeOwnSocket(); }); });
  // The entry outlives every listening socket (a pool thread may hold it).
  if (!mListenEntry) mListenEntry.reset(new EpollEntry{EpollEntry::LISTEN, nullptr});
  EpollEntry* e = mListenEntry.get();
  struct epoll_event ev {};
  ev.events = EPOLLIN | EPOLLONESHOT;
  ev.data.ptr = e;
  epoll_ctl(mEpollFd, EPOLL_CTL_ADD, fd, &ev);
  return OK;
}

status_t Transport::becomeContextManager(const sp<BHwBinder>& manager) {
  followDirectory();
  const std::string dir = this->dir();
  struct stat st {};
  if (mkdir(dir.c_str(), 01770) != 0 && errno != EEXIST) return NO_INIT;
  uid_t owner;
  status_t checked = checkSocketDir(dir, &owner);
  if (checked != OK) return checked;
  // Only the daemon's user and group may reach the sockets; sticky: a group
  // member cannot remove or replace another's socket.
  if (lstat(dir.c_str(), &st) != 0 || (st.st_uid == geteuid() && chmod(dir.c_str(), 01770) != 0)) {
    return PERMISSION_DENIED;
  }
  {
    base::MutexLock lock(mListenLock);
    if (mListenFd >= 0) return INVALID_OPERATION;
    mToken = kContextToken;
  }
  mNodes.setContextObject(manager);
  return ensureListening();
}

// ---- pool

bool Transport::admitConnection(const struct ucred& peer, int fd) {
  // Root and this process's own user are exempt from the per-user cap and
  // have the last descriptors to themselves.
  const bool exempt = peer.uid == 0 || peer.uid == geteuid();
  struct rlimit rl {};
  size_t limit = 1024;
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) limit = rl.rlim_cur;
  base::MutexLock lock(mEntriesLock);
  auto open = mConnectionsPerPid.emplace(peer.pid, 0).first;
  auto forget = [&]() REQUIRES(mEntriesLock) {
    if (open->second == 0) mConnectionsPerPid.erase(open);
  };
  if (open->second >= poolLimits().maxConnections.load()) {
    if (mCapLogged.insert(peer.pid).second) {
      ALOGE("pid %d has %zu connections open here, its limit; refusing more", peer.pid, open->second);
    }
    forget();
    return false;
  }
  if (!exempt) {
    size_t& mine = mConnectionsPerUid[peer.uid];
    const bool reserved = static_cast<size_t>(fd) + kReservedDescriptors >= limit;
    if (reserved || mine >= limit / 2) {
      if (mine == 0) mConnectionsPerUid.erase(peer.uid);
      if (mUidCapLogged.insert(peer.uid).second) {
        if (reserved) {
          ALOGE("uid %u: the last %zu descriptors are kept for root and uid %u; refusing its "
                "connections", static_cast<unsigned>(peer.uid), kReservedDescriptors,
                static_cast<unsigned>(geteuid()));
        } else {
          ALOGE("uid %u has %zu connections open here, half the descriptor limit; refusing more",
                static_cast<unsigned>(peer.uid), mine);
        }
      }
      forget();
      return false;
    }
    ++mine;
  }
  ++open->second;
  return true;
}

void Transport::checkDeadlines() {
  const int64_t now = monotonicMs();
  int64_t next = mNextDeadlineCheck.load();
  if (now < next || !mNextDeadlineCheck.compare_exchange_strong(next, now + poolLimits().checkEveryMs())) {
    return;
  }
  const int64_t messageMs = poolLimits().messageMs.load(), writeMs = poolLimits().writeMs.load();
  std::vector<ConnPtr> late, queued;
  {
    base::MutexLock lock(mEntriesLock);
    for (auto& kv : mEntries) {
      const ConnPtr& c = kv.second->conn;
      int64_t reading = c->readingSince(), writing = c->writingSince();
      if ((reading != 0 && now - reading > messageMs) || (writing != 0 && now - writing > writeMs)) {
        late.push_back(c);
      } else if (writing != 0) {
        queued.push_back(c);
      }
    }
  }
  for (auto& c : queued) c->flush();
  mNodes.expireHandOffs(now, poolLimits().handOffWaitMs.load());
  for (auto& c : late) {
    if (!c->dropLogged.exchange(true)) {
      ALOGE("peer %d let a deadline pass (%s); dropping the connection", c->peerPid,
            c->readingSince() != 0 ? "a message not finished" : "replies not taken");
    }
    // The pool thread that reads it next (or serves it now) closes it.
    c->breakOff();
  }
}

void Transport::dropLargestQueue() {
  ConnPtr largest;
  {
    base::MutexLock lock(mEntriesLock);
    for (auto& kv : mEntries) {
      const ConnPtr& c = kv.second->conn;
      if (!largest || c->queuedNow() > largest->queuedNow()) largest = c;
    }
  }
  if (!largest || largest->queuedNow() == 0) return;
  const size_t bytes = largest->queuedNow();
  largest->breakOff();  // the pool thread that looks at it next closes it
  largest->discardQueue();
  wantTrim();
  bool log;
  {
    base::MutexLock lock(mEntriesLock);
    log = mQueueDropLogged.insert(largest->peerPid).second;
  }
  if (log) {
    ALOGE("the connections here hold more than %zu queued bytes; dropping the one of pid %d "
          "with the most (%zu bytes; logged once for that pid)",
          poolLimits().maxQueuedTotal.load(), largest->peerPid, bytes);
  }
}

void Transport::wantTrim() { mTrimWanted.store(true, std::memory_order_relaxed); }

void Transport::trimIfWanted() {
  if (!mTrimWanted.exchange(false)) return;
  // Memory that queues and messages of closed connections let go goes back
  // to the system: the allocator keeps freed blocks in its arenas otherwise.
  releaseThreadAreas();
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

void Transport::watch(const ConnPtr& c) {
  auto* e = new EpollEntry{EpollEntry::CONN, c};
  {
    base::MutexLock lock(mEntriesLock);
    mEntries[c.get()] = e;
  }
  struct epoll_event ev {};
  ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
  ev.data.ptr = e;
  epoll_ctl(mEpollFd, EPOLL_CTL_ADD, c->fd, &ev);
}

void Transport::watchHangUp(const ConnPtr& c) {
  auto* e = new EpollEntry{EpollEntry::HANGUP, c};
  struct epoll_event ev {};
  ev.events = EPOLLRDHUP | EPOLLONESHOT;
  ev.data.ptr = e;
  if (epoll_ctl(mEpollFd, EPOLL_CTL_ADD, c->fd, &ev) != 0) delete e;
}

void Transport::rearm(const ConnPtr& c) {
  EpollEntry* e = nullptr;
  {
    base::MutexLock lock(mEntriesLock);
    auto it = mEntries.find(c.get());
    if (it == mEntries.end()) return;
    e = it->second;
  }
  // A connection whose queue is full is not read until it drains.
  size_t queued = c->queuedBytes();
  struct epoll_event ev {};
  ev.events = EPOLLRDHUP | EPOLLONESHOT;
  if (queued > 0) ev.events |= EPOLLOUT;
  if (queued < poolLimits().maxQueued.load()) ev.events |= EPOLLIN;
  // A header already read waits: writable wakes a pool thread at once.
  if (c->headerWaiting()) ev.events |= EPOLLOUT;
  ev.data.ptr = e;
  epoll_ctl(mEpollFd, EPOLL_CTL_MOD, c->fd, &ev);
}

void Transport::closeConn(const ConnPtr& c) {
  epoll_ctl(mEpollFd, EPOLL_CTL_DEL, c->fd, nullptr);
  EpollEntry* e = nullptr;
  {
    base::MutexLock lock(mEntriesLock);
    auto it = mEntries.find(c.get());
    if (it != mEntries.end()) {
      e = it->second;
      mEntries.erase(it);
      if (c->incoming) {
        auto open = mConnectionsPerPid.find(c->peerPid);
        if (open != mConnectionsPerPid.end() && --open->second == 0) {
          mConnectionsPerPid.erase(open);
          mCapLogged.erase(c->peerPid);
          mQueueDropLogged.erase(c->peerPid);
        }
        auto mine = mConnectionsPerUid.find(c->peerUid);
        if (mine != mConnectionsPerUid.end() && --mine->second == 0) {
          mConnectionsPerUid.erase(mine);
          mUidCapLogged.erase(c->peerUid);
        }
      }
    }
  }
  c->breakOff();
  // What it held goes now, not with the last reference to it.
  if (c->discardQueue() > 0 || c->readingSince() != 0) wantTrim();
  ++mHangUps;
  if (c->incoming) {
    mNodes.connectionClosed(*c);
    // The caller's last connection: who asked is told now, on this thread.
    std::vector<sp<PeerGoneRecipient>> notify;
    const uint64_t caller = c->callerId.exchange(0);
    if (caller != 0) mCallers.disconnected(caller, &notify);
    for (auto& r : notify) r->peerGone(caller);
  } else if (c->kind == CONN_CONTROL) {
    mProxies.ownerDied(c->peerToken, c);
    mNodes.connectionClosed(*c);  // what that owner held of ours, if it never connected back
  }
  delete e;
}

void Transport::handleIncoming(const ConnPtr& c) {
  // Whole messages are served as they come; a message not whole yet stays
  // with the connection until more arrives.
  for (int batch = 0; batch < 64; ++batch) {
    InMessage m;
    status_t err = c->readMessage(&m);
    if (err == WOULD_BLOCK) {
      flushAcks(*c);
      rearm(c);
      return;
    }
    if (err == OK) err = receiveMessage(*this, m);
    if (err != OK) {
      closeConn(c);
      return;
    }
    if (!c->incoming) {
      // Owners never write on our control connections.
      closeConn(c);
      return;
    }
    const MsgHeader& h = m.header;
    if (!c->helloSeen.load(std::memory_order_acquire)) {
      if (h.type != MSG_HELLO || (h.kind != CONN_THREAD && h.kind != CONN_CONTROL)) {
        closeConn(c);
        return;
      }
      c->kind = h.kind;
      c->peerToken = h.arg;
      if (c->kind == CONN_CONTROL && !mNodes.bindControl(*c)) {
        ALOGW("pid %d opened a second control connection; closing it", c->peerPid);
        closeConn(c);  // its hello was not seen: what the first holds stays
        return;
      }
      c->callerId = mCallers.connected(CallerKey{c->peerToken, c->peerPid, c->peerStart});
      c->helloSeen.store(true, std::memory_order_release);
      continue;
    }
    bool served = true;
    switch (h.type) {
      case MSG_TRANSACTION:
        if (c->kind != CONN_THREAD) {
          served = false;
          break;
        }
        if (h.flags & IBinder::FLAG_ONEWAY) {
          if (!incomingOneway(c, h, m.parcel)) return;
          continue;  // what the same peer sent next is read on right away
        }
        flushAcks(*c);
        execute(c, h, *m.parcel, false, m.chain);  // re-armed when the reply leaves
        return;
      case MSG_INC:
        if (c->kind != CONN_CONTROL) {
          served = false;
          break;
        }
        if (mNodes.handOff(*c, h.target, PeerKey{h.arg, static_cast<pid_t>(h.code)}) != OK &&
            !c->refusalLogged.exchange(true)) {
          ALOGW("pid %d passed on a reference it does not hold or to an unknown peer; ignored",
                c->peerPid);
        }
        break;
      case MSG_DEC:
        if (c->kind != CONN_CONTROL) {
          served = false;
          break;
        }
        mNodes.decRef(h.target, PeerKey{c->peerToken, c->peerPid}, static_cast<int64_t>(std::min<uint64_t>(h.arg, 1u << 30)),
             h.owner);
        break;
      default:
        served = false;
        break;
    }
    if (!served) {
      ALOGE("protocol error from peer %d (message %u); dropping the connection", c->peerPid, h.type);
      closeConn(c);
      return;
    }
  }
  // A long run of messages: other connections get their turn first.
  flushAcks(*c);
  rearm(c);
}

void Transport::handleEvent(EpollEntry* e, uint32_t events) {
  if (e->type == EpollEntry::WAKE) {
    uint64_t v;
    while (read(mWakeFd, &v, sizeof v) > 0) {
    }
    struct epoll_event ev {};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.ptr = e;
    epoll_ctl(mEpollFd, EPOLL_CTL_MOD, mWakeFd, &ev);
    return;  // the loop retries the pending connects next
  }
  if (e->type == EpollEntry::HANGUP) {
    epoll_ctl(mEpollFd, EPOLL_CTL_DEL, e->conn->fd, nullptr);
    e->conn->breakOff();
    ++mHangUps;
    delete e;
    return;
  }
  if (e->type == EpollEntry::LISTEN) {
    int fd;
    {
      base::MutexLock lock(mListenLock);
      if (mListenFd < 0) return;
      fd = accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0 && (errno == EMFILE || errno == ENFILE)) refuseAtFdLimitLocked(errno);
      struct epoll_event ev {};
      ev.events = EPOLLIN | EPOLLONESHOT;
      ev.data.ptr = e;
      epoll_ctl(mEpollFd, EPOLL_CTL_MOD, mListenFd, &ev);
    }
    if (fd < 0) return;
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || !admitConnection(cred, fd)) {
      close(fd);
      return;
    }
    setSocketOptions(fd);
    auto c = std::make_shared<Connection>();
    c->fd = fd;
    c->incoming = true;
    c->peerPid = cred.pid;
    c->peerUid = cred.uid;
    c->peerGid = cred.gid;
    c->peerStart = processStartTime(cred.pid);
    watch(c);
    return;
  }
  ConnPtr c = e->conn;
  // What waits in its queue goes first; while the queue stays full the
  // connection is not read.
  if (c->flush() != OK) {
    closeConn(c);
    return;
  }
  if (c->queuedBytes() >= poolLimits().maxQueued.load()) {
    // One that hung up sends nothing more and takes nothing.
    if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) closeConn(c);
    else rearm(c);
    return;
  }
  handleIncoming(c);
}

void Transport::pruneOutgoing() {
  ThreadState& ts = threadState();
  uint64_t now = mHangUps.load();
  if (ts.hangUpsSeen == now) return;
  ts.hangUpsSeen = now;
  for (auto it = ts.outgoing.begin(); it != ts.outgoing.end();) {
    if (hungUp(it->second) || it->second->generation != generation()) {
      shutdown(it->second->fd, SHUT_RDWR);  // ends its hang-up watch too
      it = ts.outgoing.erase(it);  // its socket closes with the last reference
    } else {
      ++it;
    }
  }
}

void Transport::connectLater(PendingConnect pending) {
  {
    base::MutexLock lock(mConnectLock);
    mPendingConnects.push_back(std::move(pending));
    ++mPendingCount;
  }
  uint64_t one = 1;
  ssize_t n = write(mWakeFd, &one, sizeof one);  // a pool thread looks at once
  (void)n;
}

void Transport::retryConnects() {
  if (mPendingCount.load() == 0) return;
  std::vector<PendingConnect> mine;
  {
    base::MutexLock lock(mConnectLock);
    mine.swap(mPendingConnects);
  }
  std::vector<PendingConnect> still;
  const int64_t now = monotonicMs();
  for (PendingConnect& p : mine) {
    status_t err = tryConnect(*p.conn, p.path, p.dirOwner);
    if (err == WOULD_BLOCK && now < p.until) {
      still.push_back(std::move(p));
    } else {
      if (err == WOULD_BLOCK) giveUpConnect(p);
      pendingConnectEnded(p, err == OK);
    }
  }
  base::MutexLock lock(mConnectLock);
  mPendingCount -= mine.size() - still.size();
  for (PendingConnect& p : still) mPendingConnects.push_back(std::move(p));
}

void Transport::pendingConnectEnded(PendingConnect& p, bool connected) {
  const ConnPtr& c = p.conn;
  if (connected) {
    if (c->kind == CONN_CONTROL) watch(c);  // read for its end, as any control connection
    if (p.watchHangUp) watchHangUp(c);
    return;
  }
  // Its proxies are dead; a later one connects again.
  if (c->kind == CONN_CONTROL) mProxies.ownerDied(c->peerToken, c);
}

bool Transport::poolStep(int64_t maxWaitMs) {
  struct epoll_event ev;
  int64_t timeout = poolLimits().checkEveryMs();
  if (mPendingCount.load() > 0) timeout = std::min<int64_t>(timeout, kConnectRetryMs);
  timeout = std::max<int64_t>(0, std::min(timeout, maxWaitMs));
  int n = epoll_wait(mEpollFd, &ev, 1, static_cast<int>(timeout));
  if (n < 0 && errno != EINTR) return false;
  if (n == 0) trimIfWanted();  // a quiet moment
  if (n == 1) handleEvent(static_cast<EpollEntry*>(ev.data.ptr), ev.events);
  retryConnects();
  checkDeadlines();
  pruneOutgoing();
  return true;
}

void Transport::poolLoop() {
  ThreadState& ts = threadState();
  ts.poolThread = true;
  ++mPoolThreads;
  while (poolStep(INT64_MAX)) {
  }
  --mPoolThreads;
  ts.poolThread = false;
}

void Transport::serveUntil(const std::function<bool()>& done, int64_t untilMs) {
  while (!done()) {
    const int64_t left = untilMs - monotonicMs();
    if (left <= 0 || !poolStep(left)) return;
  }
}

void Transport::startPool(bool callerJoining) {
  size_t spawn;
  {
    base::MutexLock lock(mPoolLock);
    if (mPoolStarted) return;
    mPoolStarted = true;
    // The configured number in all, the caller that said it joins among
    // them; a process that configured nothing and joins has that thread.
    spawn = callerJoining && !mConfigured ? 0 : mMaxThreads - (mCallerJoins ? 1 : 0);
  }
  for (size_t i = 0; i < spawn; ++i) {
    std::thread([this] { poolLoop(); }).detach();
  }
}

status_t Transport::configurePool(size_t maxThreads, bool callerJoins) {
  base::MutexLock lock(mPoolLock);
  if (mPoolStarted) return INVALID_OPERATION;
  mMaxThreads = maxThreads == 0 ? 1 : maxThreads;
  mCallerJoins = callerJoins;
  mConfigured = true;
  return OK;
}

size_t Transport::connectionEntries() {
  size_t n = Connection::live();
  {
    base::MutexLock lock(mEntriesLock);
    n += mEntries.size() + mConnectionsPerPid.size() + mCapLogged.size() + mQueueDropLogged.size() +
         mConnectionsPerUid.size() + mUidCapLogged.size();
  }
  base::MutexLock lock(mConnectLock);
  return n + mPendingConnects.size();
}

size_t Transport::maxThreads() const {
  base::MutexLock lock(mPoolLock);
  return mMaxThreads;
}

}  // namespace transport

namespace testing {
size_t peerStateEntries() {
  transport::Transport& t = transport::Transport::get();
  return t.connectionEntries() + t.proxies().entries() + t.nodes().peerEntries();
}
uint64_t failedAccepts() { return transport::gFailedAccepts.load(); }
}  // namespace testing

}  // namespace hardware
}  // namespace android
