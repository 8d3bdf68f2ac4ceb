#pragma once
// The seven service objects of hidloxa_service, process-wide singletons
// created on first use (on the main thread, before the binder thread pool
// exists) and never destroyed while the process runs.
//
// Threads: every HIDL method, init(), term() and the reset run on the one
// binder thread (the main thread). HAL core threads read the client callback
// holders (forwarders) and reach the core object's heartbeat through the
// HAL monitor callbacks, at any time.
#include <hidloxa/callback_holder.h>
#include <hidloxa/command_table.h>
#include <hidloxa/monitor.h>
#include <hidloxa/server_module.h>

#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IoxaAV.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IoxaAVCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IoxaCRYPTO.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IoxaDMDCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IoxaDMXCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IoxaDSC.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IoxaECPCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IoxaHDMICallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IoxaINITCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IoxaZCACallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/Ihidloxa.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/svcpipe/2.0/ISvcpipe.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/tspipe/2.0/ITspipe.h>
#include <vendor/orvane/hal/hidloxa/v30_0/pvr/2.0/IoxaPVR.h>
#include <vendor/orvane/hal/hidloxa/v30_0/pvr/2.0/IoxaPVRCallback.h>

namespace hidloxa {

// A command-buffer module: `process` runs its command table. With a callback
// interface, it also keeps the client's callback (setCallback; init and term
// drop it).
template <typename IFace, const CommandTable* Table>
class CommandModule : public IFace, public ::vendor::orvane::hal::hidloxa::server_module {
 public:
  ::android::hardware::Return<void> process(const ::android::hardware::hidl_string& input,
                                            typename IFace::process_cb _hidl_cb) override {
    runCommandBuffer(*Table, input.c_str(), input.size(), [&](uint32_t status, const std::string& out) {
      _hidl_cb(status, ::android::hardware::hidl_string(out.data(), out.size()));
    });
    return ::android::hardware::Void();
  }
  void init() override {}
  void term() override {}
};

template <typename IFace, typename ICallback, const CommandTable* Table>
class CallbackModule : public CommandModule<IFace, Table> {
 public:
  ::android::hardware::Return<void> setCallback(const ::android::sp<ICallback>& callback) override {
    holder_.set(callback);
    return ::android::hardware::Void();
  }
  ::android::sp<ICallback> getCallback() const { return holder_.get(); }
  void init() override { holder_.clear(); }
  void term() override { holder_.clear(); }

 private:
  CallbackHolder<ICallback> holder_;
};

extern const CommandTable kAvTable, kCryptoTable, kDscTable, kPvrTable;
extern const CommandTable kDmdTable, kDmxTable, kSecureDeviceTable, kZcaTable, kLoaderTable, kOtaTable,
    kPrstTable, kPwrTable, kHdmiTable, kEcpTable;

}  // namespace hidloxa

namespace vendor::orvane::hal::hidloxa::v30_0::base::V2_0::impl {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::vendor::orvane::hal::hidloxa::common::V1_0::GlobalStatus;
using ::vendor::orvane::hal::hidloxa::common::V1_0::IMonitorCallback;

class hidloxa : public Ihidloxa, public ::vendor::orvane::hal::hidloxa::server_module {
 public:
  static sp<hidloxa> getInstance();

  // IMonitor, forwarded to the monitor.
  Return<void> registerMonitorCallback(const hidl_string& label, const sp<IMonitorCallback>& callback) override;
  Return<GlobalStatus> getGlobalStatus() override;
  Return<void> getBuildVersionInformation(getBuildVersionInformation_cb _hidl_cb) override;
  Return<void> getSupportedHALAPIVersion(getSupportedHALAPIVersion_cb _hidl_cb) override;
  Return<void> getSupportedAddons(getSupportedAddons_cb _hidl_cb) override;

  Return<void> dmx_setCallback(const sp<IoxaDMXCallback>& callback) override;
  Return<void> hdmi_setCallback(const sp<IoxaHDMICallback>& callback) override;
  Return<void> zca_setCallback(const sp<IoxaZCACallback>& callback) override;
  Return<void> dmd_setCallback(const sp<IoxaDMDCallback>& callback) override;
  Return<void> ecp_setCallback(const sp<IoxaECPCallback>& callback) override;
  Return<void> init_setCallback(const sp<IoxaINITCallback>& callback) override;

  Return<void> dmd_process(const hidl_string& input, dmd_process_cb _hidl_cb) override;
  Return<void> dmx_process(const hidl_string& input, dmx_process_cb _hidl_cb) override;
  Return<void> securedevice_process(const hidl_string& input, securedevice_process_cb _hidl_cb) override;
  Return<void> zca_process(const hidl_string& input, zca_process_cb _hidl_cb) override;
  Return<void> orvaneloader_process(const hidl_string& input, orvaneloader_process_cb _hidl_cb) override;
  Return<void> ota_process(const hidl_string& input, ota_process_cb _hidl_cb) override;
  Return<void> version_process(const hidl_string& input, version_process_cb _hidl_cb) override;
  Return<void> prst_process(const hidl_string& input, prst_process_cb _hidl_cb) override;
  Return<void> pwr_process(const hidl_string& input, pwr_process_cb _hidl_cb) override;
  Return<void> hdmi_process(const hidl_string& input, hdmi_process_cb _hidl_cb) override;
  Return<void> led_process(const hidl_string& input, led_process_cb _hidl_cb) override;
  Return<void> seg_process(const hidl_string& input, seg_process_cb _hidl_cb) override;
  Return<void> ecp_process(const hidl_string& input, ecp_process_cb _hidl_cb) override;
  Return<void> platform_process(const hidl_string& input, platform_process_cb _hidl_cb) override;
  Return<void> init_process(const hidl_string& input, init_process_cb _hidl_cb) override;

  void init() override;
  void term() override;

  sp<IoxaDMXCallback> dmx_getCallback() const { return dmx_.get(); }
  sp<IoxaHDMICallback> hdmi_getCallback() const { return hdmi_.get(); }
  sp<IoxaZCACallback> zca_getCallback() const { return zca_.get(); }
  sp<IoxaDMDCallback> dmd_getCallback() const { return dmd_.get(); }
  sp<IoxaECPCallback> ecp_getCallback() const { return ecp_.get(); }

  void setHalHeartbeat(uint32_t timeout_ms);
  void sendHalHeartbeat();
  [[noreturn]] void onFatalError();

 private:
  hidloxa();
  void dropCallbacks();

  sp<::vendor::orvane::hal::hidloxa::common::V1_0::impl::monitor> monitor_;
  ::hidloxa::CallbackHolder<IoxaDMXCallback> dmx_;
  ::hidloxa::CallbackHolder<IoxaHDMICallback> hdmi_;
  ::hidloxa::CallbackHolder<IoxaZCACallback> zca_;
  ::hidloxa::CallbackHolder<IoxaDMDCallback> dmd_;
  ::hidloxa::CallbackHolder<IoxaECPCallback> ecp_;
  ::hidloxa::CallbackHolder<IoxaINITCallback> init_;
};

class oxaAV : public ::hidloxa::CallbackModule<IoxaAV, IoxaAVCallback, &::hidloxa::kAvTable> {
 public:
  static sp<oxaAV> getInstance();
};
class oxaCRYPTO : public ::hidloxa::CommandModule<IoxaCRYPTO, &::hidloxa::kCryptoTable> {
 public:
  static sp<oxaCRYPTO> getInstance();
};
class oxaDSC : public ::hidloxa::CommandModule<IoxaDSC, &::hidloxa::kDscTable> {
 public:
  static sp<oxaDSC> getInstance();
};

}  // namespace vendor::orvane::hal::hidloxa::v30_0::base::V2_0::impl

namespace vendor::orvane::hal::hidloxa::v30_0::pvr::V2_0::impl {
class oxaPVR : public ::hidloxa::CallbackModule<IoxaPVR, IoxaPVRCallback, &::hidloxa::kPvrTable> {
 public:
  static ::android::sp<oxaPVR> getInstance();
};
}  // namespace vendor::orvane::hal::hidloxa::v30_0::pvr::V2_0::impl

namespace vendor::orvane::hal::hidloxa::v30_0::base::svcpipe::V2_0::impl {
class oxaSVCPIPE : public ISvcpipe, public ::vendor::orvane::hal::hidloxa::server_module {
 public:
  static ::android::sp<oxaSVCPIPE> getInstance();
  ::android::hardware::Return<uint32_t> Init() override;
  ::android::hardware::Return<uint32_t> Connects(const ::android::hardware::hidl_vec<Input>& inputs,
                                                 const ::android::hardware::hidl_vec<Output>& outputs, uint32_t mask,
                                                 const ::android::hardware::hidl_vec<Chid>& chids) override;
  ::android::hardware::Return<uint32_t> Disconnects(const ::android::hardware::hidl_vec<Input>& inputs,
                                                    const ::android::hardware::hidl_vec<Output>& outputs,
                                                    uint32_t mask,
                                                    const ::android::hardware::hidl_vec<Chid>& chids) override;
  void init() override {}
  void term() override {}
};
}  // namespace vendor::orvane::hal::hidloxa::v30_0::base::svcpipe::V2_0::impl

namespace vendor::orvane::hal::hidloxa::v30_0::base::tspipe::V2_0::impl {
class oxaTSPIPE : public ITspipe, public ::vendor::orvane::hal::hidloxa::server_module {
 public:
  static ::android::sp<oxaTSPIPE> getInstance();
  ::android::hardware::Return<uint32_t> Init() override;
  ::android::hardware::Return<uint32_t> Connect(int32_t in, int32_t out) override;
  ::android::hardware::Return<uint32_t> Disconnect(int32_t in, int32_t out) override;
  void init() override {}
  void term() override {}
};
}  // namespace vendor::orvane::hal::hidloxa::v30_0::base::tspipe::V2_0::impl

// Start-up and reset of the service objects (main thread, binder thread).
void hidloxa_serverfe_init();
