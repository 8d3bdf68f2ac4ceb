#pragma once
// Interface-chain questions asked of any interface object.
#include <string>

#include <hidl/Status.h>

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

// Whether `iface`'s interface chain holds `castTo` (a call to the remote
// object for a proxy). A transport failure gives a failed Return when
// `emitError`, else false.
Return<bool> canCastInterface(::android::hidl::base::V1_0::IBase* iface, const char* castTo,
                              bool emitError = false);

// The object's descriptor ("" when it cannot be had).
std::string getDescriptor(::android::hidl::base::V1_0::IBase* iface);

}  // namespace details
}  // namespace hardware
}  // namespace android
