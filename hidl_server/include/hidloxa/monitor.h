#pragma once
// The monitor: the service's global status, its observers and their deaths.
//
// Threads: registration, status reads and death notices come on the binder
// thread; updateGlobalStatus also from the watchdog thread or a HAL core
// thread (fatal path). The lock guards the status and the observers;
// observers are notified while it is held. The reset after a death runs on
// the binder thread without the lock.
#include <string>
#include <utility>
#include <vector>

#include <hidl/HidlSupport.h>
#include <mutex>
#include <vendor/orvane/hal/hidloxa/common/1.0/IMonitor.h>
#include <vendor/orvane/hal/hidloxa/common/1.0/IMonitorCallback.h>

namespace vendor::orvane::hal::hidloxa::common::V1_0::impl {

using ::android::sp;
using ::android::wp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;

struct death_recipient : public ::android::hardware::hidl_death_recipient {
  void serviceDied(uint64_t cookie, const wp<::android::hidl::base::V1_0::IBase>& who) override {
    clientDied(cookie, who);
  }
  virtual void clientDied(uint64_t cookie, const wp<::android::hidl::base::V1_0::IBase>& who) = 0;
};

class monitor : public IMonitor, public death_recipient {
 public:
  static sp<monitor> getInstance();

  Return<void> registerMonitorCallback(const hidl_string& label, const sp<IMonitorCallback>& callback) override;
  Return<GlobalStatus> getGlobalStatus() override;
  Return<void> getBuildVersionInformation(getBuildVersionInformation_cb _hidl_cb) override;
  Return<void> getSupportedHALAPIVersion(getSupportedHALAPIVersion_cb _hidl_cb) override;
  Return<void> getSupportedAddons(getSupportedAddons_cb _hidl_cb) override;
  void clientDied(uint64_t cookie, const wp<::android::hidl::base::V1_0::IBase>& who) override;

  void updateGlobalStatus(GlobalStatus status);
  [[noreturn]] void onFatalError();
  void onClientDisconnected();
  bool onClientDied(const wp<::android::hidl::base::V1_0::IBase>& who);
  bool _notifyGlobalStatus(GlobalStatus status, const sp<IMonitorCallback>& callback, const std::string& label,
                           bool* dead);

  size_t observerCount();

 private:
  std::mutex lock_;
  GlobalStatus status_ = GlobalStatus::INITIALIZING;
  std::vector<std::pair<std::string, sp<IMonitorCallback>>> observers_;
};

}  // namespace vendor::orvane::hal::hidloxa::common::V1_0::impl

// Terminates and initialises every service object (binder thread).
void hidloxa_serverfe_reset();
