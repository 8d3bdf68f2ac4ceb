// The stand-in host and the injecter client as the main job runs them: the
// service manager, the host on the shipped porting layer, a client that plays
// a transport-stream file on an injecter, then the host stopped by a signal.
#include <fcntl.h>
#include <linux/sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// Lines of the host's log that contain every one of `parts`.
size_t countLines(const std::string& log, const std::vector<std::string>& parts) {
  std::istringstream in(log);
  size_t n = 0;
  for (std::string line; std::getline(in, line);) {
    bool all = true;
    for (const auto& p : parts) all = all && line.find(p) != std::string::npos;
    n += all;
  }
  return n;
}

// The layer logs the end of each close it finished.
size_t closes(const std::string& log) { return countLines(log, {"portting_close,", "<=="}); }

template <typename F>
bool eventually(F f) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!f()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A process that connected clients and set no callback ends: its clients
// are closed. One process gets so many clients; connects beyond answer 0 and
// are logged once; the next process gets as many again.
TEST_F(StbmediaHostTest, ClientsOfAnEndedProcessAreClosedAndEachProcessHasItsCap) {
  st::ChildOptions p;
  p.env = env_;
  p.args = {"open", "5"};
  st::RunResult five = st::run(HELPER_STBMEDIA_HOST_PROBE_PATH, p, std::chrono::seconds(60));
  ASSERT_TRUE(five.status.exited && five.status.code == 0) << five.out << five.err;
  ASSERT_EQ(0u, five.out.find("opened 5 zero 0\n")) << five.out;
  EXPECT_TRUE(eventually([&] { return closes(st::readFile(dir.file("host.log"))) == 5; }))
      << st::readFile(dir.file("host.log"));

  p.args = {"open", "259"};
  for (int run = 0; run < 2; ++run) {
    st::RunResult many = st::run(HELPER_STBMEDIA_HOST_PROBE_PATH, p, std::chrono::seconds(120));
    ASSERT_TRUE(many.status.exited && many.status.code == 0) << many.out << many.err;
    EXPECT_EQ(0u, many.out.find("opened 256 zero 3\n")) << many.out;
    EXPECT_TRUE(eventually([&] { return closes(st::readFile(dir.file("host.log"))) == 5u + 256u * (run + 1); }));
  }
  EXPECT_EQ(2u, countLines(st::readFile(dir.file("host.log")), {"has 256 clients open, its limit; refusing more"}));
  ASSERT_NO_FATAL_FAILURE(stopHost(SIGTERM));
}

// Starts `path` with `args` as the process `pid` (a pid free again), its
// standard output in `out`, the current environment with `env` over it.
// -1 (errno set) when the kernel refuses: choosing the pid takes root.
pid_t startWithPid(pid_t pid, const std::string& path, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::string& out) {
  std::vector<std::string> argStore = {path};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::map<std::string, std::string> all;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& kv : env) all[kv.first] = kv.second;
  std::vector<std::string> envStore;
  for (const auto& kv : all) envStore.push_back(kv.first + "=" + kv.second);
  std::vector<char*> argv, envp;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  pid_t want = pid;
  struct clone_args ca {};
  ca.exit_signal = SIGCHLD;
  ca.set_tid = reinterpret_cast<uint64_t>(&want);
  ca.set_tid_size = 1;
  long child = syscall(SYS_clone3, &ca, sizeof ca);
  if (child == 0) {
    dup2(fd, 1);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(fd);
  return static_cast<pid_t>(child);
}

// A process that gets the pid of one that ended cannot drive that one's
// client, which is still open here (a process of the first holds its
// connections).
TEST_F(StbmediaHostTest, AProcessWithTheReusedPidOfAnEndedClientCannotDriveItsClient) {
  if (geteuid() != 0) GTEST_SKIP() << "choosing a pid takes root";
  st::ChildOptions p;
  p.env = env_;
  p.args = {"open-held"};
  p.stdoutPath = dir.file("first.out");
  pid_t first = children.start(HELPER_STBMEDIA_HOST_PROBE_PATH, p);
  st::ExitStatus es;
  ASSERT_TRUE(children.wait(first, &es));
  ASSERT_TRUE(es.exited && es.code == 0) << st::readFile(dir.file("first.out"));
  long long client = 0;
  int holder = 0;
  ASSERT_EQ(2, sscanf(st::readFile(dir.file("first.out")).c_str(), "client %lld holder %d", &client, &holder))
      << st::readFile(dir.file("first.out"));

  pid_t again = startWithPid(first, HELPER_STBMEDIA_HOST_PROBE_PATH, {std::to_string(client)}, env_,
                             dir.file("again.out"));
  if (again < 0 && errno == EPERM) {
    kill(holder, SIGKILL);
    GTEST_SKIP() << "the kernel does not let this test choose a pid";
  }
  ASSERT_EQ(first, again) << strerror(errno);
  int status = 0;
  bool ended = eventually([&] { return waitpid(again, &status, WNOHANG) == again; });
  if (!ended) {
    kill(again, SIGKILL);
    waitpid(again, &status, 0);
  }
  kill(holder, SIGKILL);
  ASSERT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << st::readFile(dir.file("again.out"));
  const std::string out = st::readFile(dir.file("again.out"));
  EXPECT_NE(out.find("other -1 []"), std::string::npos) << out;
  EXPECT_NE(out.find("own 0 ["), std::string::npos) << out;
  // The first process's client closes once its last connection has.
  EXPECT_TRUE(eventually([&] { return closes(st::readFile(dir.file("host.log"))) >= 2; }))
      << st::readFile(dir.file("host.log"));
  ASSERT_NO_FATAL_FAILURE(stopHost(SIGTERM));
}

TEST_F(StbmediaHostTest, AnIdleHostStopsOnInterrupt) {
  ASSERT_NO_FATAL_FAILURE(stopHost(SIGINT));
  EXPECT_NE(st::readFile(dir.file("host.out")).find("stopping (signal 2)"), std::string::npos);
}

}  // namespace
