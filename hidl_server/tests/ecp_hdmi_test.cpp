// ecp_process and hdmi_process, one table per module, and their forwarders
// to client callbacks held by the core object (in this process).
#include <hidloxa/serverfe.h>
#include <hidloxa/serverfe_forwarders.h>

#include <stdio.h>
#include <unistd.h>

#include <mutex>

#include <hidloxa/serverfe_hal_modules.h>

#include <android/log.h>
#include <log/log_testing.h>

#include "module_test_support.h"

namespace {

using namespace modtest;

// Every trace layer on, down to VERBOSE, and the watchdog guard on.
class EcpHdmiModule : public ModuleTest {
 protected:
  EcpHdmiModule() : ModuleTest("ALL") {}
};
using sim::Fn;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::IoxaECPCallback;
using ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::IoxaHDMICallback;
using CoreObject = ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::impl::hidloxa;

Bytes dkiHeader(uint32_t size, uint32_t len, uint32_t word = 0) { return cat({w32(size), w32(len), w32(word)}); }
uint64_t addr(const void* f) { return uint64_t(reinterpret_cast<uintptr_t>(f)); }

TEST_F(EcpHdmiModule, EcpCommands) {
  const char* apply = "ECP_Apply(p_ecp)";
  const char* setCb = "ECP_SetCallback(notifyStatus)";
  const std::vector<CmdCase> cases = {
      {"0 init", w32(0), {}, 0, {}, ANDROID_LOG_WARN, "ecp_process()] 'init' ignored since managed HIDL server side..."},
      {"1 forwarder", cat({w32(1), Bytes{1, 0, 0, 0}}), {{Fn::ECP_SetCallback, setCb}}, 0, {}, 0, "", nullptr,
       checkArgs({V("notifyStatus", addr(reinterpret_cast<const void*>(&hidloxa_ecp_notifyStatus)))})},
      {"1 null", cat({w32(1), Bytes{0, 0, 0, 0}}), {{Fn::ECP_SetCallback, setCb}}, 4, {}, 0, "",
       [] { sim::setResult(Fn::ECP_SetCallback, 4); }, checkArgs({V("notifyStatus", 0)})},
      {"2 apply", cat({w32(2), dkiHeader(4, 3, 0x55555555), Bytes{1, 2, 3, 0}}), {{Fn::ECP_Apply, apply}}, 0, {}, 0, "",
       nullptr, checkArgs({D("p_ecp", cat({dkiHeader(4, 3), Bytes{1, 2, 3}}))})},
      {"2 nothing", w32(2), {{Fn::ECP_Apply, apply}}, 0, {}, 0, "", nullptr, checkArgs({N("p_ecp")})},
      {"2 bad buffer", cat({w32(2), dkiHeader(2, 3), seq(4)}), {}, 1, {}, ANDROID_LOG_ERROR,
       "ecp_process()] deserialize ecp failed!"},
      {"3 term", w32(3), {}, 0, {}, ANDROID_LOG_WARN, "ecp_process()] 'term' ignored since managed HIDL server side..."},
      {"4 unknown", w32(4), {}, 1, {}, ANDROID_LOG_ERROR, "ecp_process()] received unknown cmd (4)!"},
      {"-1 unknown", w32(0xFFFFFFFF), {}, 1, {}, ANDROID_LOG_ERROR, "ecp_process()] received unknown cmd (-1)!"},
  };
  runCases(hidloxa::kEcpTable, "hidloxa_serverfe_ecp", cases);
}

TEST_F(EcpHdmiModule, HdmiCommands) {
  const char* setCb = "HDMI_SetNotifyCallback(notify)";
  const std::vector<CmdCase> cases = {
      {"0 init", w32(0), {}, 0, {}, ANDROID_LOG_WARN,
       "hdmi_process()] 'init' ignored since managed HIDL server side..."},
      {"1 term", w32(1), {}, 0, {}, ANDROID_LOG_WARN,
       "hdmi_process()] 'term' ignored since managed HIDL server side..."},
      {"2 enable", w32(2), {{Fn::HDMI_EnableOutput, "HDMI_EnableOutput()"}}, 0, {}, 0, ""},
      {"3 disable", w32(3), {{Fn::HDMI_DisableOutput, "HDMI_DisableOutput()"}}, 2, {}, 0, "",
       [] { sim::setResult(Fn::HDMI_DisableOutput, 2); }},
      {"4 mute", cat({w32(4), w32(1)}), {{Fn::HDMI_ControlMute, "HDMI_ControlMute(mute_cmd)"}}, 0, {}, 0, "", nullptr,
       checkArgs({V("mute_cmd", 1)})},
      {"5 connected, failing", w32(5), {{Fn::HDMI_IsDeviceConnected, "HDMI_IsDeviceConnected(&is_connected)"}}, 3,
       w32(1), 0, "", [] {
         sim::setOutput(Fn::HDMI_IsDeviceConnected, "is_connected", {1});
         sim::setResult(Fn::HDMI_IsDeviceConnected, 3);
       }},
      {"6 capability", w32(6), {{Fn::HDMI_GetCapability_v2, "HDMI_GetCapability_v2(&capability)"}}, 0,
       Bytes{4, 3, 0, 0}, 0, "", [] { sim::setOutput(Fn::HDMI_GetCapability_v2, "capability", sim::le16(0x0304)); }},
      {"7 forwarder", cat({w32(7), Bytes{1, 0, 0, 0}}), {{Fn::HDMI_SetNotifyCallback, setCb}}, 0, {}, 0, "", nullptr,
       checkArgs({V("notify", addr(reinterpret_cast<const void*>(&hidloxa_hdmi_notify)))})},
      {"7 null", cat({w32(7), Bytes{0, 0, 0, 0}}), {{Fn::HDMI_SetNotifyCallback, setCb}}, 0, {}, 0, "", nullptr,
       checkArgs({V("notify", 0)})},
      {"8 unknown", w32(8), {}, 1, {}, ANDROID_LOG_ERROR, "hdmi_process()] received unknown cmd (8)!"},
      {"-1 unknown", w32(0xFFFFFFFF), {}, 1, {}, ANDROID_LOG_ERROR, "hdmi_process()] received unknown cmd (-1)!"},
  };
  runCases(hidloxa::kHdmiTable, "hidloxa_serverfe_hdmi", cases);
}

// Client callbacks of this process that record what they get.
struct EcpClient : IoxaECPCallback {
  std::mutex mu;
  std::vector<Bytes> got;
  Return<void> notifyStatus(const hidl_string& input) override {
    std::lock_guard<std::mutex> l(mu);
    got.emplace_back(input.c_str(), input.c_str() + input.size());
    return ::android::hardware::Void();
  }
};
struct HdmiClient : IoxaHDMICallback {
  uint32_t answer = 7;
  std::vector<Bytes> got;
  Return<uint32_t> notifyEvent(const hidl_string& input) override {
    got.emplace_back(input.c_str(), input.c_str() + input.size());
    return answer;
  }
};

// The core object starts its watchdog thread for good, so these checks run
// in a child process of their own (which ends without running destructors).
#define CHILD_CHECK(cond)                                      \
  do {                                                         \
    if (!(cond)) {                                             \
      fprintf(stderr, "check failed: %s:%d %s\n", __FILE__, __LINE__, #cond); \
      _exit(1);                                                \
    }                                                          \
  } while (0)

void ecpAndHdmiForwarders() {
  ::android::sp<CoreObject> core = CoreObject::getInstance();
  android::logtest::LogCapture log;
  // Nothing registered: the status is dropped, the event answers 1.
  dki_buffer_t none{};
  hidloxa_ecp_notifyStatus(&none);
  hdmi_event_t event{};
  CHILD_CHECK(hidloxa_hdmi_notify(&event) == 1u);

  ::android::sp<EcpClient> ecp = new EcpClient;
  ::android::sp<HdmiClient> hdmi = new HdmiClient;
  core->ecp_setCallback(ecp);
  core->hdmi_setCallback(hdmi);

  uint8_t data[4] = {0xA, 0xB, 0xC, 0xD};
  dki_buffer_t status{8, 3, data};
  hidloxa_ecp_notifyStatus(&status);
  hidloxa_ecp_notifyStatus(nullptr);
  dki_buffer_t bad{2, 3, data};
  hidloxa_ecp_notifyStatus(&bad);
  CHILD_CHECK(ecp->got.size() == 2u);
  CHILD_CHECK(ecp->got[0] == cat({dkiHeader(8, 3), Bytes{0xA, 0xB, 0xC, 0}}));
  CHILD_CHECK(ecp->got[1].empty());
  CHILD_CHECK(log.hasContaining(ANDROID_LOG_ERROR, "",
                                "hidloxa_ecp_notifyStatus()] Invalid parameter p_status; sanity check of dki_buffer_t "
                                "failed!"));

  for (size_t i = 0; i < sizeof event.bytes; ++i) event.bytes[i] = uint8_t(i);
  CHILD_CHECK(hidloxa_hdmi_notify(&event) == 7u);
  hdmi->answer = 0;
  CHILD_CHECK(hidloxa_hdmi_notify(nullptr) == 0u);
  CHILD_CHECK(hdmi->got.size() == 2u);
  CHILD_CHECK(hdmi->got[0] == seq(44, 0));
  CHILD_CHECK(hdmi->got[1].empty());
  fprintf(stderr, "forwarders checked\n");
  _exit(0);
}

TEST_F(EcpHdmiModule, EcpAndHdmiForwarders) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ecpAndHdmiForwarders(), ::testing::ExitedWithCode(0), "forwarders checked");
}

}  // namespace
