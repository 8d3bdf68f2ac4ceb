#pragma once
// Stub base of every HIDL interface: serves the base operations (reserved
// codes) for the implementation and refuses other unknown codes.
#include <string>

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlInternal.h>
#include <hwbinder/Binder.h>
#include <hwbinder/Parcel.h>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

struct BnHwBase : public ::android::hardware::BHwBinder,
                  public ::android::hardware::details::HidlInstrumentor {
  explicit BnHwBase(const ::android::sp<IBase>& _hidl_impl);
  BnHwBase(const ::android::sp<IBase>& _hidl_impl, const std::string& HidlInstrumentor_package,
           const std::string& HidlInstrumentor_interface);
  ~BnHwBase() override;

  ::android::status_t onTransact(uint32_t _hidl_code, const ::android::hardware::Parcel& _hidl_data,
                                 ::android::hardware::Parcel* _hidl_reply, uint32_t _hidl_flags = 0,
                                 TransactCallback _hidl_cb = nullptr) override;

  typedef IBase Pure;
  typedef ::android::hardware::details::bnhw_tag _hidl_tag;

  bool isHidlStub() const override { return true; }
  ::android::sp<IBase> getImpl() { return _hidl_mImpl; }

  using Parcel = ::android::hardware::Parcel;
  static ::android::status_t _hidl_interfaceChain(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                                  Parcel* _hidl_reply, TransactCallback _hidl_cb);
  static ::android::status_t _hidl_debug(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                         Parcel* _hidl_reply, TransactCallback _hidl_cb);
  static ::android::status_t _hidl_interfaceDescriptor(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                                       Parcel* _hidl_reply, TransactCallback _hidl_cb);
  static ::android::status_t _hidl_getHashChain(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                                Parcel* _hidl_reply, TransactCallback _hidl_cb);
  static ::android::status_t _hidl_setHALInstrumentation(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                                         Parcel* _hidl_reply, TransactCallback _hidl_cb);
  static ::android::status_t _hidl_ping(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                        Parcel* _hidl_reply, TransactCallback _hidl_cb);
  static ::android::status_t _hidl_getDebugInfo(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                                Parcel* _hidl_reply, TransactCallback _hidl_cb);
  static ::android::status_t _hidl_notifySyspropsChanged(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                                         Parcel* _hidl_reply, TransactCallback _hidl_cb);

  // The stub's own answers (not virtual).
  ::android::hardware::Return<void> ping();
  using getDebugInfo_cb = IBase::getDebugInfo_cb;
  ::android::hardware::Return<void> getDebugInfo(getDebugInfo_cb _hidl_cb);

 private:
  ::android::sp<IBase> _hidl_mImpl;
};

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android
