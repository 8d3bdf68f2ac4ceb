// Section delivery from the simulated HAL core to a client callback in
// another process: sections per second and callback latency (p50, p99:
// the HAL core's steady clock around each section callback, that is the
// service's forwarder with its two-way notifyFilterEvent to this process and
// back) for 188 B, 1 KiB and 4 KiB sections, with the watchdog guard off and
// on. Each is set against the ceiling measured just before it in the same
// run: the bare transport's two-way notifyFilterEvent round trip, from this
// process to a peer that answers at once, with the payload the forwarder
// sends (pid word, 20-byte notify image, the section bytes).
//
// No section may be lost: every raised section must be delivered by the HAL
// core, received here in order with its context and pattern, and accepted
// (the client answers 0, so the service frees each one and the HAL core frees
// none). A benchmark that loses one reports an error; "lost" is always shown.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <hidl/HidlTransportSupport.h>
#include <hwbinder/ProcessState.h>
#include <oxa_hal/oxa_hal_testing.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/Ihidloxa.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IoxaDMXCallback.h>

#include "service_processes.h"

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::Ihidloxa;
using ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::IoxaDMXCallback;
using namespace std::chrono_literals;
namespace sim = oxahal::sim;

namespace {

constexpr uint32_t kChannel = 0x210, kFilter = 0x310, kContext = 0xC0DE5EC7, kPid = 0x12, kSlot = 3;
constexpr uint32_t kSectionType = 0xF1CA;  // a section notification
constexpr uint32_t kHeader = 4 + 20;       // pid word and notify image before the section bytes
constexpr uint32_t kBurst = 20000;         // sections (or round trips) measured per benchmark
constexpr uint32_t kWarmUp = 500;

bench::Scratch* g_scratch = nullptr;

// The bare peer: answers 0 at once.
struct Bare : public IoxaDMXCallback {
  Return<uint32_t> notifyFilterEvent(const hidl_string&) override { return 0; }
  Return<void> notifyPESData(const hidl_string&) override { return Void(); }
};

uint32_t le32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// This process's DMX callback: counts what arrives and checks each section
// (pid, type, context, size, slot, index in order, pattern). Answers 0.
struct Client : public IoxaDMXCallback {
  std::atomic<uint64_t> received{0}, bad{0};
  std::atomic<uint32_t> next{0};  // index expected next in the burst
  std::atomic<uint32_t> size{0};  // section size of the burst
  Return<uint32_t> notifyFilterEvent(const hidl_string& in) override {
    received++;
    const char* p = in.c_str();
    const uint32_t n = size.load();
    bool ok = in.size() == kHeader + n && le32(p) == kPid && le32(p + 4) == kSectionType &&
              le32(p + 8) == kContext && (le32(p + 12) & 0xFFFF) == n && le32(p + 20) == kSlot;
    if (ok && n >= 4) {
      ok = le32(p + kHeader) == next.load();
      for (uint32_t k = 4; ok && k < n; k += 61) ok = uint8_t(p[kHeader + k]) == uint8_t(k);
    }
    if (!ok) bad++;
    next++;
    return 0;
  }
  Return<void> notifyPESData(const hidl_string&) override { return Void(); }
};

// The service with the guard on or off, this process's callback set and the
// section callback registered on (kChannel, kFilter).
struct Service {
  bool guarded = false;
  sp<Ihidloxa> hal;
  std::unique_ptr<sim::ControlClient> core;
  sp<Client> client;
};

std::unique_ptr<Service> current;

Service* service(bool guarded, std::string* error) {
  if (current && current->guarded == guarded) return current.get();
  current.reset();
  std::string sock = g_scratch->startService(guarded);
  auto s = std::make_unique<Service>();
  s->guarded = guarded;
  s->core = std::make_unique<sim::ControlClient>(sock);
  s->core->setLogEnabled(false);
  s->hal = bench::waitForCore();
  if (s->hal == nullptr) {
    *error = "service not up";
    return nullptr;
  }
  s->client = new Client();
  if (!s->hal->dmx_setCallback(s->client).isOk()) {
    *error = "dmx_setCallback failed";
    return nullptr;
  }
  uint32_t words[4] = {11, kChannel, kFilter, kContext};
  uint32_t status = 1;
  bool ok = s->hal
                ->dmx_process(hidl_string(reinterpret_cast<const char*>(words), sizeof words),
                              [&](uint32_t st, const hidl_string&) { status = st; })
                .isOk();
  if (!ok || status != 0) {
    *error = "section callback registration failed";
    return nullptr;
  }
  current = std::move(s);
  return current.get();
}

uint64_t percentile(std::vector<uint64_t>& v, size_t num) {
  if (v.empty()) return 0;
  size_t at = std::min(v.size() - 1, v.size() * num / 100);
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(at), v.end());
  return v[at];
}

// Ceiling of each payload size, measured just before the sections of that size.
struct Ceiling {
  double perSecond = 0, p99Us = 0;
};
std::map<uint32_t, Ceiling> g_ceiling;

void BM_Ceiling(benchmark::State& state, uint32_t sectionSize) {
  static sp<IoxaDMXCallback> bare = IoxaDMXCallback::getService("bare");
  if (bare == nullptr) {
    state.SkipWithError("bare peer not up");
    return;
  }
  std::string payload(kHeader + sectionSize, '\0');
  for (size_t k = 0; k < payload.size(); ++k) payload[k] = char(k);
  const hidl_string in(payload.data(), payload.size());
  auto call = [&] {
    Return<uint32_t> r = bare->notifyFilterEvent(in);
    return r.isOk() && uint32_t(r) == 0;
  };
  for (uint32_t i = 0; i < kWarmUp; ++i) call();
  for (auto _ : state) {
    std::vector<uint64_t> ns;
    ns.reserve(kBurst);
    auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < kBurst; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      if (!call()) {
        state.SkipWithError("bare round trip failed");
        return;
      }
      ns.push_back(uint64_t(std::chrono::nanoseconds(std::chrono::steady_clock::now() - t0).count()));
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    Ceiling c;
    c.perSecond = kBurst / seconds;
    c.p99Us = double(percentile(ns, 99)) / 1000;
    state.counters["calls_per_s"] = c.perSecond;
    state.counters["p50_us"] = double(percentile(ns, 50)) / 1000;
    state.counters["p99_us"] = c.p99Us;
    g_ceiling[sectionSize] = c;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
  state.SetBytesProcessed(int64_t(state.iterations()) * kBurst * (kHeader + sectionSize));
}

void BM_Sections(benchmark::State& state, uint32_t sectionSize, bool guarded) {
  std::string error;
  Service* s = service(guarded, &error);
  if (!s) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto burst = [&](uint32_t count, sim::SectionFlood* f) {
    s->client->size = sectionSize;
    s->client->next = 0;
    *f = s->core->floodSections(kChannel, kFilter, kPid, kSectionType, sectionSize, count, kSlot, 600000ms);
  };
  sim::SectionFlood f;
  burst(kWarmUp, &f);
  for (auto _ : state) {
    const uint64_t receivedBefore = s->client->received.load(), badBefore = s->client->bad.load();
    const sim::SectionCounts before = s->core->sectionCounts();
    burst(kBurst, &f);
    const sim::SectionCounts d = s->core->sectionCounts() - before;
    const uint64_t received = s->client->received.load() - receivedBefore;
    const uint64_t bad = s->client->bad.load() - badBefore;
    // Lost: raised and never received intact, or left to the HAL core.
    const sim::SectionCounts& c = f.counts;
    const uint64_t lost = (c.raised - std::min(c.raised, received)) + bad + c.freedByCore + c.allocFailed;
    const bool consistent = f.state == sim::Event::State::Delivered && c.raised == kBurst &&
                            c.delivered == c.raised && received == c.delivered &&
                            c.allocated == c.accepted + c.freedByCore && c.freedByCore == 0 &&
                            d.raised == kBurst && d.delivered == kBurst && d.allocated == c.allocated &&
                            d.accepted == c.accepted;
    double seconds = double(f.totalNs) / 1e9;
    state.SetIterationTime(seconds > 0 ? seconds : 1e-9);
    double perSecond = seconds > 0 ? kBurst / seconds : 0;
    state.counters["sections_per_s"] = perSecond;
    state.counters["p50_us"] = double(f.p50Ns) / 1000;
    state.counters["p99_us"] = double(f.p99Ns) / 1000;
    state.counters["max_us"] = double(f.maxNs) / 1000;
    state.counters["lost"] = double(lost);
    auto ceiling = g_ceiling.find(sectionSize);
    if (ceiling != g_ceiling.end() && ceiling->second.perSecond > 0) {
      state.counters["ceiling_per_s"] = ceiling->second.perSecond;
      state.counters["ceiling_p99_us"] = ceiling->second.p99Us;
      state.counters["ratio"] = perSecond / ceiling->second.perSecond;
    }
    if (lost != 0 || !consistent) {
      state.SkipWithError("sections lost or miscounted");
      return;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
}

}  // namespace

int main(int argc, char** argv) {
  bench::Scratch scratch("section-bench");
  if (!scratch.ok()) return 1;
  g_scratch = &scratch;
  scratch.startBare("bare", [] { return sp<Bare>(new Bare()); });
  // One pool thread takes the service's section calls.
  ::android::hardware::configureRpcThreadpool(1, false);
  ::android::hardware::ProcessState::self()->startThreadPool();
  for (bool guarded : {false, true}) {
    for (uint32_t size : {188u, 1024u, 4096u}) {
      benchmark::RegisterBenchmark(("BM_Ceiling/" + std::to_string(size)).c_str(), BM_Ceiling, size)
          ->Iterations(1)
          ->UseManualTime();
      benchmark::RegisterBenchmark(
          ("BM_Sections/" + std::to_string(size) + (guarded ? "/guarded" : "/unguarded")).c_str(), BM_Sections, size,
          guarded)
          ->Iterations(1)
          ->UseManualTime();
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  current.reset();
  return 0;
}
