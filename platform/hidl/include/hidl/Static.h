#pragma once
// Process-wide tables of the runtime: the stub of each served implementation
// (gBnMap), the stub and passthrough factories by descriptor, and the
// scheduling and requesting-SID settings of implementations.
#include <functional>
#include <string>

#include <hidl/ConcurrentMap.h>
#include <hwbinder/Binder.h>
#include <utils/StrongPointer.h>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {
struct IBase;
}  // namespace V1_0
}  // namespace base
}  // namespace hidl

namespace hardware {
namespace details {

struct SchedPrio {
  int sched_policy;
  int prio;
};

using BnMap = ConcurrentMap<const ::android::hidl::base::V1_0::IBase*, wp<BHwBinder>>;
// Implementation object -> the stub serving it (weak: the stub lives while
// the transport or other holders keep it).
extern BnMap& gBnMap;

using BnConstructorMap =
    ConcurrentMap<std::string, std::function<sp<IBinder>(void*)>>;
using BsConstructorMap =
    ConcurrentMap<std::string, std::function<sp<::android::hidl::base::V1_0::IBase>(void*)>>;
// Stub factories and passthrough factories, keyed by interface descriptor;
// filled when an interface library is loaded, emptied when it is unloaded.
BnConstructorMap& getBnConstructorMap();
BsConstructorMap& getBsConstructorMap();
extern BnConstructorMap& gBnConstructorMap;
extern BsConstructorMap& gBsConstructorMap;

using ServicePrioMap = ConcurrentMap<const ::android::hidl::base::V1_0::IBase*, SchedPrio>;
using ServiceSidMap = ConcurrentMap<const ::android::hidl::base::V1_0::IBase*, bool>;
extern ServicePrioMap& gServicePrioMap;
extern ServiceSidMap& gServiceSidMap;

}  // namespace details
}  // namespace hardware
}  // namespace android
