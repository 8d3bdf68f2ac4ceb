// What a process keeps about a peer goes when the peer goes: proxies and
// their oneway counts, control connections, the references the peer held
// on this process's objects and its connections here.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <hidl/HidlTransportSupport.h>
#include <hidl/hidl_testing.h>

#include "hidl_process_test.h"
#include "own_process.h"
#include "test_iface.h"

using namespace android;
using namespace android::hardware;
using namespace stbtest;
namespace st = stb::testing;

namespace {

// Services that this process called (two-way and oneway), that held a
// callback object of this process and called it back, and that then died:
// nothing of them stays here.
TEST_F(HidlProcessTest, ServicesThatDiedLeaveNothingBehind) {
  if (!inOwnProcess()) return;
  configureRpcThreadpool(2, false);
  ProcessState::self()->startThreadPool();
  sp<Callback> cb = new Callback();
  // A first service: this process's own first-use state comes with it.
  auto session = [&](int i) {
    pid_t server = startServer("s" + std::to_string(i), 1);
    sp<ITestService> s = ITestService::getService("s" + std::to_string(i), false);
    ASSERT_NE(nullptr, s);
    ASSERT_EQ("hello", echo(s, "hello"));
    ASSERT_TRUE(s->setCallback(cb).isOk());
    std::string out;
    ASSERT_TRUE(s->callBack("x", [&](const hidl_string& o) { out = o; }).isOk());
    ASSERT_EQ("cb:x", out);
    ASSERT_TRUE(s->sendOneway("y").isOk());
    s.clear();  // released while its owner lives
    children.kill(server, SIGKILL);
    st::ExitStatus es;
    ASSERT_TRUE(children.wait(server, &es));
  };
  ASSERT_NO_FATAL_FAILURE(session(0));
  const size_t baseline = settled(android::hardware::testing::peerStateEntries);
  for (int i = 1; i <= 10; ++i) ASSERT_NO_FATAL_FAILURE(session(i));
  EXPECT_TRUE(waitUntil([&] { return android::hardware::testing::peerStateEntries() <= baseline; }))
      << android::hardware::testing::peerStateEntries() << " entries, " << baseline << " before";
  EXPECT_EQ(baseline, settled(android::hardware::testing::peerStateEntries));
}

}  // namespace
