#include <hidl/ServiceManagement.h>

#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include <android-base/thread_annotations.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlTransportSupport.h>
#include <hwbinder/BpHwBinder.h>
#include <hwbinder/IPCThreadState.h>
#include <hwbinder/ProcessState.h>
#include <log/log.h>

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
// STB_HIDL_LOOKUP_CAP: the most retries of a waiting lookup (-1: no limit).
long lookupCap() {
  const char* env = getenv("STB_HIDL_LOOKUP_CAP");
  if (env == nullptr || *env == '\0') return -1;
  char* end = nullptr;
  long v = strtol(env, &end, 10);
  return (end && *end == '\0' && v >= 0) ? v : -1;
}
}  // namespace

sp<IBase> getRawServiceInternal(const std::string& descriptor, const std::string& instance,
                                bool retry, bool getStub) {
  if (getStub) return nullptr;  // no passthrough implementations are loaded here
  const long cap = lookupCap();
  bool logged = false;
  // Once the manager answered, a waiting lookup also waits through its
  // restart: the service registers again with the new one.
  bool reached = false;
  bool lostLogged = false;
  for (long tries = 0;; ++tries) {
    sp<IServiceManager> sm = defaultServiceManager();
    Return<sp<IBase>> ret = sp<IBase>(nullptr);
    if (sm != nullptr) ret = sm->get(descriptor, instance);
    if (sm == nullptr || !ret.isOk()) {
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
      sp<IBase> base = ret;
      if (base != nullptr) return base;
      if (!retry) return nullptr;
    }
    if (cap >= 0 && tries >= cap) {
      ALOGW("getService: %s/%s not registered after %ld retries", descriptor.c_str(),
            instance.c_str(), tries);
      return nullptr;
    }
    if (!logged) {
      ALOGI("Waiting for service %s/%s...", descriptor.c_str(), instance.c_str());
      logged = true;
    }
    int delayMs = tries < 5 ? 10 : (tries < 20 ? 50 : 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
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
}  // namespace hardware
}  // namespace android
