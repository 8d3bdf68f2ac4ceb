// hidloxa_service: the CA middleware HAL service.
#include <hidloxa/config.h>
#include <hidloxa/serverfe.h>
#include <hidloxa/version.h>
#include <stbroot/root.h>

#include <hidl/HidlTransportSupport.h>
#include <log/log.h>

#undef LOG_TAG
#define LOG_TAG "hidloxa_service"

namespace {
using namespace vendor::orvane::hal::hidloxa;

template <typename T>
void registerService(const ::android::sp<T>& service, const char* label) {
  ::android::status_t status = service->registerAsService("default");
  LOG_ALWAYS_FATAL_IF(android::OK != status, "Error while registering '%s' service: %d", label, status);
}
}  // namespace

int main() {
  stb_root_init_from_env();
  hidloxa_config_init();
  HIDLOXA_TRACE(TRACES_LEVEL_VERBOSE, TRACES_LAYER_SERVICE, "step in... ");
  HIDLOXA_TRACE(TRACES_LEVEL_INFO, TRACES_LAYER_SERVICE, "Starting service...");
  HIDLOXA_TRACE(TRACES_LEVEL_INFO, TRACES_LAYER_SERVICE, "  version information: '%s'", hidloxa_version_get());
  uint32_t major = 0, minor = 0;
  hidloxa_version_getSupportedHalApi(&major, &minor);
  HIDLOXA_TRACE(TRACES_LEVEL_INFO, TRACES_LAYER_SERVICE, "  supported HAL API: '%u.%u'", major, minor);

  hidloxa_serverfe_init();
  ::android::hardware::configureRpcThreadpool(1, true);

  registerService(v30_0::base::V2_0::impl::hidloxa::getInstance(), "OXA HAL");
  registerService(v30_0::base::V2_0::impl::oxaAV::getInstance(), "OXA-AV HAL");
  registerService(v30_0::base::V2_0::impl::oxaCRYPTO::getInstance(), "OXA-CRYPTO HAL");
  registerService(v30_0::base::V2_0::impl::oxaDSC::getInstance(), "OXA-DSC HAL");
  registerService(v30_0::base::svcpipe::V2_0::impl::oxaSVCPIPE::getInstance(), "OXA-SVCPIPE HAL");
  registerService(v30_0::base::tspipe::V2_0::impl::oxaTSPIPE::getInstance(), "OXA-TSPIPE HAL");
  registerService(v30_0::pvr::V2_0::impl::oxaPVR::getInstance(), "OXA-PVR HAL");

  ::android::hardware::joinRpcThreadpool();
  HIDLOXA_TRACE(TRACES_LEVEL_VERBOSE, TRACES_LAYER_SERVICE, "step out... ");
  return 1;
}
