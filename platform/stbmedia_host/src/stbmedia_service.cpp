// IStbmedia over the porting layer.
#include "stbmedia_host/stbmedia_service.h"

#include <binder/Parcel.h>
#include <hwbinder/IPCThreadState.h>
#include <log/log.h>
#include <qv_portting/portting.h>

#undef LOG_TAG
#define LOG_TAG "stbmedia_host"

namespace stbmediahost {

using android::sp;
using android::wp;
using android::hardware::hidl_vec;
using android::hardware::IPCThreadState;
using android::hardware::Return;
using android::hardware::Void;
using vendor::velmorradigital::stbmedia::V1_0::IStbmediaCallback;

// Closes the client named by the cookie when its callback's process ends.
class StbmediaService::DeathCloser : public android::hardware::hidl_death_recipient {
 public:
  explicit DeathCloser(StbmediaService* service) : service_(service) {}
  void serviceDied(uint64_t cookie, const wp<android::hidl::base::V1_0::IBase>&) override {
    sp<StbmediaService> service = service_.promote();
    if (service != nullptr) service->closeClient(static_cast<int64_t>(cookie));
  }

 private:
  wp<StbmediaService> service_;
};

StbmediaService::StbmediaService(bool closeDeadClients) {
  if (closeDeadClients) closer_ = new DeathCloser(this);
}

bool StbmediaService::ownedByCaller(int64_t client) {
  const pid_t caller = IPCThreadState::self()->getCallingPid();
  std::lock_guard<std::mutex> lock(mu_);
  auto it = owners_.find(client);
  return it != owners_.end() && it->second == caller;
}

void StbmediaService::closeClient(int64_t client) {
  bool known = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    known = owners_.erase(client) != 0;
  }
  if (known) portting_close(client);
}

Return<int64_t> StbmediaService::connect(int32_t) {
  const pid_t caller = IPCThreadState::self()->getCallingPid();
  const int64_t client = portting_open();
  if (client != 0) {
    std::lock_guard<std::mutex> lock(mu_);
    owners_[client] = caller;
  }
  return client;
}

Return<void> StbmediaService::invoke(int64_t client, const hidl_vec<uint8_t>& request, invoke_cb _hidl_cb) {
  if (!ownedByCaller(client)) {
    ALOGW("invoke for client %lld refused: not a client of pid %d", static_cast<long long>(client),
          IPCThreadState::self()->getCallingPid());
    _hidl_cb(-1, hidl_vec<uint8_t>());
    return Void();
  }
  android::Parcel in, out;
  in.setData(request.data(), request.size());
  portting_invoke(client, in, &out);
  hidl_vec<uint8_t> reply;
  reply.setToExternal(const_cast<uint8_t*>(out.data()), out.dataSize());
  _hidl_cb(0, reply);
  return Void();
}

Return<void> StbmediaService::setCallback(int64_t client, const sp<IStbmediaCallback>& callback) {
  if (!ownedByCaller(client)) {
    ALOGW("callback for client %lld refused: not a client of pid %d", static_cast<long long>(client),
          IPCThreadState::self()->getCallingPid());
    return Void();
  }
  if (closer_ != nullptr && callback != nullptr) {
    (void)callback->linkToDeath(closer_, static_cast<uint64_t>(client));
  }
  portting_set_callback(client, callback);
  return Void();
}

}  // namespace stbmediahost
