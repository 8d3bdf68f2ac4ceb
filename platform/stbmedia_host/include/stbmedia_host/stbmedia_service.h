#pragma once
// IStbmedia over the porting layer's entry points, as a host service serves
// it: connect opens a client, invoke runs one command parcel, setCallback
// stores the client's callback. It runs on the runtime's binder threads.
// The layer's entry points come from whatever the program links: the shipped
// libqv_portting (the stand-in host) or the layer built for tests.
#include <vendor/velmorradigital/stbmedia/1.0/IStbmedia.h>

namespace stbmediahost {

class StbmediaService : public vendor::velmorradigital::stbmedia::V1_0::IStbmedia {
 public:
  android::hardware::Return<int64_t> connect(int32_t param) override;
  android::hardware::Return<void> invoke(int64_t client, const android::hardware::hidl_vec<uint8_t>& request,
                                         invoke_cb _hidl_cb) override;
  android::hardware::Return<void> setCallback(
      int64_t client,
      const android::sp<vendor::velmorradigital::stbmedia::V1_0::IStbmediaCallback>& callback) override;
};

}  // namespace stbmediahost
