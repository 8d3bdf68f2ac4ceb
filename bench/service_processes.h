#pragma once
// Processes of the hidloxa_service benchmarks: a scratch directory, the
// service manager, the service on its simulated HAL core with the watchdog
// guard on or off, and a bare peer that serves one object from a forked
// child. Everything is killed and the directory removed by ~Scratch.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <hidl/HidlTransportSupport.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/Ihidloxa.h>

namespace bench {

using namespace std::chrono_literals;

// Starts `path` with `env` added, standard error to /dev/null.
inline pid_t spawn(const char* path, const std::vector<std::pair<std::string, std::string>>& env,
                   const std::vector<std::string>& args = {}) {
  std::vector<char*> argv{const_cast<char*>(path)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    int fd = open("/dev/null", O_WRONLY);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    execv(path, argv.data());
    _exit(127);
  }
  return pid;
}

// Resident memory of `pid` in KiB (VmRSS; with `peak`, VmHWM); 0 when unknown.
inline long residentKiB(pid_t pid, bool peak = false) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  const std::string key = peak ? "VmHWM:" : "VmRSS:";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return 0;
}

inline void stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

template <typename F>
bool waitUntil(F f, std::chrono::milliseconds t = 20s) {
  auto end = std::chrono::steady_clock::now() + t;
  while (!f()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The scratch directory with this process's transport and property settings
// pointing into it, and the service manager started there.
class Scratch {
 public:
  explicit Scratch(const char* name) {
    std::string tmpl = std::string("/tmp/") + name + ".XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) return;
    dir_ = tmpl;
    setenv("STB_HWSM_DIR", (dir_ + "/hwsm").c_str(), 1);
    setenv("STB_PROPERTY_DIR", (dir_ + "/props").c_str(), 1);
    sm_ = spawn(HWSERVICEMANAGER_PATH, {});
    std::this_thread::sleep_for(300ms);
  }
  ~Scratch() {
    stopService();
    stop(bare_);
    stop(sm_);
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  bool ok() const { return !dir_.empty(); }
  const std::string& dir() const { return dir_; }

  // Serves `make()`'s object as `instance` from a forked child on one binder
  // thread; call before this process starts its own pool.
  template <typename Make>
  void startBare(const char* instance, Make make) {
    bare_ = fork();
    if (bare_ == 0) {
      ::android::hardware::configureRpcThreadpool(1, true);
      auto object = make();
      if (object->registerAsService(instance) != 0) _exit(1);
      ::android::hardware::joinRpcThreadpool();
      _exit(0);
    }
  }

  // (Re)starts the service with the guard on or off; returns the path of its
  // HAL core's control socket.
  std::string startService(bool guarded) {
    stopService();
    std::string root = dir_ + (guarded ? "/root-guarded" : "/root");
    std::filesystem::create_directories(root + "/vendor/etc");
    std::ofstream(root + "/vendor/etc/hidloxa.conf")
        << (guarded ? "server_watchdog_enable=yes\nserver_watchdog_timeout=5000\n" : "");
    std::string sock = dir_ + (guarded ? "/hal-guarded.sock" : "/hal.sock");
    service_ = spawn(HIDLOXA_SERVICE_PATH, {{"STB_ROOT", root}, {"STB_OXAHAL_CONTROL", sock}});
    return sock;
  }
  void stopService() { stop(service_); }
  pid_t servicePid() const { return service_; }
  pid_t managerPid() const { return sm_; }

 private:
  std::string dir_;
  pid_t sm_ = -1, bare_ = -1, service_ = -1;
};

// The core object of the service just started, once it answers (the
// registration of an earlier service may linger until its death is seen);
// null after 20 s.
inline ::android::sp<::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::Ihidloxa> waitForCore() {
  using ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::Ihidloxa;
  ::android::sp<Ihidloxa> core;
  waitUntil([&] {
    ::android::sp<Ihidloxa> s = Ihidloxa::tryGetService();
    if (s == nullptr || !s->ping().isOk()) return false;
    core = s;
    return true;
  });
  return core;
}

}  // namespace bench
