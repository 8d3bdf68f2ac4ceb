#pragma once
// android.hidl.manager@1.0::IServiceNotification: told of registrations.
#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/base/1.0/BpHwBase.h>
#include <android/hidl/base/1.0/IBase.h>

namespace android {
namespace hidl {
namespace manager {
namespace V1_0 {

struct IServiceNotification : public ::android::hidl::base::V1_0::IBase {
  static const char* descriptor;
  // Oneway, code 1.
  virtual ::android::hardware::Return<void> onRegistration(const ::android::hardware::hidl_string& fqName,
                                                           const ::android::hardware::hidl_string& name,
                                                           bool preexisting) = 0;
  ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
  ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
  ::android::hardware::Return<void> getHashChain(getHashChain_cb _hidl_cb) override;
};

struct BpHwServiceNotification : public ::android::hardware::BpInterface<IServiceNotification>,
                                 public ::android::hardware::details::HidlInstrumentor {
  explicit BpHwServiceNotification(const ::android::sp<::android::hardware::IBinder>& impl);
  typedef IServiceNotification Pure;
  bool isRemote() const override { return true; }
  ::android::hardware::Return<void> onRegistration(const ::android::hardware::hidl_string& fqName,
                                                   const ::android::hardware::hidl_string& name,
                                                   bool preexisting) override;
  ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
  ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
  ::android::hardware::Return<void> ping() override;
};

struct BnHwServiceNotification : public ::android::hidl::base::V1_0::BnHwBase {
  explicit BnHwServiceNotification(const ::android::sp<IServiceNotification>& impl);
  ~BnHwServiceNotification() override;
  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags = 0,
                                 TransactCallback cb = nullptr) override;

 private:
  ::android::sp<IServiceNotification> mImpl;
};

}  // namespace V1_0
}  // namespace manager
}  // namespace hidl
}  // namespace android
