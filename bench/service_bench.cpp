// version_process round trips (p50, p99) between a client and hidloxa_service
// on the simulated HAL core (call log off), against the bare transport round
// trip of a process method that answers at once, in the same run; then the
// same with the watchdog guard on around every HAL call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <hidl/HidlTransportSupport.h>
#include <oxa_hal/oxa_hal_testing.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/Ihidloxa.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IoxaDSC.h>

#include "service_processes.h"

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::Ihidloxa;
using ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::IoxaDSC;
using namespace std::chrono_literals;

namespace {

bench::Scratch* g_scratch = nullptr;
bool g_guarded = false;

// The bare peer: a process method that answers status 0 and nothing at once.
struct Bare : public IoxaDSC {
  Return<void> process(const hidl_string&, process_cb cb) override {
    cb(0, hidl_string());
    return Void();
  }
};

// (Re)starts the service with the guard on or off.
sp<Ihidloxa> service(bool guarded) {
  static sp<Ihidloxa> current;
  if (current != nullptr && g_guarded == guarded) return current;
  current = nullptr;
  oxahal::sim::ControlClient hal(g_scratch->startService(guarded));
  hal.setLogEnabled(false);
  current = bench::waitForCore();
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
  bench::Scratch scratch("service-bench");
  if (!scratch.ok()) return 1;
  g_scratch = &scratch;
  scratch.startBare("bare", [] { return sp<Bare>(new Bare()); });
  ::android::hardware::configureRpcThreadpool(1, false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
