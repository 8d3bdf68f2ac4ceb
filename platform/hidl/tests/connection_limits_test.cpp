// What all peers together may take from a daemon: the replies queued for
// peers that do not read them are bounded in total, and another user's
// connections leave descriptors for root's clients.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>

#include "hidl_process_test.h"
#include "test_iface.h"

using namespace android;
using namespace android::hardware;
using namespace stbtest;
namespace st = stb::testing;

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// Resident memory of `pid` in KiB (VmRSS; with `peak`, VmHWM).
long residentKiB(pid_t pid, bool peak = false) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  const std::string key = peak ? "VmHWM:" : "VmRSS:";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return 0;
}

class ConnectionLimitsTest : public HidlProcessTest {
 protected:
  void SetUp() override {
    smDir = dir.file("hwsm");
    setenv("STB_HWSM_DIR", smDir.c_str(), 1);
    // AddressSanitizer keeps freed blocks aside for a while; the daemon's
    // memory is what is measured here, not that.
    const char* asan = getenv("ASAN_OPTIONS");
    daemonEnv["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                                "quarantine_size_mb=0:max_redzone=32:allocator_release_to_os_interval_ms=0";
  }
};

// 100 connections of one process send requests and never read the
// replies: the daemon drops the ones holding the most once all together
// pass the bound (32 MiB), so its memory stays within start + 40 MiB (more
// under AddressSanitizer), and it serves other clients meanwhile.
TEST_F(ConnectionLimitsTest, SlowReadersAreBoundedInTotal) {
  ASSERT_NO_FATAL_FAILURE(startDaemon());
  startServer("default", 1);
  sp<ITestService> s = ITestService::getService("default", false);
  ASSERT_NE(nullptr, s);
  const long start = residentKiB(daemon);
  ASSERT_GT(start, 0);
  st::ChildOptions o = rawPeer({"slow-readers", "100"}, "slow");
  children.start(HELPER_HIDL_RAW_PEER_PATH, o);
  ASSERT_TRUE(st::waitForText(o.stdoutPath, "blocked", std::chrono::seconds(90)))
      << st::readFile(o.stdoutPath) << st::readFile(o.stderrPath);
  const std::string log = st::readFile(dir.file("hwsm.err"));
  EXPECT_NE(std::string::npos, log.find("queued bytes; dropping the one of pid")) << log;
  EXPECT_NE(nullptr, ITestService::getService("default", false));
  EXPECT_EQ("served", echo(s, "served"));
  if (kThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer's shadow memory is part of the daemon's";
  // AddressSanitizer adds its shadow (an eighth) and redzones to every block.
  const long bound = kAddressSanitizer ? 50 * 1024 : 40 * 1024;
  const long peak = residentKiB(daemon, true);
  EXPECT_LE(peak, start + bound) << "started at " << start << " KiB";
}

// 12 processes of another user open 128 connections each at a daemon whose
// descriptor limit is 1024: that user gets at most half of it, and root's
// lshal and clients are served meanwhile.
TEST_F(ConnectionLimitsTest, AnotherUsersConnectionsLeaveRoomForRoot) {
  std::string peer, why;
  std::map<std::string, std::string> env;
  if (!rawPeerForOtherUser(&peer, &env, &why)) GTEST_SKIP() << why;
  struct rlimit old {};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &old));
  struct rlimit low = old;
  low.rlim_cur = 1024;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));  // the daemon inherits it
  startDaemon();
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &old));
  if (HasFatalFailure()) return;
  startServer("default", 1);

  std::vector<std::string> outs;
  for (int i = 0; i < 12; ++i) {
    st::ChildOptions o = rawPeer({"connect-held", smDir + "/hwservicemanager", "128", "4000"},
                                 "held" + std::to_string(i));
    for (auto& kv : env) o.env[kv.first] = kv.second;
    o.uid = kOtherUid;
    o.gid = getegid();  // a member of the daemon's group
    children.start(peer, o);
    outs.push_back(o.stdoutPath);
  }
  // While they hold their connections.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  st::ChildOptions ls;
  ls.env["STB_HWSM_DIR"] = smDir;
  st::RunResult listed = st::run(HELPER_LSHAL_PATH, ls, std::chrono::seconds(30));
  EXPECT_NE(std::string::npos, listed.out.find(std::string(ITestService::descriptor) + "/default"))
      << listed.out << listed.err;
  sp<ITestService> s = ITestService::getService("default", false);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ("served", echo(s, "served"));

  long open = 0;
  for (const std::string& out : outs) {
    ASSERT_TRUE(st::waitForText(out, "open ", std::chrono::seconds(60))) << st::readFile(out);
    open += atol(st::readFile(out).substr(5).c_str());
  }
  EXPECT_GT(open, 0);
  EXPECT_LE(open, 512);
  const std::string log = st::readFile(dir.file("hwsm.err"));
  EXPECT_NE(std::string::npos, log.find("uid " + std::to_string(kOtherUid))) << log;
}

}  // namespace
