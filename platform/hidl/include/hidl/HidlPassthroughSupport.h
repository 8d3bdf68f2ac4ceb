#pragma once
// Wrapping of same-process interface objects for passthrough calls.
#include <android/hidl/base/1.0/IBase.h>

namespace android {
namespace hardware {
namespace details {

// A passthrough wrapper of `iface`, built by the passthrough factory that is
// registered under its descriptor; null when there is none.
sp<::android::hidl::base::V1_0::IBase> wrapPassthroughInternal(
    sp<::android::hidl::base::V1_0::IBase> iface);

template <typename IType>
sp<IType> wrapPassthrough(sp<IType> iface) {
  return static_cast<IType*>(wrapPassthroughInternal(iface).get());
}

}  // namespace details
}  // namespace hardware
}  // namespace android
