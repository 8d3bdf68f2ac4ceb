// Across processes: the layer behind the host's IStbmedia service in this
// process, and small client programs that record their events with the
// generated FakeStbmediaCallback.
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <hidl/HidlTransportSupport.h>
#include <hidl/hidl_testing.h>
#include <qv_portting/inject_testing.h>
#include <stbmedia_host/stbmedia_service.h>
#include <stbtest/process.h>

#include "driver_callbacks.h"
#include "portting_fixture.h"

namespace porttingtest {
namespace {

namespace st = stb::testing;
using android::sp;

constexpr size_t kOnewayCount = 8;  // oneway calls this process may have outstanding at a client

// The runtime reaches one service-manager directory per process, so the
// daemon, the binder thread pool and the service registration are made once
// for the whole test program (and killed and reaped when it ends); each test
// has its own clients and output directory.
class StbmediaHost : public ::testing::Environment {
 public:
  static StbmediaHost* get() {
    static StbmediaHost* host = [] {
      auto* h = new StbmediaHost;
      ::testing::AddGlobalTestEnvironment(h);
      return h;
    }();
    return host;
  }
  // Starts the daemon and registers the service on first use.
  void ensureUp() {
    if (up_) return;
    env_["STB_HWSM_DIR"] = dir_.file("hwsm");
    env_["STB_PROPERTY_DIR"] = dir_.file("props");
    env_["STB_HIDL_LOOKUP_CAP"] = "500";
    for (const auto& [k, v] : env_) setenv(k.c_str(), v.c_str(), 1);
    st::ChildOptions sm;
    sm.env = env_;
    sm.stdoutPath = dir_.file("sm.out");
    kids_.start(HELPER_HWSERVICEMANAGER_PATH, sm);
    ASSERT_TRUE(st::waitForText(dir_.file("sm.out"), "listening"));
    android::hardware::TransportLimits limits;
    limits.maxPendingOnewayCount = kOnewayCount;
    android::hardware::testing::setTransportLimits(limits);
    android::hardware::configureRpcThreadpool(2, true);
    std::thread([] { android::hardware::joinRpcThreadpool(); }).detach();
    service_ = new stbmediahost::StbmediaService;
    ASSERT_EQ(service_->registerAsService("default"), android::OK);
    up_ = true;
  }
  void TearDown() override { kids_.killAll(); }
  const std::map<std::string, std::string>& env() const { return env_; }

 private:
  st::TempDir dir_;
  st::ChildProcesses kids_;
  std::map<std::string, std::string> env_;
  sp<stbmediahost::StbmediaService> service_;
  bool up_ = false;
};

class PorttingAcrossProcesses : public PorttingTest {
 protected:
  void SetUp() override {
    PorttingTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StbmediaHost::get()->ensureUp());
    env_ = StbmediaHost::get()->env();
  }
  void TearDown() override {
    kids_.killAll();
    PorttingTest::TearDown();
  }

  // Starts a client subscribed to `id`; answers its pid once it is ready.
  pid_t client(int32_t id, const std::string& name, bool stall = false, bool lock = false) {
    st::ChildOptions o;
    o.env = env_;
    o.args = {std::to_string(id)};
    if (stall) o.args.push_back("stall");
    if (lock) o.args.push_back("lock");
    o.stdoutPath = dir_.file(name + ".out");
    o.stderrPath = dir_.file(name + ".err");
    pid_t pid = kids_.start(HELPER_QV_PORTTING_STBMEDIA_CLIENT_PATH, o);
    EXPECT_TRUE(st::waitForText(o.stdoutPath, "ready")) << st::readFile(o.stderrPath);
    return pid;
  }
  bool sees(const std::string& name, const std::string& line) {
    return st::waitForText(dir_.file(name + ".out"), line);
  }
  size_t notifyErrors() const { return countErrorLines("]:Notify callback error,please check Tvloom is die?"); }

  st::TempDir dir_;
  st::ChildProcesses kids_;
  std::map<std::string, std::string> env_;
};

TEST_F(PorttingAcrossProcesses, PostedEventsAndDemultiplexerDataArrive) {
  client(0x31, "a");
  smc_callback(0x31, 2);
  EXPECT_TRUE(sees("a", "postEvent [12,49,2]"));
  uint8_t bytes[3] = {0xDE, 0xAD, 0x01};
  qv_hdi_dmx_data_block_s block = {3, bytes};
  qv_hdi_dmx_callback_data_s rec = {&block, 0x31, 7, 8, 9};
  EXPECT_EQ(dmx_channel_data_callback(&rec), 0);
  EXPECT_TRUE(sees("a", "dmxEvent [8,8,49,9,7] [222,173,1]"));
  ASSERT_TRUE(eventsDelivered());
  EXPECT_EQ(notifyErrors(), 0u);
}

TEST_F(PorttingAcrossProcesses, AKilledClientIsSkippedAndTheNextOneServed) {
  pid_t first = client(0x32, "first");
  client(0x32, "second");
  smc_callback(0x32, 1);
  ASSERT_TRUE(sees("first", "postEvent [12,50,1]"));
  ASSERT_TRUE(sees("second", "postEvent [12,50,1]"));
  kids_.kill(first, SIGKILL);
  st::ExitStatus es;
  ASSERT_TRUE(kids_.wait(first, &es));
  log_.clear();
  smc_callback(0x32, 3);
  EXPECT_TRUE(sees("second", "postEvent [12,50,3]"));
  ASSERT_TRUE(eventsDelivered());
  EXPECT_EQ(notifyErrors(), 1u);
}

TEST_F(PorttingAcrossProcesses, AClientThatStopsReadingFailsAtOnceAndOthersStillReceive) {
  client(0x33, "stalled", true);
  client(0x33, "reader");
  const int kEvents = 40;
  size_t before = 0;
  bool failing = false;
  for (int i = 0; i < kEvents; ++i) {
    smc_callback(0x33, static_cast<uint32_t>(100 + i));
    ASSERT_TRUE(sees("reader", "postEvent [12,51," + std::to_string(100 + i) + "]")) << i;
    ASSERT_TRUE(eventsDelivered());
    const size_t now = notifyErrors();
    ASSERT_LE(now - before, 1u) << "one error line per event, event " << i;
    if (failing) {
      EXPECT_EQ(now - before, 1u) << "once full, every further event fails, event " << i;
    }
    failing = failing || now > before;
    before = now;
  }
  EXPECT_TRUE(failing);
  EXPECT_GE(before, static_cast<size_t>(kEvents) - 2 * kOnewayCount);
}

// A client process subscribed to an injecter's lock events that stops
// reading in its first event: the injection task hands its events off,
// injects the whole file and answers its stop.
TEST_F(PorttingAcrossProcesses, AClientThatStopsReadingHoldsUpNeitherInjectionNorItsStop) {
  start();
  const uint32_t inj = qv_frontend_type2handle(103);
  client(static_cast<int32_t>(inj), "stalled", true, true);
  const size_t size = 200 * 4700;
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  ASSERT_TRUE(st::writeFile(dir_.file("long.ts"), bytes));
  Request scan(HIDL_COMMAND_DMD_START_SCAN);
  scan.i32(static_cast<int32_t>(inj)).i32(103).i32(0).i32(0).i32(3000);
  for (int i = 0; i < 6; ++i) scan.i32(0);
  scan.text("file://" + dir_.file("long.ts")).text("");
  EXPECT_EQ(run(scan).reply, (std::vector<uint32_t>{1}));
  ASSERT_TRUE(qvhdi::sim::waitInjected(inj, size, std::chrono::seconds(20)));
  qv_inject_url_data_disconnect();
  EXPECT_TRUE(portting::testing::injectSlots().empty()) << "the stop was answered: no slot left stopping";
}

}  // namespace
}  // namespace porttingtest
