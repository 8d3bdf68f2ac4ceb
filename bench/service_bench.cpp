// version_process round trips (p50, p99) between a client and hidloxa_service
// on the simulated HAL core (call log off), against the bare transport round
// trip of a process method that answers at once, in the same run; then the
// same with the watchdog guard on around every HAL call.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <hidl/HidlTransportSupport.h>
#include <oxa_hal/oxa_hal_testing.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/Ihidloxa.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IoxaDSC.h>

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::Ihidloxa;
using ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::IoxaDSC;
using namespace std::chrono_literals;

namespace {

std::string g_dir;
pid_t g_sm = -1, g_bare = -1, g_service = -1;
bool g_guarded = false;

// The bare peer: a process method that answers status 0 and nothing at once.
struct Bare : public IoxaDSC {
  Return<void> process(const hidl_string&, process_cb cb) override {
    cb(0, hidl_string());
    return Void();
  }
};

pid_t spawn(const char* path, const std::vector<std::pair<std::string, std::string>>& env) {
  pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    int fd = open("/dev/null", O_WRONLY);
    if (fd >= 0) dup2(fd, 2);
    execl(path, path, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

void stop(pid_t& pid) {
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

// (Re)starts the service with the guard on or off.
sp<Ihidloxa> service(bool guarded) {
  static sp<Ihidloxa> current;
  if (current != nullptr && g_guarded == guarded) return current;
  stop(g_service);
  current = nullptr;
  std::string root = g_dir + (guarded ? "/root-guarded" : "/root");
  mkdir(root.c_str(), 0700);
  mkdir((root + "/vendor").c_str(), 0700);
  mkdir((root + "/vendor/etc").c_str(), 0700);
  std::ofstream(root + "/vendor/etc/hidloxa.conf")
      << (guarded ? "server_watchdog_enable=yes\nserver_watchdog_timeout=5000\n" : "");
  std::string sock = g_dir + (guarded ? "/hal-guarded.sock" : "/hal.sock");
  g_service = spawn(HIDLOXA_SERVICE_PATH, {{"STB_ROOT", root}, {"STB_OXAHAL_CONTROL", sock}});
  oxahal::sim::ControlClient hal(sock);
  hal.setLogEnabled(false);
  // The registrations of an earlier service may linger until its death is seen.
  waitUntil([&] {
    sp<Ihidloxa> s = Ihidloxa::tryGetService();
    if (s == nullptr || !s->ping().isOk()) return false;
    current = s;
    return true;
  });
  g_guarded = guarded;
  return current;
}

void report(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

template <typename Call>
void roundTrips(benchmark::State& state, Call call) {
  std::vector<double> us;
  us.reserve(1 << 16);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (!call()) {
      state.SkipWithError("call failed");
      break;
    }
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  report(state, us);
}

const hidl_string kVersionApi("\x02\x00\x00\x00", 4);

void BM_BareTransport(benchmark::State& state) {
  static sp<IoxaDSC> bare = IoxaDSC::getService("bare");
  roundTrips(state, [] {
    uint32_t status = 1;
    return bare->process(kVersionApi, [&](uint32_t s, const hidl_string&) { status = s; }).isOk() && status == 0;
  });
}

void versionProcess(benchmark::State& state, bool guarded) {
  sp<Ihidloxa> hal = service(guarded);
  if (hal == nullptr) {
    state.SkipWithError("service not up");
    return;
  }
  roundTrips(state, [&] {
    size_t len = 0;
    return hal->version_process(kVersionApi, [&](uint32_t, const hidl_string& out) { len = out.size(); }).isOk() &&
           len == 8;
  });
}

void BM_VersionProcess(benchmark::State& state) { versionProcess(state, false); }
void BM_VersionProcessGuarded(benchmark::State& state) { versionProcess(state, true); }

BENCHMARK(BM_BareTransport)->UseRealTime();
BENCHMARK(BM_VersionProcess)->UseRealTime();
BENCHMARK(BM_BareTransport)->UseRealTime()->Name("BM_BareTransport/again");
BENCHMARK(BM_VersionProcessGuarded)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/service-bench.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  g_dir = tmpl;
  setenv("STB_HWSM_DIR", (g_dir + "/hwsm").c_str(), 1);
  setenv("STB_PROPERTY_DIR", (g_dir + "/props").c_str(), 1);
  g_sm = spawn(HWSERVICEMANAGER_PATH, {});
  std::this_thread::sleep_for(300ms);
  g_bare = fork();
  if (g_bare == 0) {
    ::android::hardware::configureRpcThreadpool(1, true);
    sp<Bare> bare = new Bare();
    if (bare->registerAsService("bare") != 0) _exit(1);
    ::android::hardware::joinRpcThreadpool();
    _exit(0);
  }
  ::android::hardware::configureRpcThreadpool(1, false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  stop(g_service);
  stop(g_bare);
  stop(g_sm);
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  return ec ? 1 : 0;
}
