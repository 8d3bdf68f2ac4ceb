// PES channel tracking through DMX commands 7, 8 and 10, and the acquisition
// task: start, stop, reuse of a task still inside a PES read, the back-off
// after failed reads, overflow, and the termination step that waits for it.
#include <hidloxa/serverfe_dmx.h>
#include <hidloxa/serverfe_dmx_acquisition.h>
#include <hidloxa/serverfe_dmx_commands.h>

#include "module_test_support.h"

#include <android/log.h>
#include <log/log_testing.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace modtest;
using namespace std::chrono_literals;
using F = sim::Fn;

std::mutex gSeenLock;
std::vector<std::pair<channel_id, std::vector<uint8_t>>> gSeen;
void recordSink(channel_id ch, u8_t* data, u32_t size) {
  std::lock_guard<std::mutex> g(gSeenLock);
  gSeen.emplace_back(ch, std::vector<uint8_t>(data, data + size));
}

class DmxAcquisition : public ModuleTest {
 protected:
  DmxAcquisition() : ModuleTest("DMX") {}
  void SetUp() override {
    ModuleTest::SetUp();
    ASSERT_TRUE(hidloxa::dmx_init());
    // Failed reads unless a case scripts data: the task backs off instead of spinning.
    sim::setResult(F::DMUX_GetSubtitlePES, 1);
    sim::setResult(F::DMUX_GetTeletextPES, 1);
    {
      std::lock_guard<std::mutex> g(gSeenLock);
      gSeen.clear();
    }
    hidloxa::dmx_acquisition_setSink(recordSink);
  }
  void TearDown() override {
    sim::release(F::DMUX_GetSubtitlePES);
    sim::release(F::DMUX_GetTeletextPES);
    hidloxa::dmx_acquisition_join();
    hidloxa::dmx_acquisition_setSink(hidloxa_dmx_subs_acquisition_notifyData);
    hidloxa::dmx_term();
    ModuleTest::TearDown();
  }
  // Command 7; returns the channel id the HAL core issued.
  channel_id allocate(int32_t streamType, uint32_t expectStatus = 0) {
    Reply r = run(hidloxa::kDmxTable, w({7, 0, uint32_t(streamType)}));
    EXPECT_EQ(r.status, expectStatus);
    uint32_t ch = 0;
    EXPECT_GE(r.output.size(), 4u);
    if (r.output.size() >= 4) memcpy(&ch, r.output.data(), 4);
    return ch;
  }
  uint32_t control(channel_id ch, uint32_t mode) { return run(hidloxa::kDmxTable, w({10, ch, mode})).status; }
  uint32_t deallocate(channel_id ch) { return run(hidloxa::kDmxTable, w({8, 0, ch})).status; }
  size_t seen() {
    std::lock_guard<std::mutex> g(gSeenLock);
    return gSeen.size();
  }
};

TEST_F(DmxAcquisition, ThirdSubtitleChannelIsGivenBackWhileTeletextIsStillTracked) {
  channel_id a = allocate(hidloxa::kStreamTypeDvbSubtitles);
  channel_id b = allocate(hidloxa::kStreamTypeDvbSubtitles);
  sim::clearLog();
  channel_id c = allocate(hidloxa::kStreamTypeDvbSubtitles, 1);
  EXPECT_NE(c, 0u);  // the id is still written
  auto back = sim::callsOf(F::DMUX_DeallocatePesChannel);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].arg("ch_id").value, c);
  allocate(hidloxa::kStreamTypeTeletext);
  allocate(hidloxa::kStreamTypeTeletext);
  allocate(hidloxa::kStreamTypeTeletext, 1);
  sim::clearLog();
  allocate(9);  // any other stream type is not tracked, never refused
  allocate(9);
  allocate(9);
  EXPECT_TRUE(sim::callsOf(F::DMUX_DeallocatePesChannel).empty());
  // A freed entry takes a new channel.
  EXPECT_EQ(deallocate(a), 0u);
  allocate(hidloxa::kStreamTypeDvbSubtitles);
  (void)b;
}

TEST_F(DmxAcquisition, StartsOnceStopsWithTheLastEnabledChannel) {
  channel_id subs = allocate(hidloxa::kStreamTypeDvbSubtitles);
  channel_id ttx = allocate(hidloxa::kStreamTypeTeletext);
  unsigned threads = hidloxa::dmx_acquisition_threads();
  EXPECT_EQ(control(0x7777, 0), 0u);  // not tracked: nothing starts
  EXPECT_FALSE(hidloxa::dmx_acquisition_running());
  EXPECT_EQ(control(subs, 0), 0u);
  EXPECT_TRUE(hidloxa::dmx_acquisition_running());
  EXPECT_EQ(control(subs, 0), 0u);
  EXPECT_EQ(control(ttx, 0), 0u);
  EXPECT_EQ(hidloxa::dmx_acquisition_threads(), threads + 1);
  ASSERT_TRUE(sim::waitForCalls(F::DMUX_GetSubtitlePES, 1, 5s));
  ASSERT_TRUE(sim::waitForCalls(F::DMUX_GetTeletextPES, 1, 5s));
  EXPECT_EQ(control(subs, 1), 0u);
  EXPECT_TRUE(hidloxa::dmx_acquisition_running());
  EXPECT_EQ(control(ttx, 1), 0u);
  EXPECT_FALSE(hidloxa::dmx_acquisition_running());
}

TEST_F(DmxAcquisition, DeallocatingTheLastEnabledChannelStopsWithoutWaiting) {
  channel_id subs = allocate(hidloxa::kStreamTypeDvbSubtitles);
  sim::hang(F::DMUX_GetSubtitlePES);
  control(subs, 0);
  ASSERT_TRUE(sim::waitHung(F::DMUX_GetSubtitlePES, 1, 5s));
  EXPECT_EQ(watchdog_->clientCount(), 0u);  // the PES reads run without a guard
  EXPECT_EQ(deallocate(subs), 0u);  // returns while the task is still in its read
  EXPECT_FALSE(hidloxa::dmx_acquisition_running());
  EXPECT_EQ(sim::hungCount(F::DMUX_GetSubtitlePES), 1u);
}

TEST_F(DmxAcquisition, StartDuringABlockedReadReusesTheTask) {
  channel_id subs = allocate(hidloxa::kStreamTypeDvbSubtitles);
  sim::hang(F::DMUX_GetSubtitlePES);
  control(subs, 0);
  ASSERT_TRUE(sim::waitHung(F::DMUX_GetSubtitlePES, 1, 5s));
  unsigned threads = hidloxa::dmx_acquisition_threads();
  unsigned generation = hidloxa::dmx_acquisition_generation();
  control(subs, 1);
  EXPECT_FALSE(hidloxa::dmx_acquisition_running());
  control(subs, 0);  // the old task has not seen the stop yet
  EXPECT_TRUE(hidloxa::dmx_acquisition_running());
  EXPECT_EQ(hidloxa::dmx_acquisition_threads(), threads);
  EXPECT_EQ(hidloxa::dmx_acquisition_generation(), generation + 1);
  sim::clearLog();
  sim::release(F::DMUX_GetSubtitlePES);
  // The same task goes on reading.
  ASSERT_TRUE(sim::waitForCalls(F::DMUX_GetSubtitlePES, 2, 5s));
  EXPECT_EQ(hidloxa::dmx_acquisition_threads(), threads);
  // After a stop it has really ended, a start creates a new one.
  hidloxa::dmx_acquisition_join();
  control(subs, 1);
  control(subs, 0);
  EXPECT_EQ(hidloxa::dmx_acquisition_threads(), threads + 1);
}

TEST_F(DmxAcquisition, FailedReadsBackOff) {
  channel_id subs = allocate(hidloxa::kStreamTypeDvbSubtitles);
  control(subs, 0);
  ASSERT_TRUE(sim::waitForCalls(F::DMUX_GetSubtitlePES, 1, 5s));
  sim::clearLog();
  std::this_thread::sleep_for(200ms);
  // Each failed round waits 10 ms: at most one read per 10 ms (and some slack).
  EXPECT_LE(sim::callsOf(F::DMUX_GetSubtitlePES).size(), 25u);
  EXPECT_TRUE(hidloxa::dmx_acquisition_running());
}

TEST_F(DmxAcquisition, DeliversWholePacketsAndRefusesOverflow) {
  android::logtest::LogCapture logs;
  channel_id ttx = allocate(hidloxa::kStreamTypeTeletext);
  std::vector<uint8_t> packet(hidloxa::kPesBufferSize, 0x47);
  packet.back() = 0x99;
  sim::setOutput(F::DMUX_GetTeletextPES, "buffer", packet);
  sim::setOutput(F::DMUX_GetTeletextPES, "length", sim::le32(70000));
  sim::queueResults(F::DMUX_GetTeletextPES, {0});
  control(ttx, 0);
  ASSERT_TRUE(sim::waitForCalls(F::DMUX_GetTeletextPES, 2, 5s));
  EXPECT_EQ(seen(), 0u);
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_ERROR, "",
                                 "Buffer overflow! input buffer max size (65541) is smaller than output data size "
                                 "(70000)!"));
  sim::setOutput(F::DMUX_GetTeletextPES, "length", sim::le32(hidloxa::kPesBufferSize));
  sim::queueResults(F::DMUX_GetTeletextPES, {0});
  for (int i = 0; i < 500 && seen() == 0; ++i) std::this_thread::sleep_for(10ms);
  std::lock_guard<std::mutex> g(gSeenLock);
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].first, ttx);
  EXPECT_EQ(gSeen[0].second, packet);
}

TEST_F(DmxAcquisition, TermStepWaitsForTheTaskInsideItsRead) {
  channel_id subs = allocate(hidloxa::kStreamTypeDvbSubtitles);
  sim::hang(F::DMUX_GetSubtitlePES);
  control(subs, 0);
  ASSERT_TRUE(sim::waitHung(F::DMUX_GetSubtitlePES, 1, 5s));
  auto done = std::async(std::launch::async, [] { hidloxa::dmx_acquisition_join(); });
  EXPECT_EQ(done.wait_for(50ms), std::future_status::timeout);
  sim::clearLog();
  sim::release(F::DMUX_GetSubtitlePES);
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  // Once joined the task reads nothing more.
  size_t after = sim::callsOf(F::DMUX_GetSubtitlePES).size();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(sim::callsOf(F::DMUX_GetSubtitlePES).size(), after);
  EXPECT_FALSE(hidloxa::dmx_acquisition_running());
}

TEST_F(DmxAcquisition, TermStepEndsWithTheReadTimeOut) {
  // Nothing to read: each read waits for the HAL core's time-out.
  sim::setResult(F::DMUX_GetSubtitlePES, 0);
  sim::setPesReadTimeout(100ms);
  channel_id subs = allocate(hidloxa::kStreamTypeDvbSubtitles);
  control(subs, 0);
  ASSERT_TRUE(sim::waitForCalls(F::DMUX_GetSubtitlePES, 1, 5s));
  hidloxa::dmx_acquisition_join();
  for (const auto& r : sim::callsOf(F::DMUX_GetSubtitlePES)) EXPECT_TRUE(r.returned);
  EXPECT_FALSE(hidloxa::dmx_acquisition_running());
  sim::setPesReadTimeout(50ms);
}

}  // namespace
