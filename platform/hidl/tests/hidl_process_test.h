#pragma once
// The fixture of the tests of the transport across real processes: a
// private hwservicemanager, test servers started by the test, and the test's
// own process as the client; and the callback objects the tests give out.
// Test programs that use it list the helpers hwservicemanager, lshal and
// hidl_test_server (and hidl_raw_peer for rawPeer) in their HELPERS.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <hidl/HidlTransportSupport.h>
#include <hidl/hidl_testing.h>
#include <stbtest/process.h>

#include "other_user.h"
#include "test_iface.h"

namespace stbtest {

namespace st = stb::testing;
using namespace ::android;
using namespace ::android::hardware;

inline pid_t tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

class HidlProcessTest : public st::ProcessTest {
 protected:
  void SetUp() override {
    smDir = dir.file("hwsm");
    setenv("STB_HWSM_DIR", smDir.c_str(), 1);
    startDaemon();
  }

  void TearDown() override {
    android::hardware::testing::setTransportLimits(TransportLimits());
    st::ProcessTest::TearDown();
  }

  // A service manager in the test's directory, with the test's root (its
  // registrant file: allowRegistrants).
  void startDaemon(const std::string& name = "hwsm") {
    st::ChildOptions o;
    o.env["STB_HWSM_DIR"] = smDir;
    o.env["STB_ROOT"] = dir.file("root");
    for (const auto& kv : daemonEnv) o.env[kv.first] = kv.second;
    o.stdoutPath = dir.file(name + ".out");
    o.stderrPath = dir.file(name + ".err");
    daemon = children.start(HELPER_HWSERVICEMANAGER_PATH, o);
    ASSERT_TRUE(st::waitForText(o.stdoutPath, "listening")) << st::readFile(o.stderrPath);
  }

  pid_t startServer(const std::string& instance, int threads, uid_t uid = uid_t(-1),
                    gid_t gid = gid_t(-1), const std::string& extra = "") {
    st::ChildOptions o;
    o.args = {instance, std::to_string(threads)};
    if (!extra.empty()) o.args.push_back(extra);
    o.env["STB_HWSM_DIR"] = smDir;
    o.stdoutPath = dir.file("server-" + instance + std::to_string(serial) + ".out");
    o.stderrPath = dir.file("server-" + instance + std::to_string(serial++) + ".err");
    o.uid = uid;
    o.gid = gid;
    for (const auto& kv : serverEnv) o.env[kv.first] = kv.second;
    lastOut = o.stdoutPath;
    lastErr = o.stderrPath;
    pid_t pid = children.start(serverProgram, o);
    if (extra.empty()) {
      EXPECT_TRUE(st::waitForText(o.stdoutPath, "ready")) << st::readFile(o.stderrPath);
    }
    return pid;
  }

  // The registrant file of the service managers started from now on.
  void allowRegistrants(const std::string& lines) {
    ASSERT_TRUE(st::writeFile(dir.file("root/vendor/etc/hwservice_registrants.conf"), lines));
  }

  std::string echo(const sp<ITestService>& s, const std::string& in) {
    std::string out = "<none>";
    Return<void> r = s->echo(in, [&](const hidl_string& o) { out = o; });
    if (!r.isOk()) return "error " + r.description();
    return out;
  }

  // Whether another client is served meanwhile: a call to `s` and a lookup
  // of ITestService/default at the service manager, waited for up to 60 s
  // (then every child is killed, which frees them). "served found" when
  // both were answered.
  std::string otherClientServed(const sp<ITestService>& s) {
    auto calls = std::async(std::launch::async, [&] {
      std::string answer = echo(s, "served");
      sp<ITestService> found = ITestService::getService("default", false);
      return answer + (found != nullptr ? " found" : " not found");
    });
    if (calls.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return calls.get();
    children.killAll();
    return "not answered: " + calls.get();
  }

  // This process's reference entries once they stopped changing
  // (connections of earlier peers close, and control connections are
  // announced, on pool threads).
  static size_t settledReferenceEntries() { return settled(android::hardware::testing::referenceEntries); }
  // The value of `count` once it stopped moving for a while.
  static size_t settled(size_t (*count)()) {
    size_t last = count();
    for (int same = 0; same < 10;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      size_t now = count();
      same = now == last ? same + 1 : 0;
      last = now;
    }
    return last;
  }

  // The socket of the one process (other than the daemon) listening in the
  // directory: call before this process exports anything.
  std::string onlyPeerSocket() {
    std::string found;
    DIR* d = opendir(smDir.c_str());
    if (d == nullptr) return found;
    while (struct dirent* e = readdir(d)) {
      if (e->d_name[0] != 'p') continue;
      EXPECT_TRUE(found.empty()) << "more than one peer socket";
      found = smDir + "/" + e->d_name;
    }
    closedir(d);
    return found;
  }

  // A peer socket of the directory other than `other` (this process's own,
  // once it listens beside one server); empty when there is none.
  std::string peerSocketOtherThan(const std::string& other) {
    std::string found;
    DIR* d = opendir(smDir.c_str());
    if (d == nullptr) return found;
    while (struct dirent* e = readdir(d)) {
      std::string path = smDir + "/" + e->d_name;
      if (e->d_name[0] == 'p' && path != other) found = path;
    }
    closedir(d);
    return found;
  }

#ifdef HELPER_HIDL_RAW_PEER_PATH
  // A copy of hidl_raw_peer that another user (kOtherUid) can run, and its
  // environment; false with `why` where that cannot be (without root).
  bool rawPeerForOtherUser(std::string* peer, std::map<std::string, std::string>* env,
                           std::string* why) {
    if (geteuid() != 0) {
      *why = "needs root to act as another user";
      return false;
    }
    if (chmod(dir.path().c_str(), 0755) != 0) {
      *why = "cannot open " + dir.path() + " to other users";
      return false;
    }
    return copyForOtherUser(HELPER_HIDL_RAW_PEER_PATH, dir.file("other-user"), peer, env, why);
  }
#endif

  st::ChildOptions rawPeer(const std::vector<std::string>& args, const std::string& name) {
    st::ChildOptions o;
    o.args = args;
    o.env["STB_HWSM_DIR"] = smDir;
    o.stdoutPath = dir.file(name + ".out");
    o.stderrPath = dir.file(name + ".err");
    return o;
  }

  std::string smDir;
  std::string lastOut;
  std::string lastErr;
  std::string serverProgram = HELPER_HIDL_TEST_SERVER_PATH;
  std::map<std::string, std::string> serverEnv;
  std::map<std::string, std::string> daemonEnv;
  pid_t daemon = -1;
  int serial = 0;
};

class Callback : public ITestCallback {
 public:
  Return<void> onEvent(const hidl_string& in, onEvent_cb cb) override {
    lastTid = tid();
    ++calls;
    cb("cb:" + std::string(in));
    return Return<void>();
  }
  Return<void> onNotify(const hidl_string& in) override {
    std::lock_guard<std::mutex> lock(notifyLock);
    notes.push_back(in);
    notifyCv.notify_all();
    return Return<void>();
  }
  bool waitNotes(size_t n) {
    std::unique_lock<std::mutex> lock(notifyLock);
    return notifyCv.wait_for(lock, std::chrono::seconds(10), [&] { return notes.size() >= n; });
  }
  std::atomic<pid_t> lastTid{0};
  std::atomic<int> calls{0};
  std::mutex notifyLock;
  std::condition_variable notifyCv;
  std::vector<std::string> notes;
};

// Tells when it is destroyed.
class TrackedCallback : public Callback {
 public:
  explicit TrackedCallback(std::shared_ptr<std::atomic<bool>> gone,
                           std::shared_ptr<std::atomic<bool>> noted = nullptr)
      : mGone(std::move(gone)), mNoted(std::move(noted)) {}
  ~TrackedCallback() override {
    if (mNoted) *mNoted = !notes.empty();
    *mGone = true;
  }

 private:
  std::shared_ptr<std::atomic<bool>> mGone;
  std::shared_ptr<std::atomic<bool>> mNoted;
};

inline bool waitUntil(const std::function<bool()>& cond) {
  for (int i = 0; i < 1000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

class DeathRecorder : public hidl_death_recipient {
 public:
  void serviceDied(uint64_t cookie, const wp<::android::hidl::base::V1_0::IBase>&) override {
    std::lock_guard<std::mutex> lock(m);
    ++count;
    lastCookie = cookie;
    lastTid = tid();
    cv.notify_all();
  }
  bool waitFor(int n, std::chrono::milliseconds t) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, t, [&] { return count >= n; });
  }
  std::mutex m;
  std::condition_variable cv;
  int count = 0;
  uint64_t lastCookie = 0;
  pid_t lastTid = 0;
};

// A restart of the service manager: every process registers its services
// and notification requests again with the new one.
class ServiceManagerRestartTest : public HidlProcessTest {
 protected:
  // kill -9 of the service manager, reaped.
  void killDaemon() {
    children.kill(daemon, SIGKILL);
    st::ExitStatus es;
    ASSERT_TRUE(children.wait(daemon, &es));
  }
  void restartDaemon() {
    ASSERT_NO_FATAL_FAILURE(killDaemon());
    ASSERT_NO_FATAL_FAILURE(startDaemon("hwsm-" + std::to_string(++restarts)));
  }
  // Polls lshal until `entry` is listed (false after a generous limit).
  bool listedByLshal(const std::string& entry, std::string* out) {
    st::ChildOptions o;
    o.env["STB_HWSM_DIR"] = smDir;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      *out = st::run(HELPER_LSHAL_PATH, o).out;
      if (out->find(entry + "\n") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < limit);
    return false;
  }
  // The process socket files in the directory.
  std::set<std::string> peerSockets() {
    std::set<std::string> found;
    DIR* d = opendir(smDir.c_str());
    if (d == nullptr) return found;
    while (struct dirent* e = readdir(d)) {
      if (e->d_name[0] == 'p') found.insert(smDir + "/" + e->d_name);
    }
    closedir(d);
    return found;
  }
  int restarts = 0;
};

}  // namespace stbtest
