// The three forwarder shapes over real callback proxies to another process:
// a live callback gives the client's answer, none gives 1, a dead client
// gives 1 with the transport traces.
#include <hidloxa/callback_holder.h>
#include <hidloxa/forwarder.h>
#include <signal.h>

#include <android/log.h>
#include <gtest/gtest.h>
#include <hidl/HidlTransportSupport.h>
#include <log/log_testing.h>
#include <stbtest/process.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IoxaDMDCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IoxaHDMICallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/pvr/2.0/IoxaPVRCallback.h>

#include "service_processes.h"

namespace {

namespace st = stb::testing;
using android::sp;
using android::logtest::LogCapture;
using vendor::orvane::hal::hidloxa::v30_0::base::V2_0::IoxaDMDCallback;
using vendor::orvane::hal::hidloxa::v30_0::base::V2_0::IoxaHDMICallback;
using vendor::orvane::hal::hidloxa::v30_0::pvr::V2_0::IoxaPVRCallback;

// Test-only forwarders, one per shape, reading their holders as the real
// ones do.
hidloxa::CallbackHolder<IoxaDMDCallback> g_dmd;
hidloxa::CallbackHolder<IoxaHDMICallback> g_hdmi;
hidloxa::CallbackHolder<IoxaPVRCallback> g_pvr;

void test_dmd_notifyEvent(const std::string& event) {
  hidloxa::forwardOneway("void test_dmd_notifyEvent(dmd_callback_param_t *)", TRACES_LAYER_DMD,
                         "test_dmd_notifyEvent", g_dmd.get(), event, &IoxaDMDCallback::notifyEvent);
}
uint32_t test_hdmi_notify(const std::string& event) {
  return hidloxa::forwardUint32("STATUS test_hdmi_notify(hdmi_event_t *)", TRACES_LAYER_HDMI, "test_hdmi_notify",
                                g_hdmi.get(), event, &IoxaHDMICallback::notifyEvent);
}
uint32_t test_pvr_play_authorizeBlock(const std::string& event, std::string* answer) {
  return hidloxa::forwardStatusString("STATUS test_pvr_play_authorizeBlock(PVR_Handle_t, ...)", TRACES_LAYER_PVR,
                                      "test_pvr_play_authorizeBlock", g_pvr.get(), event,
                                      &IoxaPVRCallback::play_authorizeBlock, answer);
}

class ForwarderTest : public st::ProcessTest {
 protected:
  void SetUp() override {
    // One service manager directory for the whole process: the transport
    // reads it once, at first use, and keeps its own socket there.
    static const st::TempDir smParent;
    std::string sm = smParent.file("hwsm");
    setenv("STB_HWSM_DIR", sm.c_str(), 1);
    // The transport reads its settings once, at first use.
    static bool pool = [] {
      android::hardware::configureRpcThreadpool(1, false);
      return true;
    }();
    (void)pool;
    st::ChildOptions o;
    o.env["STB_HWSM_DIR"] = sm;
    o.stdoutPath = dir.file("hwsm.out");
    o.stderrPath = dir.file("hwsm.err");
    children.start(HELPER_HWSERVICEMANAGER_PATH, o);
    ASSERT_TRUE(st::waitForText(o.stdoutPath, "listening")) << st::readFile(o.stderrPath);
    hidloxa_test::settleServiceManagerConnection();
    st::ChildOptions c;
    c.env["STB_HWSM_DIR"] = sm;
    c.stdoutPath = dir.file("client.out");
    c.stderrPath = dir.file("client.err");
    client = children.start(HELPER_HIDLOXA_TEST_CALLBACKS_PATH, c);
    ASSERT_TRUE(st::waitForText(c.stdoutPath, "ready")) << st::readFile(c.stderrPath);
    g_dmd.set(IoxaDMDCallback::tryGetService("test"));
    g_hdmi.set(IoxaHDMICallback::tryGetService("test"));
    g_pvr.set(IoxaPVRCallback::tryGetService("test"));
    ASSERT_NE(g_dmd.get(), nullptr);
    ASSERT_NE(g_hdmi.get(), nullptr);
    ASSERT_NE(g_pvr.get(), nullptr);
  }
  void TearDown() override {
    g_dmd.clear();
    g_hdmi.clear();
    g_pvr.clear();
    st::ProcessTest::TearDown();
  }
  pid_t client = -1;
};

TEST_F(ForwarderTest, LiveCallbacksAnswer) {
  test_dmd_notifyEvent(std::string("\x01\x00\x00\x00\xAB", 5));
  EXPECT_TRUE(st::waitForText(dir.file("client.out"), "dmd 5:01000000ab"));
  EXPECT_EQ(test_hdmi_notify(std::string(44, 'x')), 0x1000u + 44);
  std::string answer;
  EXPECT_EQ(test_pvr_play_authorizeBlock("req", &answer), 7u);
  EXPECT_EQ(answer, std::string("\x01\x00\x00\x00\x02\x00\x00\x00\x03\x00\x00\x00", 12));
}

TEST_F(ForwarderTest, NoCallbackGivesOne) {
  g_dmd.clear();
  g_hdmi.clear();
  g_pvr.clear();
  LogCapture log;
  test_dmd_notifyEvent("x");
  EXPECT_EQ(test_hdmi_notify("x"), 1u);
  std::string answer = "untouched";
  EXPECT_EQ(test_pvr_play_authorizeBlock("x", &answer), 1u);
  EXPECT_EQ(answer, "untouched");
  EXPECT_TRUE(log.records().empty());
}

TEST_F(ForwarderTest, DeadClientGivesOneWithTheTransportTraces) {
  children.kill(client, SIGKILL);
  st::ExitStatus s;
  ASSERT_TRUE(children.wait(client, &s));
  LogCapture log;
  EXPECT_EQ(test_hdmi_notify("x"), 1u);
  std::string answer = "untouched";
  EXPECT_EQ(test_pvr_play_authorizeBlock("x", &answer), 1u);
  EXPECT_EQ(answer, "untouched");
  test_dmd_notifyEvent("x");
  for (const char* tag : {"hidloxa_serverfe_hdmi", "hidloxa_serverfe_pvr", "hidloxa_serverfe_dmd"}) {
    SCOPED_TRACE(tag);
    EXPECT_TRUE(log.hasContaining(ANDROID_LOG_ERROR, tag, "()] HIDL call error '"));
    EXPECT_TRUE(log.hasContaining(ANDROID_LOG_ERROR, tag, "()] service is dead!"));
  }
  // The callback stays registered: the next event fails the same way.
  EXPECT_EQ(test_hdmi_notify("y"), 1u);
  EXPECT_EQ(log.countContaining(ANDROID_LOG_ERROR, "hidloxa_serverfe_hdmi", "service is dead!"), 2u);
}

}  // namespace
