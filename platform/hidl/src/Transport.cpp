// The hwbinder transport over Unix stream sockets. See platform/hidl/DESIGN.md.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <hidl/hidl_testing.h>
#include <hwbinder/Binder.h>
#include <hwbinder/BpHwBinder.h>
#include <hwbinder/IInterface.h>
#include <hwbinder/IPCThreadState.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>
#include <hwbinder/TransportLimits.h>
#include <log/log.h>

#include <android-base/thread_annotations.h>

#include "Connection.h"
#include "ParcelWire.h"
#include "TransportInternal.h"
#include "Wire.h"

#undef LOG_TAG
#define LOG_TAG "hwbinder"

namespace android {
namespace hardware {

namespace {

// ------------------------------------------------------------------ wire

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

TransportLimits gLimits = initialLimits();

// The limits pool threads read at any time (tests may replace them while
// those threads run): copies of gLimits' deadlines, queue bound and cap.
struct PoolLimits {
  std::atomic<int64_t> messageMs{gLimits.messageDeadlineMs};
  std::atomic<int64_t> writeMs{gLimits.writeDeadlineMs};
  std::atomic<size_t> maxQueued{gLimits.maxQueuedBytes};
  std::atomic<size_t> maxConnections{gLimits.maxConnectionsPerProcess};
  void set(const TransportLimits& l) {
    messageMs = l.messageDeadlineMs;
    writeMs = l.writeDeadlineMs;
    maxQueued = l.maxQueuedBytes;
    maxConnections = l.maxConnectionsPerProcess;
  }
  // How often a pool thread looks at the deadlines.
  int checkEveryMs() const {
    int64_t shorter = std::min(messageMs.load(), writeMs.load());
    return static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(shorter / 4, 1000)));
  }
};
PoolLimits gPoolLimits;

// Accepts that failed at the descriptor limit (see testing::failedAccepts).
std::atomic<uint64_t> gFailedAccepts{0};

// Test hook of proxyFor (see testing::setDeadProxyFoundHook).
std::mutex gProxyHookLock;
std::function<void()> gProxyHook;  // guarded by gProxyHookLock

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

// How a message goes out.
enum class Send {
  QUEUE,  // never waits: what the socket does not take is queued (replies, acks)
  WAIT,   // waits until it left, within the write deadline (calls, references)
  TRY,    // as WAIT, but not sent at all when it cannot start at once (oneways)
};

status_t sendAll(Connection& c, const struct iovec* iov, int iovcnt, Send how) {
  switch (how) {
    case Send::QUEUE:
      return c.queueMessage(iov, iovcnt);
    case Send::WAIT:
      return c.sendMessage(iov, iovcnt, gPoolLimits.writeMs.load());
    case Send::TRY:
      return c.sendMessage(iov, iovcnt, gPoolLimits.writeMs.load(), true);
  }
  return BAD_VALUE;
}

status_t sendSimple(Connection& c, Send how, uint32_t type, uint64_t target, uint64_t arg,
                    int32_t status = 0, uint32_t kind = 0) {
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

}  // namespace

// ------------------------------------------------------------------ process state


namespace {

// Whether `dir` is a usable socket directory: a directory (not a symbolic
// link) owned by root or by this user; any other is refused and logged.
status_t checkSocketDir(const std::string& dir, uid_t* owner);

struct AsyncWork {
  ConnPtr conn;
  MsgHeader header;
  std::shared_ptr<Parcel> parcel;
  size_t bytes = 0;
};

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

struct LocalNode {
  wp<BHwBinder> weak;
  sp<BHwBinder> strong;                  // held while a peer holds a reference
  std::map<PeerKey, int64_t> peerRefs;  // references per peer (all > 0)
  // Oneway transactions a peer said it sent (with its last release) and
  // those that arrived: the node stays until every one sent has arrived.
  std::map<PeerKey, uint64_t> peerSent;
  std::map<PeerKey, uint64_t> peerArrived;
  bool asyncBusy = false;
  std::deque<AsyncWork> asyncQueue;
};

struct EpollEntry {
  // LISTEN: the listening socket. CONN: a connection read by the pool.
  // HANGUP: a pool thread's own outgoing connection, watched only for its
  // end (the entry, not in mEntries, is deleted by the thread it fires on).
  enum Type { LISTEN, CONN, HANGUP } type;
  ConnPtr conn;
};

struct IncomingContext {
  ConnPtr conn;
  uint64_t peerToken;
  bool oneway;
  bool replySent;
  pid_t pid;
  uid_t uid;
  gid_t gid;
  Chain chain;  // processes waiting in this call chain (the sender last)
};

struct ThreadState {
  std::map<uint64_t, ConnPtr> outgoing;  // this thread's connections per peer
  std::vector<IncomingContext*> stack;   // transactions served on this thread
  bool poolThread = false;
  uint64_t hangUpsSeen = 0;  // Transport::mHangUps when `outgoing` was last pruned
};

ThreadState& threadState() {
  thread_local ThreadState ts;
  return ts;
}

class Transport {
 public:
  static Transport& get() {
    static Transport* t = new Transport();  // never destroyed
    return *t;
  }

  uint64_t token() const { return mToken; }

  std::string dir() const {
    std::lock_guard<std::mutex> lock(mDirLock);
    return mDir;
  }
  uint32_t generation() const {
    std::lock_guard<std::mutex> lock(mDirLock);
    return mGeneration;
  }
  static std::string pathIn(const std::string& dir, uint64_t token) {
    if (token == kContextToken) return dir + "/hwservicemanager";
    char name[32];
    snprintf(name, sizeof name, "/p%016llx", static_cast<unsigned long long>(token));
    return dir + name;
  }
  std::string pathFor(uint64_t token) const { return pathIn(dir(), token); }

  // Moves to the socket directory STB_HWSM_DIR names now when it changed
  // (a process that serves several service managers in turn, as tests do):
  // the old listening socket goes and every peer of the old directory is
  // out of reach (its proxies are dead).
  void followDirectory();

  // --- listening
  status_t ensureListening();
  // accept() failed with `err` (EMFILE/ENFILE): the waiting client is
  // accepted with the reserved descriptor and closed at once, so the
  // listening socket does not stay readable and spin the pool; without a
  // reserve the pool thread pauses before it listens again.
  void refuseAtFdLimitLocked(int err);
  // At a normal exit: this process's socket file goes.
  void removeOwnSocket();
  status_t becomeContextManager(const sp<BHwBinder>& manager);

  // --- nodes
  status_t exportNode(BHwBinder* binder, uint64_t* id);
  void forgetNode(uint64_t id);
  sp<BHwBinder> findNode(uint64_t id);
  // The node for a transaction that `peer` sent it (counted as arrived).
  sp<BHwBinder> nodeForTransaction(uint64_t id, PeerKey peer, bool oneway);
  // Whether some peer still holds the node or has transactions on the way.
  static bool held(const LocalNode& n, uint64_t id);
  // One more reference of `peer` to `node` (within the caps when `checkLimit`).
  status_t incRef(uint64_t node, PeerKey peer, bool checkLimit);
  status_t incRefLocked(uint64_t node, PeerKey peer, bool checkLimit);
  // Gives back up to `count` of the references `peer` holds.
  void decRef(uint64_t node, PeerKey peer, int64_t count, uint64_t sentOneway);
  // A hand-off: the peer of `from` passes its reference to `node` on to the
  // peer whose hello token is `forToken`. Accepted only when `from` holds
  // the node and exactly one live control connection here has that token.
  status_t handOff(const Connection& from, uint64_t node, uint64_t forToken);
  // Everything `peer` holds goes.
  void dropPeer(PeerKey peer);
  // A control connection from `c`'s peer starts (false: that peer has one).
  bool bindControl(const Connection& c);
  // The connection `c` closed: what its peer holds goes when it was the
  // peer's control connection, or when the peer process is gone and never
  // had one.
  void connectionClosed(const Connection& c);
  size_t peerEntries();

  // --- proxies
  status_t resolve(uint64_t owner, uint64_t node, sp<IBinder>* out);
  sp<BpHwBinder> proxyFor(uint64_t owner, uint64_t node);
  void proxyReleased(BpHwBinder* proxy, uint32_t refs);
  void ownerDied(uint64_t owner, const ConnPtr& control);
  // Without waiting: whether the owner's control connection has hung up
  // (then its proxies are marked dead; notices follow on a pool thread).
  bool probeOwner(uint64_t owner);
  bool hungUp(const ConnPtr& c);
  void markOwnerDeadLocked(uint64_t owner, ConnPtr control) REQUIRES(mProxiesLock);
  ConnPtr controlFor(uint64_t owner);
  void sendInc(uint64_t owner, uint64_t node, uint64_t forPeer);
  // Test hook: runs when proxyFor found a dead proxy and holds a reference to it.
  static void runProxyHook();

  // --- calls
  ConnPtr connectTo(uint64_t owner, uint32_t kind);
  // Counts the references a parcel sent on `to` gives its peer.
  status_t prepareBinders(const Parcel& p, const Connection& to);
  status_t sendParcel(Connection& c, uint32_t type, uint32_t code, uint32_t flags,
                      uint64_t target, const Parcel& p, Send how, uint64_t owner = 0,
                      const Chain* chain = nullptr);
  // Turns the binder records of a parcel that arrived into binders.
  status_t finishReceive(Parcel& parcel);
  status_t waitForReply(const ConnPtr& c, Parcel* reply);
  void execute(const ConnPtr& c, const MsgHeader& h, const Parcel& data, bool nested,
               const Chain& chain);
  void forward(const ConnPtr& c, const MsgHeader& h, const Parcel& data, bool nested,
               const Chain& chain);
  // Whether a process of a call chain this thread waits in is `owner`.
  bool mayForward(uint64_t owner);
  // The connection of a two-way call to `owner` along this thread's call
  // chain (null: none), and the chain the call carries.
  ConnPtr routeAlongChain(uint64_t owner, Chain* chain);
  // This thread's own connection to `owner` (made on first use).
  ConnPtr threadConnection(uint64_t owner);
  status_t twoWay(uint64_t owner, uint64_t node, uint32_t code, uint32_t flags, const Parcel& data,
                  Parcel* reply);
  void runOneway(AsyncWork work, const Connection* current);
  void drainAcks(Connection& c);
  void onAck(Connection& c, uint64_t bytes, uint32_t count);
  void flushAcks(Connection& c);
  // A oneway transaction read from `c`: false when it was queued behind
  // another of its node (c is re-armed then) or the connection was closed.
  bool incomingOneway(const ConnPtr& c, const MsgHeader& h, const std::shared_ptr<Parcel>& parcel);

  // --- pool
  // Whether a new connection of `pid` stays (within its cap; else it is
  // refused and logged once for that pid).
  bool admitConnection(pid_t pid);
  // Drops connections whose peer let a deadline pass, and writes what
  // waits in their queues (at most every quarter of the shorter deadline).
  void checkDeadlines();
  void watch(const ConnPtr& c);
  void rearm(const ConnPtr& c);
  void closeConn(const ConnPtr& c);
  void poolLoop();
  // Closes this thread's connections to peers that hung up since it last
  // looked (a pool thread looks after every event it handled).
  void pruneOutgoing();
  void handleEvent(EpollEntry* e, uint32_t events);
  void handleIncoming(const ConnPtr& c);
  void startPool();
  status_t configurePool(size_t maxThreads, bool callerJoins);
  size_t poolSize() const { return mPoolThreads.load(); }
  size_t maxThreads() const {
    std::lock_guard<std::mutex> lock(mPoolLock);
    return mMaxThreads;
  }

 private:
  Transport();

  uint64_t mToken;
  // Connections seen to hang up so far (threads prune theirs when it moves).
  std::atomic<uint64_t> mHangUps{0};

  // Lock order: mListenLock, mDirLock.
  mutable std::mutex mDirLock;
  std::string mDir;          // guarded by mDirLock
  uint32_t mGeneration = 0;  // guarded by mDirLock; bumped when mDir changes

  std::mutex mListenLock;  // guards mListenFd, mListenPid and mListenEntry
  pid_t mListenPid = -1;   // the process that bound the socket (not a forked child)
  int mListenFd = -1;
  std::unique_ptr<EpollEntry> mListenEntry;
  int mEpollFd = -1;
  // Guarded by mListenLock: a descriptor kept free for refusing a client at
  // the descriptor limit, and whether that limit was logged.
  int mReserveFd = -1;
  bool mFdLimitLogged = false;

  // Guards the connections the pool reads and their count per peer
  // process. Taken alone, or after a connection's own lock is released.
  base::Mutex mEntriesLock;
  std::map<Connection*, EpollEntry*> mEntries GUARDED_BY(mEntriesLock);
  std::map<pid_t, size_t> mConnectionsPerPid GUARDED_BY(mEntriesLock);
  std::set<pid_t> mCapLogged GUARDED_BY(mEntriesLock);  // pids refused (and logged) so far
  // Next time a pool thread looks at the deadlines (monotonic ms).
  std::atomic<int64_t> mNextDeadlineCheck{0};

  std::mutex mNodesLock;
  std::unordered_map<uint64_t, LocalNode> mNodes;  // guarded by mNodesLock
  std::map<PeerKey, size_t> mPeerNodeCount;        // distinct nodes held per peer
  std::map<pid_t, size_t> mPidNodeCount;           // distinct nodes held per process
  std::map<PeerKey, uint64_t> mControlBound;       // live incoming control connection per peer

  // Guards the proxy table, the outgoing control connections and what is
  // known of remote owners. Taken after none of the transport's other locks
  // (mListenLock may be held); no connect() and no last strong reference of
  // a proxy under it (onLastStrongRef takes it again).
  base::Mutex mProxiesLock;
  std::map<std::pair<uint64_t, uint64_t>, wp<BpHwBinder>> mProxies GUARDED_BY(mProxiesLock);
  // Outgoing control connection per owner.
  std::map<uint64_t, ConnPtr> mControl GUARDED_BY(mProxiesLock);
  // Oneway transactions sent to each remote node over the process's life.
  std::map<std::pair<uint64_t, uint64_t>, uint64_t> mSentOneway GUARDED_BY(mProxiesLock);
  std::map<uint64_t, bool> mDeadOwners GUARDED_BY(mProxiesLock);

  mutable std::mutex mPoolLock;
  size_t mMaxThreads = 1;
  bool mCallerJoins = false;
  bool mPoolStarted = false;
  std::atomic<size_t> mPoolThreads{0};
};

Transport::Transport() {
  mDir = hwsmSocketDir();
  mToken = randomId();
  mEpollFd = epoll_create1(EPOLL_CLOEXEC);
  LOG_ALWAYS_FATAL_IF(mEpollFd < 0, "epoll_create1: %s", strerror(errno));
}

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
  std::lock_guard<std::mutex> lock(mListenLock);
  if (mListenFd < 0 || mListenPid != getpid() || mToken == kContextToken) return;
  unlink(pathFor(mToken).c_str());
}

void Transport::followDirectory() {
  std::string now = hwsmSocketDir();
  if (now == dir()) return;
  std::string old;
  {
    std::lock_guard<std::mutex> listen(mListenLock);
    {
      std::lock_guard<std::mutex> lock(mDirLock);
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
  std::vector<ConnPtr> controls;
  {
    base::MutexLock lock(mProxiesLock);
    std::vector<std::pair<uint64_t, ConnPtr>> owners(mControl.begin(), mControl.end());
    for (auto& oc : owners) {
      markOwnerDeadLocked(oc.first, oc.second);
      controls.push_back(oc.second);
    }
    for (auto& kv : mProxies) kv.second.unsafe_get()->markDead();
    mDeadOwners.clear();
    mSentOneway.clear();
  }
  // A pool thread closes them (and sends the death notices) as they hang up.
  for (auto& c : controls) shutdown(c->fd, SHUT_RDWR);
}

status_t Transport::ensureListening() {
  followDirectory();
  std::string dir = this->dir();
  std::lock_guard<std::mutex> lock(mListenLock);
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
    std::lock_guard<std::mutex> lock(mListenLock);
    if (mListenFd >= 0) return INVALID_OPERATION;
    mToken = kContextToken;
  }
  {
    std::lock_guard<std::mutex> lock(mNodesLock);
    LocalNode& n = mNodes[kContextNode];
    n.weak = manager;
    n.strong = manager;  // the context object lives as long as the daemon
    manager->setNodeId(kContextNode);
  }
  return ensureListening();
}

// ---- nodes

status_t Transport::exportNode(BHwBinder* binder, uint64_t* id) {
  status_t err = ensureListening();
  if (err != OK) return err;
  std::lock_guard<std::mutex> lock(mNodesLock);
  uint64_t existing = binder->nodeId();
  if (existing != 0 || (mToken == kContextToken && mNodes.count(0) &&
                        mNodes[0].weak.unsafe_get() == binder)) {
    *id = existing;
    return OK;
  }
  uint64_t nid;
  do {
    nid = randomId();
  } while (mNodes.count(nid));
  LocalNode& n = mNodes[nid];
  n.weak = binder;
  binder->setNodeId(nid);
  *id = nid;
  return OK;
}

void Transport::forgetNode(uint64_t id) {
  std::lock_guard<std::mutex> lock(mNodesLock);
  auto it = mNodes.find(id);
  if (it == mNodes.end()) return;
  for (auto& pr : it->second.peerRefs) {
    if (mPeerNodeCount[pr.first] > 0 && --mPeerNodeCount[pr.first] == 0) mPeerNodeCount.erase(pr.first);
    if (mPidNodeCount[pr.first.pid] > 0 && --mPidNodeCount[pr.first.pid] == 0) mPidNodeCount.erase(pr.first.pid);
  }
  mNodes.erase(it);
}

sp<BHwBinder> Transport::findNode(uint64_t id) {
  std::lock_guard<std::mutex> lock(mNodesLock);
  auto it = mNodes.find(id);
  if (it == mNodes.end()) return nullptr;
  return it->second.weak.promote();
}

bool Transport::held(const LocalNode& n, uint64_t id) {
  if (id == kContextNode) return true;
  if (!n.peerRefs.empty()) return true;
  for (auto& ps : n.peerSent) {
    auto a = n.peerArrived.find(ps.first);
    uint64_t arrived = a == n.peerArrived.end() ? 0 : a->second;
    if (arrived < ps.second) return true;
  }
  return false;
}

sp<BHwBinder> Transport::nodeForTransaction(uint64_t id, PeerKey peer, bool oneway) {
  sp<BHwBinder> result;
  sp<BHwBinder> release;
  {
    std::lock_guard<std::mutex> lock(mNodesLock);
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

status_t Transport::incRef(uint64_t node, PeerKey peer, bool checkLimit) {
  std::lock_guard<std::mutex> lock(mNodesLock);
  return incRefLocked(node, peer, checkLimit);
}

status_t Transport::incRefLocked(uint64_t node, PeerKey peer, bool checkLimit) {
  auto it = mNodes.find(node);
  if (it == mNodes.end()) return DEAD_OBJECT;
  LocalNode& n = it->second;
  auto ref = n.peerRefs.find(peer);
  if (ref == n.peerRefs.end()) {
    if (checkLimit && (mPeerNodeCount[peer] >= gLimits.maxExportedRefsPerPeer ||
                       mPidNodeCount[peer.pid] >= gLimits.maxExportedRefsPerPeer)) {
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

void Transport::decRef(uint64_t node, PeerKey peer, int64_t count, uint64_t sentOneway) {
  sp<BHwBinder> release;
  {
    std::lock_guard<std::mutex> lock(mNodesLock);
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

status_t Transport::handOff(const Connection& from, uint64_t node, uint64_t forToken) {
  std::lock_guard<std::mutex> lock(mNodesLock);
  auto it = mNodes.find(node);
  PeerKey sender{from.peerToken, from.peerPid};
  if (it == mNodes.end() || !it->second.peerRefs.count(sender)) return PERMISSION_DENIED;
  auto first = mControlBound.lower_bound(PeerKey{forToken, std::numeric_limits<pid_t>::min()});
  if (first == mControlBound.end() || first->first.token != forToken) return NAME_NOT_FOUND;
  auto next = std::next(first);
  if (next != mControlBound.end() && next->first.token == forToken) return NAME_NOT_FOUND;
  // Within the receiver's caps and the sender's.
  if (mPidNodeCount[sender.pid] > gLimits.maxExportedRefsPerPeer) return FAILED_TRANSACTION;
  return incRefLocked(node, first->first, true);
}

void Transport::dropPeer(PeerKey peer) {
  std::vector<sp<BHwBinder>> release;
  {
    std::lock_guard<std::mutex> lock(mNodesLock);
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
  }
}

bool Transport::bindControl(const Connection& c) {
  std::lock_guard<std::mutex> lock(mNodesLock);
  return mControlBound.emplace(PeerKey{c.peerToken, c.peerPid}, c.serial).second;
}

void Transport::connectionClosed(const Connection& c) {
  if (!c.helloSeen.load(std::memory_order_acquire)) return;
  PeerKey key{c.peerToken, c.peerPid};
  bool drop;
  {
    std::lock_guard<std::mutex> lock(mNodesLock);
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

size_t Transport::peerEntries() {
  std::lock_guard<std::mutex> lock(mNodesLock);
  size_t n = mPeerNodeCount.size() + mPidNodeCount.size() + mControlBound.size();
  for (auto& kv : mNodes) {
    n += kv.second.peerRefs.size() + kv.second.peerSent.size() + kv.second.peerArrived.size();
  }
  return n;
}

// ---- proxies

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

ConnPtr Transport::connectTo(uint64_t owner, uint32_t kind) {
  std::string path;
  std::string dir;
  uint32_t generation;
  {
    std::lock_guard<std::mutex> lock(mDirLock);
    dir = mDir;
    path = pathIn(mDir, owner);
    generation = mGeneration;
  }
  uid_t dirOwner;
  if (checkSocketDir(dir, &dirOwner) != OK) return nullptr;
  struct sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) return nullptr;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  setSocketOptions(fd);
  while (connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno == EINTR) continue;
    close(fd);
    return nullptr;
  }
  // Read and written without blocking from here on (waits are polls with
  // deadlines).
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  auto c = std::make_shared<Connection>();
  c->fd = fd;
  c->generation = generation;
  c->kind = kind;
  c->peerToken = owner;
  c->helloSeen = true;
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) {
    c->peerPid = cred.pid;
    c->peerUid = cred.uid;
    c->peerGid = cred.gid;
  }
  if (owner == kContextToken && c->peerUid != dirOwner) {
    ALOGE("the service manager socket in %s is served by uid %u, not the directory's owner %u; "
          "refusing it", dir.c_str(), static_cast<unsigned>(c->peerUid),
          static_cast<unsigned>(dirOwner));
    return nullptr;
  }
  if (sendSimple(*c, Send::WAIT, MSG_HELLO, 0, mToken, 0, kind) != OK) return nullptr;
  return c;
}

ConnPtr Transport::controlFor(uint64_t owner) {
  base::MutexLock lock(mProxiesLock);
  auto it = mControl.find(owner);
  if (it != mControl.end()) return it->second;
  return nullptr;
}

void Transport::sendInc(uint64_t owner, uint64_t node, uint64_t forPeer) {
  ConnPtr c = controlFor(owner);
  if (c) sendSimple(*c, Send::WAIT, MSG_INC, node, forPeer);
}

bool Transport::hungUp(const ConnPtr& c) {
  struct pollfd pfd = {c->fd, POLLRDHUP, 0};
  int r = poll(&pfd, 1, 0);
  return c->broken.load() || (r > 0 && (pfd.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)));
}

void Transport::runProxyHook() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(gProxyHookLock);
    hook = gProxyHook;
  }
  if (hook) hook();
}

void Transport::markOwnerDeadLocked(uint64_t owner, ConnPtr control) {
  auto ct = mControl.find(owner);
  if (ct != mControl.end() && (!control || ct->second == control)) mControl.erase(ct);
  if (owner != kContextToken) mDeadOwners[owner] = true;
  for (auto& kv : mProxies) {
    if (kv.first.first != owner) continue;
    BpHwBinder* raw = kv.second.unsafe_get();
    if (!control || raw->controlSerial() == control->serial) raw->markDead();
  }
}

bool Transport::probeOwner(uint64_t owner) {
  base::MutexLock lock(mProxiesLock);
  auto ct = mControl.find(owner);
  if (ct == mControl.end()) return false;
  if (!hungUp(ct->second)) return true;
  markOwnerDeadLocked(owner, ct->second);
  return false;
}

sp<BpHwBinder> Transport::proxyFor(uint64_t owner, uint64_t node) {
  const auto key = std::make_pair(owner, node);
  sp<BpHwBinder> stale;  // a dead proxy: its last reference may go only after the lock
  sp<BpHwBinder> result;
  bool connectControl = false;
  {
    base::MutexLock lock(mProxiesLock);
    auto it = mProxies.find(key);
    if (it != mProxies.end()) {
      stale = it->second.promote();
      if (stale != nullptr && stale->isAlive()) {
        stale->addRemoteRef();
        return stale;
      }
      if (stale != nullptr) runProxyHook();
    }
    result = new BpHwBinder(owner, node);
    auto sent = mSentOneway.find(key);
    if (sent != mSentOneway.end()) result->setSentOneway(sent->second);
    mProxies[key] = result;
    bool dead = owner != kContextToken && mDeadOwners.count(owner);
    auto ct = mControl.find(owner);
    if (!dead && ct != mControl.end() && hungUp(ct->second)) {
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
  if (!connectControl) return result;
  // The connection is made without the lock; a thread that made one
  // meanwhile wins and ours closes.
  ConnPtr c = connectTo(owner, CONN_CONTROL);
  bool watchIt = false;
  {
    base::MutexLock lock(mProxiesLock);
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
  if (watchIt) watch(c);
  return result;
}

status_t Transport::resolve(uint64_t owner, uint64_t node, sp<IBinder>* out) {
  if (owner == mToken) {
    sp<BHwBinder> local = findNode(node);
    if (local == nullptr) return BAD_VALUE;
    *out = local;
    return OK;
  }
  *out = proxyFor(owner, node);
  return OK;
}

void Transport::proxyReleased(BpHwBinder* proxy, uint32_t refs) {
  ConnPtr c;
  {
    base::MutexLock lock(mProxiesLock);
    auto key = std::make_pair(proxy->owner(), proxy->node());
    auto it = mProxies.find(key);
    if (it != mProxies.end() && it->second.unsafe_get() == proxy) mProxies.erase(it);
    uint64_t& total = mSentOneway[key];
    total = std::max(total, proxy->sentOneway());
    auto ct = mControl.find(proxy->owner());
    if (ct != mControl.end()) c = ct->second;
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

void Transport::ownerDied(uint64_t owner, const ConnPtr& control) {
  std::vector<sp<BpHwBinder>> proxies;
  {
    base::MutexLock lock(mProxiesLock);
    markOwnerDeadLocked(owner, control);
    for (auto& kv : mProxies) {
      if (kv.first.first != owner || kv.second.unsafe_get()->controlSerial() != control->serial) continue;
      sp<BpHwBinder> p = kv.second.promote();
      if (p != nullptr) proxies.push_back(p);
    }
  }
  for (auto& p : proxies) p->sendObituary();
}

// ---- calls

status_t Transport::prepareBinders(const Parcel& p, const Connection& to) {
  const uint64_t dest = to.peerToken;
  for (const sp<IBinder>& b : ParcelAccess::binders(p)) {
    if (b == nullptr) continue;
    if (BHwBinder* local = b->localBinder()) {
      status_t err = incRef(local->nodeId(), PeerKey{dest, to.peerPid}, true);
      if (err != OK) return err;
    } else if (BpHwBinder* remote = b->remoteBinder()) {
      if (remote->owner() != dest) sendInc(remote->owner(), remote->node(), dest);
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

// A whole message read from a connection, its parcel's binders resolved
// (outside every lock: resolving may connect to the owner).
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
    const int64_t deadline = gPoolLimits.messageMs.load();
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
    // Passed on only inside a call chain this thread waits in, toward a
    // process of that chain: never a call that starts here, which would go
    // out with this process's identity.
    if (nested && mayForward(h.owner)) {
      forward(c, h, data, nested, chain);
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
  sp<BHwBinder> node = nodeForTransaction(h.target, PeerKey{c->peerToken, c->peerPid}, oneway);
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
    status_t err = ParcelAccess::wireSize(r) > gLimits.maxTransactionSize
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

void Transport::forward(const ConnPtr& c, const MsgHeader& h, const Parcel& data, bool nested,
                        const Chain& chain) {
  // A call of a chain this thread waits in, for another process: passed on
  // toward that process's waiting thread, and its reply passed back.
  ThreadState& ts = threadState();
  IncomingContext ctx{c, c->peerToken, false, false, c->peerPid, c->peerUid, c->peerGid, chain};
  ts.stack.push_back(&ctx);
  Parcel reply;
  status_t err = twoWay(h.owner, h.target, h.code, h.flags, data, &reply);
  ts.stack.pop_back();
  if (err == OK) err = prepareBinders(reply, *c);
  if (err == OK) err = sendParcel(*c, MSG_REPLY, 0, 0, 0, reply, Send::QUEUE);
  else sendSimple(*c, Send::QUEUE, MSG_REPLY, 0, 0, err, 0);
  if (!nested) rearm(c);
}

bool Transport::mayForward(uint64_t owner) {
  for (IncomingContext* ctx : threadState().stack) {
    if (ctx->oneway || ctx->replySent) continue;
    if (ctx->peerToken == owner ||
        std::find(ctx->chain.begin(), ctx->chain.end(), owner) != ctx->chain.end()) {
      return true;
    }
  }
  return false;
}

ConnPtr Transport::routeAlongChain(uint64_t owner, Chain* chain) {
  ThreadState& ts = threadState();
  IncomingContext* caller = nullptr;  // the nearest transaction whose sender waits
  for (auto it = ts.stack.rbegin(); it != ts.stack.rend(); ++it) {
    if (!(*it)->oneway && !(*it)->replySent) {
      caller = *it;
      break;
    }
  }
  chain->clear();
  if (caller) *chain = caller->chain;
  chain->push_back(mToken);
  for (auto it = ts.stack.rbegin(); it != ts.stack.rend(); ++it) {
    IncomingContext* ctx = *it;
    if (!ctx->oneway && !ctx->replySent && ctx->peerToken == owner && !ctx->conn->broken) {
      return ctx->conn;  // the owner's thread waits on this connection
    }
  }
  if (caller && !caller->conn->broken &&
      std::find(caller->chain.begin(), caller->chain.end(), owner) != caller->chain.end()) {
    return caller->conn;  // the owner waits further back: pass it on
  }
  return nullptr;
}

ConnPtr Transport::threadConnection(uint64_t owner) {
  ThreadState& ts = threadState();
  pruneOutgoing();
  auto it = ts.outgoing.find(owner);
  if (it != ts.outgoing.end() && (it->second->broken || it->second->generation != generation())) {
    shutdown(it->second->fd, SHUT_RDWR);
    ts.outgoing.erase(it);
    it = ts.outgoing.end();
  }
  if (it != ts.outgoing.end()) return it->second;
  ConnPtr c = connectTo(owner, CONN_THREAD);
  if (!c) {
    probeOwner(owner);
    return nullptr;
  }
  ts.outgoing.emplace(owner, c);
  if (ts.poolThread) {
    // The pool thread may never call this peer again: a pool thread
    // notices when it goes, and this thread closes its side.
    auto* e = new EpollEntry{EpollEntry::HANGUP, c};
    struct epoll_event ev {};
    ev.events = EPOLLRDHUP | EPOLLONESHOT;
    ev.data.ptr = e;
    if (epoll_ctl(mEpollFd, EPOLL_CTL_ADD, c->fd, &ev) != 0) delete e;
  }
  return c;
}

status_t Transport::twoWay(uint64_t owner, uint64_t node, uint32_t code, uint32_t flags,
                           const Parcel& data, Parcel* reply) {
  Chain chain;
  ConnPtr conn = routeAlongChain(owner, &chain);
  if (chain.size() > kMaxChain) return FAILED_TRANSACTION;
  if (!conn) conn = threadConnection(owner);
  if (!conn) return DEAD_OBJECT;
  status_t err = prepareBinders(data, *conn);
  if (err != OK) return err;
  err = sendParcel(*conn, MSG_TRANSACTION, code, flags, node, data, Send::WAIT, owner, &chain);
  if (err == OK) err = waitForReply(conn, reply);
  else err = DEAD_OBJECT;
  if (err == DEAD_OBJECT) {
    ThreadState& ts = threadState();
    auto it = ts.outgoing.find(owner);
    if (it != ts.outgoing.end() && it->second == conn) {
      shutdown(conn->fd, SHUT_RDWR);
      ts.outgoing.erase(it);
    }
    probeOwner(owner);
  }
  return err;
}

void Transport::runOneway(AsyncWork work, const Connection* current) {
  execute(work.conn, work.header, *work.parcel, true, Chain());
  size_t bytes = work.bytes;
  work.conn->pendingBytes -= std::min(work.conn->pendingBytes.load(), bytes);
  if (work.conn->pendingCount > 0) --work.conn->pendingCount;
  bool flush;
  {
    std::lock_guard<std::mutex> lock(work.conn->ackLock);
    work.conn->ackBytes += bytes;
    ++work.conn->ackCount;
    // Acks of the connection being read go out in batches.
    flush = work.conn.get() != current || work.conn->ackCount >= 16 ||
            work.conn->ackBytes >= 64 * 1024;
  }
  if (flush) flushAcks(*work.conn);
}

void Transport::flushAcks(Connection& c) {
  size_t bytes, count;
  {
    std::lock_guard<std::mutex> lock(c.ackLock);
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
  {
    std::unique_lock<std::mutex> lock(mNodesLock);
    auto it = mNodes.find(h.target);
    if (it != mNodes.end()) {
      if (it->second.asyncBusy) {
        // Another thread runs this node's oneways; it takes this one too.
        it->second.asyncQueue.push_back(std::move(work));
        lock.unlock();
        flushAcks(*c);
        rearm(c);
        return false;
      }
      it->second.asyncBusy = true;
    }
  }
  uint64_t target = h.target;
  runOneway(std::move(work), c.get());
  for (;;) {
    AsyncWork next;
    {
      std::unique_lock<std::mutex> lock(mNodesLock);
      auto it = mNodes.find(target);
      if (it == mNodes.end()) break;
      if (it->second.asyncQueue.empty()) {
        it->second.asyncBusy = false;
        break;
      }
      next = std::move(it->second.asyncQueue.front());
      it->second.asyncQueue.pop_front();
    }
    runOneway(std::move(next), c.get());
  }
  return true;
}

// ---- pool

bool Transport::admitConnection(pid_t pid) {
  base::MutexLock lock(mEntriesLock);
  size_t& open = mConnectionsPerPid[pid];
  if (open < gPoolLimits.maxConnections.load()) {
    ++open;
    return true;
  }
  if (mCapLogged.insert(pid).second) {
    ALOGE("pid %d has %zu connections open here, its limit; refusing more", pid, open);
  }
  return false;
}

void Transport::checkDeadlines() {
  const int64_t now = monotonicMs();
  int64_t next = mNextDeadlineCheck.load();
  if (now < next || !mNextDeadlineCheck.compare_exchange_strong(next, now + gPoolLimits.checkEveryMs())) {
    return;
  }
  const int64_t messageMs = gPoolLimits.messageMs.load(), writeMs = gPoolLimits.writeMs.load();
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
  for (auto& c : late) {
    if (!c->dropLogged.exchange(true)) {
      ALOGE("peer %d let a deadline pass (%s); dropping the connection", c->peerPid,
            c->readingSince() != 0 ? "a message not finished" : "replies not taken");
    }
    // The pool thread that reads it next (or serves it now) closes it.
    c->breakOff();
  }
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
  if (queued < gPoolLimits.maxQueued.load()) ev.events |= EPOLLIN;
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
        }
      }
    }
  }
  c->breakOff();
  ++mHangUps;
  if (c->incoming) {
    connectionClosed(*c);
  } else if (c->kind == CONN_CONTROL) {
    ownerDied(c->peerToken, c);
    connectionClosed(*c);  // what that owner held of ours, if it never connected back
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
      if (c->kind == CONN_CONTROL && !bindControl(*c)) {
        ALOGW("pid %d opened a second control connection; closing it", c->peerPid);
        closeConn(c);  // its hello was not seen: what the first holds stays
        return;
      }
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
        if (handOff(*c, h.target, h.arg) != OK && !c->refusalLogged.exchange(true)) {
          ALOGW("pid %d passed on a reference it does not hold or to an unknown peer; ignored",
                c->peerPid);
        }
        break;
      case MSG_DEC:
        if (c->kind != CONN_CONTROL) {
          served = false;
          break;
        }
        decRef(h.target, PeerKey{c->peerToken, c->peerPid}, static_cast<int64_t>(std::min<uint64_t>(h.arg, 1u << 30)),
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
      std::lock_guard<std::mutex> lock(mListenLock);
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
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || !admitConnection(cred.pid)) {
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
  if (c->queuedBytes() >= gPoolLimits.maxQueued.load()) {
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

void Transport::poolLoop() {
  ThreadState& ts = threadState();
  ts.poolThread = true;
  ++mPoolThreads;
  for (;;) {
    struct epoll_event ev;
    int n = epoll_wait(mEpollFd, &ev, 1, gPoolLimits.checkEveryMs());
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 1) handleEvent(static_cast<EpollEntry*>(ev.data.ptr), ev.events);
    checkDeadlines();
    pruneOutgoing();
  }
  --mPoolThreads;
  ts.poolThread = false;
}

void Transport::startPool() {
  size_t spawn;
  {
    std::lock_guard<std::mutex> lock(mPoolLock);
    if (mPoolStarted) return;
    mPoolStarted = true;
    spawn = mMaxThreads - (mCallerJoins ? 1 : 0);
  }
  for (size_t i = 0; i < spawn; ++i) {
    std::thread([this] { poolLoop(); }).detach();
  }
}

status_t Transport::configurePool(size_t maxThreads, bool callerJoins) {
  std::lock_guard<std::mutex> lock(mPoolLock);
  if (mPoolStarted) return INVALID_OPERATION;
  mMaxThreads = maxThreads == 0 ? 1 : maxThreads;
  mCallerJoins = callerJoins;
  return OK;
}

}  // namespace

// ------------------------------------------------------------------ free functions

std::string hwsmSocketDir() {
  const char* env = getenv("STB_HWSM_DIR");
  if (env && *env) return env;
  return "/tmp/stb-hwservicemanager-" + std::to_string(getuid());
}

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
  return proxy->isAlive() && Transport::get().probeOwner(proxy->owner()) && proxy->isAlive();
}

sp<IBinder> getContextObject() {
  Transport::get().followDirectory();
  sp<BpHwBinder> p = Transport::get().proxyFor(kContextToken, kContextNode);
  if (!p->isAlive()) return nullptr;
  return p;
}

status_t becomeContextManager(const sp<BHwBinder>& manager) {
  return Transport::get().becomeContextManager(manager);
}

std::string currentSocketDir() { return Transport::get().dir(); }

sp<IBinder> contextObjectInCurrentDir() {
  Transport& t = Transport::get();
  sp<BpHwBinder> p = t.proxyFor(kContextToken, kContextNode);
  if (p->isAlive() && !t.probeOwner(kContextToken)) p = t.proxyFor(kContextToken, kContextNode);
  if (!p->isAlive()) return nullptr;
  return p;
}

int watchControlConnection(uint64_t owner) {
  ConnPtr c = Transport::get().controlFor(owner);  // its descriptor stays open while held
  return c ? fcntl(c->fd, F_DUPFD_CLOEXEC, 0) : -1;
}

bool remoteOwnerUid(IBinder* binder, uid_t* uid) {
  BpHwBinder* remote = binder != nullptr ? binder->remoteBinder() : nullptr;
  if (remote == nullptr) return false;
  ConnPtr c = Transport::get().controlFor(remote->owner());
  if (!c || c->peerUid == static_cast<uid_t>(-1)) return false;
  *uid = c->peerUid;
  return true;
}

CallingIdentity callingIdentity() {
  ThreadState& ts = threadState();
  if (ts.stack.empty()) return CallingIdentity{getpid(), getuid(), getgid()};
  IncomingContext* ctx = ts.stack.back();
  return CallingIdentity{ctx->pid, ctx->uid, ctx->gid};
}

const TransportLimits& transportLimits() { return gLimits; }

namespace testing {
void setTransportLimits(const TransportLimits& limits) {
  gLimits = limits;
  gPoolLimits.set(limits);
}

size_t referenceEntries() { return Transport::get().peerEntries(); }

uint64_t failedAccepts() { return gFailedAccepts.load(); }

void setDeadProxyFoundHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(gProxyHookLock);
  gProxyHook = std::move(hook);
}

void failNextTransaction(const sp<IBinder>& binder, status_t err) {
  if (binder != nullptr && binder->remoteBinder()) binder->remoteBinder()->failNextTransaction(err);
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
  if (id != 0) Transport::get().forgetNode(id);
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
BpHwBinder::~BpHwBinder() = default;
BpHwBinder* BpHwBinder::remoteBinder() { return this; }

void BpHwBinder::onLastStrongRef(const void*) {
  {
    std::lock_guard<std::mutex> lock(mLock);
    mObitsSent = true;  // no notice after the last strong reference
    mObituaries.clear();
  }
  Transport::get().proxyReleased(this, mRemoteRefs.exchange(0));
}

status_t BpHwBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                              TransactCallback callback) {
  status_t injected = mInjectedError.exchange(OK);
  if (injected != OK) return injected;
  if (!isAlive()) return DEAD_OBJECT;
  Transport& t = Transport::get();
  bool oneway = (flags & FLAG_ONEWAY) != 0;
  size_t size = ParcelAccess::wireSize(data);
  if (ParcelAccess::writeError(data) != OK || size > gLimits.maxTransactionSize) {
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
  ConnPtr conn = t.threadConnection(mOwner);
  if (!conn) return DEAD_OBJECT;
  if (conn->sentBytes + size > gLimits.maxPendingOnewayBytes / 2 ||
      conn->sentCount + 1 > gLimits.maxPendingOnewayCount / 2) {
    t.drainAcks(*conn);
  }
  if (conn->sentBytes + size > gLimits.maxPendingOnewayBytes ||
      conn->sentCount + 1 > gLimits.maxPendingOnewayCount) {
    return FAILED_TRANSACTION;
  }
  status_t err = t.prepareBinders(data, *conn);
  if (err != OK) return err;
  err = t.sendParcel(*conn, MSG_TRANSACTION, code, flags, mNode, data, Send::TRY, mOwner);
  if (err == WOULD_BLOCK) return FAILED_TRANSACTION;
  if (err != OK) {
    shutdown(conn->fd, SHUT_RDWR);
    threadState().outgoing.erase(mOwner);
    t.probeOwner(mOwner);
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
  t.poolLoop();
}

}  // namespace hardware
}  // namespace android
