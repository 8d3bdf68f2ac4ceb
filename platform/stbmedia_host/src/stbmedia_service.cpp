// IStbmedia over the porting layer.
#include "stbmedia_host/stbmedia_service.h"

#include <vector>

#include <binder/Parcel.h>
#include <hwbinder/IPCThreadState.h>
#include <log/log.h>
#include <qv_portting/portting.h>

#undef LOG_TAG
#define LOG_TAG "stbmedia_host"

namespace stbmediahost {

using android::sp;
using android::wp;
using android::hardware::callingIdentity;
using android::hardware::CallingIdentity;
using android::hardware::hidl_vec;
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

// Told when a process that connected clients has no connection here any more.
class StbmediaService::GoneCloser : public android::hardware::PeerGoneRecipient {
 public:
  explicit GoneCloser(StbmediaService* service) : service_(service) {}
  void peerGone(uint64_t peer) override {
    sp<StbmediaService> service = service_.promote();
    if (service != nullptr) service->closeClientsOf(peer);
  }

 private:
  wp<StbmediaService> service_;
};

StbmediaService::StbmediaService(bool closeDeadClients, size_t maxClientsPerProcess)
    : maxClients_(maxClientsPerProcess), goneCloser_(new GoneCloser(this)) {
  if (closeDeadClients) closer_ = new DeathCloser(this);
}

bool StbmediaService::ownedByCaller(int64_t client) {
  const uint64_t caller = callingIdentity().peer;
  std::lock_guard<std::mutex> lock(mu_);
  auto it = owners_.find(client);
  return it != owners_.end() && caller != 0 && it->second == caller;
}

void StbmediaService::closeClient(int64_t client) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = owners_.find(client);
    if (it == owners_.end()) return;
    auto open = clientsOf_.find(it->second);
    if (open != clientsOf_.end() && --open->second == 0) clientsOf_.erase(open);
    owners_.erase(it);
  }
  portting_close(client);
}

void StbmediaService::closeClientsOf(uint64_t peer) {
  std::vector<int64_t> clients;
  {
    std::lock_guard<std::mutex> lock(mu_);
    capLogged_.erase(peer);
    if (closer_ == nullptr) return;  // clients of ended processes stay open
    for (auto it = owners_.begin(); it != owners_.end();) {
      if (it->second == peer) {
        clients.push_back(it->first);
        it = owners_.erase(it);
      } else {
        ++it;
      }
    }
    clientsOf_.erase(peer);
  }
  for (int64_t client : clients) portting_close(client);
}

Return<int64_t> StbmediaService::connect(int32_t) {
  const CallingIdentity caller = callingIdentity();
  if (caller.peer == 0) {
    ALOGW("connect from pid %d refused: not a call of a connected process", caller.pid);
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    size_t& open = clientsOf_[caller.peer];
    if (open >= maxClients_) {
      if (capLogged_.insert(caller.peer).second) {
        ALOGE("pid %d has %zu clients open, its limit; refusing more", caller.pid, open);
      }
      return 0;
    }
    ++open;  // taken now, given back below when no client comes of it
  }
  // The process cannot go while this call of it is served: the notice of its
  // going comes after the client is recorded.
  int64_t client = 0;
  if (android::hardware::linkToPeerGone(caller.peer, goneCloser_) == android::OK) client = portting_open();
  std::lock_guard<std::mutex> lock(mu_);
  if (client == 0) {
    auto open = clientsOf_.find(caller.peer);
    if (open != clientsOf_.end() && --open->second == 0) clientsOf_.erase(open);
    return 0;
  }
  owners_[client] = caller.peer;
  return client;
}

Return<void> StbmediaService::invoke(int64_t client, const hidl_vec<uint8_t>& request, invoke_cb _hidl_cb) {
  if (!ownedByCaller(client)) {
    ALOGW("invoke for client %lld refused: not a client of pid %d", static_cast<long long>(client),
          callingIdentity().pid);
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
          callingIdentity().pid);
    return Void();
  }
  if (closer_ != nullptr && callback != nullptr) {
    (void)callback->linkToDeath(closer_, static_cast<uint64_t>(client));
  }
  portting_set_callback(client, callback);
  return Void();
}

}  // namespace stbmediahost
