#pragma once
// The part of the core object that owns the watchdog server, the HAL
// heartbeat client and the HAL core's life cycle (support library, HAL core,
// monitor callbacks, DMX allocator). The HIDL core object `hidloxa` drives it
// and installs the fatal handler (the monitor's fatal path).
//
// Threads: initOnce, initHal and termHal run on the main/binder thread;
// setHalHeartbeat, sendHalHeartbeat and onFatalError run on HAL core threads
// and on the watchdog thread at any time, also during termHal. The heartbeat
// client is held through an owning reference that is copied under the slot's
// lock and used outside it, so the slot's lock is never held while the
// watchdog's list lock is taken.
#include <hidloxa/watchdog.h>

#include <functional>
#include <memory>
#include <mutex>

namespace vendor::orvane::hal::hidloxa::v30_0::base::V2_0::impl {

// Listener of the core object's watchdog server.
class WatchdogServerListener : public ::vendor::orvane::hal::hidloxa::utils::WatchdogServer::WtdListener {
 public:
  void onStart() override;
  void onStop() override;
  void onTimeout() override;
};

}  // namespace vendor::orvane::hal::hidloxa::v30_0::base::V2_0::impl

namespace hidloxa {

using WatchdogClient = ::vendor::orvane::hal::hidloxa::utils::WatchdogClient;
using WatchdogServer = ::vendor::orvane::hal::hidloxa::utils::WatchdogServer;
using WatchdogClock = ::vendor::orvane::hal::hidloxa::utils::WatchdogClock;

// Slot of the HAL heartbeat client "OXA HAL Monitor".
class HalHeartbeat {
 public:
  void create();   // binder thread
  void destroy();  // binder thread: off the server, then released
  // HAL core threads; ERROR "Null HAL watchdog!" when there is no client.
  void setHalHeartbeat(uint32_t timeout_ms);
  void sendHalHeartbeat();
  // Fatal path (any thread): off the server when there is a client.
  void removeFromServer();
  std::shared_ptr<WatchdogClient> get() const;

 private:
  mutable std::mutex lock_;
  std::shared_ptr<WatchdogClient> client_;
};

class CoreRuntime {
 public:
  static CoreRuntime& instance();

  // Creates and starts the watchdog server with its listener; false (with
  // the FATAL traces) when it cannot start.
  bool initOnce(WatchdogClock* clock = nullptr);
  // Heartbeat client, dmx_init, hal_init, init_init; false after the FATAL
  // trace of the step that failed (the caller takes the fatal path).
  bool initHal();
  // Heartbeat client off and gone, init_term, hal_term, dmx_term.
  void termHal();

  void setHalHeartbeat(uint32_t timeout_ms) { heartbeat_.setHalHeartbeat(timeout_ms); }
  void sendHalHeartbeat() { heartbeat_.sendHalHeartbeat(); }
  // Heartbeat client off the server, then the fatal handler; never returns.
  [[noreturn]] void onFatalError();
  // The monitor's fatal path; unset: FATAL trace and abort.
  void setFatalHandler(std::function<void()> handler);

  HalHeartbeat& heartbeat() { return heartbeat_; }
  WatchdogServer* watchdogServer() { return server_.get(); }

 private:
  HalHeartbeat heartbeat_;
  std::unique_ptr<::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::impl::WatchdogServerListener> listener_;
  std::unique_ptr<WatchdogServer> server_;
  std::mutex fatalLock_;
  std::function<void()> fatal_;
};

// Steps of the core object (traces name the core object's operations).
bool hal_init();
void hal_term();
bool init_init();
void init_term();

}  // namespace hidloxa

// The HAL core's monitor callbacks.
extern "C" {
void hidloxa_init_notifyFatalError(const char* description);
void hidloxa_init_setHeartbeat(uint32_t timeout_ms);
void hidloxa_init_sendHeartbeat(void);
}
