#pragma once
// Process set-up shared by the end-to-end tests of hidloxa_service: a private
// service manager and the service itself, everything under the test's
// directory.
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include <android/hidl/manager/1.0/IServiceManager.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>
#include <hwbinder/ProcessState.h>
#include <stbtest/process.h>
#include <vendor/orvane/hal/hidloxa/v30_0/pvr/2.0/IoxaPVR.h>

namespace hidloxa_test {

namespace st = stb::testing;

// Command-buffer bytes: 32-bit words, little-endian.
inline std::vector<uint8_t> w(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> b;
  for (uint32_t v : words)
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  return b;
}
inline ::android::hardware::hidl_string str(const std::vector<uint8_t>& b) {
  return ::android::hardware::hidl_string(reinterpret_cast<const char*>(b.data()), b.size());
}

// The service manager's socket directory of this process. The transport reads
// STB_HWSM_DIR once, at first use, and keeps its own socket in that
// directory, so every test of one process uses the same directory (it lasts
// until the process ends); each test starts its own service manager in it.
inline const st::TempDir& serviceManagerParent() {
  static const st::TempDir parent;
  return parent;
}
inline std::string serviceManagerDir() { return serviceManagerParent().file("hwsm"); }

// This thread's connection to the service manager of an earlier test of the
// process was cut when that manager ended, and the first call over it fails.
// Harmless calls until one succeeds put the thread onto the manager that
// runs now, so the test's own lookups do not fail once.
inline void settleServiceManagerConnection() {
  for (int i = 0; i < 3; ++i) {
    auto sm = ::android::hardware::defaultServiceManager();
    if (sm == nullptr) continue;
    auto r = sm->get("android.hidl.base@1.0::IBase", "settle");
    if (r.isOk()) return;
  }
}

// Points this process at the service manager directory and at `dir`'s
// property store, starts its binder pool (once per process) and starts the
// service manager (its pid in `*pid` when given). False when it did not listen.
inline bool startServiceManager(const st::TempDir& dir, st::ChildProcesses& children,
                                size_t poolThreads, pid_t* pid = nullptr) {
  const std::string smDir = serviceManagerDir();
  setenv("STB_HWSM_DIR", smDir.c_str(), 1);
  setenv("STB_PROPERTY_DIR", dir.file("props").c_str(), 1);
  static bool pool = [poolThreads] {
    android::hardware::configureRpcThreadpool(poolThreads, false);
    android::hardware::ProcessState::self()->startThreadPool();
    return true;
  }();
  (void)pool;
  st::ChildOptions o;
  o.env["STB_HWSM_DIR"] = smDir;
  o.env["STB_ROOT"] = dir.file("root");  // its registrant file, when a test writes one
  o.stdoutPath = dir.file("hwsm.out");
  o.stderrPath = dir.file("hwsm.err");
  pid_t started = children.start(HELPER_HWSERVICEMANAGER_PATH, o);
  if (pid != nullptr) *pid = started;
  if (!st::waitForText(o.stdoutPath, "listening")) return false;
  settleServiceManagerConnection();
  return true;
}

// Starts `program` (hidloxa_service, or a build of it with test probes) with
// its root, properties, HAL control socket and log file under `dir`.
inline pid_t startServiceProcess(const st::TempDir& dir, st::ChildProcesses& children,
                                 const std::string& program) {
  st::ChildOptions s;
  s.env["STB_HWSM_DIR"] = serviceManagerDir();
  s.env["STB_PROPERTY_DIR"] = dir.file("props");
  s.env["STB_ROOT"] = dir.file("root");
  s.env["STB_OXAHAL_CONTROL"] = dir.file("hal.sock");
  s.env["STB_LOG_FILE"] = dir.file("service.log");
  s.stdoutPath = dir.file("service.out");
  s.stderrPath = dir.file("service.err");
  return children.start(program, s);
}

#ifdef HELPER_HIDLOXA_SERVICE_PATH
inline pid_t startServiceProcess(const st::TempDir& dir, st::ChildProcesses& children) {
  return startServiceProcess(dir, children, HELPER_HIDLOXA_SERVICE_PATH);
}
#endif

// Waits for the last of the seven registrations (up to 20 s).
inline void waitForLastRegistration() {
  using vendor::orvane::hal::hidloxa::v30_0::pvr::V2_0::IoxaPVR;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (IoxaPVR::tryGetService() == nullptr && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace hidloxa_test
