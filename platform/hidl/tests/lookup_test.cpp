// Waiting lookups: a lookup that does not find its service waits for the
// service manager's report of the registration (it does not ask again and
// again meanwhile), and says every so often that it still waits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>
#include <hidl/hidl_testing.h>
#include <log/log.h>
#include <log/log_testing.h>

#include "hidl_process_test.h"
#include "own_process.h"
#include "test_iface.h"

using namespace android;
using namespace android::hardware;
using namespace stbtest;
namespace st = stb::testing;

namespace {

// The lookup runs in a process of its own, with pool threads or without
// (then the waiting thread itself reads the report).
class LookupWaitTest : public HidlProcessTest, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    unsetenv("STB_HIDL_LOOKUP_CAP");
    android::hardware::testing::setLookupLogIntervalMs(0);
    HidlProcessTest::TearDown();
  }
  void startPoolIfAsked() {
    if (!GetParam()) return;
    configureRpcThreadpool(1, false);
    ProcessState::self()->startThreadPool();
  }
};

// A lookup started before the registration gets the service, and asks the
// service manager only when told of the registration, not while it waits.
TEST_P(LookupWaitTest, LookupStartedBeforeTheRegistrationGetsIt) {
  if (!inOwnProcess()) return;
  startPoolIfAsked();
  setenv("STB_HIDL_LOOKUP_CAP", "600", 1);  // 60 s, then null
  const uint64_t before = android::hardware::testing::waitingLookupQueries();
  auto lookup = std::async(std::launch::async, [] { return ITestService::getService("late", true); });
  ASSERT_TRUE(waitUntil([&] { return android::hardware::testing::waitingLookupQueries() > before; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // it waits meanwhile
  EXPECT_EQ(std::future_status::timeout, lookup.wait_for(std::chrono::seconds(0)));
  pid_t server = startServer("late", 1);
  ASSERT_EQ(std::future_status::ready, lookup.wait_for(std::chrono::seconds(60)));
  sp<ITestService> found = lookup.get();
  ASSERT_NE(nullptr, found);
  Return<int32_t> pid = found->getPid();
  ASSERT_TRUE(pid.isOk()) << pid.description();
  EXPECT_EQ(server, pid);
  // Before it asked for the report and once more after, then once after
  // the report.
  EXPECT_LE(android::hardware::testing::waitingLookupQueries() - before, 3u);
}

// A lookup that finds its service at once asks the service manager for no
// report (the service manager would hold an object of this process).
TEST_P(LookupWaitTest, LookupThatFindsItsServiceAsksForNoReport) {
  if (!inOwnProcess()) return;
  startPoolIfAsked();
  pid_t server = startServer("default", 1);
  const size_t before = android::hardware::testing::referenceEntries();
  sp<ITestService> found = ITestService::getService("default", true);
  ASSERT_NE(nullptr, found);
  Return<int32_t> pid = found->getPid();
  ASSERT_TRUE(pid.isOk()) << pid.description();
  EXPECT_EQ(server, pid);
  EXPECT_EQ(before, android::hardware::testing::referenceEntries());
}

// A lookup whose service does not come says so at every interval, and a
// capped one answers null once the cap has passed.
TEST_P(LookupWaitTest, WaitingLookupSaysItStillWaits) {
  if (!inOwnProcess()) return;
  startPoolIfAsked();
  android::hardware::testing::setLookupLogIntervalMs(100);
  setenv("STB_HIDL_LOOKUP_CAP", "5", 1);  // 500 ms
  logtest::LogCapture log;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(nullptr, ITestService::getService("never", true));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  const std::string line = std::string("still waiting for ") + ITestService::descriptor + "/never";
  EXPECT_GE(log.count(ANDROID_LOG_WARN, "HidlServiceManagement", line), 2u);
  EXPECT_EQ(0u, log.count(0, "", std::string("still waiting for ") + ITestService::descriptor + "/late"));
}

INSTANTIATE_TEST_SUITE_P(Pools, LookupWaitTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("WithPoolThreads") : std::string("WithoutPoolThreads");
                         });

}  // namespace
