// The PVR, HDMI and power modules across processes: the hardware service
// manager, hidloxa_service on the simulated HAL core (driven through its
// control socket), a CA client's callbacks in a process of their own
// (hidloxa_test_callbacks), and this test as the CA client.
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <android/log.h>
#include <gtest/gtest.h>
#include <hidl/HidlTransportSupport.h>
#include <hwbinder/ProcessState.h>
#include <log/log_testing.h>
#include <oxa_hal/oxa_hal_testing.h>
#include <stbtest/process.h>

#include "service_processes.h"
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IoxaHDMICallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/Ihidloxa.h>
#include <vendor/orvane/hal/hidloxa/v30_0/pvr/2.0/IoxaPVR.h>
#include <vendor/orvane/hal/hidloxa/v30_0/pvr/2.0/IoxaPVRCallback.h>

namespace {

namespace st = stb::testing;
namespace sim = oxahal::sim;
using android::sp;
using android::hardware::hidl_string;
using android::logtest::LogRecord;
using vendor::orvane::hal::hidloxa::v30_0::base::V2_0::Ihidloxa;
using vendor::orvane::hal::hidloxa::v30_0::base::V2_0::IoxaHDMICallback;
using vendor::orvane::hal::hidloxa::v30_0::pvr::V2_0::IoxaPVR;
using vendor::orvane::hal::hidloxa::v30_0::pvr::V2_0::IoxaPVRCallback;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using hidloxa_test::str;

Bytes w32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

struct Reply {
  uint32_t status = 0xFFFFFFFF;
  Bytes out;
};

class ModulesE2eTest : public st::ProcessTest {
 protected:
  void SetUp() override {
    smDir = hidloxa_test::serviceManagerDir();
    ASSERT_TRUE(hidloxa_test::startServiceManager(dir, children, 1)) << st::readFile(dir.file("hwsm.err"));
    ASSERT_TRUE(st::writeFile(dir.file("root/vendor/etc/hidloxa.conf"),
                              "server_loggers=PVR,HDMI,PWR\nserver_log_level=VERBOSE\n"));
    hidloxa_test::startServiceProcess(dir, children);
    hal = std::make_unique<sim::ControlClient>(dir.file("hal.sock"));
    hidloxa_test::waitForLastRegistration();
    pvr = IoxaPVR::tryGetService();
    ASSERT_NE(pvr, nullptr) << st::readFile(dir.file("service.err"));
    core = Ihidloxa::tryGetService();
    ASSERT_NE(core, nullptr);

    st::ChildOptions c;
    c.env["STB_HWSM_DIR"] = smDir;
    c.stdoutPath = dir.file("client.out");
    c.stderrPath = dir.file("client.err");
    client = children.start(HELPER_HIDLOXA_TEST_CALLBACKS_PATH, c);
    ASSERT_TRUE(st::waitForText(c.stdoutPath, "ready")) << st::readFile(c.stderrPath);
  }

  Reply pvrCommand(const Bytes& in) {
    Reply r;
    EXPECT_TRUE(pvr->process(str(in), [&](uint32_t s, const hidl_string& o) {
                     r.status = s;
                     r.out.assign(o.c_str(), o.c_str() + o.size());
                   }).isOk());
    return r;
  }
  template <typename M>
  Reply coreCommand(M method, const Bytes& in) {
    Reply r;
    EXPECT_TRUE(((*core).*method)(str(in), [&](uint32_t s, const hidl_string& o) {
                   r.status = s;
                   r.out.assign(o.c_str(), o.c_str() + o.size());
                 }).isOk());
    return r;
  }
  size_t logCount(int priority, const std::string& part) {
    size_t n = 0;
    for (const LogRecord& r : android::logtest::readLogFile(dir.file("service.log")))
      if (r.priority == priority && r.text.find(part) != std::string::npos) ++n;
    return n;
  }
  size_t halCallsOf(const std::string& fn) {
    size_t n = 0;
    for (const sim::CallRecord& c : hal->callLog())
      if (fn == sim::fnName(c.fn)) ++n;
    return n;
  }

  std::string smDir;
  pid_t client = -1;
  std::unique_ptr<sim::ControlClient> hal;
  sp<IoxaPVR> pvr;
  sp<Ihidloxa> core;
};

TEST_F(ModulesE2eTest, PlaybackQuestionsAnsweredByTheClientAndADeadClient) {
  sp<IoxaPVRCallback> cb = IoxaPVRCallback::tryGetService("test");
  ASSERT_NE(cb, nullptr);
  ASSERT_TRUE(pvr->setCallback(cb).isOk());
  // Open a playback, then hand the HAL core both question forwarders.
  Reply open = pvrCommand(cat({w32(3), w32(0), w32(1), w32(2), w32(1)}));
  ASSERT_EQ(open.status, 0u);
  ASSERT_EQ(open.out.size(), 4u);
  uint32_t handle = uint32_t(open.out[0]) | uint32_t(open.out[1]) << 8 | uint32_t(open.out[2]) << 16 |
                    uint32_t(open.out[3]) << 24;
  ASSERT_EQ(pvrCommand(cat({w32(4), w32(handle), w32(1), w32(1)})).status, 0u);

  // The client answers status 7 and the three values 1, 2, 3.
  auto answered = hal->raise("pvr_authorize " + std::to_string(handle) + " 100 188 1");
  ASSERT_EQ(answered.state, sim::Event::State::Delivered);
  EXPECT_EQ(answered.result, 7u);
  EXPECT_EQ(answered.outs, (std::vector<uint32_t>{1, 2, 3}));
  // An empty answer: the client's status, the outputs as the HAL core passed them.
  auto empty = hal->raise("pvr_keyload " + std::to_string(handle) + " 100 -1");
  ASSERT_EQ(empty.state, sim::Event::State::Delivered);
  EXPECT_EQ(empty.result, 0u);
  EXPECT_EQ(empty.outs, (std::vector<uint32_t>{0, 0, 0}));

  // The client dies: the HAL core gets 1, the service reports it and lives on.
  ASSERT_EQ(kill(client, SIGKILL), 0);
  st::ExitStatus s;
  ASSERT_TRUE(children.wait(client, &s, 10s));
  auto dead = hal->raise("pvr_authorize " + std::to_string(handle) + " 100 188 1");
  ASSERT_EQ(dead.state, sim::Event::State::Delivered);
  EXPECT_EQ(dead.result, 1u);
  EXPECT_TRUE(st::waitForText(dir.file("service.log"), "service is dead!"));
  EXPECT_GE(logCount(ANDROID_LOG_ERROR, "hidloxa_pvr_play_authorizeBlock()] service is dead!"), 1u);
  EXPECT_EQ(pvrCommand(cat({w32(17), w32(handle)})).status, 0u);
}

TEST_F(ModulesE2eTest, HdmiEventsAnsweredByTheClient) {
  sp<IoxaHDMICallback> cb = IoxaHDMICallback::tryGetService("test");
  ASSERT_NE(cb, nullptr);
  ASSERT_TRUE(core->hdmi_setCallback(cb).isOk());
  ASSERT_EQ(coreCommand(&Ihidloxa::hdmi_process, cat({w32(7), w32(1)})).status, 0u);
  // The helper answers 0x1000 plus the length of what it got.
  auto event = hal->raise("hdmi " + std::string(88, 'a'));
  ASSERT_EQ(event.state, sim::Event::State::Delivered);
  EXPECT_EQ(event.result, 0x1000u + 44);
  auto none = hal->raise("hdmi_null");
  ASSERT_EQ(none.state, sim::Event::State::Delivered);
  EXPECT_EQ(none.result, 0x1000u);
  // Unregistered at the HAL core: nothing is delivered.
  ASSERT_EQ(coreCommand(&Ihidloxa::hdmi_process, cat({w32(7), w32(0)})).status, 0u);
  EXPECT_EQ(hal->raise("hdmi " + std::string(88, 'b')).state, sim::Event::State::Dropped);
}

TEST_F(ModulesE2eTest, RebootAndPowerOffReachTheHalCoreOnce) {
  hal->clearLog();
  Reply reboot = coreCommand(&Ihidloxa::pwr_process, w32(2));
  EXPECT_EQ(reboot.status, 0u);
  EXPECT_TRUE(reboot.out.empty());
  EXPECT_EQ(halCallsOf("PWR_Reboot"), 1u);
  hal->setResult("PWR_Off", 3);
  Reply off = coreCommand(&Ihidloxa::pwr_process, cat({w32(1), w32(250)}));
  EXPECT_EQ(off.status, 3u);
  auto log = hal->callLog();
  size_t offs = 0;
  for (const sim::CallRecord& c : log) {
    if (std::string(sim::fnName(c.fn)) != "PWR_Off") continue;
    ++offs;
    EXPECT_EQ(c.arg("delay").value, 250u);
  }
  EXPECT_EQ(offs, 1u);
  EXPECT_EQ(halCallsOf("PWR_Reboot"), 1u);
}

}  // namespace
