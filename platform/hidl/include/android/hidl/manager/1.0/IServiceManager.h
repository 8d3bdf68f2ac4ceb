#pragma once
// android.hidl.manager@1.0::IServiceManager: the hardware service manager.
// Served by the hwservicemanager daemon; reached with defaultServiceManager().
#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/base/1.0/BpHwBase.h>
#include <android/hidl/base/1.0/IBase.h>
#include <android/hidl/manager/1.0/IServiceNotification.h>

namespace android {
namespace hidl {
namespace manager {
namespace V1_0 {

struct IServiceManager : public ::android::hidl::base::V1_0::IBase {
  static const char* descriptor;
  using hidl_string = ::android::hardware::hidl_string;
  template <typename T>
  using hidl_vec = ::android::hardware::hidl_vec<T>;
  template <typename T>
  using Return = ::android::hardware::Return<T>;
  using IBase = ::android::hidl::base::V1_0::IBase;

  enum Code : uint32_t {
    GET = 1,
    ADD_WITH_CHAIN = 2,
    LIST = 3,
    REGISTER_FOR_NOTIFICATIONS = 4,
  };

  // The service registered as (fqName, name), or null.
  virtual Return<sp<IBase>> get(const hidl_string& fqName, const hidl_string& name) = 0;
  // Registers `service` under `name` for every descriptor of `chain` (the
  // first is the service's own). False when refused.
  virtual Return<bool> addWithChain(const hidl_string& name, const sp<IBase>& service,
                                    const hidl_vec<hidl_string>& chain) = 0;
  // Every registration as "fqName/name", sorted.
  using list_cb = std::function<void(const hidl_vec<hidl_string>& fqInstanceNames)>;
  virtual Return<void> list(list_cb _hidl_cb) = 0;
  // Reports current and later registrations of (fqName, name) to `callback`
  // (an empty name: every instance).
  virtual Return<bool> registerForNotifications(const hidl_string& fqName, const hidl_string& name,
                                                const sp<IServiceNotification>& callback) = 0;

  Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
  Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
  Return<void> getHashChain(getHashChain_cb _hidl_cb) override;
};

struct BpHwServiceManager : public ::android::hardware::BpInterface<IServiceManager>,
                            public ::android::hardware::details::HidlInstrumentor {
  explicit BpHwServiceManager(const ::android::sp<::android::hardware::IBinder>& impl);
  typedef IServiceManager Pure;
  bool isRemote() const override { return true; }
  Return<sp<IBase>> get(const hidl_string& fqName, const hidl_string& name) override;
  Return<bool> addWithChain(const hidl_string& name, const sp<IBase>& service,
                            const hidl_vec<hidl_string>& chain) override;
  Return<void> list(list_cb _hidl_cb) override;
  Return<bool> registerForNotifications(const hidl_string& fqName, const hidl_string& name,
                                        const sp<IServiceNotification>& callback) override;
  Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
  Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
  Return<void> ping() override;
};

struct BnHwServiceManager : public ::android::hidl::base::V1_0::BnHwBase {
  explicit BnHwServiceManager(const ::android::sp<IServiceManager>& impl);
  ~BnHwServiceManager() override;
  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags = 0,
                                 TransactCallback cb = nullptr) override;

 private:
  ::android::sp<IServiceManager> mImpl;
};

}  // namespace V1_0
}  // namespace manager
}  // namespace hidl
}  // namespace android
