#pragma once
// What this process registered with the service manager, kept so that a
// restarted service manager gets it again. Not a public header.
#include <string>

#include <android/hidl/manager/1.0/IServiceManager.h>
#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <hidl/HidlSupport.h>

namespace android {
namespace hardware {
namespace transport {

// The service manager accepted `service` under `name` (and `chain`).
void rememberRegistration(const sp<::android::hidl::base::V1_0::IBase>& service,
                          const std::string& name, const hidl_vec<hidl_string>& chain);

// The service manager accepted a notification request.
void rememberNotification(const std::string& fqName, const std::string& name,
                          const sp<::android::hidl::manager::V1_0::IServiceNotification>& callback);

}  // namespace transport
}  // namespace hardware
}  // namespace android
