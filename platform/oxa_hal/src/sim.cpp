// The simulated HAL core: call recording, scripting, the event thread and the
// heartbeat thread.
//
// Threads: HAL core functions run on their callers' threads (the service's
// binder thread and its helpers). The event worker runs raised events; the
// heartbeat thread runs the automatic heartbeat; both live from oxahal_init to
// oxahal_term, which joins them. Scripting calls come from tests or from the
// control socket's threads. Sim::mu guards scripts and running state,
// Sim::logMu the call log; neither is held while a service callback runs.
#include <atomic>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include <tuoxahal/dki.h>

#include "oxa_hal_records.h"
#include "sim_core.h"

namespace oxahal::sim {

struct Event::Shared : detail::EventState {};

namespace detail {

namespace {
thread_local bool tlMonitorDelivery = false;
}

uint64_t currentTid() { return uint64_t(syscall(SYS_gettid)); }
bool inMonitorDelivery() { return tlMonitorDelivery; }

Sim& Sim::get() {
  // Never destroyed: detached HAL core tasks may still touch it at exit.
  static Sim* sim = new Sim;
  return *sim;
}

// ---- Call -------------------------------------------------------------------

Call::Call(Fn fn) : fn_(fn) {
  Sim& s = Sim::get();
  {
    std::lock_guard<std::mutex> l(s.mu);
    FnScript& sc = s.scripts[int(fn)];
    override_ = sc.override;
    result_ = sc.takeResult();
    outputs_ = sc.outputs;
  }
  std::lock_guard<std::mutex> l(s.logMu);
  if (s.logEnabled) {
    record_ = std::make_shared<CallRecord>();
    record_->fn = fn;
    const FnInfo& info = kFnInfo[int(fn)];
    record_->args.resize(size_t(info.nargs));
    for (int i = 0; i < info.nargs; ++i) {
      record_->args[size_t(i)].name = info.args[i].name;
      record_->args[size_t(i)].kind = info.args[i].kind;
    }
  }
}

Call::~Call() = default;

Arg& Call::arg(int i) { return record_->args.at(size_t(i)); }

void Call::logValue(int i, uint64_t v) { arg(i).value = v; }

void Call::logPointer(int i, const void* p) {
  arg(i).value = ptrValue(p);
  arg(i).null = p == nullptr;
}

void Call::logImage(int i, const void* p, Image im) {
  Arg& a = arg(i);
  a.value = ptrValue(p);
  a.null = p == nullptr;
  a.bytes = std::move(im.bytes);
  a.bytes.insert(a.bytes.end(), im.tail.begin(), im.tail.end());
  a.ptrs = std::move(im.ptrs);
}

void Call::logBytes(int i, const void* p, size_t n) {
  Arg& a = arg(i);
  a.value = ptrValue(p);
  a.null = p == nullptr;
  if (p && n) putBytes(a.bytes, p, n);
}

void Call::enter() {
  Sim& s = Sim::get();
  if (record_) {
    std::lock_guard<std::mutex> l(s.logMu);
    record_->seq = s.nextSeq++;
    s.log.push_back(record_);
    while (s.log.size() > s.logCapacity) {
      s.log.pop_front();
      ++s.dropped;
    }
    s.logCv.notify_all();
  }
  std::unique_lock<std::mutex> l(s.mu);
  s.scripts[int(fn_)].parkIfHung(l, s.cv);
}

const Output* Call::output(int i) const {
  if (!outputs_) return nullptr;
  auto it = outputs_->find(i);
  return it == outputs_->end() ? nullptr : &it->second;
}

static void* retain(const std::vector<uint8_t>& bytes, bool terminate) {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  std::vector<uint8_t> v = bytes;
  if (terminate || v.empty()) v.push_back(0);
  s.retained.push_back(std::move(v));
  return s.retained.back().data();
}

const char* Call::text(const Output& o) {
  if (o.null) return nullptr;
  return static_cast<const char*>(retain(o.bytes, true));
}

void* Call::array(const Output& o) {
  if (o.null) return nullptr;
  return retain(o.bytes, false);
}

void* Call::released(const Output& o) {
  if (o.null) return nullptr;
  void* p = nullptr;
  if (DKI_ReleaseMalloc(uint32_t(std::max<size_t>(o.bytes.size(), 1)), &p) != 0) return nullptr;
  if (!o.bytes.empty()) std::memcpy(p, o.bytes.data(), o.bytes.size());
  return p;
}

void Call::amendBytes(int i, const void* p, size_t n) {
  if (!record_ || !p || !n) return;
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.logMu);
  putBytes(arg(i).bytes, p, n);
}

uint64_t Call::finish(uint64_t r) {
  if (record_) {
    Sim& s = Sim::get();
    std::lock_guard<std::mutex> l(s.logMu);
    record_->returned = true;
    record_->result = r;
    s.logCv.notify_all();
  }
  return r;
}

// ---- Worker -----------------------------------------------------------------

Worker::Worker() = default;
Worker::~Worker() = default;

void Worker::start() {
  std::lock_guard<std::mutex> l(mu_);
  running_ = true;
  stop_ = false;
  thread_ = std::thread([this] { loop(); });
}

bool Worker::onThisThread() const { return thread_.get_id() == std::this_thread::get_id(); }

std::vector<std::function<void(bool)>> Worker::stop() {
  std::vector<std::function<void(bool)>> dropped;
  {
    std::lock_guard<std::mutex> l(mu_);
    stop_ = true;
    running_ = false;
    for (auto& t : q_) dropped.push_back(std::move(t));
    q_.clear();
    cv_.notify_all();
  }
  if (thread_.joinable()) {
    if (onThisThread())
      thread_.detach();
    else
      thread_.join();
  }
  return dropped;
}

bool Worker::post(std::function<void(bool)> task) {
  std::lock_guard<std::mutex> l(mu_);
  if (!running_) return false;
  q_.push_back(std::move(task));
  cv_.notify_all();
  return true;
}

void Worker::loop() {
  tid_ = currentTid();
  std::unique_lock<std::mutex> l(mu_);
  for (;;) {
    cv_.wait(l, [&] { return stop_ || !q_.empty(); });
    if (stop_) return;
    auto task = std::move(q_.front());
    q_.pop_front();
    l.unlock();
    task(true);
    l.lock();
  }
}

// ---- events -----------------------------------------------------------------

static void settle(EventState& st, Event::State state, uint64_t result = 0) {
  std::lock_guard<std::mutex> l(st.mu);
  st.state = state;
  st.result = result;
  st.cv.notify_all();
}

Event Sim::post(std::function<void(EventState&)> task) {
  auto st = std::make_shared<Event::Shared>();
  auto run = [st, task = std::move(task)](bool go) {
    if (!go) {
      settle(*st, Event::State::Dropped);
      return;
    }
    {
      std::lock_guard<std::mutex> l(st->mu);
      st->tid = currentTid();
    }
    task(*st);
  };
  bool posted = false;
  {
    std::lock_guard<std::mutex> l(mu);
    if (up && events) posted = events->post(run);
  }
  if (!posted) settle(*st, Event::State::Dropped);
  return Event(st);
}

template <class Pick, class Invoke>
bool Sim::deliverMonitor(Pick pick, Invoke invoke) {
  std::unique_lock<std::mutex> l(mu);
  if (!up || !reg.monitor) return false;
  auto f = pick(*reg.monitor);
  if (!f) return false;
  ++monitorInflight;
  l.unlock();
  tlMonitorDelivery = true;
  invoke(f);
  tlMonitorDelivery = false;
  l.lock();
  --monitorInflight;
  cv.notify_all();
  return true;
}

// Runs a client callback picked under mu (nothing when down or unregistered).
template <class Pick, class Invoke>
static void deliverClient(EventState& st, Pick pick, Invoke invoke) {
  Sim& s = Sim::get();
  std::unique_lock<std::mutex> l(s.mu);
  if (!s.up) {
    l.unlock();
    settle(st, Event::State::Dropped);
    return;
  }
  auto f = pick(s.reg);
  l.unlock();
  if (!f) {
    settle(st, Event::State::Dropped);
    return;
  }
  uint64_t r = invoke(f);
  settle(st, Event::State::Delivered, r);
}

void Sim::heartbeatLoop() {
  using clock = std::chrono::steady_clock;
  std::unique_lock<std::mutex> l(mu);
  uint64_t seen = 0;
  clock::time_point next{};
  while (!heartbeatStop) {
    if (autoTimeout == 0 || !reg.monitor) {
      cv.wait(l);
      continue;
    }
    if (reg.monitorGeneration != seen) {
      seen = reg.monitorGeneration;
      uint32_t timeout = autoTimeout;
      l.unlock();
      deliverMonitor([](const hal_monitor_t& m) { return m.set_heartbeat; },
                     [&](hal_set_heartbeat_cb f) { f(timeout); });
      l.lock();
      next = clock::now() + milliseconds(std::max<uint32_t>(autoPeriod, 1));
      continue;
    }
    if (cv.wait_until(l, next) == std::cv_status::timeout && !heartbeatStop) {
      l.unlock();
      deliverMonitor([](const hal_monitor_t& m) { return m.send_heartbeat; },
                     [](hal_send_heartbeat_cb f) { f(); });
      l.lock();
      next = clock::now() + milliseconds(std::max<uint32_t>(autoPeriod, 1));
    }
  }
}

}  // namespace detail

using namespace detail;

// ---- names ------------------------------------------------------------------

const char* fnName(Fn fn) { return kFnInfo[int(fn)].name; }

std::optional<Fn> fnByName(const std::string& name) {
  for (int i = 0; i < kFnCount; ++i)
    if (name == kFnInfo[i].name) return Fn(i);
  return std::nullopt;
}

std::vector<std::string> argNames(Fn fn) {
  std::vector<std::string> v;
  const FnInfo& info = kFnInfo[int(fn)];
  for (int i = 0; i < info.nargs; ++i) v.push_back(info.args[i].name);
  return v;
}

static int argIndex(Fn fn, const std::string& name) {
  const FnInfo& info = kFnInfo[int(fn)];
  for (int i = 0; i < info.nargs; ++i)
    if (name == info.args[i].name) return i;
  throw std::invalid_argument(std::string("no argument '") + name + "' in " + info.name);
}

// ---- scripting ----------------------------------------------------------------

void resetScripts() {
  Sim& s = Sim::get();
  {
    std::lock_guard<std::mutex> l(s.mu);
    for (auto& sc : s.scripts) {
      sc.reset();
      sc.override.reset();
    }
    if (s.autoTimeout != s.loadAutoTimeout || s.autoPeriod != s.loadAutoPeriod) ++s.reg.monitorGeneration;
    s.autoTimeout = s.loadAutoTimeout;
    s.autoPeriod = s.loadAutoPeriod;
    s.keyReaderOn = false;
    s.queryMode = QueryResultMode::Keep;
    s.querySize = 0;
    s.queryData.clear();
    s.cv.notify_all();
  }
  std::lock_guard<std::mutex> l(s.logMu);
  s.logEnabled = true;
  s.logCapacity = 4096;
  s.log.clear();
  s.dropped = 0;
}

void setResult(Fn fn, uint64_t result) { stb::sim::setResult(Sim::get(), fn, result); }

void queueResults(Fn fn, const std::vector<uint64_t>& results) { stb::sim::queueResults(Sim::get(), fn, results); }

void detail::setOverrideRaw(Fn fn, std::shared_ptr<void> f) {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  s.scripts[int(fn)].override = std::move(f);
}

void clearOverride(Fn fn) { detail::setOverrideRaw(fn, nullptr); }

static void putOutput(Fn fn, const std::string& arg, Output o) {
  int i = argIndex(fn, arg);
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  FnScript& sc = s.scripts[int(fn)];
  auto m = sc.outputs ? std::make_shared<std::map<int, Output>>(*sc.outputs)
                      : std::make_shared<std::map<int, Output>>();
  (*m)[i] = std::move(o);
  sc.outputs = std::move(m);
}

void setOutput(Fn fn, const std::string& arg, const std::vector<uint8_t>& bytes) {
  putOutput(fn, arg, Output{false, bytes});
}

void setOutputText(Fn fn, const std::string& arg, const std::string& text) {
  putOutput(fn, arg, Output{false, std::vector<uint8_t>(text.begin(), text.end())});
}

void setOutputNull(Fn fn, const std::string& arg) { putOutput(fn, arg, Output{true, {}}); }

void clearOutputs(Fn fn) { stb::sim::clearOutputs(Sim::get(), fn); }

std::vector<uint8_t> le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
std::vector<uint8_t> le16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }

void hang(Fn fn) { stb::sim::hang(Sim::get(), fn); }
void release(Fn fn) { stb::sim::release(Sim::get(), fn); }
size_t hungCount(Fn fn) { return stb::sim::hungCount(Sim::get(), fn); }
bool waitHung(Fn fn, size_t count, milliseconds timeout) { return stb::sim::waitHung(Sim::get(), fn, count, timeout); }

void setQueryResultMode(QueryResultMode mode, uint32_t size, const std::vector<uint8_t>& data) {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  s.queryMode = mode;
  s.querySize = size;
  s.queryData = data;
}

// ---- log ----------------------------------------------------------------------

const Arg& CallRecord::arg(const std::string& name) const {
  for (const Arg& a : args)
    if (a.name == name) return a;
  throw std::out_of_range("no argument " + name);
}

void setLogEnabled(bool on) {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.logMu);
  s.logEnabled = on;
}

void setLogCapacity(size_t records) {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.logMu);
  s.logCapacity = std::max<size_t>(records, 1);
  while (s.log.size() > s.logCapacity) {
    s.log.pop_front();
    ++s.dropped;
  }
}

void clearLog() {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.logMu);
  s.log.clear();
  s.dropped = 0;
}

std::vector<CallRecord> callLog() {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.logMu);
  std::vector<CallRecord> v;
  v.reserve(s.log.size());
  for (auto& r : s.log) v.push_back(*r);
  return v;
}

std::vector<CallRecord> callsOf(Fn fn) {
  std::vector<CallRecord> v;
  for (auto& r : callLog())
    if (r.fn == fn) v.push_back(r);
  return v;
}

uint64_t droppedRecords() {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.logMu);
  return s.dropped;
}

bool waitForCalls(Fn fn, size_t count, milliseconds timeout) {
  Sim& s = Sim::get();
  std::unique_lock<std::mutex> l(s.logMu);
  return s.logCv.wait_for(l, timeout, [&] {
    size_t n = 0;
    for (auto& r : s.log) n += r->fn == fn;
    return n >= count;
  });
}

// ---- Event ----------------------------------------------------------------------

Event::State Event::wait(milliseconds timeout) const {
  auto* st = static_cast<EventState*>(s_.get());
  std::unique_lock<std::mutex> l(st->mu);
  st->cv.wait_for(l, timeout, [&] { return st->state != State::Pending; });
  return st->state;
}

uint64_t Event::result() const {
  auto* st = static_cast<EventState*>(s_.get());
  std::lock_guard<std::mutex> l(st->mu);
  return st->result;
}

std::vector<uint32_t> Event::outs() const {
  auto* st = static_cast<EventState*>(s_.get());
  std::lock_guard<std::mutex> l(st->mu);
  return st->outs;
}

uint64_t Event::threadId() const {
  auto* st = static_cast<EventState*>(s_.get());
  std::lock_guard<std::mutex> l(st->mu);
  return st->tid;
}

Event raiseFatalError(const char* description) {
  std::optional<std::string> d;
  if (description) d = description;
  return Sim::get().post([d](EventState& st) {
    bool ok = Sim::get().deliverMonitor([](const hal_monitor_t& m) { return m.fatal_error; },
                                        [&](hal_fatal_error_cb f) { f(d ? d->c_str() : nullptr); });
    settle(st, ok ? Event::State::Delivered : Event::State::Dropped);
  });
}

Event raiseSetHeartbeat(uint32_t timeout_ms) {
  return Sim::get().post([timeout_ms](EventState& st) {
    bool ok = Sim::get().deliverMonitor([](const hal_monitor_t& m) { return m.set_heartbeat; },
                                        [&](hal_set_heartbeat_cb f) { f(timeout_ms); });
    settle(st, ok ? Event::State::Delivered : Event::State::Dropped);
  });
}

Event raiseSendHeartbeat() {
  return Sim::get().post([](EventState& st) {
    bool ok = Sim::get().deliverMonitor([](const hal_monitor_t& m) { return m.send_heartbeat; },
                                        [](hal_send_heartbeat_cb f) { f(); });
    settle(st, ok ? Event::State::Delivered : Event::State::Dropped);
  });
}

#define OXAHAL_AV_EVENT(field, ...)                                                          \
  Sim::get().post([=](EventState& st) {                                                      \
    deliverClient(st, [](Registrations& r) { return r.av.field; },                           \
                  [=](decltype(av_callbacks_t::field) f) { f(__VA_ARGS__); return uint64_t(0); }); \
  })

Event raiseAvFirstFrame(av_vid_t vid) { return OXAHAL_AV_EVENT(video_first_frame, vid); }
Event raiseAvAspectRatio(av_vid_t vid, av_video_aspect_ratio_t ratio) {
  return OXAHAL_AV_EVENT(video_aspect_ratio, vid, ratio);
}
Event raiseAvDisplayMode(av_display_t display, av_display_mode_t mode) {
  return OXAHAL_AV_EVENT(display_mode, display, mode);
}
Event raiseAvAudioClipEvent(av_aud_t aud, av_audioclip_event_t event) {
  return OXAHAL_AV_EVENT(audioclip_event, aud, event);
}
Event raiseAvDolbyVolume(av_aud_t aud, int32_t volume) { return OXAHAL_AV_EVENT(dolby_volume, aud, volume); }
Event raiseAvDolbyAtmos(av_aud_t aud, bool_t detected) { return OXAHAL_AV_EVENT(dolby_atmos, aud, detected); }
#undef OXAHAL_AV_EVENT

// A dki_buffer_t with its own storage of `size` bytes (at least the data).
struct OwnedDki {
  std::vector<uint8_t> storage;
  dki_buffer_t dki{};
  OwnedDki(const std::vector<uint8_t>& data, uint32_t size) {
    storage = data;
    if (storage.size() < size) storage.resize(size);
    dki.size = size;
    dki.data_len = uint32_t(data.size());
    dki.p_data = storage.empty() ? nullptr : storage.data();
  }
};

template <class Rec>
static std::shared_ptr<Rec> recordFrom(const std::vector<uint8_t>& bytes, bool null) {
  if (null) return nullptr;
  auto r = std::make_shared<Rec>();
  std::memset(r.get(), 0, sizeof(Rec));
  if (!bytes.empty()) std::memcpy(r.get(), bytes.data(), std::min(bytes.size(), sizeof(Rec)));
  return r;
}

Event raiseZcaCreateTscChipRecord(const std::vector<uint8_t>& data, uint32_t size, bool null) {
  auto buf = null ? nullptr : std::make_shared<OwnedDki>(data, size);
  return Sim::get().post([buf](EventState& st) {
    deliverClient(st, [](Registrations& r) { return r.zca.create_tsc_chip_record; },
                  [&](zca_create_tsc_chip_record_cb f) { return uint64_t(f(buf ? &buf->dki : nullptr)); });
  });
}

Event raiseZcaSetTestingKeyData(std::shared_ptr<const zca_test_keydata_v2_t> record) {
  return Sim::get().post([record](EventState& st) {
    deliverClient(st, [](Registrations& r) { return r.zca.set_testing_key_data; },
                  [&](zca_set_testing_key_data_v2_cb f) { return uint64_t(f(record.get())); });
  });
}

Event raiseZcaSetTestingKeyData(const std::vector<uint8_t>& image) {
  struct Built {
    Arena arena;
    zca_test_keydata_v2_t rec{};
  };
  auto b = std::make_shared<Built>();
  build_zca_test_keydata_v2_t(image, b->arena, &b->rec);
  return raiseZcaSetTestingKeyData(std::shared_ptr<const zca_test_keydata_v2_t>(b, &b->rec));
}

Event raiseDmdEvent(const std::vector<uint8_t>& record20, bool null) {
  auto rec = recordFrom<dmd_callback_param_t>(record20, null);
  return Sim::get().post([rec](EventState& st) {
    deliverClient(st, [](Registrations& r) { return r.dmd; },
                  [&](dmd_notify_event_cb f) { f(rec.get()); return uint64_t(0); });
  });
}

namespace {
struct SectionCounters {
  std::atomic<uint64_t> raised{0}, delivered{0}, allocated{0}, allocFailed{0}, accepted{0}, freedByCore{0};
};
SectionCounters& sectionCounters() {
  static SectionCounters c;
  return c;
}
}  // namespace

SectionCounts sectionCounts() {
  SectionCounters& c = sectionCounters();
  SectionCounts r;
  r.raised = c.raised.load();
  r.delivered = c.delivered.load();
  r.allocated = c.allocated.load();
  r.allocFailed = c.allocFailed.load();
  r.accepted = c.accepted.load();
  r.freedByCore = c.freedByCore.load();
  return r;
}

// Hands one section to the registered callback: the bytes are allocated
// through the lent record (the C heap when none was lent) and freed by the HAL
// core unless the callback accepted them. Counted in the running totals and
// in `tally`; `ns` gets the callback's duration.
static STATUS deliverSection(const SectionReg& reg, dmx_notify_section_cb f, pid_id pid, uint32_t notif_type,
                             const uint8_t* section, size_t size, uint32_t slot_id, SectionCounts& tally,
                             uint64_t* ns = nullptr) {
  SectionCounters& counts = sectionCounters();
  counts.delivered++;
  tally.delivered++;
  void* buf = nullptr;
  bool own = false;
  if (size) {
    if (reg.hasMgt && reg.mgt.alloc) {
      if (reg.mgt.alloc(reg.mgt.context, uint32_t(size), &buf) != 0) buf = nullptr;
      (buf ? counts.allocated : counts.allocFailed)++;
      (buf ? tally.allocated : tally.allocFailed)++;
    } else {
      buf = std::malloc(size);
      own = true;
    }
    if (buf) std::memcpy(buf, section, size);
  }
  notifyData_v2_t nd{};
  nd.notif_type = notif_type;
  nd.p_context = reg.context;
  nd.section_size = uint16_t(buf ? size : 0);
  nd.p_section = buf;
  nd.slot_id = slot_id;
  auto t0 = std::chrono::steady_clock::now();
  STATUS r = f(&nd, pid);
  if (ns)
    *ns = uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
  // On an accepted section the service gave the buffer back itself.
  if (buf && !own) {
    (r == 0 ? counts.accepted : counts.freedByCore)++;
    (r == 0 ? tally.accepted : tally.freedByCore)++;
  }
  if (buf && (own || r != 0)) {
    if (own)
      std::free(buf);
    else if (reg.mgt.free)
      reg.mgt.free(reg.mgt.context, buf);
  }
  return r;
}

// The registration of (ch, flt) while the HAL core is up (mu taken here).
static dmx_notify_section_cb pickSection(channel_id ch, uint32_t flt, SectionReg& out) {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  if (!s.up) return nullptr;
  auto it = s.reg.sections.find({ch, flt});
  if (it == s.reg.sections.end()) return nullptr;
  out = it->second;
  return out.cb;
}

Event raiseSection(channel_id ch, uint32_t flt, pid_id pid, uint32_t notif_type,
                   const std::vector<uint8_t>& section, uint32_t slot_id) {
  sectionCounters().raised++;
  return Sim::get().post([=](EventState& st) {
    SectionReg reg;
    deliverClient(
        st,
        [&](Registrations& r) -> dmx_notify_section_cb {
          auto it = r.sections.find({ch, flt});
          if (it == r.sections.end()) return nullptr;
          reg = it->second;
          return reg.cb;
        },
        [&](dmx_notify_section_cb f) -> uint64_t {
          SectionCounts tally;
          return deliverSection(reg, f, pid, notif_type, section.data(), section.size(), slot_id, tally);
        });
  });
}

namespace {
struct FloodState {
  std::mutex mu;
  SectionFlood result;
};

uint64_t percentile(std::vector<uint64_t>& v, size_t num, size_t den) {
  if (v.empty()) return 0;
  size_t at = std::min(v.size() - 1, v.size() * num / den);
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(at), v.end());
  return v[at];
}
}  // namespace

SectionFlood floodSections(channel_id ch, uint32_t flt, pid_id pid, uint32_t notif_type, uint32_t size,
                           uint32_t count, uint32_t slot_id, milliseconds timeout) {
  sectionCounters().raised += count;
  auto fs = std::make_shared<FloodState>();
  Event e = Sim::get().post([=](EventState& st) {
    using clock = std::chrono::steady_clock;
    SectionFlood r;
    std::vector<uint8_t> bytes(size);
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = uint8_t(k);
    std::vector<uint64_t> ns;
    ns.reserve(std::min<uint32_t>(count, 1u << 20));
    SectionReg reg;
    SectionCounts& tally = r.counts;
    bool started = pickSection(ch, flt, reg) != nullptr;
    auto t0 = clock::now();
    for (uint32_t i = 0; started && i < count; ++i) {
      dmx_notify_section_cb f = pickSection(ch, flt, reg);
      if (!f) break;  // down or withdrawn: the rest is dropped
      for (size_t k = 0; k < 4 && k < bytes.size(); ++k) bytes[k] = uint8_t(i >> (8 * k));
      uint64_t took = 0;
      deliverSection(reg, f, pid, notif_type, bytes.data(), bytes.size(), slot_id, tally, &took);
      ns.push_back(took);
    }
    r.totalNs = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - t0).count());
    tally.raised = count;
    if (!ns.empty()) {
      r.maxNs = *std::max_element(ns.begin(), ns.end());
      r.p50Ns = percentile(ns, 50, 100);
      r.p99Ns = percentile(ns, 99, 100);
    }
    r.state = started ? Event::State::Delivered : Event::State::Dropped;
    {
      std::lock_guard<std::mutex> l(fs->mu);
      fs->result = r;
    }
    settle(st, r.state);
  });
  Event::State state = e.wait(timeout);
  std::lock_guard<std::mutex> l(fs->mu);
  SectionFlood out = fs->result;
  out.state = state;
  if (state == Event::State::Dropped) out.counts.raised = count;
  return out;
}

Event raiseEcpStatus(const std::vector<uint8_t>& data, uint32_t size, bool null) {
  auto buf = null ? nullptr : std::make_shared<OwnedDki>(data, size);
  return Sim::get().post([buf](EventState& st) {
    deliverClient(st, [](Registrations& r) { return r.ecp; },
                  [&](ecp_notify_status_cb f) { f(buf ? &buf->dki : nullptr); return uint64_t(0); });
  });
}

Event raiseHdmiEvent(const std::vector<uint8_t>& record44, bool null) {
  auto rec = recordFrom<hdmi_event_t>(record44, null);
  return Sim::get().post([rec](EventState& st) {
    deliverClient(st, [](Registrations& r) { return r.hdmi; },
                  [&](hdmi_notify_cb f) { return uint64_t(f(rec.get())); });
  });
}

Event raisePvrPlayEvent(PVR_Handle_t handle, const std::vector<uint8_t>& record96, bool null) {
  auto rec = recordFrom<PVR_Play_Notify_t>(record96, null);
  return Sim::get().post([=](EventState& st) {
    deliverClient(
        st,
        [&](Registrations& r) -> pvr_play_notify_cb {
          auto it = r.plays.find(handle);
          return it == r.plays.end() ? nullptr : it->second.notify;
        },
        [&](pvr_play_notify_cb f) { f(handle, rec.get()); return uint64_t(0); });
  });
}

static void setOuts(EventState& st, const uint32_t (&o)[3]) {
  std::lock_guard<std::mutex> l(st.mu);
  st.outs.assign(o, o + 3);
}

Event raisePvrAuthorizeBlock(PVR_Handle_t handle, uint32_t position, uint32_t len, int32_t direction,
                             std::vector<uint32_t> initial) {
  initial.resize(3);
  return Sim::get().post([=](EventState& st) {
    uint32_t o[3] = {initial[0], initial[1], initial[2]};
    deliverClient(
        st,
        [&](Registrations& r) -> pvr_play_authorize_block_cb {
          auto it = r.plays.find(handle);
          return it == r.plays.end() ? nullptr : it->second.authorize;
        },
        [&](pvr_play_authorize_block_cb f) {
          uint64_t r = f(handle, position, len, direction, &o[0], &o[1], &o[2]);
          setOuts(st, o);
          return r;
        });
  });
}

Event raisePvrRequestKeyLoading(PVR_Handle_t handle, uint32_t position, int32_t direction,
                                std::vector<uint32_t> initial) {
  initial.resize(3);
  return Sim::get().post([=](EventState& st) {
    uint32_t o[3] = {initial[0], initial[1], initial[2]};
    deliverClient(
        st,
        [&](Registrations& r) -> pvr_play_request_key_loading_cb {
          auto it = r.plays.find(handle);
          return it == r.plays.end() ? nullptr : it->second.keyLoading;
        },
        [&](pvr_play_request_key_loading_cb f) {
          uint64_t r = f(handle, position, direction, &o[0], &o[1], &o[2]);
          setOuts(st, o);
          return r;
        });
  });
}

Event raisePvrRecordEvent(PVR_Handle_t handle, const std::vector<uint8_t>& record56, bool null) {
  auto rec = recordFrom<PVR_Record_Notify_t>(record56, null);
  return Sim::get().post([=](EventState& st) {
    deliverClient(
        st,
        [&](Registrations& r) -> pvr_record_notify_cb {
          auto it = r.records.find(handle);
          return it == r.records.end() ? nullptr : it->second.notify;
        },
        [&](pvr_record_notify_cb f) { f(handle, rec.get()); return uint64_t(0); });
  });
}

Event raisePvrCryptoPeriod(PVR_Handle_t handle, const std::vector<uint8_t>& record16, bool null) {
  auto rec = recordFrom<PVR_Crypto_Period_Info_t>(record16, null);
  return Sim::get().post([=](EventState& st) {
    deliverClient(
        st,
        [&](Registrations& r) -> pvr_record_crypto_period_cb {
          auto it = r.records.find(handle);
          return it == r.records.end() ? nullptr : it->second.cryptoPeriod;
        },
        [&](pvr_record_crypto_period_cb f) { f(handle, rec.get()); return uint64_t(0); });
  });
}

Event raisePvrFilterSection(PVR_Filter_Handle_t filter, const std::vector<uint8_t>& data, uint32_t size,
                            bool null) {
  auto buf = null ? nullptr : std::make_shared<OwnedDki>(data, size);
  return Sim::get().post([=](EventState& st) {
    deliverClient(
        st,
        [&](Registrations& r) -> pvr_record_filter_section_cb {
          auto it = r.filters.find(filter);
          return it == r.filters.end() ? nullptr : it->second;
        },
        [&](pvr_record_filter_section_cb f) { f(filter, buf ? &buf->dki : nullptr); return uint64_t(0); });
  });
}

// ---- state ----------------------------------------------------------------------------

bool isUp() {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  return s.up;
}

bool monitorSet() {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  return s.reg.monitor.has_value();
}

uint64_t eventThreadId() {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  return s.up && s.events ? s.events->tid() : 0;
}

void setAutoHeartbeat(uint32_t timeout_ms, uint32_t period_ms) {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  s.autoTimeout = timeout_ms;
  s.autoPeriod = period_ms ? period_ms : std::max<uint32_t>(timeout_ms / 4, 1);
  // A new mode re-arms the heartbeat with the monitor held now.
  ++s.reg.monitorGeneration;
  s.cv.notify_all();
}

bool setKeyReader(bool on) {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  s.keyReaderOn = on;
  if (on && s.up) startKeyReader(s);  // one task per HAL core run
  return true;
}

size_t keyReadersParked() { return Sim::get().keyParked.load(); }
size_t keyReadersExited() { return Sim::get().keyExited.load(); }

size_t secureBuffersHeld() {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  return s.secureBuffers.size();
}

}  // namespace oxahal::sim
