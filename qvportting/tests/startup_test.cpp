// Library start-up and shutdown, the front-end table and the AV decoders.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <algorithm>

#include <qv_os/qv_os_testing.h>

#include "driver_callbacks.h"
#include "frontend_table.h"
#include "portting_fixture.h"

namespace porttingtest {
namespace {

namespace sim = qvhdi::sim;
using sim::Fn;

const uint32_t kDmdTypes[24] = {3, 4, 19, 20, 35, 36, 51, 52, 1, 2, 17, 18,
                                33, 34, 49, 50, 5, 6, 21, 22, 37, 38, 53, 54};

class PorttingStartupTest : public PorttingTest {};

TEST_F(PorttingStartupTest, ModulesStartInOrderAndEveryFrontEndOpens) {
  portting_init();
  const std::vector<std::string> modules = {
      "qv_hdi_bsp_init", "qv_hdi_pio_init", "qv_hdi_i2c_init", "qv_hdi_dmx_init", "qv_hdi_av_init",
      "qv_hdi_fcc_init", "qv_hdi_pvr_init", "qv_hdi_adv_init"};
  std::vector<std::string> seen;
  for (const std::string& n : names(sim::callLog())) {
    if (n.find("_init") != std::string::npos) seen.push_back(n);
  }
  EXPECT_EQ(seen, modules);
  EXPECT_EQ(FakeDmd::get().callsOf("qv_hdi_dmd_init").size(), 1u);
  EXPECT_EQ(sim::callsOf(Fn::qv_hdi_av_injecter_open).size(), 8u);
  EXPECT_EQ(FakeDmd::get().callsOf("qv_hdi_dmd_open").size(), 24u);
  for (uint32_t t : kDmdTypes) {
    EXPECT_EQ(qv_frontend_type2handle(static_cast<int>(t)), FakeDmd::get().handleOf(t)) << t;
  }
  for (int t = 100; t <= 107; ++t) {
    const uint32_t h = qv_frontend_type2handle(t);
    EXPECT_TRUE(sim::isOpen(h)) << t;
    EXPECT_EQ(qv_frontend_handle2type(h), t);
  }
  // The records the modules get.
  const auto bsp = sim::callsOf(Fn::qv_hdi_bsp_init)[0].arg("p_init_params").bytes;
  EXPECT_EQ(recordWords(bsp), (std::vector<uint32_t>{64, 0, 0, 0, 0, 0}));
  const auto inj = sim::callsOf(Fn::qv_hdi_av_injecter_open)[0].arg("p_open_params").bytes;
  EXPECT_EQ(recordWords(inj), (std::vector<uint32_t>{1, 0, 2, 0, 0}));
  const auto av = recordWords(sim::callsOf(Fn::qv_hdi_av_init)[0].arg("p_init_params").bytes);
  ASSERT_EQ(av.size(), 30u);
  EXPECT_EQ(std::vector<uint32_t>(av.begin() + 2, av.end()),
            (std::vector<uint32_t>{64, 1, 15, 0, 1, 3, 8, 1, 100, 0, 0x32323232, 0, 15, 0, 1, 3, 1, 1, 100, 0,
                                   0x32323232, 0, 15, 0, 1, 15, 0, 1}));
  EXPECT_EQ(FakeDmd::get().callsOf("qv_hdi_dmd_init")[0].args[0], 64u);
  // A second init does nothing.
  sim::clearLog();
  portting_init();
  EXPECT_TRUE(sim::callLog().empty());
}

TEST_F(PorttingStartupTest, DemodulatorCallbacksRegisteredHeldBackOnEveryOpenedType) {
  FakeDmd::get().failOpenOf(50);
  portting_init();
  const auto regs = FakeDmd::get().callsOf("qv_hdi_dmd_register_callback");
  ASSERT_EQ(regs.size(), 3u * 23u);
  const uint64_t fns[3] = {reinterpret_cast<uint64_t>(dmd_callback_lock_status),
                           reinterpret_cast<uint64_t>(dmd_callback_sat_blindscan),
                           reinterpret_cast<uint64_t>(dmd_callback_lnb_pwr_status)};
  const uint32_t types[3] = {0, 2, 3};
  size_t i = 0;
  for (int k = 0; k < 3; ++k) {
    for (uint32_t t : kDmdTypes) {
      if (t == 50) continue;
      const DmdCall& c = regs[i++];
      EXPECT_EQ(c.args[0], FakeDmd::get().handleOf(t)) << t;
      EXPECT_EQ(c.args[1], types[k]);
      EXPECT_EQ(c.args[2], fns[k]);
      EXPECT_EQ(c.args[3], 1u) << "held back";
    }
  }
  for (uint32_t t : kDmdTypes) {
    if (t == 50) continue;
    EXPECT_EQ(FakeDmd::get().slots(FakeDmd::get().handleOf(t)).size(), 3u) << t;
  }
}

TEST_F(PorttingStartupTest, TheOsLayerStartsAfterTheBoardAndOnlyWhenItCameUp) {
  struct Case {
    int bsp_result;
    std::vector<qv_os_testing_init_call_e> os_calls;
    size_t later_modules;  // PIO to ADV
  };
  const Case cases[] = {
      {QV_SUCCESS, {QV_OS_TESTING_OS_INIT, QV_OS_TESTING_OS_START, QV_OS_TESTING_TICK_INIT}, 7},
      {QV_FAILED, {}, 0},
  };
  for (const Case& c : cases) {
    portting::testing::reset();
    sim::reset();
    sim::setResult(Fn::qv_hdi_bsp_init, c.bsp_result);
    qv_os_testing_clear_init_calls();
    log_.clear();
    portting_init();
    qv_os_testing_init_call_e calls[8];
    const size_t n = qv_os_testing_init_calls(calls, 8);
    EXPECT_EQ(std::vector<qv_os_testing_init_call_e>(calls, calls + std::min<size_t>(n, 8)), c.os_calls);
    size_t later = 0;
    for (const std::string& name : names(sim::callLog())) {
      if (name.find("_init") != std::string::npos && name != "qv_hdi_bsp_init") ++later;
    }
    EXPECT_EQ(later, c.later_modules) << c.bsp_result;
    EXPECT_EQ(countLines("D[Resource.cpp,portting_init,",
                         "]:CHECK_BREAK(QV_SUCCESS == qv_hdi_bsp_init(&bsp_init_params))"),
              c.bsp_result == QV_SUCCESS ? 0u : 1u);
    EXPECT_EQ(sim::callsOf(Fn::qv_hdi_av_injecter_open).size(), 8u) << "front ends open either way";
  }
}

TEST_F(PorttingStartupTest, AFailedModuleStopsTheLaterOnesButFrontEndsStillOpen) {
  sim::setResult(Fn::qv_hdi_dmx_init, QV_FAILED);
  portting_init();
  const std::vector<std::string> called = names(sim::callLog());
  for (const char* later : {"qv_hdi_av_init", "qv_hdi_fcc_init", "qv_hdi_pvr_init", "qv_hdi_adv_init"}) {
    EXPECT_EQ(std::count(called.begin(), called.end(), later), 0) << later;
  }
  EXPECT_EQ(countLines("D[Resource.cpp,portting_init,",
                       "]:CHECK_BREAK(QV_SUCCESS == qv_hdi_dmx_init(&dmx_init_params))"),
            1u);
  EXPECT_EQ(countErrorLines("CHECK_BREAK"), 1u);
  EXPECT_EQ(sim::callsOf(Fn::qv_hdi_av_injecter_open).size(), 8u);
  EXPECT_EQ(FakeDmd::get().callsOf("qv_hdi_dmd_open").size(), 24u);
}

TEST_F(PorttingStartupTest, LookupsOfUnknownAndFailedFrontEnds) {
  FakeDmd::get().failOpenOf(50);
  portting_init();
  log_.clear();
  EXPECT_EQ(qv_frontend_type2handle(7), 0xFFFFFFFFu);
  EXPECT_EQ(countLines("D[Resource.cpp,qv_frontend_type2handle,", "]:Not fount fetype(7)"), 1u);
  log_.clear();
  EXPECT_EQ(qv_frontend_type2handle(50), 0xFFFFFFFFu);
  EXPECT_EQ(countErrorLines(""), 0u);
  // The first row whose open failed answers for -1.
  EXPECT_EQ(qv_frontend_handle2type(0xFFFFFFFFu), 50);
  EXPECT_EQ(qv_frontend_handle2type(0x7777u), 0);
  EXPECT_EQ(countLines("D[Resource.cpp,qv_frontend_handle2type,", "]:Not fount frontend handle(0x7777)"), 1u);
  EXPECT_EQ(avplay_decoder2handle(3), 0xFFFFFFFFu);
  EXPECT_EQ(countLines("D[Resource.cpp,avplay_decoder2handle,", "]:error decoder type(3)"), 1u);
}

TEST_F(PorttingStartupTest, AllOpenedLeavesNoRowForMinusOne) {
  portting_init();
  EXPECT_EQ(qv_frontend_handle2type(0xFFFFFFFFu), 0);
}

TEST_F(PorttingStartupTest, TermStopsModulesInReverseAndASecondInitDoesNotReopen) {
  portting_init();
  sim::clearLog();
  portting_term();
  EXPECT_EQ(names(sim::callLog()),
            (std::vector<std::string>{"qv_hdi_adv_term", "qv_hdi_pvr_term", "qv_hdi_fcc_term", "qv_hdi_av_term",
                                      "qv_hdi_dmx_term", "qv_hdi_i2c_term", "qv_hdi_pio_term"}));
  EXPECT_EQ(FakeDmd::get().callsOf("qv_hdi_dmd_term").size(), 1u);
  const uint32_t h = qv_frontend_type2handle(1);
  sim::clearLog();
  portting_term();  // not initialised: nothing
  EXPECT_TRUE(sim::callLog().empty());
  FakeDmd::get().clearCalls();
  portting_init();
  EXPECT_EQ(sim::callsOf(Fn::qv_hdi_bsp_init).size(), 1u);
  EXPECT_TRUE(sim::callsOf(Fn::qv_hdi_av_injecter_open).empty());
  EXPECT_TRUE(FakeDmd::get().callsOf("qv_hdi_dmd_open").empty());
  EXPECT_EQ(qv_frontend_type2handle(1), h);
}

TEST_F(PorttingStartupTest, EachDecoderOpensOnceUntilClosed) {
  portting_init();
  const uint32_t h = open_avplay(4);
  ASSERT_NE(h, 0xFFFFFFFFu);
  EXPECT_EQ(avplay_decoder2handle(4), h);
  // Its events are switched off (audio 16, 17, then video 0, 1, 3).
  std::vector<uint32_t> events;
  for (const auto& c : sim::callsOf(Fn::qv_hdi_av_evt_config)) {
    const auto w = recordWords(c.arg("p_config").bytes);
    EXPECT_EQ(w[2], 0u);
    events.push_back(w[0]);
  }
  EXPECT_EQ(events, (std::vector<uint32_t>{16, 17, 0, 1, 3}));
  EXPECT_EQ(open_avplay(4), 0xFFFFFFFFu);
  EXPECT_EQ(open_avplay(3), 0xFFFFFFFFu);
  sim::clearLog();
  EXPECT_EQ(close_avplay(h), 1);
  EXPECT_EQ(names(sim::callLog()),
            (std::vector<std::string>{"qv_hdi_av_evt_config", "qv_hdi_av_evt_config", "qv_hdi_av_evt_config",
                                      "qv_hdi_av_evt_config", "qv_hdi_av_evt_config", "qv_hdi_av_stop",
                                      "qv_hdi_av_close"}));
  EXPECT_EQ(avplay_decoder2handle(4), 0xFFFFFFFFu);
  EXPECT_NE(open_avplay(4), 0xFFFFFFFFu);
  // A handle of no row: 1 without a call.
  sim::clearLog();
  EXPECT_EQ(close_avplay(0x4242u), 1);
  EXPECT_TRUE(sim::callLog().empty());
}

TEST_F(PorttingStartupTest, FailedDecoderOpenAndCloseAreReported) {
  portting_init();
  sim::setResult(Fn::qv_hdi_av_open, QV_FAILED);
  EXPECT_EQ(open_avplay(8), 0xFFFFFFFFu);
  EXPECT_EQ(countErrorLines("]:Open AV[3]<=>("), 1u);
  sim::reset();
  sim::answerInvalidId(Fn::qv_hdi_av_open);
  EXPECT_EQ(open_avplay(8), 0xFFFFFFFFu) << "status 0 with id -1";
  sim::clearOutputs(Fn::qv_hdi_av_open);
  const uint32_t h = open_avplay(8);
  ASSERT_NE(h, 0xFFFFFFFFu);
  sim::setResult(Fn::qv_hdi_av_close, QV_FAILED);
  EXPECT_EQ(close_avplay(h), 0);
  EXPECT_EQ(countErrorLines("failed!"), 3u) << "two failed opens and the failed close";
  EXPECT_EQ(avplay_decoder2handle(8), 0xFFFFFFFFu) << "the row is free again";
}

class PorttingStartupConcurrency : public PorttingTest {};

TEST_F(PorttingStartupConcurrency, TwoThreadsOpeningOneDecoderOneSucceeds) {
  portting_init();
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> go{0};
    uint32_t got[2] = {0, 0};
    std::thread a([&] { while (!go.load()) {} got[0] = open_avplay(16); });
    std::thread b([&] { while (!go.load()) {} got[1] = open_avplay(16); });
    go = 1;
    a.join();
    b.join();
    const int ok = (got[0] != 0xFFFFFFFFu) + (got[1] != 0xFFFFFFFFu);
    ASSERT_EQ(ok, 1) << "round " << round;
    EXPECT_EQ(close_avplay(got[0] != 0xFFFFFFFFu ? got[0] : got[1]), 1);
  }
  EXPECT_EQ(sim::callsOf(Fn::qv_hdi_av_open).size(), 20u);
}

}  // namespace
}  // namespace porttingtest
