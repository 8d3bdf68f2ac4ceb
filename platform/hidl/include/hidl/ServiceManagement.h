#pragma once
// Registration and lookup with the hardware service manager (the
// hwservicemanager daemon, reached through the socket directory STB_HWSM_DIR).
#include <string>

#include <android/hidl/manager/1.0/IServiceManager.h>
#include <utils/Errors.h>
#include <utils/StrongPointer.h>

namespace android {
namespace hardware {

// The socket directory of the service manager and of every process that
// serves an object: STB_HWSM_DIR, default /tmp/stb-hwservicemanager-<uid>.
std::string hwsmSocketDir();

// The service manager, or null when no daemon can be reached.
sp<::android::hidl::manager::V1_0::IServiceManager> defaultServiceManager();

namespace details {

// The service registered under (descriptor, instance). With `retry` it waits
// until one is registered (the service manager reports the registration;
// "still waiting for <descriptor>/<instance>" is logged every 5 s;
// STB_HIDL_LOOKUP_CAP bounds the wait in tests); null at once without
// retry, when no daemon is reachable, or for getStub.
sp<::android::hidl::base::V1_0::IBase> getRawServiceInternal(const std::string& descriptor,
                                                             const std::string& instance,
                                                             bool retry, bool getStub);

// Registers `service` under each descriptor of its chain and `name`; OK when
// the service manager accepted it.
status_t registerAsServiceInternal(const sp<::android::hidl::base::V1_0::IBase>& service,
                                   const std::string& name);

}  // namespace details
}  // namespace hardware
}  // namespace android
