// IStbmedia over the porting layer.
#include "stbmedia_host/stbmedia_service.h"

#include <binder/Parcel.h>
#include <qv_portting/portting.h>

namespace stbmediahost {

using android::hardware::hidl_vec;
using android::hardware::Return;
using android::hardware::Void;

Return<int64_t> StbmediaService::connect(int32_t) { return portting_open(); }

Return<void> StbmediaService::invoke(int64_t client, const hidl_vec<uint8_t>& request, invoke_cb _hidl_cb) {
  android::Parcel in, out;
  in.setData(request.data(), request.size());
  portting_invoke(client, in, &out);
  hidl_vec<uint8_t> reply;
  reply.setToExternal(const_cast<uint8_t*>(out.data()), out.dataSize());
  _hidl_cb(0, reply);
  return Void();
}

Return<void> StbmediaService::setCallback(
    int64_t client, const android::sp<vendor::velmorradigital::stbmedia::V1_0::IStbmediaCallback>& callback) {
  portting_set_callback(client, callback);
  return Void();
}

}  // namespace stbmediahost
