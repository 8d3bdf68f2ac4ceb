// liborvaneca's per-call cost on its two data paths. The simulated CA
// trusted application copies instead of decrypting and the log is discarded,
// so what remains is the library's own work (framing, buffer-status queries,
// shared memory, copies, the lock) plus the simulated TEE's parameter copies;
// two memcpy of the same size in the same run give the scale.
#include <log/log_testing.h>
#include <orvaneca/orvaneca.h>
#include <tee/tee_testing.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

constexpr uint32_t kSize = 348 * 188;  // 65 424 bytes

struct Setup {
  uint32_t pvr = 0, ott = 0, pipe = 0, secIn = 0, secOut = 0;
  Setup() {
    android::logtest::setDefaultSinkEnabled(false);
    auto ta = std::make_shared<stb::tee::SimCaTa>();
    ta->setTransform(stb::tee::SimCaTa::Transform::Copy);
    stb::tee::registerTrustedApp(stb::tee::SimCaTa::kUuid, ta);
    stb::tee::setRecording(false);
    if (CA_init() != 0) abort();
    uint8_t key[16] = {1, 2, 3};
    ca_buffer k{16, 16, key};
    pvr_open_params pp{1, 0, 0};
    uint32_t word = 0;
    if (PVR_OpenCrypto(&pp, &pvr) != 0 || PVR_SetCryptoKey(pvr, 0, &k) != 0 ||
        OTT_OpenCrypto(&word, &ott) != 0 || OTT_SetCryptoKey(ott, 0, &k) != 0 ||
        PIPELINE_Create(0, 0, &pipe) != 0 || PIPELINE_AllocSecmem(pipe, kSize, &secIn) != 0 ||
        PIPELINE_AllocSecmem(pipe, kSize, &secOut) != 0)
      abort();
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

uint8_t* secure(uint32_t a) { return reinterpret_cast<uint8_t*>(uintptr_t(a)); }

void BM_TwoMemcpy(benchmark::State& state) {
  std::vector<uint8_t> a(kSize, 1), b(kSize), c(kSize);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), kSize);
    std::memcpy(c.data(), b.data(), kSize);
    benchmark::DoNotOptimize(c.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}
BENCHMARK(BM_TwoMemcpy);

void BM_PvrRunCrypto(benchmark::State& state) {
  auto& s = setup();
  const bool sec = state.range(0) != 0;
  std::vector<uint8_t> in(kSize, 7), out(kSize);
  const uint8_t* src = sec ? secure(s.secIn) : in.data();
  uint8_t* dst = sec ? secure(s.secOut) : out.data();
  for (auto _ : state) {
    uint32_t cap = kSize;
    if (PVR_RunCrypto(s.pvr, src, kSize, dst, &cap, 0) != 0 || cap != kSize) {
      state.SkipWithError("PVR_RunCrypto failed");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
  state.SetLabel(sec ? "secure" : "normal");
}
BENCHMARK(BM_PvrRunCrypto)->Arg(0)->Arg(1);

void BM_OttDecryptDash(benchmark::State& state) {
  auto& s = setup();
  const bool sec = state.range(0) != 0;
  std::vector<uint8_t> in(kSize, 7), out(kSize), iv(16, 0);
  for (auto _ : state) {
    ott_decrypt_param p{};
    p.aux = iv.data();
    p.aux_len = 16;
    p.src = in.data();
    p.src_len = kSize;
    p.dst = sec ? secure(s.secOut) : out.data();
    p.dst_len = kSize;
    p.dst_valid = sec ? 0 : 1;
    if (OTT_Decrypt(s.ott, &p) != 0) {
      state.SkipWithError("OTT_Decrypt failed");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
  state.SetLabel(sec ? "secure output" : "normal output");
}
BENCHMARK(BM_OttDecryptDash)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
