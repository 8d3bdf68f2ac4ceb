#pragma once
// The hwbinder transport of this process: its identity and socket
// directory, the listening socket, the pool threads and the routing of
// calls, over the node table (NodeTable.h), the proxy table (ProxyTable.h)
// and connections (Connection.h). Not a public header; see
// platform/hidl/DESIGN.md ("Files").
#include <stdint.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <android-base/thread_annotations.h>
#include <hwbinder/Binder.h>
#include <hwbinder/BpHwBinder.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/TransportLimits.h>

#include "CallerTable.h"
#include "Connection.h"
#include "NodeTable.h"
#include "ProxyTable.h"
#include "Wire.h"

namespace android {
namespace hardware {
namespace transport {

// ------------------------------------------------------------------ limits

// The limits pool threads read at any time (tests may replace them while
// those threads run): copies of transportLimits()' deadlines, queue
// bounds, connection cap and hand-off wait.
struct PoolLimits {
  explicit PoolLimits(const TransportLimits& l) { set(l); }
  std::atomic<int64_t> messageMs{0};
  std::atomic<int64_t> writeMs{0};
  std::atomic<size_t> maxQueued{0};
  std::atomic<size_t> maxQueuedTotal{0};
  std::atomic<size_t> maxConnections{0};
  std::atomic<int64_t> handOffWaitMs{0};
  void set(const TransportLimits& l) {
    messageMs = l.messageDeadlineMs;
    writeMs = l.writeDeadlineMs;
    maxQueued = l.maxQueuedBytes;
    maxQueuedTotal = l.maxQueuedBytesTotal;
    maxConnections = l.maxConnectionsPerProcess;
    handOffWaitMs = l.handOffWaitMs;
  }
  // How often a pool thread looks at the deadlines.
  int checkEveryMs() const {
    int64_t shorter = std::min(messageMs.load(), writeMs.load());
    return static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(shorter / 4, 1000)));
  }
};
PoolLimits& poolLimits();

// A random non-zero id (tokens, node ids).
uint64_t randomId();

// ------------------------------------------------------------------ sockets

// Whether `dir` is a usable socket directory: a directory (not a symbolic
// link) owned by root or by this user; any other is refused and logged.
status_t checkSocketDir(const std::string& dir, uid_t* owner);

void setSocketOptions(int fd);

// Without waiting: whether the connection has broken or its peer hung up.
bool hungUp(const ConnPtr& c);

// How a message goes out.
enum class Send {
  QUEUE,  // never waits: what the socket does not take is queued (replies, acks)
  WAIT,   // waits until it left, within the write deadline (calls, references)
  TRY,    // as WAIT, but not sent at all when it cannot start at once (oneways)
};

status_t sendAll(Connection& c, const struct iovec* iov, int iovcnt, Send how);
status_t sendSimple(Connection& c, Send how, uint32_t type, uint64_t target, uint64_t arg,
                    int32_t status = 0, uint32_t kind = 0);

// A connect that did not complete at once (the peer's listening backlog was
// full): its socket is retried, without waiting, until `until`; what is sent
// meanwhile waits in the connection's queue.
struct PendingConnect {
  ConnPtr conn;  // null: nothing pending
  std::string path;
  uid_t dirOwner = 0;
  int64_t until = 0;
  bool watchHangUp = false;  // a pool thread's own connection (see watchHangUp)
};

// A pending connect whose deadline passed: broken off (logged once per
// process).
void giveUpConnect(PendingConnect& pending);

// ------------------------------------------------------------------ threads

struct EpollEntry {
  // LISTEN: the listening socket. CONN: a connection read by the pool.
  // HANGUP: a pool thread's own outgoing connection, watched only for its
  // end (the entry, not in mEntries, is deleted by the thread it fires on).
  // WAKE: the pool's wake-up descriptor (connects handed to the pool).
  enum Type { LISTEN, CONN, HANGUP, WAKE } type;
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

ThreadState& threadState();

// ------------------------------------------------------------------ transport

class Transport {
 public:
  static Transport& get();

  // --- process identity and socket directory (Transport.cpp)
  uint64_t token() const { return mToken; }
  std::string dir() const;
  uint32_t generation() const;
  static std::string pathIn(const std::string& dir, uint64_t token);
  std::string pathFor(uint64_t token) const { return pathIn(dir(), token); }
  // Moves to the socket directory STB_HWSM_DIR names now when it changed
  // (a process that serves several service managers in turn, as tests do):
  // the old listening socket goes and every peer of the old directory is
  // out of reach (its proxies are dead).
  void followDirectory();
  // A new connection to `owner`'s socket, its hello queued (null:
  // unreachable). The connect never waits: when the owner's listening
  // backlog is full, `*pending` holds it, to be completed by finishConnect
  // or connectLater (the connection queues what is sent meanwhile).
  ConnPtr startConnect(uint64_t owner, uint32_t kind, PendingConnect* pending);
  // Completes a pending connect on the calling thread, which holds no lock:
  // retried after short pauses until the write deadline (false: failed).
  bool finishConnect(PendingConnect& pending);
  // Hands a pending connect to the pool threads, which retry it in their
  // loop until its deadline; the caller goes on. Once connected, a control
  // connection is read by the pool and a pool thread's connection is
  // watched for its end; a control connection that fails takes its
  // proxies with it (death notices).
  void connectLater(PendingConnect pending);
  // A connection to `owner`'s socket, connected (the caller waits for it).
  ConnPtr connectTo(uint64_t owner, uint32_t kind);
  // Waits until a connection handed to the pool has connected (false: it
  // failed, or the pool did not finish it within the write deadline).
  bool awaitConnected(const ConnPtr& c);

  NodeTable& nodes() { return mNodes; }
  CallerTable& callers() { return mCallers; }
  ProxyTable& proxies() { return mProxies; }
  status_t exportNode(BHwBinder* binder, uint64_t* id);
  status_t resolve(uint64_t owner, uint64_t node, sp<IBinder>* out);

  // --- listening (ThreadPool.cpp)
  status_t ensureListening();
  // At a normal exit: this process's socket file goes.
  void removeOwnSocket();
  status_t becomeContextManager(const sp<BHwBinder>& manager);

  // --- calls (CallRouting.cpp)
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
  // Passes a nested call that arrived on `c` (for another process) on over
  // `next`, and its reply back.
  void forward(const ConnPtr& c, const MsgHeader& h, const Parcel& data, const Chain& chain,
               const ConnPtr& next);
  // Where a nested call for `owner` that arrived on `from` goes on: over the
  // connection of a transaction this thread serves (never back to `from`),
  // the one from `owner` itself, else the nearest when its peer could act
  // as `owner` anyway (see trustedFor); null: nowhere (refused).
  ConnPtr passOnRoute(const ConnPtr& from, uint64_t owner);
  // The connection of a two-way call to `owner` that this thread starts
  // while it serves a call chain (null: its own connection to `owner`), and
  // the chain the call carries.
  ConnPtr routeAlongChain(uint64_t owner, Chain* chain);
  // Whether the peer on `c` is the process `owner`: its hello named `owner`
  // and the kernel gives the same pid for it and for `owner`'s socket.
  bool isProcessOf(const ConnPtr& c, uint64_t owner);
  // Whether the peer of `ctx` could act as `owner` anyway (root, or the
  // user that serves `owner`'s socket): a call for `owner` may go through it.
  bool trustedFor(const IncomingContext& ctx, uint64_t owner);
  // The pid and uid of the process listening on `owner`'s socket, from this
  // process's control connection to it or a connect that sends nothing
  // (false: unknown now).
  bool listenerOf(uint64_t owner, pid_t* pid, uid_t* uid);
  // This thread's own connection to `owner` (made on first use; for a
  // oneway it may still be connecting in the pool when it is returned).
  ConnPtr threadConnection(uint64_t owner, bool forOneway = false);
  status_t twoWay(uint64_t owner, uint64_t node, uint32_t code, uint32_t flags, const Parcel& data,
                  Parcel* reply);
  void runOneway(AsyncWork work, const Connection* current);
  void drainAcks(Connection& c);
  void onAck(Connection& c, uint64_t bytes, uint32_t count);
  void flushAcks(Connection& c);
  // A oneway transaction read from `c`: false when it was queued behind
  // another of its node (c is re-armed then) or the connection was closed.
  bool incomingOneway(const ConnPtr& c, const MsgHeader& h, const std::shared_ptr<Parcel>& parcel);

  // --- pool (ThreadPool.cpp)
  // Whether a new connection (descriptor `fd`) of the process `peer` stays:
  // within its process's cap and, for users other than root and this
  // process's, within half the descriptor limit per user and below the
  // last kReservedDescriptors; else it is refused and logged once for that
  // pid or uid.
  bool admitConnection(const struct ucred& peer, int fd);
  // Drops connections whose peer let a deadline pass, and writes what
  // waits in their queues (at most every quarter of the shorter deadline).
  void checkDeadlines();
  // The bytes queued on this process's connections passed their bound: the
  // connection the pool reads with the most queued is broken off (its queue
  // goes at once; logged once per peer process).
  void dropLargestQueue();
  // Closed connections or dropped queues let memory go: the next pool
  // thread that finds nothing to do gives it back to the system (and its
  // kept buffer areas).
  void wantTrim();
  void trimIfWanted();
  void watch(const ConnPtr& c);
  // A pool thread's own outgoing connection: the pool notices when its peer
  // hangs up (the thread may never call that peer again).
  void watchHangUp(const ConnPtr& c);
  void rearm(const ConnPtr& c);
  void closeConn(const ConnPtr& c);
  void poolLoop();
  // One round of a pool thread: waits up to `maxWaitMs` (less when a
  // deadline or a connect needs it) for an event and handles it, then the
  // connects, deadlines and this thread's connections (false: the epoll set
  // failed).
  bool poolStep(int64_t maxWaitMs);
  // The calling thread reads and serves this process's incoming work, as a
  // pool thread does (without counting as one), until `done()` or `untilMs`
  // (monotonic ms): a thread that waits for a report while no pool thread
  // runs.
  void serveUntil(const std::function<bool()>& done, int64_t untilMs);
  // Closes this thread's connections to peers that hung up since it last
  // looked (a pool thread looks after every event it handled).
  void pruneOutgoing();
  void handleEvent(EpollEntry* e, uint32_t events);
  void handleIncoming(const ConnPtr& c);
  // Starts the pool's own threads, once: the configured number, less one
  // when the caller was said to join. `callerJoining`: a thread joins now
  // (joinThreadPool), and it alone serves a process that configured nothing.
  void startPool(bool callerJoining = false);
  // Pool: the pending connects retried once more.
  void retryConnects();
  status_t configurePool(size_t maxThreads, bool callerJoins);
  size_t poolSize() const { return mPoolThreads.load(); }
  size_t maxThreads() const;
  // Entries this process keeps about its connections (live connection
  // objects, those the pool reads, counts per peer process, pending
  // connects).
  size_t connectionEntries();

 private:
  Transport();

  // fork() (Fork.cpp): every transport lock is held across it; the child
  // then gets a transport of its own: a new token, epoll set and wake-up
  // descriptor, no listening socket, no pool, and none of the parent's
  // connections, proxies or peers (its nodes keep their ids).
  static void prepareFork();
  static void afterForkInParent();
  static void afterForkInChild();
  void resetInChild();
  // accept() failed with `err` (EMFILE/ENFILE): the waiting client is
  // accepted with the reserved descriptor and closed at once, so the
  // listening socket does not stay readable and spin the pool; without a
  // reserve the pool thread pauses before it listens again.
  void refuseAtFdLimitLocked(int err) REQUIRES(mListenLock);
  // One connect attempt: OK (connected, hello on its way), WOULD_BLOCK
  // (backlog still full) or an error (the connection is broken off).
  status_t tryConnect(Connection& c, const std::string& path, uid_t dirOwner);
  // A pending connect handed to the pool ended (connected or not).
  void pendingConnectEnded(PendingConnect& p, bool connected);

  // This process's token: set once before the process listens (the daemon
  // takes the context token then), read without a lock afterwards.
  uint64_t mToken;
  int mEpollFd = -1;  // set in the constructor (and in a forked child, alone)
  // Connections seen to hang up so far (threads prune theirs when it moves).
  std::atomic<uint64_t> mHangUps{0};

  // Guards the socket directory and its generation. Taken after
  // mListenLock, or alone.
  mutable base::Mutex mDirLock;
  std::string mDir GUARDED_BY(mDirLock);
  uint32_t mGeneration GUARDED_BY(mDirLock) = 0;  // bumped when mDir changes

  // Guards the listening socket, the process that bound it (not a forked
  // child), its epoll entry and the reserved descriptor. Taken first (before
  // mDirLock), never while another transport lock is held.
  base::Mutex mListenLock;
  pid_t mListenPid GUARDED_BY(mListenLock) = -1;
  int mListenFd GUARDED_BY(mListenLock) = -1;
  std::unique_ptr<EpollEntry> mListenEntry GUARDED_BY(mListenLock);
  // A descriptor kept free for refusing a client at the descriptor limit,
  // and whether that limit was logged.
  int mReserveFd GUARDED_BY(mListenLock) = -1;
  bool mFdLimitLogged GUARDED_BY(mListenLock) = false;

  // Guards the connections the pool reads and their count per peer
  // process. Taken alone, or after a connection's own lock is released.
  base::Mutex mEntriesLock;
  std::map<Connection*, EpollEntry*> mEntries GUARDED_BY(mEntriesLock);
  std::map<pid_t, size_t> mConnectionsPerPid GUARDED_BY(mEntriesLock);
  std::set<pid_t> mCapLogged GUARDED_BY(mEntriesLock);  // pids refused (and logged) so far
  // Pids one of whose connections was dropped for the queued total (logged).
  std::set<pid_t> mQueueDropLogged GUARDED_BY(mEntriesLock);
  // Connections open per user (not root, not this process's), and the users
  // refused (and logged) so far.
  std::map<uid_t, size_t> mConnectionsPerUid GUARDED_BY(mEntriesLock);
  std::set<uid_t> mUidCapLogged GUARDED_BY(mEntriesLock);
  std::atomic<bool> mTrimWanted{false};
  // Next time a pool thread looks at the deadlines (monotonic ms).
  std::atomic<int64_t> mNextDeadlineCheck{0};

  // Connects handed to the pool, and the descriptor that wakes a pool thread
  // for a new one (changed only in a forked child, alone).
  int mWakeFd = -1;
  std::unique_ptr<EpollEntry> mWakeEntry;
  // Guards the connects handed to the pool. Taken alone.
  base::Mutex mConnectLock;
  std::vector<PendingConnect> mPendingConnects GUARDED_BY(mConnectLock);
  std::atomic<size_t> mPendingCount{0};

  // Guards the pool's configuration. Taken alone.
  mutable base::Mutex mPoolLock;
  size_t mMaxThreads GUARDED_BY(mPoolLock) = 1;
  bool mCallerJoins GUARDED_BY(mPoolLock) = false;
  bool mPoolStarted GUARDED_BY(mPoolLock) = false;
  bool mConfigured GUARDED_BY(mPoolLock) = false;
  std::atomic<size_t> mPoolThreads{0};

  NodeTable mNodes;     // its own lock (NodeTable::mLock)
  CallerTable mCallers;  // its own lock (CallerTable::mLock)
  ProxyTable mProxies;  // its own lock (ProxyTable::mLock)
};

// A whole message read from a connection, its parcel's binders resolved
// (outside every lock: resolving may connect to the owner).
status_t receiveMessage(Transport& t, InMessage& m);

}  // namespace transport
}  // namespace hardware
}  // namespace android
