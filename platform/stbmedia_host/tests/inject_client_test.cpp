// The injecter client on network sources: the service manager, the host on
// the shipped porting layer and the client, in a private network namespace
// that this program enters in its own main before any thread starts (the
// children share it); the cases skip where namespaces are refused.
#include <string.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <stbtest/netns.h>
#include <stbtest/process.h>

#include "host_fixture.h"

namespace {

namespace st = stb::testing;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

bool g_net = false;
std::string g_why;

constexpr size_t kDatagram = 7 * 188;
class InjectClientTest : public StbmediaHostFixture {
 protected:
  void SetUp() override {
    if (!g_net) GTEST_SKIP() << "no private network: " << g_why;
    StbmediaHostFixture::SetUp();
  }

  // Starts the client; its output goes to client.out.
  pid_t startClient(const std::vector<std::string>& args) {
    st::ChildOptions c;
    c.env = env_;
    c.args = args;
    c.stdoutPath = dir.file("client.out");
    c.stderrPath = dir.file("client.err");
    return children.start(HELPER_STBMEDIA_INJECT_CLIENT_PATH, c);
  }

  st::ExitStatus waitClient(pid_t pid) {
    st::ExitStatus es;
    EXPECT_TRUE(children.wait(pid, &es, seconds(60)));
    return es;
  }

  void send(int port, long datagrams, long gap_us) {
    st::ChildOptions o;
    o.args = {"udp", "239.9.0.1", std::to_string(port), std::to_string(datagrams), "0", std::to_string(gap_us)};
    st::RunResult r = st::run(HELPER_QV_PORTTING_INJECT_SENDER_PATH, o, seconds(60));
    ASSERT_TRUE(r.status.exited && r.status.code == 0) << r.err;
  }

  std::string clientOut() { return st::readFile(dir.file("client.out")); }
};

// A source that never sends: the loss of lock it reports while it waits
// ends nothing; the client plays its seconds, injected nothing and says so.
TEST_F(InjectClientTest, ASilentSourcePlaysItsSecondsAndFails) {
  const auto t0 = steady_clock::now();
  const pid_t c = startClient({"--seconds", "2", "udp://239.9.0.1:6100", "102"});
  const st::ExitStatus es = waitClient(c);
  EXPECT_GE(steady_clock::now() - t0, seconds(2));
  EXPECT_TRUE(es.exited && es.code == 1) << clientOut();
  const std::string out = clientOut();
  EXPECT_NE(out.find(",3,1]"), std::string::npos) << out;
  EXPECT_LT(out.find(",3,1]"), out.find("stop: answered 1")) << out;
  EXPECT_NE(out.find("injected 0 bytes"), std::string::npos) << out;
}

// Data that starts after the source's first loss of lock: the client plays
// it to its end, the loss of lock after the data, and reports its bytes.
TEST_F(InjectClientTest, AStreamPlaysToTheLossOfLockAfterItsData) {
  const pid_t c = startClient({"udp://239.9.0.1:6102", "103"});
  ASSERT_TRUE(stb::testing::waitUdpPortBound(6102));
  ASSERT_TRUE(st::waitForText(dir.file("client.out"), ",3,1]"));
  send(6102, 200, 1000);
  const st::ExitStatus es = waitClient(c);
  const std::string out = clientOut();
  EXPECT_TRUE(es.exited && es.code == 0) << out;
  EXPECT_NE(out.find(",1,3]"), std::string::npos) << out;
  EXPECT_NE(out.find("injected " + std::to_string(200 * kDatagram) + " bytes"), std::string::npos) << out;
}

// --seconds plays on through a pause of the source.
TEST_F(InjectClientTest, SecondsPlayThroughAPause) {
  const pid_t c = startClient({"--seconds", "6", "udp://239.9.0.1:6104", "104"});
  ASSERT_TRUE(stb::testing::waitUdpPortBound(6104));
  send(6104, 50, 1000);
  // A pause long enough for a loss of lock, then more.
  ASSERT_TRUE(st::waitForText(dir.file("client.out"), ",1,3]"));
  std::this_thread::sleep_for(milliseconds(900));
  send(6104, 50, 1000);
  const st::ExitStatus es = waitClient(c);
  const std::string out = clientOut();
  EXPECT_TRUE(es.exited && es.code == 0) << out;
  EXPECT_NE(out.find("injected " + std::to_string(100 * kDatagram) + " bytes"), std::string::npos) << out;
}

}  // namespace

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || strstr(argv[i], "gtest_list_tests") != nullptr;
  // Before anything starts a thread.
  if (!listing) g_net = stb::testing::enterPrivateNetwork(&g_why);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
