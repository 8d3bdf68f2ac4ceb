// The stand-in host and the injecter client as the main job runs them: the
// service manager, the host on the shipped porting layer, a client that plays
// a transport-stream file on an injecter, then the host stopped by a signal.
#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include <stbtest/process.h>

#include "host_fixture.h"

namespace {

namespace st = stb::testing;

constexpr size_t kPacket = 188;
constexpr size_t kPackets = 100;

std::string transportStream() {
  std::string ts;
  for (size_t i = 0; i < kPackets; ++i) {
    ts += '\x47';
    ts += std::string(kPacket - 1, '\xFF');
  }
  return ts;
}

class StbmediaHostTest : public StbmediaHostFixture {
 protected:
  // Stops the host with `sig`; it must end on its own with status 0.
  void stopHost(int sig) {
    children.kill(host_, sig);
    st::ExitStatus es;
    ASSERT_TRUE(children.wait(host_, &es));
    EXPECT_TRUE(es.exited && es.code == 0) << "signal " << es.signal << " code " << es.code;
  }
};

// With the injector in the layer the client sees the lock and its loss and
// the sink took the whole file; without it the start is refused with its
// reason in the host's log and nothing is injected. Either way every
// program ends cleanly.
TEST_F(StbmediaHostTest, AFileSourcePlaysOnAnInjecterAndTheHostReportsItsBytes) {
  const std::string ts = transportStream();
  ASSERT_TRUE(st::writeFile(dir.file("stream.ts"), ts));
  st::ChildOptions c;
  c.env = env_;
  c.args = {"file://" + dir.file("stream.ts"), "101"};
  st::RunResult client = st::run(HELPER_STBMEDIA_INJECT_CLIENT_PATH, c, std::chrono::seconds(60));
  const bool started = client.out.find("answered 1") != std::string::npos;
  // Nothing injected is a failure of the client.
  EXPECT_TRUE(client.status.exited && client.status.code == (started ? 0 : 1)) << client.out << client.err;
  ASSERT_NO_FATAL_FAILURE(stopHost(SIGTERM));
  const std::string hostOut = st::readFile(dir.file("host.out"));
  EXPECT_NE(client.out.find("injecter 101: handle 0x"), std::string::npos) << client.out;
  if (started) {
    EXPECT_NE(client.out.find(",1,3]"), std::string::npos) << client.out;
    EXPECT_NE(client.out.find(",3,1]"), std::string::npos) << client.out;
    EXPECT_NE(client.out.find("stop: answered 1"), std::string::npos) << client.out;
    EXPECT_NE(client.out.find("injected " + std::to_string(ts.size()) + " bytes"), std::string::npos) << client.out;
    EXPECT_NE(hostOut.find("injecter 101: " + std::to_string(ts.size()) + " bytes injected"), std::string::npos)
        << hostOut;
  } else {
    EXPECT_NE(client.out.find("answered 0"), std::string::npos) << client.out;
    EXPECT_NE(st::readFile(dir.file("host.log")).find("no injector in this build"), std::string::npos);
    EXPECT_NE(hostOut.find("no bytes injected"), std::string::npos) << hostOut;
  }
}

// A client is its connecting process's: another process naming its id is
// refused, its own id is served; and a client whose process ended is closed.
TEST_F(StbmediaHostTest, AClientServesOnlyItsOwnProcessAndClosesWhenItEnds) {
  ASSERT_TRUE(st::writeFile(dir.file("stream.ts"), transportStream()));
  st::ChildOptions c;
  c.env = env_;
  c.args = {"file://" + dir.file("stream.ts")};
  st::RunResult first = st::run(HELPER_STBMEDIA_INJECT_CLIENT_PATH, c, std::chrono::seconds(60));
  ASSERT_TRUE(first.status.exited && first.status.code == 0) << first.out << first.err;
  // Client ids count from 1 in the host: the first client's was 1.
  EXPECT_TRUE(st::waitForText(dir.file("host.log"), "portting_close"));
  st::ChildOptions p;
  p.env = env_;
  p.args = {"1"};
  st::RunResult probe = st::run(HELPER_STBMEDIA_HOST_PROBE_PATH, p, std::chrono::seconds(30));
  ASSERT_TRUE(probe.status.exited && probe.status.code == 0) << probe.out << probe.err;
  EXPECT_NE(probe.out.find("other -1 []"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("own 0 [1,"), std::string::npos) << probe.out;
  EXPECT_NE(st::readFile(dir.file("host.log")).find("invoke for client 1 refused"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(stopHost(SIGTERM));
}

TEST_F(StbmediaHostTest, AnIdleHostStopsOnInterrupt) {
  ASSERT_NO_FATAL_FAILURE(stopHost(SIGINT));
  EXPECT_NE(st::readFile(dir.file("host.out")).find("stopping (signal 2)"), std::string::npos);
}

}  // namespace
