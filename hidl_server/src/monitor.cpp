#include <hidloxa/command_table.h>
#include <hidloxa/monitor.h>
#include <hidloxa/utils.h>
#include <hidloxa/version.h>
#include <stdlib.h>

namespace vendor::orvane::hal::hidloxa::common::V1_0::impl {

using ::android::hardware::hidl_vec;
using ::android::hardware::Void;

#define MON_TRACE(level, fmt, ...) HIDLOXA_TRACE(TRACES_LEVEL_##level, TRACES_LAYER_COMMON, fmt, ##__VA_ARGS__)

namespace {
std::string text(GlobalStatus s) { return hidloxa_utils_convertGlobalStatus2String(static_cast<uint32_t>(s)); }
}  // namespace

sp<monitor> monitor::getInstance() {
  static sp<monitor>* instance = new sp<monitor>(new monitor());
  return *instance;
}

bool monitor::_notifyGlobalStatus(GlobalStatus status, const sp<IMonitorCallback>& callback,
                                  const std::string& label, bool* dead) {
  if (callback == nullptr) return false;
  Return<void> r = callback->notifyGlobalStatus(status);
  if (r.isOk()) {
    *dead = false;
    return true;
  }
  MON_TRACE(ERROR, "HIDL call error '%s'", r.description().c_str());
  if (r.isDeadObject()) {
    MON_TRACE(ERROR, "service is dead!");
    MON_TRACE(ERROR, "monitor callback '%p' is dead (label '%s')!", callback.get(), label.c_str());
    *dead = true;
  }
  return false;
}

Return<void> monitor::registerMonitorCallback(const hidl_string& label, const sp<IMonitorCallback>& callback) {
  if (callback == nullptr) return Void();
  MON_TRACE(INFO, "register monitor callback '%p' (label '%s')", callback.get(), label.c_str());
  std::lock_guard<std::mutex> g(lock_);
  callback->linkToDeath(this, 0).isOk();
  bool dead = false;
  std::string name(label.c_str(), label.size());
  if (!_notifyGlobalStatus(status_, callback, name, &dead) && !dead) _notifyGlobalStatus(status_, callback, name, &dead);
  if (!dead) observers_.emplace_back(name, callback);
  return Void();
}

Return<GlobalStatus> monitor::getGlobalStatus() {
  std::lock_guard<std::mutex> g(lock_);
  return status_;
}

Return<void> monitor::getBuildVersionInformation(getBuildVersionInformation_cb _hidl_cb) {
  _hidl_cb(hidloxa_version_get());
  return Void();
}

Return<void> monitor::getSupportedHALAPIVersion(getSupportedHALAPIVersion_cb _hidl_cb) {
  uint32_t major = 0, minor = 0;
  hidloxa_version_getSupportedHalApi(&major, &minor);
  _hidl_cb(static_cast<uint16_t>(major), static_cast<uint16_t>(minor));
  return Void();
}

Return<void> monitor::getSupportedAddons(getSupportedAddons_cb _hidl_cb) {
  hidl_vec<hidl_string> addons;
  addons.resize(1);
  addons[0] = "pvr";
  _hidl_cb(addons);
  return Void();
}

void monitor::updateGlobalStatus(GlobalStatus status) {
  std::lock_guard<std::mutex> g(lock_);
  if (status == status_) return;
  GlobalStatus old = status_;
  status_ = status;
  MON_TRACE(INFO, "global status updated from '%s' to '%s'", text(old).c_str(), text(status).c_str());
  for (size_t i = 0; i < observers_.size();) {
    bool dead = false;
    if (!_notifyGlobalStatus(status, observers_[i].second, observers_[i].first, &dead) && !dead)
      _notifyGlobalStatus(status, observers_[i].second, observers_[i].first, &dead);
    if (dead)
      observers_.erase(observers_.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
}

void monitor::onFatalError() {
  MON_TRACE(FATAL, "aborting due to a fatal error...");
  updateGlobalStatus(GlobalStatus::ABORTING);
  abort();
}

void monitor::onClientDisconnected() {
  MON_TRACE(INFO, "detected client disconnection. reseting...");
  updateGlobalStatus(GlobalStatus::RESETING);
  hidloxa_serverfe_reset();
}

bool monitor::onClientDied(const wp<::android::hidl::base::V1_0::IBase>& who) {
  std::lock_guard<std::mutex> g(lock_);
  ::android::hidl::base::V1_0::IBase* dead = who.unsafe_get();
  for (auto it = observers_.begin(); it != observers_.end(); ++it) {
    ::android::hidl::base::V1_0::IBase* mine = it->second.get();
    if (mine == dead) {
      MON_TRACE(INFO, "monitor callback '%p' is identified with label '%s'", dead, it->first.c_str());
      observers_.erase(it);
      return true;
    }
  }
  return false;
}

void monitor::clientDied(uint64_t cookie, const wp<::android::hidl::base::V1_0::IBase>& who) {
  if (cookie != 0) {
    MON_TRACE(ERROR, "received client died event with unknown cookie '%llu'", static_cast<unsigned long long>(cookie));
    return;
  }
  MON_TRACE(INFO, "received client died event for monitor callback '%p'!", who.unsafe_get());
  if (onClientDied(who))
    onClientDisconnected();
  else
    MON_TRACE(WARN, "ignoring received client died event for untracked monitor callback '%p'!", who.unsafe_get());
}

size_t monitor::observerCount() {
  std::lock_guard<std::mutex> g(lock_);
  return observers_.size();
}

}  // namespace vendor::orvane::hal::hidloxa::common::V1_0::impl
