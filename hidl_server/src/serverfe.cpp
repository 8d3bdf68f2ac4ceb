#include <hidloxa/serverfe.h>
#include <hidloxa/serverfe_core.h>
#include <hidloxa/serverfe_modules.h>
#include <string.h>

#include <oxa_hal/oxa_hal.h>

namespace hidloxa {


namespace {
template <typename Cb>
void runTable(const CommandTable& table, const ::android::hardware::hidl_string& input, Cb& cb) {
  runCommandBuffer(table, input.c_str(), input.size(), [&](uint32_t status, const std::string& out) {
    cb(status, ::android::hardware::hidl_string(out.data(), out.size()));
  });
}
}  // namespace

}  // namespace hidloxa

namespace vendor::orvane::hal::hidloxa::v30_0::base::V2_0::impl {

using ::android::hardware::Void;
using ::hidloxa::runTable;
using MonitorImpl = ::vendor::orvane::hal::hidloxa::common::V1_0::impl::monitor;

#define CORE_TRACE(level, fmt, ...) HIDLOXA_TRACE(TRACES_LEVEL_##level, TRACES_LAYER_COMMON, fmt, ##__VA_ARGS__)

sp<hidloxa> hidloxa::getInstance() {
  static sp<hidloxa>* instance = new sp<hidloxa>(new hidloxa());
  return *instance;
}

hidloxa::hidloxa() : monitor_(MonitorImpl::getInstance()) {
  ::hidloxa::CoreRuntime& core = ::hidloxa::CoreRuntime::instance();
  sp<MonitorImpl> m = monitor_;
  core.setFatalHandler([m] { m->onFatalError(); });
  if (!core.initOnce()) m->onFatalError();
}

Return<void> hidloxa::registerMonitorCallback(const hidl_string& label, const sp<IMonitorCallback>& callback) {
  return monitor_->registerMonitorCallback(label, callback);
}
Return<GlobalStatus> hidloxa::getGlobalStatus() { return monitor_->getGlobalStatus(); }
Return<void> hidloxa::getBuildVersionInformation(getBuildVersionInformation_cb _hidl_cb) {
  return monitor_->getBuildVersionInformation(_hidl_cb);
}
Return<void> hidloxa::getSupportedHALAPIVersion(getSupportedHALAPIVersion_cb _hidl_cb) {
  return monitor_->getSupportedHALAPIVersion(_hidl_cb);
}
Return<void> hidloxa::getSupportedAddons(getSupportedAddons_cb _hidl_cb) {
  return monitor_->getSupportedAddons(_hidl_cb);
}

Return<void> hidloxa::dmx_setCallback(const sp<IoxaDMXCallback>& callback) {
  dmx_.set(callback);
  return Void();
}
Return<void> hidloxa::hdmi_setCallback(const sp<IoxaHDMICallback>& callback) {
  hdmi_.set(callback);
  return Void();
}
Return<void> hidloxa::zca_setCallback(const sp<IoxaZCACallback>& callback) {
  zca_.set(callback);
  return Void();
}
Return<void> hidloxa::dmd_setCallback(const sp<IoxaDMDCallback>& callback) {
  dmd_.set(callback);
  return Void();
}
Return<void> hidloxa::ecp_setCallback(const sp<IoxaECPCallback>& callback) {
  ecp_.set(callback);
  return Void();
}
Return<void> hidloxa::init_setCallback(const sp<IoxaINITCallback>& callback) {
  init_.set(callback);
  return Void();
}

#define PROCESS(method, table)                                                     \
  Return<void> hidloxa::method(const hidl_string& input, method##_cb _hidl_cb) { \
    runTable(table, input, _hidl_cb);                                              \
    return Void();                                                                 \
  }
PROCESS(dmd_process, ::hidloxa::kDmdTable)
PROCESS(dmx_process, ::hidloxa::kDmxTable)
PROCESS(securedevice_process, ::hidloxa::kSecureDeviceTable)
PROCESS(zca_process, ::hidloxa::kZcaTable)
PROCESS(orvaneloader_process, ::hidloxa::kLoaderTable)
PROCESS(ota_process, ::hidloxa::kOtaTable)
PROCESS(version_process, ::hidloxa::kVersionTable)
PROCESS(prst_process, ::hidloxa::kPrstTable)
PROCESS(pwr_process, ::hidloxa::kPwrTable)
PROCESS(hdmi_process, ::hidloxa::kHdmiTable)
PROCESS(led_process, ::hidloxa::kLedTable)
PROCESS(seg_process, ::hidloxa::kSegTable)
PROCESS(ecp_process, ::hidloxa::kEcpTable)
PROCESS(platform_process, ::hidloxa::kPlatformTable)
PROCESS(init_process, ::hidloxa::kInitTable)
#undef PROCESS

void hidloxa::dropCallbacks() {
  dmx_.clear();
  hdmi_.clear();
  zca_.clear();
  dmd_.clear();
  ecp_.clear();
  init_.clear();
}

void hidloxa::init() {
  dropCallbacks();
  if (!::hidloxa::CoreRuntime::instance().initHal()) monitor_->onFatalError();
  monitor_->updateGlobalStatus(GlobalStatus::READY);
}

void hidloxa::term() {
  dropCallbacks();
  ::hidloxa::CoreRuntime::instance().termHal();
}

void hidloxa::setHalHeartbeat(uint32_t timeout_ms) { ::hidloxa::CoreRuntime::instance().setHalHeartbeat(timeout_ms); }
void hidloxa::sendHalHeartbeat() { ::hidloxa::CoreRuntime::instance().sendHalHeartbeat(); }
void hidloxa::onFatalError() { ::hidloxa::CoreRuntime::instance().onFatalError(); }

sp<oxaAV> oxaAV::getInstance() {
  static sp<oxaAV>* instance = new sp<oxaAV>(new oxaAV());
  return *instance;
}
sp<oxaCRYPTO> oxaCRYPTO::getInstance() {
  static sp<oxaCRYPTO>* instance = new sp<oxaCRYPTO>(new oxaCRYPTO());
  return *instance;
}
sp<oxaDSC> oxaDSC::getInstance() {
  static sp<oxaDSC>* instance = new sp<oxaDSC>(new oxaDSC());
  return *instance;
}

}  // namespace vendor::orvane::hal::hidloxa::v30_0::base::V2_0::impl

namespace vendor::orvane::hal::hidloxa::v30_0::pvr::V2_0::impl {
::android::sp<oxaPVR> oxaPVR::getInstance() {
  static ::android::sp<oxaPVR>* instance = new ::android::sp<oxaPVR>(new oxaPVR());
  return *instance;
}
}  // namespace vendor::orvane::hal::hidloxa::v30_0::pvr::V2_0::impl

namespace vendor::orvane::hal::hidloxa::v30_0::base::svcpipe::V2_0::impl {

using ::android::hardware::hidl_vec;
using ::android::hardware::Return;

static_assert(sizeof(Input) == OXAHAL_WIRE_SIZE_svcpipe_input_t && sizeof(svcpipe_input_t) == sizeof(Input),
              "Input record");
static_assert(sizeof(Output) == OXAHAL_WIRE_SIZE_svcpipe_output_t && sizeof(svcpipe_output_t) == sizeof(Output),
              "Output record");
static_assert(sizeof(Chid) == OXAHAL_WIRE_SIZE_svcpipe_chid_t && sizeof(svcpipe_chid_t) == sizeof(Chid),
              "Chid record");

#define PIPE_TRACE(level, fmt, ...) HIDLOXA_TRACE(TRACES_LEVEL_##level, TRACES_LAYER_SVCPIPE, fmt, ##__VA_ARGS__)

::android::sp<oxaSVCPIPE> oxaSVCPIPE::getInstance() {
  static ::android::sp<oxaSVCPIPE>* instance = new ::android::sp<oxaSVCPIPE>(new oxaSVCPIPE());
  return *instance;
}

Return<uint32_t> oxaSVCPIPE::Init() {
  PIPE_TRACE(VERBOSE, "step in... ");
  PIPE_TRACE(WARN, "'init' ignored since managed HIDL server side...");
  PIPE_TRACE(VERBOSE, "step out... ");
  return 0u;
}

namespace {
// The first element of each vector, copied into records of the service's
// own; an empty vector passes null. What the HAL core writes back stays here.
struct PipeArgs {
  svcpipe_input_t in{};
  svcpipe_output_t out{};
  svcpipe_chid_t chid{};
  svcpipe_input_t* p_in = nullptr;
  svcpipe_output_t* p_out = nullptr;
  svcpipe_chid_t* p_chid = nullptr;
  PipeArgs(const hidl_vec<Input>& inputs, const hidl_vec<Output>& outputs, const hidl_vec<Chid>& chids) {
    if (inputs.size()) p_in = static_cast<svcpipe_input_t*>(memcpy(&in, &inputs[0], sizeof in));
    if (outputs.size()) p_out = static_cast<svcpipe_output_t*>(memcpy(&out, &outputs[0], sizeof out));
    if (chids.size()) p_chid = static_cast<svcpipe_chid_t*>(memcpy(&chid, &chids[0], sizeof chid));
  }
};
}  // namespace

Return<uint32_t> oxaSVCPIPE::Connects(const hidl_vec<Input>& inputs, const hidl_vec<Output>& outputs, uint32_t mask,
                                      const hidl_vec<Chid>& chids) {
  PIPE_TRACE(VERBOSE, "step in... ");
  PipeArgs a(inputs, outputs, chids);
  uint32_t status = hidloxa_watchdog_guard("SVCPIPE_HAL_Connects(p_in, p_out, mask, p_chid)",
                                           [&] { return SVCPIPE_HAL_Connects(a.p_in, a.p_out, mask, a.p_chid); });
  PIPE_TRACE(VERBOSE, "step out... ");
  return status;
}

Return<uint32_t> oxaSVCPIPE::Disconnects(const hidl_vec<Input>& inputs, const hidl_vec<Output>& outputs, uint32_t mask,
                                         const hidl_vec<Chid>& chids) {
  PIPE_TRACE(VERBOSE, "step in... ");
  PipeArgs a(inputs, outputs, chids);
  uint32_t status = hidloxa_watchdog_guard("SVCPIPE_HAL_Disconnects(p_in, p_out, mask, p_chid)",
                                           [&] { return SVCPIPE_HAL_Disconnects(a.p_in, a.p_out, mask, a.p_chid); });
  PIPE_TRACE(VERBOSE, "step out... ");
  return status;
}

}  // namespace vendor::orvane::hal::hidloxa::v30_0::base::svcpipe::V2_0::impl

namespace vendor::orvane::hal::hidloxa::v30_0::base::tspipe::V2_0::impl {

using ::android::hardware::Return;

#define TS_TRACE(level, fmt, ...) HIDLOXA_TRACE(TRACES_LEVEL_##level, TRACES_LAYER_TSPIPE, fmt, ##__VA_ARGS__)

::android::sp<oxaTSPIPE> oxaTSPIPE::getInstance() {
  static ::android::sp<oxaTSPIPE>* instance = new ::android::sp<oxaTSPIPE>(new oxaTSPIPE());
  return *instance;
}

Return<uint32_t> oxaTSPIPE::Init() {
  TS_TRACE(VERBOSE, "step in... ");
  TS_TRACE(WARN, "'init' ignored since managed HIDL server side...");
  TS_TRACE(VERBOSE, "step out... ");
  return 0u;
}

Return<uint32_t> oxaTSPIPE::Connect(int32_t in, int32_t out) {
  TS_TRACE(VERBOSE, "step in... ");
  uint32_t status = hidloxa_watchdog_guard("TSPIPE_HAL_Connect(in, out)", [&] { return TSPIPE_HAL_Connect(in, out); });
  TS_TRACE(VERBOSE, "step out... ");
  return status;
}

Return<uint32_t> oxaTSPIPE::Disconnect(int32_t in, int32_t out) {
  TS_TRACE(VERBOSE, "step in... ");
  uint32_t status =
      hidloxa_watchdog_guard("TSPIPE_HAL_Disconnect(in, out)", [&] { return TSPIPE_HAL_Disconnect(in, out); });
  TS_TRACE(VERBOSE, "step out... ");
  return status;
}

}  // namespace vendor::orvane::hal::hidloxa::v30_0::base::tspipe::V2_0::impl

// ---- start-up and reset -------------------------------------------------------------
namespace {
using vendor::orvane::hal::hidloxa::server_module;
namespace base = vendor::orvane::hal::hidloxa::v30_0::base::V2_0::impl;
namespace pvr = vendor::orvane::hal::hidloxa::v30_0::pvr::V2_0::impl;
namespace svc = vendor::orvane::hal::hidloxa::v30_0::base::svcpipe::V2_0::impl;
namespace ts = vendor::orvane::hal::hidloxa::v30_0::base::tspipe::V2_0::impl;
}  // namespace

void hidloxa_serverfe_init() {
  HIDLOXA_TRACE(TRACES_LEVEL_VERBOSE, TRACES_LAYER_SETUP, "step in... ");
  base::hidloxa::getInstance()->init();
  base::oxaAV::getInstance()->init();
  base::oxaCRYPTO::getInstance()->init();
  base::oxaDSC::getInstance()->init();
  svc::oxaSVCPIPE::getInstance()->init();
  ts::oxaTSPIPE::getInstance()->init();
  pvr::oxaPVR::getInstance()->init();
  HIDLOXA_TRACE(TRACES_LEVEL_VERBOSE, TRACES_LAYER_SETUP, "step out... ");
}

void hidloxa_serverfe_reset() {
  HIDLOXA_TRACE(TRACES_LEVEL_VERBOSE, TRACES_LAYER_SETUP, "step in... ");
  server_module* order[] = {
      base::oxaAV::getInstance().get(),     base::oxaCRYPTO::getInstance().get(),
      base::oxaDSC::getInstance().get(),    svc::oxaSVCPIPE::getInstance().get(),
      ts::oxaTSPIPE::getInstance().get(),   pvr::oxaPVR::getInstance().get(),
      base::hidloxa::getInstance().get(),
  };
  for (server_module* m : order) {
    m->term();
    m->init();
  }
  HIDLOXA_TRACE(TRACES_LEVEL_VERBOSE, TRACES_LAYER_SETUP, "step out... ");
}
