#include <hidl/ServiceManagement.h>

#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <android-base/thread_annotations.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/hidl_testing.h>
#include <hwbinder/BpHwBinder.h>
#include <hwbinder/IPCThreadState.h>
#include <hwbinder/ProcessState.h>
#include <log/log.h>

#include "Connection.h"
#include "LookupWait.h"
#include "Reconnect.h"
#include "TransportInternal.h"

#undef LOG_TAG
#define LOG_TAG "HidlServiceManagement"

namespace android {
namespace hardware {

using ::android::hidl::base::V1_0::IBase;
using ::android::hidl::manager::V1_0::BpHwServiceManager;
using ::android::hidl::manager::V1_0::IServiceManager;

namespace {

// The service manager proxy handed out last. Its lock is taken alone: no
// connect, no call and no last reference of a proxy under it.
struct CachedManager {
  base::Mutex lock;
  sp<IServiceManager> proxy GUARDED_BY(lock);
};

void lockManagerForFork() NO_THREAD_SAFETY_ANALYSIS;
void unlockManagerAfterFork() NO_THREAD_SAFETY_ANALYSIS;

CachedManager& cachedManager() {
  static CachedManager* cached = [] {
    auto* made = new CachedManager();  // never destroyed
    // Held across fork(); a child's copy of the proxy is dead (see the
    // transport) and is replaced at its first use.
    pthread_atfork(lockManagerForFork, unlockManagerAfterFork, unlockManagerAfterFork);
    return made;
  }();
  return *cached;
}

void lockManagerForFork() NO_THREAD_SAFETY_ANALYSIS { cachedManager().lock.lock(); }
void unlockManagerAfterFork() NO_THREAD_SAFETY_ANALYSIS { cachedManager().lock.unlock(); }

bool managerAlive(const sp<IServiceManager>& sm) {
  BpHwRefBase* bp = dynamic_cast<BpHwRefBase*>(sm.get());
  BpHwBinder* remote = bp && bp->remote() ? bp->remote()->remoteBinder() : nullptr;
  return remote != nullptr && transport::probeRemoteAlive(remote);
}

}  // namespace

sp<IServiceManager> defaultServiceManager() {
  CachedManager& cached = cachedManager();
  sp<IServiceManager> current;
  {
    base::MutexLock lock(cached.lock);
    current = cached.proxy;
  }
  if (current != nullptr && managerAlive(current)) return current;
  // A new proxy, connected without the lock: one thread waiting for a
  // daemon that does not accept holds up no other.
  sp<IBinder> context = transport::getContextObject();
  sp<IServiceManager> made = context != nullptr ? new BpHwServiceManager(context) : nullptr;
  sp<IServiceManager> result = made;
  sp<IServiceManager> dropped;  // released after the lock
  {
    base::MutexLock lock(cached.lock);
    if (cached.proxy != current && cached.proxy != nullptr) {
      dropped = made;  // another thread's new proxy stays
      result = cached.proxy;
    } else {
      dropped = cached.proxy;
      cached.proxy = made;
    }
  }
  return result;
}

void configureRpcThreadpool(size_t maxThreads, bool callerWillJoin) {
  ProcessState::self()->setThreadPoolConfiguration(maxThreads, callerWillJoin);
}

void joinRpcThreadpool() { IPCThreadState::self()->joinThreadPool(true); }

namespace details {

namespace {
// STB_HIDL_LOOKUP_CAP (tests): the longest a waiting lookup waits, in tenths
// of a second (-1: no limit).
int64_t lookupCapMs() {
  const char* env = getenv("STB_HIDL_LOOKUP_CAP");
  if (env == nullptr || *env == '\0') return -1;
  char* end = nullptr;
  long long v = strtoll(env, &end, 10);
  return (end && *end == '\0' && v >= 0) ? static_cast<int64_t>(v) * 100 : -1;
}

// Questions waiting lookups put to the service manager (testing::waitingLookupQueries).
std::atomic<uint64_t> gWaitingQueries{0};

// While the service manager is out of reach (a restart), a waiting lookup
// looks for it again after these pauses.
constexpr int64_t kFirstReachMs = 10;
constexpr int64_t kMaxReachMs = 200;
}  // namespace

sp<IBase> getRawServiceInternal(const std::string& descriptor, const std::string& instance,
                                bool retry, bool getStub) {
  if (getStub) return nullptr;  // no passthrough implementations are loaded here
  const int64_t capMs = lookupCapMs();
  const int64_t start = transport::monotonicMs();
  const int64_t logEvery = transport::lookupLogIntervalMs();
  int64_t nextLog = start + logEvery;
  int64_t reachMs = kFirstReachMs;
  bool logged = false;
  // Once the manager answered, a waiting lookup also waits through its
  // restart: the service registers again with the new one, which reports
  // it (the report request is made again with it).
  bool reached = false;
  bool lostLogged = false;
  // Whether the service manager reports the name's registrations to this
  // process: asked for once the first answer was none.
  bool watching = false;
  for (;;) {
    sp<IServiceManager> sm = defaultServiceManager();
    Return<sp<IBase>> ret = sp<IBase>(nullptr);
    // While it waits, a lookup makes sure of the report before each
    // question, so no registration made after the answer goes unseen.
    const uint64_t seen = watching ? transport::LookupWait::watch(sm, descriptor, instance) : 0;
    if (sm != nullptr) {
      if (retry) gWaitingQueries.fetch_add(1);
      ret = sm->get(descriptor, instance);
    }
    const bool answered = sm != nullptr && ret.isOk();
    if (!answered) {
      if (!retry || !reached) {
        if (sm == nullptr) {
          ALOGE("getService: cannot reach the hardware service manager for %s/%s",
                descriptor.c_str(), instance.c_str());
        } else {
          ALOGE("getService: %s/%s: %s", descriptor.c_str(), instance.c_str(),
                ret.description().c_str());
        }
        return nullptr;
      }
      if (!lostLogged) {
        ALOGW("getService: lost the hardware service manager while waiting for %s/%s; "
              "waiting for it to come back", descriptor.c_str(), instance.c_str());
        lostLogged = true;
      }
    } else {
      reached = true;
      lostLogged = false;
      reachMs = kFirstReachMs;
      sp<IBase> base = ret;
      if (base != nullptr) return base;
      if (!retry) return nullptr;
      if (!watching) {
        watching = true;
        continue;  // asked again once the reports come
      }
    }
    const int64_t now = transport::monotonicMs();
    if (capMs >= 0 && now - start >= capMs) {
      ALOGW("getService: %s/%s not registered after %lld ms", descriptor.c_str(),
            instance.c_str(), static_cast<long long>(now - start));
      return nullptr;
    }
    if (!logged) {
      ALOGI("Waiting for service %s/%s...", descriptor.c_str(), instance.c_str());
      logged = true;
    }
    int64_t until = nextLog;
    if (capMs >= 0) until = std::min(until, start + capMs);
    if (answered) {
      // Until the service manager reports a registration of the name.
      transport::LookupWait::waitPast(descriptor, instance, seen, until);
    } else {
      // The service manager is gone for now: looked for again soon.
      until = std::min(until, now + reachMs);
      reachMs = std::min(reachMs * 2, kMaxReachMs);
      transport::LookupWait::waitPast(descriptor, instance, seen, until);
    }
    if (transport::monotonicMs() >= nextLog) {
      ALOGW("still waiting for %s/%s", descriptor.c_str(), instance.c_str());
      nextLog = transport::monotonicMs() + logEvery;
    }
  }
}

status_t registerAsServiceInternal(const sp<IBase>& service, const std::string& name) {
  if (service == nullptr) return UNEXPECTED_NULL;
  if (name.empty()) return BAD_VALUE;
  sp<IServiceManager> sm = defaultServiceManager();
  if (sm == nullptr) return NO_INIT;
  hidl_vec<hidl_string> chain;
  Return<void> chainRet = service->interfaceChain([&](const hidl_vec<hidl_string>& c) { chain = c; });
  if (!chainRet.isOk() || chain.size() == 0) return UNKNOWN_ERROR;
  Return<bool> ret = sm->addWithChain(name, service, chain);
  if (!ret.isOk()) {
    ALOGE("registerAsService %s/%s: %s", chain[0].c_str(), name.c_str(), ret.description().c_str());
    return UNKNOWN_ERROR;
  }
  if (!ret) {
    // With a service, a chain and a name, the manager refuses only a
    // registration that another user holds.
    ALOGE("registerAsService %s/%s: refused by the service manager", chain[0].c_str(),
          name.c_str());
    return PERMISSION_DENIED;
  }
  transport::rememberRegistration(service, name, chain);  // made again after a restart of the manager
  return OK;
}

}  // namespace details

namespace testing {
uint64_t waitingLookupQueries() { return details::gWaitingQueries.load(); }
}  // namespace testing

}  // namespace hardware
}  // namespace android
