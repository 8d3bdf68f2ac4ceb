#pragma once
// A small interface package written by hand for the runtime's tests:
// stb.test@1.0::ITestService and ITestCallback, with proxies and stubs.
#include <functional>
#include <mutex>
#include <vector>
#include <string>

#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/base/1.0/BpHwBase.h>
#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlSupport.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/Status.h>

namespace stbtest {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hidl::base::V1_0::IBase;

struct ITestCallback : public IBase {
  static const char* descriptor;
  using onEvent_cb = std::function<void(const hidl_string& answer)>;
  virtual Return<void> onEvent(const hidl_string& in, onEvent_cb cb) = 0;  // code 1
  virtual Return<void> onNotify(const hidl_string& in) = 0;                 // code 2, oneway
  Return<void> interfaceChain(interfaceChain_cb cb) override;
  Return<void> interfaceDescriptor(interfaceDescriptor_cb cb) override;
};

struct ITestService : public IBase {
  static const char* descriptor;
  enum : uint32_t {
    ECHO = 1, ONEWAY = 2, ONEWAY_LOG = 3, SET_CALLBACK = 4, CALL_BACK = 5,
    BLOCK_ONEWAY = 6, GET_PID = 7, RELAY_ECHO = 8, REPLY_THEN_WAIT = 9, RELEASE = 10, RELAY_CALL_BACK = 11, NOTIFY_AND_DROP = 12,
    PARK = 13,
  };
  using str_cb = std::function<void(const hidl_string&)>;
  virtual Return<void> echo(const hidl_string& in, str_cb cb) = 0;
  virtual Return<void> sendOneway(const hidl_string& in) = 0;  // oneway
  virtual Return<void> onewayLog(std::function<void(const hidl_vec<hidl_string>&)> cb) = 0;
  virtual Return<void> setCallback(const sp<ITestCallback>& cb) = 0;
  // Calls the stored callback's onEvent(in) inside this call.
  virtual Return<void> callBack(const hidl_string& in, str_cb cb) = 0;
  virtual Return<void> blockOneway() = 0;  // oneway; blocks its thread for good
  virtual Return<int32_t> getPid() = 0;
  // Calls other->echo(in) and answers its result.
  virtual Return<void> relayEcho(const sp<ITestService>& other, const hidl_string& in, str_cb cb) = 0;
  // Answers `in`, then waits for release() before it returns.
  virtual Return<void> replyThenWait(const hidl_string& in, str_cb cb) = 0;
  virtual Return<void> release() = 0;
  // Calls other->callBack(in) and answers its result.
  virtual Return<void> relayCallBack(const sp<ITestService>& other, const hidl_string& in, str_cb cb) = 0;
  // Oneway: sends onNotify(in) to the stored callback, then forgets it.
  virtual Return<void> notifyAndDrop(const hidl_string& in) = 0;
  // Waits until `count` calls of park are in the service at once (`waitMs`
  // at most); answers the most that ever were.
  virtual Return<int32_t> park(int32_t count, int32_t waitMs) = 0;
  Return<void> interfaceChain(interfaceChain_cb cb) override;
  Return<void> interfaceDescriptor(interfaceDescriptor_cb cb) override;

  static sp<ITestService> getService(const std::string& instance, bool retry = true);
  ::android::status_t registerAsService(const std::string& instance);
};

struct BpHwTestCallback : public ::android::hardware::BpInterface<ITestCallback>,
                          public ::android::hardware::details::HidlInstrumentor {
  explicit BpHwTestCallback(const sp<::android::hardware::IBinder>& b);
  typedef ITestCallback Pure;
  bool isRemote() const override { return true; }
  Return<void> onEvent(const hidl_string& in, onEvent_cb cb) override;
  Return<void> onNotify(const hidl_string& in) override;
  Return<bool> linkToDeath(const sp<::android::hardware::hidl_death_recipient>& r, uint64_t cookie) override;
};

struct BpHwTestService : public ::android::hardware::BpInterface<ITestService>,
                         public ::android::hardware::details::HidlInstrumentor {
  explicit BpHwTestService(const sp<::android::hardware::IBinder>& b);
  typedef ITestService Pure;
  bool isRemote() const override { return true; }
  Return<void> echo(const hidl_string& in, str_cb cb) override;
  Return<void> sendOneway(const hidl_string& in) override;
  Return<void> onewayLog(std::function<void(const hidl_vec<hidl_string>&)> cb) override;
  Return<void> setCallback(const sp<ITestCallback>& cb) override;
  Return<void> callBack(const hidl_string& in, str_cb cb) override;
  Return<void> blockOneway() override;
  Return<int32_t> getPid() override;
  Return<void> relayEcho(const sp<ITestService>& other, const hidl_string& in, str_cb cb) override;
  Return<void> replyThenWait(const hidl_string& in, str_cb cb) override;
  Return<void> release() override;
  Return<void> relayCallBack(const sp<ITestService>& other, const hidl_string& in, str_cb cb) override;
  Return<void> notifyAndDrop(const hidl_string& in) override;
  Return<int32_t> park(int32_t count, int32_t waitMs) override;
  Return<bool> linkToDeath(const sp<::android::hardware::hidl_death_recipient>& r, uint64_t cookie) override;
  Return<bool> unlinkToDeath(const sp<::android::hardware::hidl_death_recipient>& r) override;

 private:
  std::mutex mLock;
  std::vector<sp<::android::hardware::hidl_binder_death_recipient>> mRecipients;
};

}  // namespace stbtest
