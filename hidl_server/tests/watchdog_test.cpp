// Watchdog server and clients on an injected clock, the guard, the HAL
// heartbeat slot and its lock order against an expiry.
#include <hidloxa/config_testing.h>
#include <hidloxa/serverfe_core.h>
#include <hidloxa/watchdog.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <android/log.h>
#include <gtest/gtest.h>
#include <log/log_testing.h>
#include <stbroot/root_testing.h>
#include <stbtest/process.h>

namespace {

using android::logtest::LogCapture;
using vendor::orvane::hal::hidloxa::utils::WatchdogClient;
using vendor::orvane::hal::hidloxa::utils::WatchdogClock;
using vendor::orvane::hal::hidloxa::utils::WatchdogServer;
using namespace std::chrono_literals;

constexpr const char* kTag = "hidloxa_serverfe_watchdog";

// Time stands still until the test advances it; each sleep of the task waits
// for the next advance.
class FakeClock : public WatchdogClock {
 public:
  uint32_t nowMs() override {
    std::lock_guard<std::mutex> l(mu_);
    return now_;
  }
  void sleepMs(uint32_t ms) override {
    std::unique_lock<std::mutex> l(mu_);
    sleeps_.push_back(ms);
    uint64_t gen = gen_;
    cv_.notify_all();
    cv_.wait(l, [&] { return gen_ != gen; });
  }
  void advance(uint32_t ms) {
    std::lock_guard<std::mutex> l(mu_);
    now_ += ms;
    ++gen_;
    cv_.notify_all();
  }
  // Waits until the task went to sleep `n` times; the last sleep's length.
  uint32_t waitSleeps(size_t n) {
    std::unique_lock<std::mutex> l(mu_);
    EXPECT_TRUE(cv_.wait_for(l, 10s, [&] { return sleeps_.size() >= n; })) << "task did not sleep " << n;
    return sleeps_.empty() ? 0 : sleeps_.back();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  uint32_t now_ = 1000;
  uint64_t gen_ = 0;
  std::vector<uint32_t> sleeps_;
};

class CountingListener : public WatchdogServer::WtdListener {
 public:
  void onStart() override { ++starts; }
  void onStop() override { ++stops; }
  void onTimeout() override {
    ++timeouts;
    if (action) action();
  }
  std::atomic<int> starts{0}, stops{0}, timeouts{0};
  std::function<void()> action;
};

// Stops a server whose task sleeps on the fake clock.
void stopServer(WatchdogServer& server, FakeClock& clock) {
  std::thread stopper([&] { EXPECT_EQ(server.stop(), 0); });
  while (server.running()) std::this_thread::sleep_for(1ms);
  clock.advance(0);
  stopper.join();
}

TEST(Watchdog, ClientsExpireAtTheirTimeOut) {
  LogCapture log;
  FakeClock clock;
  CountingListener listener;
  {
    WatchdogServer server(&clock);
    ASSERT_EQ(WatchdogServer::getDefault(), &server);
    server.listener = &listener;
    ASSERT_EQ(server.start(), 0);
    EXPECT_EQ(server.start(), 1);
    EXPECT_EQ(clock.waitSleeps(1), 15000u);  // nothing to watch
    EXPECT_EQ(listener.starts.load(), 1);

    WatchdogClient client("AV_VideoPlay(vid_id)");
    uint32_t set = 0;
    ASSERT_EQ(client.addToServer(1000, &set), 0);
    EXPECT_EQ(set, 5000u);  // the floor
    EXPECT_EQ(client.addToServer(20000, &set), 1);  // already added: first time-out stays
    EXPECT_EQ(client.timeout(), 5000u);

    clock.advance(4000);
    EXPECT_EQ(clock.waitSleeps(2), 1000u);  // woken: the nearest time-out is due in 1000 ms
    client.sendKeepAlive();
    clock.advance(1000);
    EXPECT_EQ(clock.waitSleeps(3), 4000u);  // kept alive
    EXPECT_EQ(listener.timeouts.load(), 0);
    clock.advance(4000);
    clock.waitSleeps(4);
    EXPECT_EQ(listener.timeouts.load(), 1);
    EXPECT_TRUE(log.hasContaining(ANDROID_LOG_ERROR, kTag,
                                  "watchdogTask()] The timeout (5000 ms) for the client 'AV_VideoPlay(vid_id)' "
                                  "has been reached"));
    EXPECT_EQ(client.removeFromServer(), 0);
    EXPECT_EQ(client.removeFromServer(), 1);
    EXPECT_TRUE(log.hasContaining(ANDROID_LOG_ERROR, kTag,
                                  "removeFromServer()] The client is not associated to a server"));
    clock.advance(20000);
    clock.waitSleeps(5);
    EXPECT_EQ(listener.timeouts.load(), 1);
    stopServer(server, clock);
    EXPECT_EQ(server.stop(), 1);
    EXPECT_EQ(listener.stops.load(), 1);
  }
  EXPECT_EQ(WatchdogServer::getDefault(), nullptr);
}

// The running flag is up when start() returns and before the task looks at
// it: a stop() right after a start() finds the server running, and the task
// never sees a started server as stopped. The task is held in onStart while
// the test reads the flag.
TEST(Watchdog, RunningFromTheMomentStartReturns) {
  FakeClock clock;
  struct GatedListener : CountingListener {
    WatchdogServer* server = nullptr;
    std::mutex mu;
    std::condition_variable cv;
    bool entered = false;
    bool open = false;
    bool taskSawRunning = false;
    void onStart() override {
      std::unique_lock<std::mutex> l(mu);
      taskSawRunning = server->running();
      entered = true;
      cv.notify_all();
      cv.wait(l, [&] { return open; });
    }
    // Waits until the task is in onStart, then lets it go on; what the task
    // saw of the flag there.
    bool release() {
      std::unique_lock<std::mutex> l(mu);
      EXPECT_TRUE(cv.wait_for(l, 10s, [&] { return entered; })) << "the task did not start";
      open = true;
      cv.notify_all();
      return taskSawRunning;
    }
  } listener;  // outlives the server, whose task calls it until joined
  WatchdogServer server(&clock);
  listener.server = &server;
  server.listener = &listener;
  ASSERT_EQ(server.start(), 0);
  const bool runningAfterStart = server.running();
  const bool taskSawRunning = listener.release();
  EXPECT_TRUE(runningAfterStart)
      << "start() returned before the running flag went up: a stop() now answers 'not started' and the task "
         "keeps running";
  EXPECT_TRUE(taskSawRunning)
      << "the task began before the running flag went up: it can find the server stopped and end at once";
  if (!runningAfterStart) {  // let a late flag come up, so the server can be stopped
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!server.running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  }
  if (server.running()) stopServer(server, clock);
}

TEST(Watchdog, MisuseAndServerEnd) {
  LogCapture log;
  WatchdogClient orphan("orphan");
  uint32_t set = 7;
  EXPECT_EQ(orphan.addToServer(6000, &set), 1);  // no default server
  EXPECT_EQ(set, 7u);
  EXPECT_EQ(orphan.addToServer(nullptr, 6000, &set), 1);
  EXPECT_TRUE(log.hasContaining(ANDROID_LOG_ERROR, kTag, "invalid parameter, p_wtd_server is NULL"));
  EXPECT_EQ(orphan.updateTimeout(6000, &set), 0);
  EXPECT_EQ(set, 6000u);

  FakeClock clock;
  auto server = std::make_unique<WatchdogServer>(&clock);
  WatchdogClient kept("kept");
  ASSERT_EQ(kept.addToServer(server.get(), 7000, &set), 0);
  EXPECT_EQ(set, 7000u);
  EXPECT_EQ(server->clientCount(), 1u);
  server.reset();  // never started: the client is reset, not destroyed
  EXPECT_EQ(kept.server(), nullptr);
  EXPECT_EQ(kept.timeout(), 0u);
}

TEST(Watchdog, GuardFollowsTheConfiguration) {
  stb::testing::TempDir root;
  stb_root_set_for_testing(root.path().c_str());
  hidloxa_config_reset_for_testing();
  FakeClock clock;
  WatchdogServer server(&clock);
  size_t seen = 99;
  EXPECT_EQ(hidloxa_watchdog_guard("TSPIPE_HAL_Connect(in, out)", [&] { return seen = server.clientCount(); }), 0u);
  EXPECT_EQ(seen, 0u);  // disabled: no client

  ASSERT_TRUE(stb::testing::writeFile(root.file("/vendor/etc/hidloxa.conf"),
                                      "server_watchdog_enable=yes\nserver_watchdog_timeout=3000\n"));
  hidloxa_config_init();
  int r = hidloxa_watchdog_guard("TSPIPE_HAL_Connect(in, out)", [&] {
    std::lock_guard<std::recursive_mutex> g(server.listLock());
    seen = server.clientCount();
    return 42;
  });
  EXPECT_EQ(r, 42);
  EXPECT_EQ(seen, 1u);
  EXPECT_EQ(server.clientCount(), 0u);  // removed when the call returned
  hidloxa_config_reset_for_testing();
  stb_root_set_for_testing(nullptr);
}

// A remove that comes while another thread adds the same client (the HAL
// heartbeat client is shared): the adding thread is held after the client
// names the server and before it is on the list. When the list lock is free
// there, the remove runs to its end at that point; otherwise it waits for the
// lock. Either way, afterwards the client names the server exactly when it is
// on the list, so its destructor takes it off.
TEST(Watchdog, RemoveDuringAnAddLeavesNameAndListAgreeing) {
  LogCapture log;
  WatchdogClient client("OXA HAL Monitor");  // outlives the server
  FakeClock clock;
  WatchdogServer server(&clock);
  struct Probe : WatchdogServer::JoinProbe {
    WatchdogServer* server = nullptr;
    std::thread remover;
    bool listLockFree = false;
    void published(WatchdogClient& c) override {
      std::thread([&] {
        listLockFree = server->listLock().try_lock();
        if (listLockFree) server->listLock().unlock();
      }).join();
      remover = std::thread([&c] { c.removeFromServer(); });
      if (listLockFree) remover.join();  // nothing can stop it: let it end here
    }
  } probe;
  probe.server = &server;
  server.joinProbe = &probe;
  ASSERT_EQ(client.addToServer(&server, 6000, nullptr), 0);
  if (probe.remover.joinable()) probe.remover.join();
  server.joinProbe = nullptr;
  const bool named = client.server() != nullptr;
  EXPECT_EQ(server.clientCount(), named ? 1u : 0u)
      << (named ? "the client names the server but is not on its list"
                : "the client is on the list but names no server: its destructor would leave it there");
  EXPECT_FALSE(named) << "the remove ran before the add";
}

TEST(HalHeartbeat, ArmedOnceWithTheFloorAndRefreshed) {
  LogCapture log;
  FakeClock clock;
  WatchdogServer server(&clock);
  hidloxa::HalHeartbeat hb;
  hb.setHalHeartbeat(1000);
  hb.sendHalHeartbeat();
  EXPECT_TRUE(log.hasContaining(ANDROID_LOG_ERROR, "hidloxa_serverfe_common", "setHalHeartbeat()] Null HAL watchdog!"));
  EXPECT_TRUE(log.hasContaining(ANDROID_LOG_ERROR, "hidloxa_serverfe_common", "sendHalHeartbeat()] Null HAL watchdog!"));

  hb.create();
  hb.setHalHeartbeat(1000);
  auto client = hb.get();
  ASSERT_TRUE(client);
  EXPECT_EQ(client->name(), "OXA HAL Monitor");
  EXPECT_EQ(client->timeout(), 5000u);
  hb.setHalHeartbeat(20000);  // refused by the watchdog: stays 5000
  EXPECT_EQ(client->timeout(), 5000u);
  hb.sendHalHeartbeat();
  hb.destroy();
  EXPECT_EQ(server.clientCount(), 0u);
  EXPECT_EQ(hb.get(), nullptr);
}

// A heartbeat that arrives while another client expires: the expiry path
// (watchdog thread, holding the list lock) takes the heartbeat slot, the
// heartbeat (HAL core thread) takes the slot then the list lock. The slot's
// lock must never be held while the list lock is taken. Run in a child so a
// deadlock fails the test on a time-out instead of hanging it.
int heartbeatDuringExpiry() {
  FakeClock clock;
  CountingListener listener;
  WatchdogServer server(&clock);
  server.listener = &listener;
  hidloxa::HalHeartbeat hb;
  hb.create();
  hb.setHalHeartbeat(60000);
  std::thread heartbeat;
  std::atomic<bool> fatalDone{false};
  listener.action = [&] {
    heartbeat = std::thread([&] { hb.sendHalHeartbeat(); });
    std::this_thread::sleep_for(100ms);  // the heartbeat is now inside the slot or the list lock
    hb.removeFromServer();               // what the fatal path does before it aborts
    fatalDone = true;
  };
  if (server.start() != 0) return 2;
  clock.waitSleeps(1);
  WatchdogClient stuck("TSPIPE_HAL_Connect(in, out)");
  stuck.addToServer(5000, nullptr);
  clock.advance(5000);
  while (!fatalDone) std::this_thread::sleep_for(1ms);
  heartbeat.join();
  stuck.removeFromServer();
  clock.waitSleeps(2);
  std::thread stopper([&] { server.stop(); });
  while (server.running()) std::this_thread::sleep_for(1ms);
  clock.advance(0);
  stopper.join();
  return hb.get() && hb.get()->server() == nullptr ? 0 : 3;
}

TEST(HalHeartbeat, HeartbeatDuringAnExpiryDoesNotDeadlock) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(heartbeatDuringExpiry());  // every thread joined first
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + 20s;
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "deadlock: the expiry and the heartbeat wait for each other";
  }
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
