// Connecting to a peer whose listening backlog is full: no pool thread and
// no process-wide lock waits for it; the connect is tried again within the
// peer deadline, or only what needed it fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include <hidl/ServiceManagement.h>

#include "hidl_process_test.h"
#include "test_iface.h"

using namespace android;
using namespace android::hardware;
using namespace stbtest;
namespace st = stb::testing;

namespace {

// A peer listening in the directory with a full backlog sends calls that
// carry a binder of its own (the receiver makes a proxy, and for the
// service a oneway back to it) to the test service (one binder thread) or
// to the service manager (four), on more connections than either has
// threads. Other clients are served meanwhile, and the receiver gives the
// connect up at its deadline.
class FullBacklogTest : public HidlProcessTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    smDir = dir.file("hwsm");
    setenv("STB_HWSM_DIR", smDir.c_str(), 1);
    daemonEnv["STB_HIDL_PEER_DEADLINE_MS"] = "500";
    serverEnv["STB_HIDL_PEER_DEADLINE_MS"] = "500";
    startDaemon();
    startServer("default", 1);
    serverLog = lastErr;
  }
  bool atManager() const { return GetParam(); }
  std::string serverLog;
};

TEST_P(FullBacklogTest, OtherClientsAreServed) {
  sp<ITestService> s = ITestService::getService("default");
  ASSERT_NE(nullptr, s);
  ASSERT_EQ("before", echo(s, "before"));
  st::ChildOptions o = rawPeer({"full-backlog", atManager() ? "-" : "default", "8"}, "hostile");
  children.start(HELPER_HIDL_RAW_PEER_PATH, o);
  ASSERT_TRUE(st::waitForText(o.stdoutPath, "sent")) << st::readFile(o.stdoutPath)
                                                     << st::readFile(o.stderrPath);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ("served found", otherClientServed(s)) << "a connect to the full backlog holds the receiver";
  // The receiver gave the connect up at its deadline.
  const std::string log = atManager() ? dir.file("hwsm.err") : serverLog;
  EXPECT_TRUE(st::waitForText(log, "did not accept a connection within 500 ms")) << st::readFile(log);
}

INSTANTIATE_TEST_SUITE_P(Receivers, FullBacklogTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("TheServiceManager") : std::string("AService");
                         });

// A service manager socket whose backlog is full: the lookup gives up at the
// write deadline instead of waiting for ever (in a process with pool
// threads its connects are left to them, and its call waits for its own).
TEST_F(HidlProcessTest, LookupGivesUpOnAManagerThatAcceptsNothing) {
  children.kill(daemon, SIGKILL);
  st::ExitStatus es;
  ASSERT_TRUE(children.wait(daemon, &es));
  const std::string socket = smDir + "/hwservicemanager";
  ASSERT_EQ(0, unlink(socket.c_str()));
  st::ChildOptions o = rawPeer({"listen-full", socket}, "full");
  children.start(HELPER_HIDL_RAW_PEER_PATH, o);
  ASSERT_TRUE(st::waitForText(o.stdoutPath, "full")) << st::readFile(o.stdoutPath);
  TransportLimits limits;
  limits.writeDeadlineMs = 300;
  android::hardware::testing::setTransportLimits(limits);

  const auto start = std::chrono::steady_clock::now();
  auto lookup = std::async(std::launch::async, [] { return ITestService::getService("default", false); });
  bool answered = lookup.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(answered) << "the lookup waits for the connect";
  if (!answered) children.killAll();
  EXPECT_EQ(nullptr, answered ? lookup.get() : nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

}  // namespace
