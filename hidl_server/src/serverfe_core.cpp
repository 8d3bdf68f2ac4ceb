#include <hidloxa/serverfe_core.h>
#include <hidloxa/serverfe_dmx.h>
#include <hidloxa/serverfe_dmx_acquisition.h>
#include <oxa_hal/oxa_hal.h>
#include <stdlib.h>
#include <tuoxahal/units.h>

#include <hidloxa/command_table.h>

namespace vendor::orvane::hal::hidloxa::v30_0::base::V2_0::impl {

void WatchdogServerListener::onStart() {
  HIDLOXA_TRACE(TRACES_LEVEL_VERBOSE, TRACES_LAYER_COMMON, "WatchdogServerListener: onStart watchdog server");
}
void WatchdogServerListener::onStop() {}
void WatchdogServerListener::onTimeout() {
  HIDLOXA_TRACE(TRACES_LEVEL_VERBOSE, TRACES_LAYER_COMMON,
                "WatchdogServerListener: onTimeout watchdog server, calling onFatalError");
  ::hidloxa::CoreRuntime::instance().onFatalError();
}

}  // namespace vendor::orvane::hal::hidloxa::v30_0::base::V2_0::impl

namespace hidloxa {

#define CORE_TRACE_AS(level, fn, fmt, ...) HIDLOXA_TRACE_AS(TRACES_LEVEL_##level, TRACES_LAYER_COMMON, fn, fmt, ##__VA_ARGS__)

// ---- heartbeat slot -------------------------------------------------------------
std::shared_ptr<WatchdogClient> HalHeartbeat::get() const {
  std::lock_guard<std::mutex> g(lock_);
  return client_;
}

void HalHeartbeat::create() {
  auto client = std::make_shared<WatchdogClient>("OXA HAL Monitor");
  std::shared_ptr<WatchdogClient> old;
  {
    std::lock_guard<std::mutex> g(lock_);
    old = std::move(client_);
    client_ = std::move(client);
  }
  if (old && old->server()) old->removeFromServer();
}

void HalHeartbeat::destroy() {
  std::shared_ptr<WatchdogClient> old;
  {
    std::lock_guard<std::mutex> g(lock_);
    old = std::move(client_);
  }
  // A HAL core thread that still holds a reference finishes with it; the last
  // reference's destructor removes the client again if it was re-added.
  if (old && old->server()) old->removeFromServer();
}

void HalHeartbeat::setHalHeartbeat(uint32_t timeout_ms) {
  std::shared_ptr<WatchdogClient> client = get();
  if (!client) {
    HIDLOXA_TRACE(TRACES_LEVEL_ERROR, TRACES_LAYER_COMMON, "Null HAL watchdog!");
    return;
  }
  uint32_t set = 0;
  client->addToServer(timeout_ms, &set);
}

void HalHeartbeat::sendHalHeartbeat() {
  std::shared_ptr<WatchdogClient> client = get();
  if (!client) {
    HIDLOXA_TRACE(TRACES_LEVEL_ERROR, TRACES_LAYER_COMMON, "Null HAL watchdog!");
    return;
  }
  client->sendKeepAlive();
}

void HalHeartbeat::removeFromServer() {
  std::shared_ptr<WatchdogClient> client = get();
  if (client && client->server()) client->removeFromServer();
}

// ---- core runtime ------------------------------------------------------------------
CoreRuntime& CoreRuntime::instance() {
  static CoreRuntime* runtime = new CoreRuntime();  // lives until the process ends
  return *runtime;
}

bool CoreRuntime::initOnce(WatchdogClock* clock) {
  if (server_) return true;
  listener_ = std::make_unique<vendor::orvane::hal::hidloxa::v30_0::base::V2_0::impl::WatchdogServerListener>();
  server_ = std::make_unique<WatchdogServer>(clock);
  server_->listener = listener_.get();
  if (server_->start() != 0) {
    CORE_TRACE_AS(FATAL, "wtd_init_once", "Watchdog server could not be started!");
    if (server_->running()) server_->stop();
    server_.reset();
    listener_.reset();
    CORE_TRACE_AS(FATAL, "init_once", "fatal error while setting up watchdog server!");
    return false;
  }
  return true;
}

bool CoreRuntime::initHal() {
  heartbeat_.create();
  if (!dmx_init()) {
    CORE_TRACE_AS(FATAL, "init", "fatal error while setting up DMX interface!");
    return false;
  }
  if (!hal_init()) {
    CORE_TRACE_AS(FATAL, "init", "fatal error while setting up HAL impl!");
    return false;
  }
  if (!init_init()) {
    CORE_TRACE_AS(FATAL, "init", "fatal error while setting up INIT interface!");
    return false;
  }
  return true;
}

void CoreRuntime::termHal() {
  heartbeat_.destroy();
  init_term();
  dmx_acquisition_join();  // its PES reads end before the HAL core goes down
  hal_term();
  dmx_term();
}

void CoreRuntime::setFatalHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> g(fatalLock_);
  fatal_ = std::move(handler);
}

void CoreRuntime::onFatalError() {
  heartbeat_.removeFromServer();
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> g(fatalLock_);
    handler = fatal_;
  }
  if (handler) handler();
  CORE_TRACE_AS(FATAL, "onFatalError", "aborting due to a fatal error...");
  abort();
}

// ---- HAL core life cycle -------------------------------------------------------------
bool hal_init() {
  if (hidloxa_watchdog_guard("tuoxahal_init()", [] { return tuoxahal_init(); }) != 0) return false;
  return hidloxa_watchdog_guard("oxahal_init()", [] { return oxahal_init(); }) == 0;
}

void hal_term() {
  hidloxa_watchdog_guard("oxahal_term()", [] { return oxahal_term(); });
  hidloxa_watchdog_guard("tuoxahal_term()", [] { return tuoxahal_term(); });
}

bool init_init() {
  hal_monitor_t monitor{hidloxa_init_notifyFatalError, hidloxa_init_setHeartbeat, hidloxa_init_sendHeartbeat};
  return hidloxa_watchdog_guard("hal_set_monitor(&monitor)", [&] { return hal_set_monitor(&monitor); }) == 0;
}

void init_term() {
  hidloxa_watchdog_guard("hal_set_monitor(nullptr)", [] { return hal_set_monitor(nullptr); });
}

}  // namespace hidloxa

extern "C" void hidloxa_init_notifyFatalError(const char* description) {
  HIDLOXA_TRACE(TRACES_LEVEL_FATAL, TRACES_LAYER_INIT, "HAL fatal error! description '%s'",
                description ? description : "null");
  hidloxa::CoreRuntime::instance().onFatalError();
}

extern "C" void hidloxa_init_setHeartbeat(uint32_t timeout_ms) {
  HIDLOXA_TRACE(TRACES_LEVEL_VERBOSE, TRACES_LAYER_INIT, "HAL sets heartbeat timeout '%u'", timeout_ms);
  hidloxa::CoreRuntime::instance().setHalHeartbeat(timeout_ms);
}

extern "C" void hidloxa_init_sendHeartbeat(void) {
  HIDLOXA_TRACE(TRACES_LEVEL_VERBOSE, TRACES_LAYER_INIT, "HAL sent a heartbeat");
  hidloxa::CoreRuntime::instance().sendHalHeartbeat();
}
