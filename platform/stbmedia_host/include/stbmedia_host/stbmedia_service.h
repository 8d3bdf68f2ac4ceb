#pragma once
// IStbmedia over the porting layer's entry points, as a host service serves
// it: connect opens a client, invoke runs one command parcel, setCallback
// stores the client's callback. It runs on the runtime's binder threads.
// The layer's entry points come from whatever the program links: the shipped
// libqv_portting (the stand-in host) or the layer built for tests.
//
// A client belongs to the process that connected it (its pid, from the
// kernel through the transport): invoke and setCallback for a client of
// another process are refused (result -1, empty reply), whatever id the
// message names.
#include <sys/types.h>

#include <map>
#include <mutex>

#include <vendor/velmorradigital/stbmedia/1.0/IStbmedia.h>

namespace stbmediahost {

class StbmediaService : public vendor::velmorradigital::stbmedia::V1_0::IStbmedia {
 public:
  // closeDeadClients: when the process that set a client's callback ends,
  // the client is closed (portting_close), so that nothing of it stays in
  // the layer's tables or here.
  explicit StbmediaService(bool closeDeadClients = false);

  android::hardware::Return<int64_t> connect(int32_t param) override;
  android::hardware::Return<void> invoke(int64_t client, const android::hardware::hidl_vec<uint8_t>& request,
                                         invoke_cb _hidl_cb) override;
  android::hardware::Return<void> setCallback(
      int64_t client,
      const android::sp<vendor::velmorradigital::stbmedia::V1_0::IStbmediaCallback>& callback) override;

 private:
  class DeathCloser;
  bool ownedByCaller(int64_t client);
  void closeClient(int64_t client);

  std::mutex mu_;  // guards owners_; a leaf lock, never held while calling the layer
  std::map<int64_t, pid_t> owners_;
  android::sp<DeathCloser> closer_;  // null unless dead clients are closed
};

}  // namespace stbmediahost
