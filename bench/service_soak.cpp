// Memory of hidloxa_service (and of the service manager) over many client
// sessions of one kind, each in a client process that then ends. Starts
// hwservicemanager and hidloxa_service in a private directory (the simulated
// HAL core's call log off) and reads their resident memory (VmRSS) as the
// sessions go.
//
//   service_soak <kind> [sessions, default 10000] [parallel, default 4]
//     client    a hidloxa_ca_client session (monitor registration, global
//               status, versions, add-ons, two VERSION commands)
//     monitor   a monitor registration; the client ends with it registered
//     version   one version_process (VERSION command 0)
//     status    one getGlobalStatus
//
// Prints a line every tenth of the run and, at the end, the growth after the
// first 500 sessions (the service's first-use allocations come before).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include <hidl/HidlTransportSupport.h>
#include <hwbinder/ProcessState.h>
#include <oxa_hal/oxa_hal_testing.h>
#include <vendor/orvane/hal/hidloxa/common/1.0/IMonitorCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/Ihidloxa.h>

#include "self_path.h"
#include "service_processes.h"

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::vendor::orvane::hal::hidloxa::common::V1_0::GlobalStatus;
using ::vendor::orvane::hal::hidloxa::common::V1_0::IMonitorCallback;
using ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::Ihidloxa;
using namespace std::chrono_literals;

namespace {

constexpr long kWarmUp = 500;

struct Observer : public IMonitorCallback {
  Return<void> notifyGlobalStatus(GlobalStatus) override { return Void(); }
};

// One session in this (child) process: 0 when it worked.
int session(const std::string& kind) {
  ::android::hardware::configureRpcThreadpool(1, false);
  ::android::hardware::ProcessState::self()->startThreadPool();
  sp<Ihidloxa> hal = Ihidloxa::getService();
  if (hal == nullptr) return 2;
  if (kind == "monitor") return hal->registerMonitorCallback("soak", new Observer()).isOk() ? 0 : 3;
  if (kind == "status") return hal->getGlobalStatus().isOk() ? 0 : 3;
  if (kind == "version") {
    const hidl_string request(std::string(4, '\0'));
    return hal->version_process(request, [](uint32_t, const hidl_string&) {}).isOk() ? 0 : 3;
  }
  return 4;
}

// Waits until the service's resident memory stops moving (deaths of the
// last clients are still being handled), at most 2 s.
long settledKiB(pid_t pid) {
  long last = bench::residentKiB(pid);
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(100ms);
    long now = bench::residentKiB(pid);
    if (now == last && i >= 3) break;
    last = now;
  }
  return last;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--session") == 0) return session(argv[2]);
  const std::set<std::string> kinds = {"client", "monitor", "version", "status"};
  if (argc < 2 || argc > 4 || !kinds.count(argv[1])) {
    fprintf(stderr, "usage: %s client|monitor|version|status [sessions] [parallel]\n", argv[0]);
    return 2;
  }
  const std::string kind = argv[1];
  const long total = argc > 2 ? atol(argv[2]) : 10000;
  const int parallel = argc > 3 ? atoi(argv[3]) : 4;
  if (total < kWarmUp || parallel < 1) {
    fprintf(stderr, "at least %ld sessions and one at a time\n", kWarmUp);
    return 2;
  }
  bench::Scratch scratch("service-soak");
  if (!scratch.ok()) return 1;
  {
    // The simulated HAL core keeps no call log (it would grow with the calls).
    oxahal::sim::ControlClient hal(scratch.startService(false));
    hal.setLogEnabled(false);
    hal.clearLog();
  }
  if (bench::waitForCore() == nullptr) {
    fprintf(stderr, "hidloxa_service did not come up\n");
    return 1;
  }
  const pid_t service = scratch.servicePid();
  const pid_t manager = scratch.managerPid();
  const std::string self = bench::selfPath();
  const std::string program = kind == "client" ? std::string(HIDLOXA_CA_CLIENT_PATH) : self;
  const std::vector<std::string> args =
      kind == "client" ? std::vector<std::string>{} : std::vector<std::string>{"--session", kind};

  printf("%-9s %10s %16s %16s\n", "kind", "sessions", "service KiB", "manager KiB");
  printf("%-9s %10d %16ld %16ld\n", kind.c_str(), 0, bench::residentKiB(service), bench::residentKiB(manager));
  fflush(stdout);
  long started = 0, done = 0, failed = 0;
  long serviceAtWarmUp = 0, managerAtWarmUp = 0;
  std::set<pid_t> running;
  const auto t0 = std::chrono::steady_clock::now();
  while (done < total) {
    // The warm-up's sessions all end before the first reading.
    while (started < total && static_cast<int>(running.size()) < parallel &&
           !(started == kWarmUp && done < kWarmUp)) {
      running.insert(bench::spawn(program.c_str(), {}, args));
      ++started;
    }
    int status = 0;
    pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) break;
    if (!running.erase(pid)) continue;
    ++done;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    if (done == kWarmUp) {
      serviceAtWarmUp = settledKiB(service);
      managerAtWarmUp = bench::residentKiB(manager);
      printf("%-9s %10ld %16ld %16ld\n", kind.c_str(), done, serviceAtWarmUp, managerAtWarmUp);
      fflush(stdout);
    } else if (done % (total / 10 > 0 ? total / 10 : 1) == 0 || done == total) {
      long s = done == total ? settledKiB(service) : bench::residentKiB(service);
      printf("%-9s %10ld %16ld %16ld\n", kind.c_str(), done, s, bench::residentKiB(manager));
      fflush(stdout);
    }
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long serviceEnd = settledKiB(service);
  const long managerEnd = bench::residentKiB(manager);
  printf("%s: %ld sessions (%ld failed) in %.1f s; after the first %ld: service %+ld KiB, "
         "manager %+ld KiB\n",
         kind.c_str(), done, failed, secs, kWarmUp, serviceEnd - serviceAtWarmUp,
         managerEnd - managerAtWarmUp);
  return failed == 0 ? 0 : 1;
}
