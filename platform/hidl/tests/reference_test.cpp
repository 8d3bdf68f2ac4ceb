// References across processes: a reference one process passes on to
// another is counted for the receiver at the owner.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include <hidl/ServiceManagement.h>
#include <hwbinder/ProcessState.h>

#include "hidl_process_test.h"
#include "test_iface.h"

using namespace android;
using namespace android::hardware;
using namespace stbtest;
namespace st = stb::testing;

namespace {

const char kHandOffRefused[] = "passed on a reference it does not hold or to an unknown peer";

// The service manager hands the client a reference to the service; the
// service counts it for the client, so the service's object outlives the
// manager's own reference (here: the manager killed and started again).
TEST_F(ServiceManagerRestartTest, ProxyObtainedBeforeARestartKeepsWorking) {
  pid_t server = startServer("default", 1);
  const std::string serverLog = lastErr;
  sp<ITestService> s = ITestService::getService("default");
  ASSERT_NE(nullptr, s);
  ASSERT_EQ("before", echo(s, "before"));

  ASSERT_NO_FATAL_FAILURE(restartDaemon());
  EXPECT_EQ("after", echo(s, "after"));
  Return<int32_t> pid = s->getPid();
  ASSERT_TRUE(pid.isOk()) << pid.description();
  EXPECT_EQ(server, pid);
  EXPECT_EQ(std::string::npos, st::readFile(serverLog).find(kHandOffRefused)) << st::readFile(serverLog);
}

// A reference that a third process hands on to a peer that never connects
// its control connection here waits for it only while that peer's process
// lives, and at most the hand-off wait. Here the owner is this process and
// the peer that hands its reference on is the raw peer.
enum class Receiver { THIS_PROCESS, A_CHILD };

class HandOffTest : public HidlProcessTest, public ::testing::WithParamInterface<Receiver> {};

TEST_P(HandOffTest, ReferenceForAPeerThatNeverConnectsDoesNotStay) {
  ProcessState::self()->startThreadPool();  // pool threads look at the waiting hand-offs
  sp<::android::hidl::base::V1_0::IBase> mine = new ::android::hidl::base::V1_0::IBase();
  ASSERT_EQ(OK, details::registerAsServiceInternal(mine, "owned"));
  const size_t baseline = settledReferenceEntries();

  pid_t receiver = getpid();
  pid_t child = -1;
  if (GetParam() == Receiver::A_CHILD) {
    st::ChildOptions o = rawPeer({"listen", dir.file("sleeper.sock")}, "sleeper");
    child = receiver = children.start(HELPER_HIDL_RAW_PEER_PATH, o);
    ASSERT_TRUE(st::waitForText(o.stdoutPath, "listening")) << st::readFile(o.stderrPath);
  }
  st::ChildOptions o = rawPeer({"hand-off", "owned", std::to_string(receiver)}, "hand-off");
  pid_t forwarder = children.start(HELPER_HIDL_RAW_PEER_PATH, o);
  ASSERT_TRUE(st::waitForText(o.stdoutPath, "sent")) << st::readFile(o.stderrPath);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  children.kill(forwarder, SIGKILL);
  st::ExitStatus es;
  ASSERT_TRUE(children.wait(forwarder, &es));
  // What the forwarder held went with its connection; the reference it
  // handed on still waits for its receiver.
  EXPECT_GT(settledReferenceEntries(), baseline);

  if (GetParam() == Receiver::A_CHILD) {
    children.kill(child, SIGKILL);
    ASSERT_TRUE(children.wait(child, &es));
  } else {
    TransportLimits limits;
    limits.handOffWaitMs = 1;
    android::hardware::testing::setTransportLimits(limits);
  }
  EXPECT_TRUE(waitUntil([&] { return android::hardware::testing::referenceEntries() <= baseline; }))
      << android::hardware::testing::referenceEntries() << " entries, " << baseline << " before";
}

INSTANTIATE_TEST_SUITE_P(Receivers, HandOffTest,
                         ::testing::Values(Receiver::THIS_PROCESS, Receiver::A_CHILD),
                         [](const ::testing::TestParamInfo<Receiver>& info) {
                           return info.param == Receiver::THIS_PROCESS
                                      ? std::string("UntilItsWaitIsOver")
                                      : std::string("AfterItsProcessEnded");
                         });

}  // namespace
