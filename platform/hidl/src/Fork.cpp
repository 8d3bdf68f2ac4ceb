// fork() and the transport: every transport lock is held across a fork,
// and a forked child gets a transport of its own. See
// platform/hidl/DESIGN.md ("fork()").
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <vector>

#include <log/log.h>

#include "TransportImpl.h"

#undef LOG_TAG
#define LOG_TAG "hwbinder"

namespace android {
namespace hardware {
namespace transport {

// The order is the transport's lock order: mListenLock before mDirLock,
// the others (taken alone elsewhere) after, the connections' registry last.
void Transport::prepareFork() NO_THREAD_SAFETY_ANALYSIS {
  Transport& t = get();
  t.mListenLock.lock();
  t.mDirLock.lock();
  t.mEntriesLock.lock();
  t.mConnectLock.lock();
  t.mPoolLock.lock();
  t.mProxies.lockForFork();
  t.mNodes.lockForFork();
  t.mCallers.lockForFork();
  Connection::lockAllForFork();
}

void Transport::afterForkInParent() NO_THREAD_SAFETY_ANALYSIS {
  Transport& t = get();
  Connection::unlockAllAfterFork();
  t.mCallers.unlockAfterFork();
  t.mNodes.unlockAfterFork();
  t.mProxies.unlockAfterFork();
  t.mPoolLock.unlock();
  t.mConnectLock.unlock();
  t.mEntriesLock.unlock();
  t.mDirLock.unlock();
  t.mListenLock.unlock();
}

void Transport::afterForkInChild() { get().resetInChild(); }

void Transport::resetInChild() NO_THREAD_SAFETY_ANALYSIS {
  // What the parent's peers kept alive stays alive here: its end could run
  // code that waits for one of the parent's threads, which do not exist here.
  static auto* kept = new std::vector<sp<BHwBinder>>();
  static auto* keptWork = new std::vector<AsyncWork>();
  static auto* keptRecipients = new std::vector<sp<PeerGoneRecipient>>();
  std::vector<ConnPtr> drop;
  std::vector<EpollEntry*> entries;

  // The parent's sockets: marked broken here and pointed at /dev/null, never
  // shut down (that would end them for the parent too).
  Connection::abandonAllInChild();
  mNodes.resetInChildLocked(kept, keptWork);
  mCallers.resetInChildLocked(keptRecipients);
  mProxies.resetInChildLocked(&drop);
  for (auto& kv : mEntries) entries.push_back(kv.second);
  mEntries.clear();
  mConnectionsPerPid.clear();
  mCapLogged.clear();
  for (PendingConnect& p : mPendingConnects) drop.push_back(std::move(p.conn));
  mPendingConnects.clear();
  mPendingCount = 0;
  mPoolStarted = false;
  mPoolThreads = threadState().poolThread ? 1 : 0;  // forked on a pool thread: that one goes on
  // The epoll set and the wake-up descriptor are shared with the parent:
  // the child makes its own. Its listening socket is the parent's.
  close(mEpollFd);
  mEpollFd = epoll_create1(EPOLL_CLOEXEC);
  LOG_ALWAYS_FATAL_IF(mEpollFd < 0, "epoll_create1 in a forked child");
  close(mWakeFd);
  mWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  LOG_ALWAYS_FATAL_IF(mWakeFd < 0, "eventfd in a forked child");
  struct epoll_event ev {};
  ev.events = EPOLLIN | EPOLLONESHOT;
  ev.data.ptr = mWakeEntry.get();
  epoll_ctl(mEpollFd, EPOLL_CTL_ADD, mWakeFd, &ev);
  if (mListenFd >= 0) close(mListenFd);
  mListenFd = -1;
  mToken = randomId();
  ++mHangUps;
  afterForkInParent();  // the same unlocking

  for (EpollEntry* e : entries) delete e;
  drop.clear();
  threadState().outgoing.clear();
}

}  // namespace transport
}  // namespace hardware
}  // namespace android
