// Waiting lookups. See LookupWait.h and platform/hidl/DESIGN.md ("Service
// manager").
#include "LookupWait.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <set>
#include <tuple>

#include <android-base/thread_annotations.h>
#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <hidl/hidl_testing.h>

#include "Connection.h"
#include "TransportImpl.h"
#include "TransportInternal.h"

namespace android {
namespace hardware {
namespace transport {

namespace {

using ::android::hidl::manager::V1_0::IServiceManager;
using ::android::hidl::manager::V1_0::IServiceNotification;

constexpr int64_t kLogIntervalMs = 5000;
std::atomic<int64_t> gLogIntervalMs{kLogIntervalMs};

using Name = std::pair<std::string, std::string>;  // descriptor, instance

// The registrations of every name a lookup of this process waited for, as
// the service manager reports them, and the names it was asked to report
// (per socket directory and process: a forked child or another directory
// asks again).
class Registry {
 public:
  static Registry& get() {
    static Registry* r = new Registry();  // never destroyed: pool threads may report late
    return *r;
  }

  void reported(const Name& name) {
    {
      base::MutexLock lock(mLock);
      ++mCounts[name];
    }
    mChanged.notify_all();
  }

  uint64_t count(const Name& name) {
    base::MutexLock lock(mLock);
    auto it = mCounts.find(name);
    return it == mCounts.end() ? 0 : it->second;
  }

  // Whether the caller is to ask the service manager for reports of `name`
  // (once per name, directory and process; forget() undoes a failed ask).
  bool claim(const Name& name) {
    const std::string dir = currentSocketDir();
    base::MutexLock lock(mLock);
    if (mPid != getpid() || mDir != dir) {
      mAsked.clear();
      mPid = getpid();
      mDir = dir;
    }
    return mAsked.insert(name).second;
  }
  void forget(const Name& name) {
    base::MutexLock lock(mLock);
    mAsked.erase(name);
  }

  bool waitPast(const Name& name, uint64_t seen, int64_t untilMs) {
    auto moved = [&]() REQUIRES(mLock) {
      auto it = mCounts.find(name);
      return it != mCounts.end() && it->second != seen;
    };
    base::MutexLock lock(mLock);
    for (;;) {
      if (moved()) return true;
      const int64_t left = untilMs - monotonicMs();
      if (left <= 0) return false;
      mChanged.wait_for(mLock, std::chrono::milliseconds(left));
    }
  }

 private:
  Registry() = default;

  // Guards everything below. Taken alone; no call is made under it.
  base::Mutex mLock;
  std::condition_variable_any mChanged;  // a count moved
  std::map<Name, uint64_t> mCounts GUARDED_BY(mLock);
  std::set<Name> mAsked GUARDED_BY(mLock);
  pid_t mPid GUARDED_BY(mLock) = -1;
  std::string mDir GUARDED_BY(mLock);
};

// Told by the service manager of each registration of a name waited for.
class Reporter : public IServiceNotification {
 public:
  Return<void> onRegistration(const hidl_string& fqName, const hidl_string& name, bool) override {
    Registry::get().reported(Name(fqName, name));
    return Return<void>();
  }
};

sp<IServiceNotification> reporter() {
  static sp<IServiceNotification>* r = new sp<IServiceNotification>(new Reporter());
  return *r;
}

}  // namespace

uint64_t LookupWait::watch(const sp<IServiceManager>& sm, const std::string& descriptor,
                           const std::string& instance) {
  const Name name(descriptor, instance);
  Registry& registry = Registry::get();
  const uint64_t seen = registry.count(name);
  if (sm != nullptr && registry.claim(name)) {
    // Kept for a restarted service manager (Reconnect.cpp): a lookup that
    // waits through the restart is told of the registration made after it.
    Return<bool> ok = sm->registerForNotifications(descriptor, instance, reporter());
    if (!ok.isOk() || !ok) registry.forget(name);
  }
  return seen;
}

bool LookupWait::waitPast(const std::string& descriptor, const std::string& instance,
                          uint64_t seen, int64_t untilMs) {
  const Name name(descriptor, instance);
  Registry& registry = Registry::get();
  Transport& t = Transport::get();
  const bool pooled = threadState().poolThread;
  if (t.poolSize() > (pooled ? 1u : 0u)) return registry.waitPast(name, seen, untilMs);
  // Nobody else reads what arrives for this process: this thread does.
  t.serveUntil([&] { return registry.count(name) != seen; }, untilMs);
  return registry.count(name) != seen;
}

int64_t lookupLogIntervalMs() { return gLogIntervalMs.load(); }

}  // namespace transport

namespace testing {
void setLookupLogIntervalMs(int64_t ms) {
  transport::gLogIntervalMs.store(ms > 0 ? ms : transport::kLogIntervalMs);
}
}  // namespace testing

}  // namespace hardware
}  // namespace android
