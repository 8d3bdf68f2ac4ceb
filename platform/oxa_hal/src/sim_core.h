#pragma once
// Inside of the simulated HAL core: the per-call recorder used by the
// generated stubs, the byte helpers for record images, and the process-wide
// simulator state.
#include <oxa_hal/oxa_hal.h>
#include <oxa_hal/oxa_hal_fn.h>
#include <oxa_hal/oxa_hal_testing.h>
#include <stbsim/fn_script.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace oxahal::sim::detail {

struct ArgInfo {
  const char* name;
  const char* kind;
};
struct FnInfo {
  const char* name;
  int nargs;
  const ArgInfo* args;
};
extern const FnInfo kFnInfo[kFnCount];

// A record's 32-bit image, the data of its embedded buffers, its native pointers.
struct Image {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> tail;
  std::vector<uint64_t> ptrs;
  void append(const Image& o) {
    bytes.insert(bytes.end(), o.bytes.begin(), o.bytes.end());
    bytes.insert(bytes.end(), o.tail.begin(), o.tail.end());
    ptrs.insert(ptrs.end(), o.ptrs.begin(), o.ptrs.end());
  }
};

struct Output {
  bool null = false;
  std::vector<uint8_t> bytes;
};

inline uint64_t ptrValue(const void* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); }
inline void putLe(std::vector<uint8_t>& v, uint64_t x, int n) {
  for (int i = 0; i < n; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
inline void putBytes(std::vector<uint8_t>& v, const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  v.insert(v.end(), b, b + n);
}
inline uint64_t getLe(const std::vector<uint8_t>& v, size_t pos, int n) {
  uint64_t x = 0;
  for (int i = 0; i < n && pos + i < v.size(); ++i) x |= uint64_t(v[pos + i]) << (8 * i);
  return x;
}
inline void getBytes(const std::vector<uint8_t>& v, size_t& pos, void* dst, size_t n) {
  if (pos < v.size()) std::memcpy(dst, v.data() + pos, std::min(n, v.size() - pos));
  pos += n;
}
inline void putDkiData(std::vector<uint8_t>& v, const dki_buffer_t& d) {
  if (d.p_data && d.data_len) putBytes(v, d.p_data, d.data_len);
}
inline void putDki(std::vector<uint8_t>& v, const dki_buffer_t& d) {
  putLe(v, d.size, 4);
  putLe(v, d.data_len, 4);
  putLe(v, 0, 4);
  putDkiData(v, d);
}
// Data of an embedded buffer taken from the scripted bytes at `pos`:
// `data_len` bytes are consumed, at most `size` of them are written.
inline void applyDkiData(const std::vector<uint8_t>& v, size_t& pos, dki_buffer_t& d) {
  size_t n = d.data_len;
  size_t avail = pos < v.size() ? v.size() - pos : 0;
  size_t copy = std::min({n, size_t(d.size), avail});
  if (d.p_data && copy) std::memcpy(d.p_data, v.data() + pos, copy);
  pos += n;
}
template <class T>
inline void applyScalar(T* p, const std::vector<uint8_t>& v) {
  T x{};
  if (!v.empty()) std::memcpy(&x, v.data(), std::min(sizeof x, v.size()));
  *p = x;
}
inline void copyOut(uint8_t* p, size_t n, const std::vector<uint8_t>& v) {
  if (n && !v.empty()) std::memcpy(p, v.data(), std::min(n, v.size()));
}

// Builders of native records (see oxa_hal_records.h).
using Arena = std::list<std::vector<uint8_t>>;
constexpr uint32_t kNullWord = 0xFFFFFFFFu;
inline uint8_t* arenaBuffer(Arena& a, size_t n) {
  a.emplace_back(n ? n : 1, 0);
  return a.back().data();
}
inline void buildDkiData(const std::vector<uint8_t>& v, size_t& pos, Arena& a, dki_buffer_t& d, uint32_t word) {
  size_t n = d.data_len;
  if (word != kNullWord && (d.size || d.data_len)) {
    d.p_data = arenaBuffer(a, std::max<size_t>(d.size, d.data_len));
    size_t avail = pos < v.size() ? v.size() - pos : 0;
    if (std::min(n, avail)) std::memcpy(d.p_data, v.data() + pos, std::min(n, avail));
  } else {
    d.p_data = nullptr;
  }
  pos += n;
}
inline void buildDki(const std::vector<uint8_t>& v, size_t& pos, Arena& a, dki_buffer_t& d) {
  d.size = uint32_t(getLe(v, pos, 4));
  d.data_len = uint32_t(getLe(v, pos + 4, 4));
  uint32_t word = uint32_t(getLe(v, pos + 8, 4));
  pos += 12;
  buildDkiData(v, pos, a, d, word);
}
inline dki_buffer_t* buildDkiArray(const std::vector<uint8_t>& v, size_t& pos, Arena& a, uint32_t count,
                                   uint32_t word) {
  if (word == kNullWord || count == 0) return nullptr;
  auto* arr = reinterpret_cast<dki_buffer_t*>(arenaBuffer(a, count * sizeof(dki_buffer_t)));
  for (uint32_t i = 0; i < count; ++i) buildDki(v, pos, a, arr[i]);
  return arr;
}

// One HAL core call in progress (stack object of a generated stub).
class Call {
 public:
  explicit Call(Fn fn);
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  bool logging() const { return record_ != nullptr; }
  void logValue(int i, uint64_t v);
  void logPointer(int i, const void* p);
  void logImage(int i, const void* p, Image im);
  void logBytes(int i, const void* p, size_t n);
  void enter();  // publishes the record, then parks while the function hangs
  std::shared_ptr<void> overrideFn() const { return override_; }
  uint64_t scripted() const { return result_; }
  const Output* output(int i) const;
  const char* text(const Output& o);
  void* array(const Output& o);
  void* released(const Output& o);
  uint64_t finish(uint64_t r);
  // Adds bytes to an argument of the published record (behaviours that learn
  // a length only from the HAL core's own state).
  void amendBytes(int i, const void* p, size_t n);
  Fn fn() const { return fn_; }

 private:
  Arg& arg(int i);
  Fn fn_;
  std::shared_ptr<CallRecord> record_;
  uint64_t seq_ = 0;
  std::shared_ptr<void> override_;
  uint64_t result_ = 0;
  std::shared_ptr<const std::map<int, Output>> outputs_;
};

// Outcome of a raised event.
struct EventState {
  std::mutex mu;
  std::condition_variable cv;
  Event::State state = Event::State::Pending;
  uint64_t result = 0;
  std::vector<uint32_t> outs;
  uint64_t tid = 0;
};

// A thread of the HAL core that runs queued tasks in order.
class Worker {
 public:
  Worker();
  ~Worker();  // stop() first
  void start();
  // Stops taking tasks, drops those not started, joins (or detaches when
  // called on the worker itself). Returns the dropped tasks.
  std::vector<std::function<void(bool run)>> stop();
  bool post(std::function<void(bool run)> task);  // false when not running
  uint64_t tid() const { return tid_.load(); }
  bool onThisThread() const;

 private:
  void loop();
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void(bool)>> q_;
  bool stop_ = false;
  bool running_ = false;
  std::thread thread_;
  std::atomic<uint64_t> tid_{0};
};

struct SectionReg {
  dmx_notify_section_cb cb = nullptr;
  void* context = nullptr;
  dmx_buffer_mgt_t mgt{};
  bool hasMgt = false;
};
struct PvrPlayReg {
  pvr_play_notify_cb notify = nullptr;
  pvr_play_authorize_block_cb authorize = nullptr;
  pvr_play_request_key_loading_cb keyLoading = nullptr;
};
struct PvrRecordReg {
  pvr_record_notify_cb notify = nullptr;
  pvr_record_crypto_period_cb cryptoPeriod = nullptr;
};

// What the service handed over and what the HAL core is running.
// Guarded by Sim::mu.
struct Registrations {
  std::optional<hal_monitor_t> monitor;
  uint64_t monitorGeneration = 0;
  av_callbacks_t av{};
  zca_secure_testing_callbacks_t zca{};
  dmd_notify_event_cb dmd = nullptr;
  ecp_notify_status_cb ecp = nullptr;
  hdmi_notify_cb hdmi = nullptr;
  std::map<std::pair<uint32_t, uint32_t>, SectionReg> sections;
  std::map<PVR_Handle_t, PvrPlayReg> plays;
  std::map<PVR_Handle_t, PvrRecordReg> records;
  std::map<PVR_Filter_Handle_t, pvr_record_filter_section_cb> filters;
  void clear() { *this = Registrations(); }
};

struct FnScript : stb::sim::FnScript<uint64_t, Output> {
  std::shared_ptr<void> override;
};

struct KeyReader;

class Sim {
 public:
  static Sim& get();

  // scripting (mu)
  std::mutex mu;
  std::condition_variable cv;  // hang/release, log and delivery changes
  FnScript scripts[kFnCount];

  // call log (logMu)
  std::mutex logMu;
  std::condition_variable logCv;
  bool logEnabled = true;
  size_t logCapacity = 4096;
  std::deque<std::shared_ptr<CallRecord>> log;
  uint64_t nextSeq = 1;
  uint64_t dropped = 0;

  // running state (mu)
  bool up = false;
  Registrations reg;
  size_t monitorInflight = 0;
  uint32_t autoTimeout = 0;
  uint32_t autoPeriod = 0;
  uint32_t loadAutoTimeout = 0;  // from the environment at load: what a reset restores
  uint32_t loadAutoPeriod = 0;
  bool keyReaderOn = false;
  std::shared_ptr<KeyReader> keyReader;
  std::unique_ptr<Worker> events;
  std::vector<std::unique_ptr<Worker>> retiredWorkers;  // stopped from their own thread
  std::thread heartbeat;
  bool heartbeatStop = false;
  PVR_Handle_t nextHandle = 0x100;
  uint32_t nextChannel = 0x200;
  uint32_t nextFilter = 0x300;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> filterDepths;  // (channel, filter) -> depth
  std::set<void*> secureBuffers;
  QueryResultMode queryMode = QueryResultMode::Keep;  // DMD_SysQuery's handling of p_result
  uint32_t querySize = 0;
  std::vector<uint8_t> queryData;

  // kept for the life of the process: texts and arrays handed out by pointer
  std::list<std::vector<uint8_t>> retained;

  std::atomic<size_t> keyParked{0};
  std::atomic<size_t> keyExited{0};

  Event post(std::function<void(EventState&)> task);
  void heartbeatLoop();
  // Runs a monitor callback picked under mu; counts it as in flight.
  template <class Pick, class Invoke>
  bool deliverMonitor(Pick pick, Invoke invoke);
};

void startKeyReader(Sim& s);  // mu held
uint64_t currentTid();
bool inMonitorDelivery();

}  // namespace oxahal::sim::detail
