// boardinfo_server and boardinfo_client as programs, with a private service
// manager, root, property store, DRM script and fake "getevent".
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include <android/log.h>
#include <cutils/properties.h>
#include <cutils/properties_testing.h>
#include <gtest/gtest.h>
#include <log/log_testing.h>
#include <stbtest/process.h>

namespace {

namespace st = stb::testing;
using android::logtest::LogRecord;

struct Line {
  int priority;
  std::string text;
  bool operator==(const Line& o) const { return priority == o.priority && text == o.text; }
};
std::ostream& operator<<(std::ostream& os, const Line& l) { return os << l.priority << " " << l.text; }

std::vector<Line> linesOf(const std::string& logFile, const std::string& tag) {
  std::vector<Line> out;
  for (const LogRecord& r : android::logtest::readLogFile(logFile))
    if (r.tag == tag) out.push_back({r.priority, r.text});
  return out;
}

// Live and not a zombie.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

template <typename F>
bool eventually(F f) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!f()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class BoardProcesses : public st::ProcessTest {
 protected:
  void SetUp() override {
    const char* path = getenv("PATH");
    env["STB_HWSM_DIR"] = dir.file("hwsm");
    env["STB_PROPERTY_DIR"] = dir.file("props");
    env["STB_ROOT"] = dir.file("root");
    env["STB_MEDIADRM_SCRIPT"] = dir.file("drm");
    env["PATH"] = dir.file("bin") + ":" + (path ? path : "");
    env["STB_HIDL_LOOKUP_CAP"] = "200";
    st::ChildOptions sm;
    sm.env = env;
    sm.stdoutPath = dir.file("hwsm.out");
    sm.stderrPath = dir.file("hwsm.err");
    children.start(HELPER_HWSERVICEMANAGER_PATH, sm);
    ASSERT_TRUE(st::waitForText(dir.file("hwsm.out"), "listening"));
  }
  st::ChildOptions options(const std::string& name) {
    st::ChildOptions o;
    o.env = env;
    o.env["STB_LOG_FILE"] = dir.file(name + ".log");
    o.stdoutPath = dir.file(name + ".out");
    o.stderrPath = dir.file(name + ".err");
    return o;
  }
  // The fake "getevent" first in PATH: notes its pid, then runs `body`.
  void tool(const std::string& body) {
    ASSERT_TRUE(st::writeFile(dir.file("bin/getevent"),
                              "#!/bin/sh\necho $$ > '" + dir.file("tool.pid") + "'\necho \"args $*\"\n" + body + "\n"));
    ASSERT_EQ(chmod(dir.file("bin/getevent").c_str(), 0700), 0);
  }
  // The client's log lines that are events of the burst, in order.
  std::vector<std::string> burstLines(const std::string& name) {
    std::vector<std::string> out;
    for (const Line& l : linesOf(dir.file(name + ".log"), "BI_CLIENT"))
      if (l.text.rfind(kBurstPrefix, 0) == 0) out.push_back(l.text);
    return out;
  }
  static constexpr const char* kBurstPrefix = "EV_KEY burst line ";
  // A tool that prints 5000 lines at once (when `go` exists) and stays.
  std::string burstTool(const std::string& go) {
    return "while [ ! -e '" + go + "' ]; do sleep 0.02; done\nseq -f '" + std::string(kBurstPrefix) +
           "%g' 1 5000\nexec sleep 60";
  }
  static std::vector<std::string> expectedBurst() {
    std::vector<std::string> out;
    for (int i = 1; i <= 5000; ++i) out.push_back(kBurstPrefix + std::to_string(i) + "\n");
    return out;
  }
  std::map<std::string, std::string> env;
};

// The client's whole session against the server, events included.
TEST_F(BoardProcesses, ClientSession) {
  const std::string root = dir.file("root");
  ASSERT_TRUE(st::writeFile(root + "/proc/cmdline", "console=ttyS0 CPU=acme:c100:r2 FLASH=15:m1:8GB:x\n"));
  ASSERT_TRUE(st::writeFile(root + "/sys/class/mmc_host/mmc0/mmc0:0001/life_time", "0x02 0x03\n"));
  ASSERT_TRUE(st::writeFile(root + "/sys/class/mmc_host/mmc0/mmc0:0001/pre_eol_info", "0x01\n"));
  ASSERT_TRUE(st::writeFile(root + "/data/vendor/mediadrm/playready/other", ""));
  ASSERT_TRUE(st::writeFile(dir.file("drm"),
                            "scheme 9A04F079-9840-4286-AB92-E65BE0885F95\n"
                            "property appUsageStatistics plays=2\n"));
  // What the demodulator driver publishes, in the shared store.
  property_set_dir_for_testing(dir.file("props").c_str());
  int set = property_set("ro.vendor.velmorradigital.tuner0", "rda:rda5815m/avl:DVB-S dtv demod soc");
  property_set_dir_for_testing(nullptr);
  ASSERT_EQ(set, 0);
  tool("echo 'EV_KEY KEY_OK DOWN'\nsleep 0.3\necho 'EV_KEY KEY_OK UP'\nexec sleep 60");

  pid_t server = children.start(HELPER_BOARDINFO_SERVER_PATH, options("server"));
  pid_t client = children.start(HELPER_BOARDINFO_CLIENT_PATH, options("client"));
  ASSERT_TRUE(st::waitForText(dir.file("client.log"), "KEY_OK UP")) << st::readFile(dir.file("client.log"))
                                                                      << st::readFile(dir.file("server.log"));
  const std::vector<Line> expected = {
      {ANDROID_LOG_INFO, "CPU:Manufacture[acme],Model[c100],PartNum[r2],"},
      {ANDROID_LOG_INFO, "FLASH:Manufacture[15],Model[m1],Capacity[8GB],Life[0x010x020x03],"},
      {ANDROID_LOG_ERROR, "Fail while getting ddr info, result:1"},
      {ANDROID_LOG_INFO,
       "FRONTEND:Tuner Manufacture[RDA Microelectronics, Inc],Model[rda5815m],"
       "Demod Manufacture[Availink Inc],Model[DVB-S dtv demod soc],"},
      {ANDROID_LOG_ERROR, "Fail while check playready, result:5, playready app usage = 'plays=2'"},
      {ANDROID_LOG_INFO, "getEventInfo cmd exist ok"},
      {ANDROID_LOG_INFO, "args -l\n"},
      {ANDROID_LOG_INFO, "EV_KEY KEY_OK DOWN\n"},
      {ANDROID_LOG_INFO, "EV_KEY KEY_OK UP\n"},
  };
  EXPECT_EQ(linesOf(dir.file("client.log"), "BI_CLIENT"), expected);
  children.kill(client, SIGKILL);
  st::ExitStatus status;
  ASSERT_TRUE(children.wait(client, &status));
  EXPECT_EQ(status.signal, SIGKILL);

  // The tool ends with the server that started it.
  pid_t tool = static_cast<pid_t>(std::stol(st::readFile(dir.file("tool.pid"))));
  ASSERT_TRUE(running(tool));
  children.kill(server, SIGKILL);
  ASSERT_TRUE(children.wait(server, &status));
  EXPECT_TRUE(eventually([&] { return !running(tool); }));
}

// 5000 lines at once outrun the transport's allowance of oneway calls: the
// service waits for the client to make room, and every line arrives in order.
TEST_F(BoardProcesses, BurstReachesTheClient) {
  tool(burstTool(dir.file("go")));
  children.start(HELPER_BOARDINFO_SERVER_PATH, options("server"));
  children.start(HELPER_BOARDINFO_CLIENT_PATH, options("client"));
  ASSERT_TRUE(st::waitForText(dir.file("client.log"), "getEventInfo cmd exist ok"));
  ASSERT_TRUE(st::writeFile(dir.file("go"), ""));
  EXPECT_TRUE(st::waitForText(dir.file("client.log"), std::string(kBurstPrefix) + "5000"));
  EXPECT_EQ(burstLines("client"), expectedBurst());
  for (const Line& l : linesOf(dir.file("server.log"), "BI_SERVER")) EXPECT_EQ(l.text.find("dropped"), std::string::npos) << l;
}

// A client that stops reading costs the burst's events, counted and logged
// once the client took nothing for the write deadline; the service goes on
// serving other clients.
TEST_F(BoardProcesses, StoppedClientDropsAreCounted) {
  tool(burstTool(dir.file("go")));
  st::ChildOptions serverOptions = options("server");
  serverOptions.env["STB_HIDL_PEER_DEADLINE_MS"] = "500";
  children.start(HELPER_BOARDINFO_SERVER_PATH, serverOptions);
  pid_t client = children.start(HELPER_BOARDINFO_CLIENT_PATH, options("client"));
  ASSERT_TRUE(st::waitForText(dir.file("client.log"), "getEventInfo cmd exist ok"));
  children.kill(client, SIGSTOP);
  ASSERT_TRUE(st::writeFile(dir.file("go"), ""));
  ASSERT_TRUE(st::waitForText(dir.file("server.log"), "the client took none for 500 ms"))
      << st::readFile(dir.file("server.log"));

  // Each burst that found the client stalled says how much it lost.
  size_t dropped = 0;
  size_t offered = 0;
  for (const Line& l : linesOf(dir.file("server.log"), "BI_SERVER")) {
    unsigned long d = 0;
    unsigned long o = 0;
    if (sscanf(l.text.c_str(), "dropped %lu of %lu events: the client took none for 500 ms", &d, &o) != 2) continue;
    EXPECT_EQ(l.priority, ANDROID_LOG_ERROR);
    EXPECT_GT(d, 0u);
    EXPECT_LE(d, o);
    dropped += d;
    offered += o;
  }
  EXPECT_GT(dropped, 0u);
  EXPECT_LE(offered, 5001u);  // the burst and the tool's first line

  // Another client is served meanwhile.
  children.start(HELPER_BOARDINFO_CLIENT_PATH, options("second"));
  EXPECT_TRUE(st::waitForText(dir.file("second.log"), "getEventInfo cmd exist ok"))
      << st::readFile(dir.file("server.log"));
  children.kill(client, SIGCONT);
}

// No IBoard registered: the client gives up after its lookups and exits 1.
TEST_F(BoardProcesses, ClientWithoutService) {
  st::ChildOptions o = options("client");
  o.env["STB_HIDL_LOOKUP_CAP"] = "3";
  st::RunResult r = st::run(HELPER_BOARDINFO_CLIENT_PATH, o);
  EXPECT_TRUE(r.status.exited);
  EXPECT_EQ(r.status.code, 1);
  EXPECT_EQ(linesOf(dir.file("client.log"), "BI_CLIENT"),
            (std::vector<Line>{{ANDROID_LOG_ERROR, "Can't get IBoard Service."}}));
}

// Without a service manager in its directory the registration fails with
// -19 and the server ends on its assertion.
TEST_F(BoardProcesses, RegistrationFailureAborts) {
  ASSERT_EQ(mkdir(dir.file("empty").c_str(), 0700), 0);
  st::ChildOptions o = options("server");
  o.env["STB_HWSM_DIR"] = dir.file("empty");
  pid_t server = children.start(HELPER_BOARDINFO_SERVER_PATH, o);
  st::ExitStatus status;
  ASSERT_TRUE(children.wait(server, &status));
  EXPECT_EQ(status.signal, SIGABRT);
  std::vector<Line> fatal;
  for (const Line& l : linesOf(dir.file("server.log"), "BI_SERVER"))
    if (l.priority == ANDROID_LOG_FATAL) fatal.push_back(l);
  EXPECT_EQ(fatal, (std::vector<Line>{{ANDROID_LOG_FATAL, "Error while registering BoardInfo service: -19"}}));
}

}  // namespace
