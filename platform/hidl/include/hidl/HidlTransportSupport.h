#pragma once
// Thread pool, casts and per-implementation transport settings.
#include <stddef.h>

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlTransportUtils.h>
#include <hidl/ServiceManagement.h>
#include <hidl/Static.h>
#include <hwbinder/ProcessState.h>

namespace android {
namespace hardware {

// Sets the binder thread pool: `maxThreads` threads at most, counting the
// caller of joinRpcThreadpool when `callerWillJoin`.
void configureRpcThreadpool(size_t maxThreads, bool callerWillJoin);
// Makes the calling thread a pool thread, with the pool's other threads
// (started here unless startThreadPool() did); does not return.
void joinRpcThreadpool();

// Scheduling and requesting-SID settings that a stub made later for `service`
// takes over.
bool setMinSchedulerPolicy(const sp<::android::hidl::base::V1_0::IBase>& service, int policy,
                           int priority);
bool setRequestingSid(const sp<::android::hidl::base::V1_0::IBase>& service, bool requesting);

namespace details {

SchedPrio getMinSchedulerPolicy(const sp<::android::hidl::base::V1_0::IBase>& service);
bool getRequestingSid(const sp<::android::hidl::base::V1_0::IBase>& service);
// The process id when the build is debuggable, else -1.
int32_t getPidIfSharable();
// Whether this is a debuggable build (false unless a test says otherwise).
bool debuggable();

template <typename IChild, typename IParent, typename BpChild>
Return<sp<IChild>> castInterface(sp<IParent> parent, const char* childIndicator, bool emitError) {
  using ::android::hidl::base::V1_0::IBase;
  if (parent.get() == nullptr) return sp<IChild>(nullptr);
  Return<bool> canCastRet =
      details::canCastInterface(static_cast<IBase*>(parent.get()), childIndicator, emitError);
  if (!canCastRet.isOk()) {
    if (emitError) return Return<sp<IChild>>(canCastRet.getStatus());
    return sp<IChild>(nullptr);
  }
  if (!canCastRet) return sp<IChild>(nullptr);
  if (parent->isRemote()) {
    return sp<IChild>(new BpChild(getOrCreateCachedBinder(static_cast<IBase*>(parent.get()))));
  }
  return sp<IChild>(static_cast<IChild*>(static_cast<IBase*>(parent.get())));
}

template <typename BpType, typename IType = typename BpType::Pure>
sp<IType> getServiceInternal(const std::string& instance, bool retry, bool getStub) {
  using ::android::hidl::base::V1_0::IBase;
  sp<IBase> base = getRawServiceInternal(IType::descriptor, instance, retry, getStub);
  if (base == nullptr) return nullptr;
  if (base->isRemote()) return sp<IType>(new BpType(getOrCreateCachedBinder(base.get())));
  Return<sp<IType>> cast = IType::castFrom(base);
  if (!cast.isOk()) return nullptr;
  return cast;
}

}  // namespace details
}  // namespace hardware
}  // namespace android
