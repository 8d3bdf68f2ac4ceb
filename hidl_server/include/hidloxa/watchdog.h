#pragma once
// Watchdog: a server thread checks a list of clients, each with a name, a
// time-out and the time of its last keep-alive; a client not refreshed in
// time makes the server call its listener's onTimeout (or abort without one).
//
// Threads: the server's own thread runs watchdogTask and holds the list lock
// (recursive) for a whole pass, onTimeout included. Any thread may add,
// refresh or remove clients; they take the list lock of the client's server.
// A client's server name changes only under that lock, together with the
// list, so a client names a server exactly when it is on that server's list.
// A client object itself is used by one owner at a time, or shared through an
// owning reference (the HAL heartbeat client).
//
// Time comes from a WatchdogClock (default: the service chronometer and
// sleep) so tests can drive the server without waiting.
#include <semaphore.h>
#include <stdint.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <hidloxa/config.h>

namespace vendor::orvane::hal::hidloxa::utils {

// Milliseconds modulo 2^32, and the task's sleep.
class WatchdogClock {
 public:
  virtual ~WatchdogClock() = default;
  virtual uint32_t nowMs() = 0;
  virtual void sleepMs(uint32_t ms) = 0;
};
// hidloxa_utils_startChrono / hidloxa_utils_sleep.
WatchdogClock& systemWatchdogClock();

// Smallest time-out a client gets, and the longest sleep of the task.
constexpr uint32_t kWatchdogMinTimeoutMs = 5000;
constexpr uint32_t kWatchdogMaxCheckMs = 15000;

class WatchdogServer;

class WatchdogClient {
 public:
  explicit WatchdogClient(const char* name);
  ~WatchdogClient();
  WatchdogClient(const WatchdogClient&) = delete;
  WatchdogClient& operator=(const WatchdogClient&) = delete;

  // 0 when added, 1 otherwise (null server, already on a server).
  int addToServer(WatchdogServer* server, uint32_t timeout_ms, uint32_t* set_ms);
  // On the default server; 1 without a trace when there is none.
  int addToServer(uint32_t timeout_ms, uint32_t* set_ms);
  // Time-out = max(request, 5000); restarts the client's clock. 0.
  int updateTimeout(uint32_t timeout_ms, uint32_t* set_ms);
  int removeFromServer();
  int sendKeepAlive();

  const std::string& name() const { return name_; }
  uint32_t timeout() const;
  WatchdogServer* server() const { return server_.load(); }

 private:
  friend class WatchdogServer;
  uint32_t now() const;
  void clearLocked();

  std::string name_;
  uint32_t timeout_ = 0;                       // under the list lock while on a server
  std::atomic<WatchdogServer*> server_{nullptr};
  std::atomic<std::recursive_mutex*> serverLock_{nullptr};
  uint32_t lastKeepAlive_ = 0;                 // under the list lock while on a server
};

class WatchdogServer {
 public:
  class WtdListener {
   public:
    virtual ~WtdListener() = default;
    virtual void onStart() = 0;
    virtual void onStop() = 0;
    virtual void onTimeout() = 0;
  };

  explicit WatchdogServer(WatchdogClock* clock = nullptr);
  ~WatchdogServer();
  WatchdogServer(const WatchdogServer&) = delete;
  WatchdogServer& operator=(const WatchdogServer&) = delete;

  int start();
  int stop();
  static void* watchdogTask(void* server);

  // The first server constructed in the process, until its destructor.
  static WatchdogServer* getDefault();

  // Set by the owner after construction and before start(); not owned.
  WtdListener* listener = nullptr;

  // Tests only: called by addToServer once the client names this server and
  // before it is on the list, with the list lock held (tests hold the adding
  // thread there and remove the client from another one). Not owned.
  class JoinProbe {
   public:
    virtual ~JoinProbe() = default;
    virtual void published(WatchdogClient& client) = 0;
  };
  JoinProbe* joinProbe = nullptr;

  bool running() const { return running_.load(); }
  WatchdogClock& clock() { return *clock_; }
  std::recursive_mutex& listLock() { return lock_; }
  size_t clientCount();
  // Names of the clients on the list, newest first.
  std::vector<std::string> clientNames();

 private:
  friend class WatchdogClient;
  struct Node {
    WatchdogClient* client;
    Node* next;
  };
  void pushFront(WatchdogClient* c);  // under the list lock
  void removeAll(WatchdogClient* c);  // under the list lock
  void runTask();

  WatchdogClock* clock_;
  Node* clients_ = nullptr;
  std::recursive_mutex lock_;
  pthread_t thread_{};
  bool threadCreated_ = false;
  sem_t stopSem_;
  bool semOk_ = false;
  std::atomic<bool> running_{false};
};

}  // namespace vendor::orvane::hal::hidloxa::utils

// The guard around a HAL core call or a client callback: when the
// configuration enables the watchdog, a client named `name` is on the default
// server with the configured time-out for the duration of `call`.
template <typename F>
auto hidloxa_watchdog_guard(const char* name, F&& call) -> decltype(call()) {
  uint32_t timeout = 0;
  if (!hidloxa_watchdog_isEnabled(&timeout)) return call();
  vendor::orvane::hal::hidloxa::utils::WatchdogClient client(name);
  client.addToServer(timeout, &timeout);
  return call();
}
