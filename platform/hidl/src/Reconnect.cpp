// Recovery after a restart of the service manager: this process's
// registrations and notification requests, and the thread that makes them
// again. See platform/hidl/DESIGN.md ("Service manager restart").
#include "Reconnect.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <android-base/thread_annotations.h>
#include <hwbinder/Binder.h>
#include <hwbinder/BpHwBinder.h>
#include <log/log.h>

#include "TransportInternal.h"

#undef LOG_TAG
#define LOG_TAG "HidlServiceManagement"

namespace android {
namespace hardware {
namespace transport {

namespace {

using ::android::hidl::base::V1_0::IBase;
using ::android::hidl::manager::V1_0::BpHwServiceManager;
using ::android::hidl::manager::V1_0::IServiceManager;
using ::android::hidl::manager::V1_0::IServiceNotification;

// Back-off between attempts to reach a restarted service manager.
constexpr int kFirstRetryMs = 10;
constexpr int kMaxRetryMs = 1000;
// How long process exit waits for the thread (it may be inside a call to a
// service manager that does not answer).
constexpr int kExitWaitMs = 2000;

struct Registration {
  sp<IBase> service;
  hidl_vec<hidl_string> chain;
};

struct NotificationRequest {
  std::string fqName;
  std::string name;
  sp<IServiceNotification> callback;
};

// A kept registration: (descriptor, instance name).
using Key = std::pair<std::string, std::string>;

// What a round of re-registration works on (copied out of the lock).
struct Snapshot {
  std::string dir;
  std::vector<std::pair<std::string, Registration>> services;  // instance name, registration
  std::vector<NotificationRequest> notifications;
  std::vector<sp<IBinder>> holders;  // released with the snapshot, after the lock
};

// A blocking wait on `fd` (-1: none) and the wake-up descriptor: 1 when `fd`
// hung up, 2 when woken, 0 on time-out.
int waitFor(int fd, int wakeFd, int timeoutMs) {
  struct pollfd p[2] = {{wakeFd, POLLIN, 0}, {fd, POLLRDHUP, 0}};
  for (;;) {
    int r = poll(p, fd >= 0 ? 2 : 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return 0;
    if (p[0].revents & POLLIN) {
      uint64_t v;
      ssize_t n = read(wakeFd, &v, sizeof v);
      (void)n;
      return 2;
    }
    if (fd >= 0 && (p[1].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL))) return 1;
    return 0;
  }
}

void wake(int fd) {
  uint64_t one = 1;
  ssize_t n = write(fd, &one, sizeof one);
  (void)n;
}

// This process's registrations with the service manager of the socket
// directory they were made in, and the thread that makes them again when
// the process's control connection to that service manager ends.
class Registrations {
 public:
  static Registrations& get() {
    static Registrations* r = new Registrations();  // never destroyed: the thread may outlive exit()
    return *r;
  }

  void addService(const sp<IBase>& service, const std::string& name,
                  const hidl_vec<hidl_string>& chain) {
    Snapshot dropped;
    std::unique_ptr<std::thread> finished;
    {
      base::MutexLock lock(mLock);
      followLocked(&dropped);
      mServices[{std::string(chain[0]), name}] = Registration{service, chain};
      startLocked(&finished);
    }
    if (finished) finished->join();
    // `dropped` goes here, outside the lock.
  }

  void addNotification(const std::string& fqName, const std::string& name,
                       const sp<IServiceNotification>& callback) {
    Snapshot dropped;
    std::unique_ptr<std::thread> finished;
    {
      base::MutexLock lock(mLock);
      followLocked(&dropped);
      auto same = [&](const NotificationRequest& n) {
        return n.fqName == fqName && n.name == name && n.callback == callback;
      };
      if (std::none_of(mNotifications.begin(), mNotifications.end(), same)) {
        mNotifications.push_back(NotificationRequest{fqName, name, callback});
      }
      startLocked(&finished);
    }
    if (finished) finished->join();
  }

 private:
  Registrations() {
    // fork(): the lock is held across it (a child forked while the thread
    // holds it would wait for ever); the child drops the parent's entries
    // and thread at its first use (followLocked). The transport's handlers
    // are registered first: this lock is taken before its locks.
    (void)currentSocketDir();
    pthread_atfork(lockForFork, unlockAfterFork, unlockAfterFork);
  }
  static void lockForFork() NO_THREAD_SAFETY_ANALYSIS { get().mLock.lock(); }
  static void unlockAfterFork() NO_THREAD_SAFETY_ANALYSIS { get().mLock.unlock(); }

 public:
  // Test hook: runs `fn` with the lock held.
  void runLocked(const std::function<void()>& fn) {
    base::MutexLock lock(mLock);
    fn();
  }

 private:

  // Entries of another socket directory (STB_HWSM_DIR changed: tests) or of
  // the parent of a forked process are not this process's to restore: they
  // move to `dropped`, released by the caller after the lock.
  void followLocked(Snapshot* dropped) REQUIRES(mLock) {
    const std::string dir = currentSocketDir();
    if (mPid != getpid()) {
      // A forked child: the parent's thread and descriptors are not ours.
      (void)mThread.release();  // the thread does not exist here
      if (mWakeFd >= 0) close(mWakeFd);
      if (mDoneFd >= 0) close(mDoneFd);
      mWakeFd = mDoneFd = -1;
      mRunning = false;
      mStopping = false;
      mPid = getpid();
      takeAllLocked(dropped);
      mDir = dir;
      return;
    }
    if (dir != mDir) {
      takeAllLocked(dropped);
      mDir = dir;
    }
  }

  void takeAllLocked(Snapshot* into) REQUIRES(mLock) {
    for (auto& kv : mServices) into->services.emplace_back(kv.first.second, std::move(kv.second));
    mServices.clear();
    for (auto& kv : mHolders) into->holders.push_back(std::move(kv.second));
    mHolders.clear();
    mRetryRefused = false;
    for (auto& n : mNotifications) into->notifications.push_back(std::move(n));
    mNotifications.clear();
  }

  bool emptyLocked() const REQUIRES(mLock) {
    return mServices.empty() && mNotifications.empty();
  }

  // Starts the thread unless it runs; a thread that has ended is handed to
  // the caller to join after the lock.
  void startLocked(std::unique_ptr<std::thread>* finished) REQUIRES(mLock) {
    if (mStopping) return;
    if (mRunning) {
      wake(mWakeFd);
      return;
    }
    if (mWakeFd < 0) mWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mDoneFd < 0) mDoneFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mWakeFd < 0 || mDoneFd < 0) {
      ALOGE("no descriptor for the service manager watch: %s; registrations are not restored "
            "after a restart", strerror(errno));
      return;
    }
    *finished = std::move(mThread);
    uint64_t v;
    while (read(mDoneFd, &v, sizeof v) > 0) {
    }
    mRunning = true;
    mThread.reset(new std::thread([this] { run(); }));
    static std::once_flag atExit;
    std::call_once(atExit, [] { atexit([] { Registrations::get().stopAtExit(); }); });
  }

  // At a normal exit: the thread stops (waited for a bounded time).
  void stopAtExit() {
    std::unique_ptr<std::thread> thread;
    int doneFd;
    {
      base::MutexLock lock(mLock);
      if (mPid != getpid() || !mThread) return;
      mStopping = true;
      thread = std::move(mThread);
      doneFd = mDoneFd;
      wake(mWakeFd);
    }
    struct pollfd p = {doneFd, POLLIN, 0};
    int r;
    do {
      r = poll(&p, 1, kExitWaitMs);
    } while (r < 0 && errno == EINTR);
    if (r > 0) {
      thread->join();
    } else {
      ALOGW("the service manager watch did not stop in time; leaving it");
      thread->detach();
    }
  }

  // The thread: watches the control connection to the service manager and,
  // when it ends, registers everything again. Ends when there is nothing to
  // watch for (the directory changed) or at exit.
  void run() {
    int watched = -1;
    std::string watchedDir;  // the socket directory of `watched`
    int wakeFd;
    {
      base::MutexLock lock(mLock);
      wakeFd = mWakeFd;
    }
    for (;;) {
      Snapshot dropped;
      {
        base::MutexLock lock(mLock);
        if (!mStopping) followLocked(&dropped);
        if (mStopping || emptyLocked()) {
          mRunning = false;
          wake(mDoneFd);  // under the lock: a new thread starts only after this
          break;
        }
      }
      dropped = Snapshot();
      if (watched < 0) {
        watchedDir = currentSocketDir();
        watched = watchControlConnection(kContextToken);
      }
      if (watched >= 0) {
        int retryInMs = -1;  // refused registrations to try again (a holder died)
        {
          base::MutexLock lock(mLock);
          if (mRetryRefused) retryInMs = mRetryDelayMs;
        }
        int why = retryInMs == 0 ? 0 : waitFor(watched, wakeFd, retryInMs);
        // The connection watched is of a directory the transport has left:
        // its end says nothing of the current one, which is watched instead.
        const bool moved = currentSocketDir() != watchedDir;
        if (why == 0 && retryInMs >= 0 && !moved) {
          retryRefused();
          continue;
        }
        if (why != 1 && !moved) continue;  // woken: new entries, a stop, or nothing
        close(watched);
        watched = -1;
        if (moved) continue;
      }
      restore(wakeFd, watchedDir);
    }
    if (watched >= 0) close(watched);
  }

  // Reaches the service manager again, with back-off, and registers every
  // service and notification request anew. Returns when done, at a stop,
  // or when the socket directory changed.
  void restore(int wakeFd, const std::string& lostDir) {
    int delayMs = kFirstRetryMs;
    bool logged = false;
    for (;;) {
      Snapshot s;
      {
        base::MutexLock lock(mLock);
        // Only the entries of the directory whose service manager was lost:
        // those made after the transport moved went to a manager that is up.
        if (mStopping || currentSocketDir() != mDir || mDir != lostDir || emptyLocked()) return;
        s.dir = mDir;
        for (auto& kv : mServices) s.services.emplace_back(kv.first.second, kv.second);
        s.notifications = mNotifications;
      }
      if (!logged) {
        ALOGW("lost the connection to the service manager; registering again once it is back");
        logged = true;
      }
      sp<IServiceManager> sm;
      sp<IBinder> context = contextObjectInCurrentDir();
      if (context != nullptr) sm = new BpHwServiceManager(context);
      // A proxy made after the transport moved to another directory is not
      // used; one made before is dead then (its calls fail, the round ends).
      if (currentSocketDir() != s.dir) return;
      if (sm != nullptr && registerAll(sm, s)) {
        ALOGI("registered %zu service(s) and %zu notification request(s) again",
              s.services.size(), s.notifications.size());
        return;
      }
      s = Snapshot();
      sm = nullptr;
      waitFor(-1, wakeFd, delayMs);  // a wake-up (new entry, stop) ends the pause early
      {
        base::MutexLock lock(mLock);
        if (mStopping) return;
      }
      delayMs = std::min(delayMs * 2, kMaxRetryMs);
    }
  }

  // False when the service manager could not be reached for all of them.
  bool registerAll(const sp<IServiceManager>& sm, const Snapshot& s) {
    for (const auto& entry : s.services) {
      const std::string& name = entry.first;
      const Registration& r = entry.second;
      Return<bool> ok = sm->addWithChain(name, r.service, r.chain);
      if (!ok.isOk()) return false;
      Key key{std::string(r.chain[0]), name};
      if (ok) registeredAgain(key);
      else watchHolder(sm, key);
    }
    for (const auto& n : s.notifications) {
      Return<bool> ok = sm->registerForNotifications(n.fqName, n.name, n.callback);
      if (!ok.isOk()) return false;
      if (!ok) {
        ALOGE("the restarted service manager refused the notification request for %s/%s",
              n.fqName.c_str(), n.name.c_str());
      }
    }
    return true;
  }

  // The registration `key` was refused: another user holds the name. The
  // refusal is logged with the holder's uid (once per holder), and the
  // holder's death makes this process register again; while the holder
  // cannot be watched (already dead, the manager not yet aware), the refused
  // registrations are tried again with back-off.
  void watchHolder(const sp<IServiceManager>& sm, const Key& key) {
    const std::string& fqName = key.first;
    const std::string& name = key.second;
    sp<IBinder> holder;
    uid_t holderUid = static_cast<uid_t>(-1);
    Return<sp<IBase>> current = sm->get(fqName, name);
    if (current.isOk()) {
      sp<IBase> base = current;
      auto* bp = dynamic_cast<BpHwRefBase*>(base.get());
      if (bp != nullptr) holder = bp->remoteRef();
      if (holder == nullptr || !remoteOwnerUid(holder.get(), &holderUid)) holderUid = static_cast<uid_t>(-1);
    }
    sp<IBinder> old;
    sp<IBinder::DeathRecipient> recipient;
    bool watched;
    {
      base::MutexLock lock(mLock);
      if (!mServices.count(key)) return;  // given up meanwhile
      if (mHolderDeath == nullptr) mHolderDeath = new HolderDeath();
      recipient = mHolderDeath;
      sp<IBinder>& slot = mHolders[key];
      watched = holder != nullptr && slot == holder;
      old = std::move(slot);
      slot = holder;
    }
    if (!watched) {
      if (holderUid != static_cast<uid_t>(-1)) {
        ALOGE("registering %s/%s again after the service manager restarted: refused, uid %u "
              "holds it", fqName.c_str(), name.c_str(), static_cast<unsigned>(holderUid));
      } else {
        ALOGE("registering %s/%s again after the service manager restarted: refused, another "
              "user holds it", fqName.c_str(), name.c_str());
      }
      watched = holder != nullptr && holder->linkToDeath(recipient) == OK;
    }
    if (!watched || !holder->remoteBinder()->isAlive()) {
      base::MutexLock lock(mLock);
      mRetryRefused = true;
      mRetryDelayMs = mRetryDelayMs == 0 ? kFirstRetryMs : std::min(mRetryDelayMs * 2, kMaxRetryMs);
    }
    // `old` goes here, outside the lock.
  }

  // The registration `key` was accepted: its holder is no longer watched.
  void registeredAgain(const Key& key) {
    sp<IBinder> old;
    {
      base::MutexLock lock(mLock);
      auto it = mHolders.find(key);
      if (it == mHolders.end()) return;
      old = std::move(it->second);
      mHolders.erase(it);
      if (mHolders.empty()) mRetryDelayMs = 0;
    }
    // `old` goes here, outside the lock.
  }

  // A holder died: the refused registrations are made again.
  void retryRefused() {
    Snapshot s;
    {
      base::MutexLock lock(mLock);
      mRetryRefused = false;
      if (mStopping || currentSocketDir() != mDir) return;
      s.dir = mDir;
      for (auto& kv : mHolders) {
        auto it = mServices.find(kv.first);
        if (it != mServices.end()) s.services.emplace_back(kv.first.second, it->second);
      }
    }
    if (s.services.empty()) return;
    sp<IBinder> context = contextObjectInCurrentDir();
    // Without the service manager, the watch of the control connection
    // starts a whole round once it is back.
    if (context == nullptr || currentSocketDir() != s.dir) return;
    sp<IServiceManager> sm = new BpHwServiceManager(context);
    for (const auto& entry : s.services) {
      const Registration& r = entry.second;
      Key key{std::string(r.chain[0]), entry.first};
      Return<bool> ok = sm->addWithChain(entry.first, r.service, r.chain);
      if (!ok.isOk()) return;
      if (!ok) {
        watchHolder(sm, key);
        continue;
      }
      registeredAgain(key);
      ALOGI("registered %s/%s again: the process that held it is gone", key.first.c_str(),
            key.second.c_str());
    }
  }

  void holderDied() {
    base::MutexLock lock(mLock);
    if (mPid != getpid() || mWakeFd < 0) return;
    mRetryRefused = true;
    mRetryDelayMs = 0;
    wake(mWakeFd);
  }

  // Tells the registrations when a process that holds one of their names dies.
  struct HolderDeath : public IBinder::DeathRecipient {
    void binderDied(const wp<IBinder>&) override { Registrations::get().holderDied(); }
  };

  // Guards everything below. Taken alone: no call, no join and no last
  // reference of a registered object under it.
  base::Mutex mLock;
  pid_t mPid GUARDED_BY(mLock) = -1;
  std::string mDir GUARDED_BY(mLock);  // the socket directory of the entries
  // Per (descriptor, instance name).
  std::map<std::pair<std::string, std::string>, Registration> mServices GUARDED_BY(mLock);
  std::vector<NotificationRequest> mNotifications GUARDED_BY(mLock);
  std::unique_ptr<std::thread> mThread GUARDED_BY(mLock);
  bool mRunning GUARDED_BY(mLock) = false;   // the thread runs (it clears this as it ends)
  bool mStopping GUARDED_BY(mLock) = false;  // process exit
  int mWakeFd GUARDED_BY(mLock) = -1;        // eventfd: new entries or a stop
  int mDoneFd GUARDED_BY(mLock) = -1;        // eventfd: the thread ended
  // The holder (its proxy, linked to its death) of each name whose
  // re-registration was refused; whether they are to be tried again, and
  // after how long (ms; 0: at once).
  std::map<Key, sp<IBinder>> mHolders GUARDED_BY(mLock);
  bool mRetryRefused GUARDED_BY(mLock) = false;
  int mRetryDelayMs GUARDED_BY(mLock) = 0;
  sp<IBinder::DeathRecipient> mHolderDeath GUARDED_BY(mLock);  // made once
};

}  // namespace

void rememberRegistration(const sp<IBase>& service, const std::string& name,
                          const hidl_vec<hidl_string>& chain) {
  if (service == nullptr || chain.size() == 0) return;
  Registrations::get().addService(service, name, chain);
}

void rememberNotification(const std::string& fqName, const std::string& name,
                          const sp<IServiceNotification>& callback) {
  if (callback == nullptr) return;
  Registrations::get().addNotification(fqName, name, callback);
}

}  // namespace transport

namespace testing {
void runWithRegistrationsLocked(const std::function<void()>& fn) {
  transport::Registrations::get().runLocked(fn);
}
}  // namespace testing

}  // namespace hardware
}  // namespace android
