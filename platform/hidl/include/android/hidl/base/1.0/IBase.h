#pragma once
// IBase, the root of every HIDL interface (android.hidl.base@1.0), with the
// defaults that an implementation inherits.
#include <stdint.h>

#include <functional>

#include <android/hidl/base/1.0/types.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <utils/RefBase.h>

namespace android {
namespace hardware {
namespace details {
struct i_tag {};
struct bphw_tag {};
struct bnhw_tag {};
struct bs_tag {};
}  // namespace details
}  // namespace hardware

namespace hidl {
namespace base {
namespace V1_0 {

struct IBase : virtual public ::android::RefBase {
  typedef ::android::hardware::details::i_tag _hidl_tag;

  // "android.hidl.base@1.0::IBase"
  static const char* descriptor;
  // The published hash of IBase.
  static const uint8_t kHash[32];

  virtual bool isRemote() const { return false; }

  using interfaceChain_cb =
      std::function<void(const ::android::hardware::hidl_vec<::android::hardware::hidl_string>&)>;
  virtual ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb);

  virtual ::android::hardware::Return<void> debug(
      const ::android::hardware::hidl_handle& fd,
      const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& options);

  using interfaceDescriptor_cb = std::function<void(const ::android::hardware::hidl_string&)>;
  virtual ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb);

  using getHashChain_cb = std::function<void(
      const ::android::hardware::hidl_vec<::android::hardware::hidl_array<uint8_t, 32>>&)>;
  virtual ::android::hardware::Return<void> getHashChain(getHashChain_cb _hidl_cb);

  virtual ::android::hardware::Return<void> setHALInstrumentation();

  virtual ::android::hardware::Return<bool> linkToDeath(
      const ::android::sp<::android::hardware::hidl_death_recipient>& recipient, uint64_t cookie);

  virtual ::android::hardware::Return<void> ping();

  using getDebugInfo_cb = std::function<void(const DebugInfo&)>;
  virtual ::android::hardware::Return<void> getDebugInfo(getDebugInfo_cb _hidl_cb);

  virtual ::android::hardware::Return<void> notifySyspropsChanged();

  virtual ::android::hardware::Return<bool> unlinkToDeath(
      const ::android::sp<::android::hardware::hidl_death_recipient>& recipient);

  virtual ~IBase() {}

  static ::android::hardware::Return<::android::sp<IBase>> castFrom(
      const ::android::sp<IBase>& parent, bool emitError = false);
};

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android
