#pragma once
// Inside of the libqv_hdi stand-in: the per-call recorder used by the
// generated stubs, the byte helpers for record images and the process-wide
// driver state.
#include <qv_hdi/qv_hdi.h>
#include <qv_hdi/qv_hdi_fn.h>
#include <qv_hdi/qv_hdi_testing.h>
#include <stbsim/fn_script.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qvhdi::sim::detail {

struct ArgInfo {
  const char* name;
  const char* kind;
  bool newId;  // an out-parameter that receives a new handle
};
struct FnInfo {
  const char* name;
  int nargs;
  const ArgInfo* args;
};
extern const FnInfo kFnInfo[kFnCount];

// Kinds of handle; a handle is accepted only by calls of its own kind.
enum class Kind { pio, channel, filter, descrambler, av, injecter, fcc, recorder, playback, smc };

// A record's 32-bit image (pointer words 0), its native pointer values and
// the bytes behind each pointer.
struct Image {
  std::vector<uint8_t> bytes;
  std::vector<uint64_t> ptrs;
  std::vector<std::vector<uint8_t>> pointees;
};

struct Output {
  std::vector<uint8_t> bytes;
};

inline uint64_t ptrValue(const void* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); }
inline void putLe(std::vector<uint8_t>& v, uint64_t x, int n) {
  for (int i = 0; i < n; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
inline void putBytes(std::vector<uint8_t>& v, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  v.insert(v.end(), b, b + n);
}
inline std::vector<uint8_t> bytesAt(const void* p, size_t n) {
  if (p == nullptr || n == 0) return {};
  const auto* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}
inline void copyOut(void* p, size_t n, const std::vector<uint8_t>& v) {
  if (n && !v.empty()) std::memcpy(p, v.data(), std::min(n, v.size()));
}

// One driver call in progress (stack object of a generated stub).
class Call {
 public:
  explicit Call(Fn fn);
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  bool logging() const { return record_ != nullptr; }
  void logValue(int i, uint64_t v);
  void logPointer(int i, const void* p);
  void logImage(int i, const void* p, Image im);
  void logBytes(int i, const void* p, size_t n);
  // Publishes the record, parks while the function hangs, answers the
  // scripted result.
  int64_t enter();
  // The result unchanged when nonzero; QV_ERROR_INVALID_HANDLE when the
  // handle is not an open one of `kind` (and checks are on).
  int64_t checkHandle(int64_t r, Kind kind, uint32_t handle);
  uint32_t newHandle(Kind kind);
  const Output* output(int i) const;
  int finish(int64_t r);
  Fn fn() const { return fn_; }

 private:
  Arg& arg(int i);
  Fn fn_;
  std::shared_ptr<CallRecord> record_;
  std::shared_ptr<const std::map<int, Output>> outputs_;
};

using FnScript = stb::sim::FnScript<int64_t, Output>;

struct Sink {
  SinkCounts counts;
  std::vector<uint8_t> kept;
  std::vector<uint8_t> partial;  // Count: the start of a packet that spans calls
  bool sequenceKnown = false;
};

struct AvEventReg {
  qv_hdi_av_evt_callback_t cb = nullptr;
  bool enabled = false;
};
struct DmxReg {
  qv_hdi_dmx_channel_callback_t cb = nullptr;
  bool heldBack = false;
};

// Runs queued tasks in order on one thread of the stand-in.
class Worker {
 public:
  void post(std::function<void()> task);
  void waitIdle();

 private:
  void loop();
  std::mutex mu_;  // guards q_, busy_, started_
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
  bool busy_ = false;
  bool started_ = false;
};

// The driver. Lock order: Sim::mu is a leaf (no callback, no other lock
// under it); Worker::mu_ is never held while Sim::mu is taken.
class Sim {
 public:
  static Sim& get();

  std::mutex mu;  // guards everything below
  std::condition_variable cv;

  FnScript scripts[kFnCount];
  bool logEnabled = true;
  size_t logCapacity = 4096;
  std::deque<std::shared_ptr<CallRecord>> log;
  uint64_t nextSeq = 1;

  bool handleChecks = true;
  // Handles start far above the demodulator driver's, which are small table
  // indices, so a layer that finds a front end by its handle never mistakes one
  // driver's handle for the other's.
  static constexpr uint32_t kFirstHandle = 0x40000000;
  uint32_t nextHandle = kFirstHandle;
  std::map<uint32_t, Kind> handles;
  std::map<uint32_t, uint32_t> filterChannel;  // filter -> channel
  std::map<uint32_t, uint32_t> smcPort;        // card -> port
  std::map<uint32_t, DmxReg> dmx;
  std::map<std::pair<uint32_t, uint32_t>, AvEventReg> avEvents;
  std::map<uint32_t, std::vector<std::pair<qv_hdi_pvr_callback_t, uint32_t>>> pvr;
  std::map<uint32_t, qv_hdi_smc_callback_t> smc;
  SinkMode sinkMode = SinkMode::Keep;
  size_t sinkCapacity = size_t(1) << 20;
  std::map<uint32_t, Sink> sinks;
  std::string revision = "QV_HDI_V02.00.00-standin";
  std::optional<std::vector<uint8_t>> snapshotData;
  bool snapshotSet = false;
  uint32_t snapshotLen = 0;
  // Pictures handed out stay valid for the life of the process.
  std::deque<std::pair<qv_hdi_av_pic_s, std::vector<uint8_t>>> pictures;

  Worker events;

  void forgetHandle(uint32_t h);  // mu held
};

uint64_t currentTid();

}  // namespace qvhdi::sim::detail
