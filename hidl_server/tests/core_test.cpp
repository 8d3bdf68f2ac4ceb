// The core object's HAL life cycle on the simulated HAL core in this
// process: DMX allocator set-up, support library and HAL core up and down,
// the monitor callbacks and the heartbeat they arm, the PES acquisition task
// stopped before the HAL core goes down.
#include <hidloxa/config_testing.h>
#include <hidloxa/serverfe_core.h>
#include <hidloxa/serverfe_dmx.h>
#include <hidloxa/serverfe_dmx_acquisition.h>
#include <oxa_hal/oxa_hal_testing.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include <android/log.h>
#include <gtest/gtest.h>
#include <log/log_testing.h>
#include <tuoxahal/tuoxahal_testing.h>

namespace {

namespace sim = oxahal::sim;
using android::logtest::LogCapture;
using namespace std::chrono_literals;

std::vector<std::string> calls() {
  std::vector<std::string> out;
  for (const sim::CallRecord& c : sim::callLog()) out.push_back(sim::fnName(c.fn));
  return out;
}

TEST(Dmx, AllocatorIsCreatedOnceAndReleased) {
  dmx_buffer_mgt_t mgt{};
  EXPECT_FALSE(hidloxa::dmx_bufferMgt(&mgt));
  ASSERT_TRUE(hidloxa::dmx_init());
  ASSERT_TRUE(hidloxa::dmx_bufferMgt(&mgt));
  ASSERT_NE(mgt.alloc, nullptr);
  ASSERT_NE(mgt.free, nullptr);
  void* context = mgt.context;
  void* block = nullptr;
  ASSERT_EQ(mgt.alloc(mgt.context, 4096, &block), 0);
  EXPECT_EQ(mgt.free(mgt.context, block), 0);
  ASSERT_TRUE(hidloxa::dmx_init());  // a second init creates nothing
  ASSERT_TRUE(hidloxa::dmx_bufferMgt(&mgt));
  EXPECT_EQ(mgt.context, context);
  hidloxa::dmx_term();
  EXPECT_FALSE(hidloxa::dmx_bufferMgt(&mgt));
  hidloxa::dmx_term();  // nothing to do
  // Memory short: init fails and leaves nothing behind.
  tuoxahal_fail_next_allocations_for_testing(1);
  EXPECT_FALSE(hidloxa::dmx_init());
  tuoxahal_fail_next_allocations_for_testing(0);
  EXPECT_FALSE(hidloxa::dmx_bufferMgt(&mgt));
  ASSERT_TRUE(hidloxa::dmx_init());
  hidloxa::dmx_term();
}

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hidloxa_config_reset_for_testing();
    sim::resetScripts();
    ASSERT_TRUE(core.initOnce());
  }
  void TearDown() override { sim::resetScripts(); }
  hidloxa::CoreRuntime& core = hidloxa::CoreRuntime::instance();
};

TEST_F(CoreTest, UpAndDownInOrder) {
  ASSERT_TRUE(core.initHal());
  EXPECT_EQ(calls(), (std::vector<std::string>{"oxahal_init", "hal_set_monitor"}));
  EXPECT_TRUE(sim::isUp());
  EXPECT_TRUE(sim::monitorSet());

  // The HAL core arms the heartbeat from its own thread: floor of 5000 ms.
  ASSERT_EQ(sim::raiseSetHeartbeat(1000).wait(), sim::Event::State::Delivered);
  auto hb = core.heartbeat().get();
  ASSERT_NE(hb, nullptr);
  EXPECT_EQ(hb->timeout(), 5000u);
  EXPECT_EQ(hb->server(), core.watchdogServer());
  ASSERT_EQ(sim::raiseSendHeartbeat().wait(), sim::Event::State::Delivered);

  sim::clearLog();
  core.termHal();
  EXPECT_EQ(calls(), (std::vector<std::string>{"hal_set_monitor", "oxahal_term"}));
  EXPECT_TRUE(sim::callLog()[0].arg("p_monitor").null);
  EXPECT_EQ(core.heartbeat().get(), nullptr);
  EXPECT_EQ(hb->server(), nullptr);  // off the server before it was dropped
  EXPECT_FALSE(sim::monitorSet());
  dmx_buffer_mgt_t mgt{};
  EXPECT_FALSE(hidloxa::dmx_bufferMgt(&mgt));

  // Between term and init a heartbeat finds no client.
  LogCapture log;
  core.sendHalHeartbeat();
  EXPECT_TRUE(log.hasContaining(ANDROID_LOG_ERROR, "hidloxa_serverfe_common", "sendHalHeartbeat()] Null HAL watchdog!"));
}

TEST_F(CoreTest, HalCoreRefusingToStartIsFatal) {
  LogCapture log;
  sim::setResult(sim::Fn::oxahal_init, 1);
  EXPECT_FALSE(core.initHal());
  EXPECT_TRUE(log.hasContaining(ANDROID_LOG_FATAL, "hidloxa_serverfe_common",
                                "init()] fatal error while setting up HAL impl!"));
  EXPECT_EQ(calls(), (std::vector<std::string>{"oxahal_init"}));
  core.termHal();
}

TEST_F(CoreTest, MonitorRefusedIsFatal) {
  LogCapture log;
  sim::setResult(sim::Fn::hal_set_monitor, 1);
  EXPECT_FALSE(core.initHal());
  EXPECT_TRUE(log.hasContaining(ANDROID_LOG_FATAL, "hidloxa_serverfe_common",
                                "init()] fatal error while setting up INIT interface!"));
  sim::setResult(sim::Fn::hal_set_monitor, 0);
  core.termHal();
}

// Up, a subtitle channel tracked and enabled, the acquisition task inside
// its first read; down again on another thread.
class CoreAcquisitionTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_TRUE(core.initHal());
    ASSERT_EQ(hidloxa_dmx_subs_acquisition_gtrack(kChannel, hidloxa::kStreamTypeDvbSubtitles), 0);
  }
  void TearDown() override {
    sim::release(sim::Fn::DMUX_GetSubtitlePES);
    if (down.valid()) down.wait();
    sim::setPesReadTimeout(50ms);
    CoreTest::TearDown();
  }
  void enable() { hidloxa_dmx_subs_acquisition_control(kChannel, DMUX_mode_t(0)); }
  // The log position of the HAL core's term; every PES read entered before
  // it and returned; none after.
  void expectReadsEndedBeforeHalTerm() {
    std::vector<sim::CallRecord> log = sim::callLog();
    uint64_t termSeq = 0;
    size_t reads = 0;
    for (const sim::CallRecord& c : log)
      if (c.fn == sim::Fn::oxahal_term) termSeq = c.seq;
    ASSERT_NE(termSeq, 0u);
    for (const sim::CallRecord& c : log) {
      if (c.fn != sim::Fn::DMUX_GetSubtitlePES) continue;
      ++reads;
      EXPECT_LT(c.seq, termSeq);
      EXPECT_TRUE(c.returned);
    }
    EXPECT_GT(reads, 0u);
    EXPECT_FALSE(hidloxa::dmx_acquisition_running());
    std::this_thread::sleep_for(30ms);  // a task still alive would read again
    EXPECT_EQ(sim::callsOf(sim::Fn::DMUX_GetSubtitlePES).size(), reads);
  }
  static constexpr channel_id kChannel = 0x46;
  std::future<void> down;
};

TEST_F(CoreAcquisitionTest, TermWaitsForTheTaskInsideItsReadBeforeTheHalCoreGoesDown) {
  sim::hang(sim::Fn::DMUX_GetSubtitlePES);
  enable();
  ASSERT_TRUE(sim::waitHung(sim::Fn::DMUX_GetSubtitlePES, 1, 5s));
  down = std::async(std::launch::async, [this] { core.termHal(); });
  EXPECT_EQ(down.wait_for(100ms), std::future_status::timeout);
  EXPECT_TRUE(sim::callsOf(sim::Fn::oxahal_term).empty());  // the HAL core is still up under the read
  EXPECT_TRUE(sim::isUp());
  sim::release(sim::Fn::DMUX_GetSubtitlePES);
  ASSERT_EQ(down.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(sim::isUp());
  expectReadsEndedBeforeHalTerm();
}

TEST_F(CoreAcquisitionTest, TermEndsWithTheReadTimeOutWhenNothingArrives) {
  sim::setResult(sim::Fn::DMUX_GetSubtitlePES, 0);  // no data scripted: each read waits its time-out
  sim::setPesReadTimeout(100ms);
  enable();
  ASSERT_TRUE(sim::waitForCalls(sim::Fn::DMUX_GetSubtitlePES, 1, 5s));
  core.termHal();
  expectReadsEndedBeforeHalTerm();
  // Up again: the task starts anew on the next enable.
  sim::clearLog();
  ASSERT_TRUE(core.initHal());
  ASSERT_EQ(hidloxa_dmx_subs_acquisition_gtrack(kChannel, hidloxa::kStreamTypeDvbSubtitles), 0);
  enable();
  ASSERT_TRUE(sim::waitForCalls(sim::Fn::DMUX_GetSubtitlePES, 1, 5s));
  core.termHal();
  expectReadsEndedBeforeHalTerm();
}

}  // namespace
