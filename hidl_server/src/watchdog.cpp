#include <hidloxa/utils.h>
#include <hidloxa/watchdog.h>
#include <stdlib.h>

namespace vendor::orvane::hal::hidloxa::utils {
namespace {

class SystemClock : public WatchdogClock {
 public:
  uint32_t nowMs() override { return hidloxa_utils_startChrono(); }
  void sleepMs(uint32_t ms) override { hidloxa_utils_sleep(ms); }
};

std::atomic<WatchdogServer*> g_default{nullptr};

#define TASK_TRACE(level, fmt, ...) \
  hidloxa_traces_log(TRACES_LEVEL_##level, TRACES_LAYER_WATCHDOG, "[%d - %s()] " fmt, __LINE__, "watchdogTask", ##__VA_ARGS__)
#define WTD_TRACE(level, fmt, ...) HIDLOXA_TRACE(TRACES_LEVEL_##level, TRACES_LAYER_WATCHDOG, fmt, ##__VA_ARGS__)

}  // namespace

WatchdogClock& systemWatchdogClock() {
  static SystemClock clock;
  return clock;
}

// ---- client ------------------------------------------------------------------

WatchdogClient::WatchdogClient(const char* name) : name_(name ? name : "") {
  WTD_TRACE(VERBOSE, "New watchdog client '%s'", name_.c_str());
}

WatchdogClient::~WatchdogClient() {
  WTD_TRACE(VERBOSE, "Destroy watchdog client '%s'", name_.c_str());
  if (server_.load()) removeFromServer();
}

uint32_t WatchdogClient::now() const {
  WatchdogServer* s = server_.load();
  return s ? s->clock().nowMs() : systemWatchdogClock().nowMs();
}

uint32_t WatchdogClient::timeout() const {
  std::recursive_mutex* lock = serverLock_.load();
  if (!lock) return timeout_;
  std::lock_guard<std::recursive_mutex> g(*lock);
  return timeout_;
}

int WatchdogClient::addToServer(WatchdogServer* server, uint32_t timeout_ms, uint32_t* set_ms) {
  if (!server) {
    WTD_TRACE(ERROR, "invalid parameter, p_wtd_server is NULL");
    return 1;
  }
  uint32_t set = 0;
  {
    // The client names its server and goes on the list in one step: a remove
    // waits for both, so it never clears the name of a client the list keeps.
    std::lock_guard<std::recursive_mutex> g(server->lock_);
    WatchdogServer* expected = nullptr;
    if (!server_.compare_exchange_strong(expected, server)) {
      WTD_TRACE(ERROR, "The client is already associated to a server");
      return 1;
    }
    serverLock_.store(&server->lock_);
    if (server->joinProbe) server->joinProbe->published(*this);
    updateTimeout(timeout_ms, &set);
    server->pushFront(this);
  }
  if (set_ms) *set_ms = set;
  WTD_TRACE(VERBOSE, "Add client '%s' to the watchdog server (requested timeout = %u ms)", name_.c_str(),
            timeout_ms);
  WTD_TRACE(VERBOSE, "Watchdog client '%s' is added (set timeout = %u ms)", name_.c_str(), set);
  return 0;
}

int WatchdogClient::addToServer(uint32_t timeout_ms, uint32_t* set_ms) {
  WatchdogServer* server = WatchdogServer::getDefault();
  if (!server) return 1;
  return addToServer(server, timeout_ms, set_ms);
}

int WatchdogClient::updateTimeout(uint32_t timeout_ms, uint32_t* set_ms) {
  uint32_t set = timeout_ms > kWatchdogMinTimeoutMs ? timeout_ms : kWatchdogMinTimeoutMs;
  std::recursive_mutex* lock = serverLock_.load();
  if (lock) lock->lock();
  timeout_ = set;
  lastKeepAlive_ = now();
  if (lock) lock->unlock();
  if (set_ms) *set_ms = set;
  WTD_TRACE(VERBOSE, "Updated timeout for the watchdog client '%s' (requested %u ms, set %u ms)", name_.c_str(),
            timeout_ms, set);
  return 0;
}

void WatchdogClient::clearLocked() {
  timeout_ = 0;
  lastKeepAlive_ = 0;
  serverLock_.store(nullptr);
  server_.store(nullptr);
}

int WatchdogClient::removeFromServer() {
  WatchdogServer* server = server_.load();
  bool removed = false;
  if (server) {
    WTD_TRACE(VERBOSE, "Remove client '%s' from the watchdog server", name_.c_str());
    std::lock_guard<std::recursive_mutex> g(server->lock_);
    // Under the list lock the name and the list agree: the client is on this
    // server's list exactly when it still names the server.
    if (server_.load() == server) {
      server->removeAll(this);
      clearLocked();
      removed = true;
    }
  }
  if (!removed) {
    WTD_TRACE(ERROR, "The client is not associated to a server");
    return 1;
  }
  WTD_TRACE(VERBOSE, "Watchdog client '%s' is removed", name_.c_str());
  return 0;
}

int WatchdogClient::sendKeepAlive() {
  WTD_TRACE(VERBOSE, "Keep alive from the watchdog client '%s'", name_.c_str());
  std::recursive_mutex* lock = serverLock_.load();
  if (lock) lock->lock();
  lastKeepAlive_ = now();
  if (lock) lock->unlock();
  return 0;
}

// ---- server ------------------------------------------------------------------

WatchdogServer::WatchdogServer(WatchdogClock* clock) : clock_(clock ? clock : &systemWatchdogClock()) {
  WatchdogServer* expected = nullptr;
  g_default.compare_exchange_strong(expected, this);
  WTD_TRACE(VERBOSE, "New watchdog server");
  semOk_ = sem_init(&stopSem_, 0, 0) == 0;
  if (!semOk_) WTD_TRACE(ERROR, "The semaphore init has failed");
}

WatchdogServer::~WatchdogServer() {
  WatchdogServer* self = this;
  g_default.compare_exchange_strong(self, nullptr);
  WTD_TRACE(VERBOSE, "Destroy watchdog server");
  if (running_.load()) stop();
  if (threadCreated_) pthread_join(thread_, nullptr);
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    while (clients_) {
      Node* n = clients_;
      clients_ = n->next;
      WTD_TRACE(VERBOSE, "Reset the client '%s'", n->client->name_.c_str());
      n->client->clearLocked();
      delete n;
    }
  }
  if (semOk_) sem_destroy(&stopSem_);
}

WatchdogServer* WatchdogServer::getDefault() { return g_default.load(); }

size_t WatchdogServer::clientCount() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  size_t n = 0;
  for (Node* p = clients_; p; p = p->next) ++n;
  return n;
}

std::vector<std::string> WatchdogServer::clientNames() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  std::vector<std::string> names;
  for (Node* p = clients_; p; p = p->next) names.push_back(p->client->name());
  return names;
}

void WatchdogServer::pushFront(WatchdogClient* c) { clients_ = new Node{c, clients_}; }

void WatchdogServer::removeAll(WatchdogClient* c) {
  for (Node** pp = &clients_; *pp;) {
    if ((*pp)->client == c) {
      Node* dead = *pp;
      *pp = dead->next;
      delete dead;
    } else {
      pp = &(*pp)->next;
    }
  }
}

int WatchdogServer::start() {
  bool expected = false;
  // The flag goes up before the thread exists, so a stop() that follows a
  // successful start() always finds the server running.
  if (!running_.compare_exchange_strong(expected, true)) {
    WTD_TRACE(ERROR, "The watchdog server is already started");
    return 1;
  }
  WTD_TRACE(VERBOSE, "Start watchdog server");
  if (threadCreated_) {  // a thread of an earlier start has ended
    pthread_join(thread_, nullptr);
    threadCreated_ = false;
  }
  if (pthread_create(&thread_, nullptr, &WatchdogServer::watchdogTask, this) != 0) {
    running_.store(false);
    WTD_TRACE(ERROR, "Failed to create the watchdog server task");
    return 1;
  }
  threadCreated_ = true;
  return 0;
}

int WatchdogServer::stop() {
  bool expected = true;
  if (!running_.compare_exchange_strong(expected, false)) {
    WTD_TRACE(ERROR, "The watchdog server is not started");
    return 1;
  }
  WTD_TRACE(VERBOSE, "Stop watchdog server");
  if (semOk_) {
    while (sem_wait(&stopSem_) != 0) {
    }
  }
  WTD_TRACE(VERBOSE, "The watchdog server is stopped");
  return 0;
}

void* WatchdogServer::watchdogTask(void* server) {
  static_cast<WatchdogServer*>(server)->runTask();
  return nullptr;
}

void WatchdogServer::runTask() {
  if (listener) listener->onStart();
  while (running_.load()) {
    uint32_t next = kWatchdogMaxCheckMs;
    {
      std::lock_guard<std::recursive_mutex> g(lock_);
      for (Node* n = clients_; n;) {
        WatchdogClient* c = n->client;
        Node* following = n->next;  // onTimeout may remove clients
        uint32_t elapsed = clock_->nowMs() - c->lastKeepAlive_;  // modulo 2^32
        uint32_t remaining = (c->timeout_ != 0 && c->timeout_ >= elapsed) ? c->timeout_ - elapsed : 0;
        TASK_TRACE(VERBOSE, "Check the client '%s' (timeout = %u ms, remaining time = %u ms)", c->name_.c_str(),
                  c->timeout_, remaining);
        if (remaining != 0) {
          if (remaining < next) next = remaining;
        } else {
          TASK_TRACE(ERROR, "The timeout (%u ms) for the client '%s' has been reached", c->timeout_,
                    c->name_.c_str());
          if (listener)
            listener->onTimeout();
          else
            abort();
        }
        n = following;
        // A listener that removed clients may have freed `following`: when it
        // is no longer on the list, this pass ends there (the next pass
        // starts from the head).
        bool stillThere = false;
        for (Node* p = clients_; p && n; p = p->next)
          if (p == n) stillThere = true;
        if (n && !stillThere) n = nullptr;
      }
    }
    TASK_TRACE(VERBOSE, "Next check of the timeouts in %u ms", next);
    clock_->sleepMs(next);
  }
  TASK_TRACE(VERBOSE, "The watchdog task ended");
  if (semOk_) sem_post(&stopSem_);
  if (listener) listener->onStop();
}

}  // namespace vendor::orvane::hal::hidloxa::utils
