// The call recorder, scripts, handles and call log of the libqv_hdi stand-in.
#include "core.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>

namespace qvhdi::sim {

using detail::kFnInfo;
using detail::Output;
using detail::Sim;

namespace detail {

uint64_t currentTid() { return uint64_t(syscall(SYS_gettid)); }

Sim& Sim::get() {
  static Sim* s = new Sim;  // never destroyed: driver threads may outlive static destruction
  return *s;
}

void Sim::forgetHandle(uint32_t h) {
  handles.erase(h);
  dmx.erase(h);
  smc.erase(h);
  smcPort.erase(h);
  for (auto it = avEvents.begin(); it != avEvents.end();) {
    if (it->first.first == h)
      it = avEvents.erase(it);
    else
      ++it;
  }
  for (auto it = filterChannel.begin(); it != filterChannel.end();) {
    if (it->second == h) {
      handles.erase(it->first);
      it = filterChannel.erase(it);
    } else {
      ++it;
    }
  }
  filterChannel.erase(h);
}

Call::Call(Fn fn) : fn_(fn) {
  Sim& s = Sim::get();
  bool on;
  {
    std::lock_guard<std::mutex> lk(s.mu);
    on = s.logEnabled;
  }
  if (!on) return;
  record_ = std::make_shared<CallRecord>();
  record_->fn = fn;
  const FnInfo& info = kFnInfo[int(fn)];
  record_->args.resize(size_t(info.nargs));
  for (int i = 0; i < info.nargs; ++i) {
    record_->args[size_t(i)].name = info.args[i].name;
    record_->args[size_t(i)].kind = info.args[i].kind;
  }
}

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
  a.ptrs = std::move(im.ptrs);
  a.pointees = std::move(im.pointees);
}

void Call::logBytes(int i, const void* p, size_t n) {
  Arg& a = arg(i);
  a.value = ptrValue(p);
  a.null = p == nullptr;
  a.bytes = bytesAt(p, n);
}

int64_t Call::enter() {
  Sim& s = Sim::get();
  std::unique_lock<std::mutex> lk(s.mu);
  FnScript& sc = s.scripts[int(fn_)];
  if (record_) {
    record_->seq = s.nextSeq++;
    s.log.push_back(record_);
    while (s.log.size() > s.logCapacity) s.log.pop_front();
    s.cv.notify_all();
  }
  sc.parkIfHung(lk, s.cv);
  int64_t r = sc.takeResult();
  outputs_ = sc.outputs;
  return r;
}

int64_t Call::checkHandle(int64_t r, Kind kind, uint32_t handle) {
  if (r != 0) return r;
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> lk(s.mu);
  if (!s.handleChecks) return r;
  auto it = s.handles.find(handle);
  return it != s.handles.end() && it->second == kind ? r : int64_t(QV_ERROR_INVALID_HANDLE);
}

uint32_t Call::newHandle(Kind kind) {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> lk(s.mu);
  uint32_t h;
  do {
    h = s.nextHandle++;
    if (s.nextHandle == QV_INVALID_ID) s.nextHandle = 1;
  } while (h == 0 || h == QV_INVALID_ID || s.handles.count(h) != 0);
  s.handles[h] = kind;
  return h;
}

const Output* Call::output(int i) const {
  if (!outputs_) return nullptr;
  auto it = outputs_->find(i);
  return it == outputs_->end() ? nullptr : &it->second;
}

int Call::finish(int64_t r) {
  if (record_) {
    Sim& s = Sim::get();
    std::lock_guard<std::mutex> lk(s.mu);
    record_->returned = true;
    record_->result = r;
    s.cv.notify_all();
  }
  return int(r);
}

}  // namespace detail

// ---- functions by name ----------------------------------------------------------

const char* fnName(Fn fn) { return kFnInfo[int(fn)].name; }

std::optional<Fn> fnByName(const std::string& name) {
  for (int i = 0; i < kFnCount; ++i)
    if (name == kFnInfo[i].name) return Fn(i);
  return std::nullopt;
}

std::vector<std::string> argNames(Fn fn) {
  std::vector<std::string> out;
  const auto& info = kFnInfo[int(fn)];
  for (int i = 0; i < info.nargs; ++i) out.emplace_back(info.args[i].name);
  return out;
}

namespace {

int argIndex(Fn fn, const std::string& name) {
  const auto& info = kFnInfo[int(fn)];
  for (int i = 0; i < info.nargs; ++i)
    if (name == info.args[i].name) return i;
  throw std::invalid_argument(std::string(info.name) + " has no argument " + name);
}

void setOutputAt(Fn fn, int i, const std::vector<uint8_t>& bytes) {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> lk(s.mu);
  auto& cur = s.scripts[int(fn)].outputs;
  auto next = std::make_shared<std::map<int, Output>>(cur ? *cur : std::map<int, Output>());
  (*next)[i].bytes = bytes;
  cur = std::move(next);
}

}  // namespace

void reset() {
  Sim& s = Sim::get();
  s.events.waitIdle();
  std::lock_guard<std::mutex> lk(s.mu);
  for (auto& sc : s.scripts) sc.reset();
  s.log.clear();
  s.logEnabled = true;
  s.logCapacity = 4096;
  s.handleChecks = true;
  s.nextHandle = Sim::kFirstHandle;
  s.handles.clear();
  s.filterChannel.clear();
  s.smcPort.clear();
  s.dmx.clear();
  s.avEvents.clear();
  s.pvr.clear();
  s.smc.clear();
  s.sinkMode = SinkMode::Keep;
  s.sinkCapacity = size_t(1) << 20;
  s.sinks.clear();
  s.revision = "QV_HDI_V02.00.00-standin";
  s.snapshotSet = false;
  s.snapshotData.reset();
  s.snapshotLen = 0;
  s.cv.notify_all();
}

void setResult(Fn fn, int64_t result) { stb::sim::setResult(Sim::get(), fn, result); }

void queueResults(Fn fn, const std::vector<int64_t>& results) { stb::sim::queueResults(Sim::get(), fn, results); }

void setOutput(Fn fn, const std::string& arg, const std::vector<uint8_t>& bytes) {
  setOutputAt(fn, argIndex(fn, arg), bytes);
}

void clearOutputs(Fn fn) { stb::sim::clearOutputs(Sim::get(), fn); }

void answerInvalidId(Fn fn) {
  const auto& info = kFnInfo[int(fn)];
  bool any = false;
  for (int i = 0; i < info.nargs; ++i) {
    if (info.args[i].newId) {
      setOutputAt(fn, i, le32(QV_INVALID_ID));
      any = true;
    }
  }
  if (!any) throw std::invalid_argument(std::string(info.name) + " hands out no handle");
}

std::vector<uint8_t> le16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
std::vector<uint8_t> le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
std::vector<uint8_t> le64(uint64_t v) {
  std::vector<uint8_t> out;
  detail::putLe(out, v, 8);
  return out;
}

void hang(Fn fn) { stb::sim::hang(Sim::get(), fn); }
void release(Fn fn) { stb::sim::release(Sim::get(), fn); }
size_t hungCount(Fn fn) { return stb::sim::hungCount(Sim::get(), fn); }
bool waitHung(Fn fn, size_t count, milliseconds timeout) { return stb::sim::waitHung(Sim::get(), fn, count, timeout); }

void setHandleChecks(bool on) {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> lk(s.mu);
  s.handleChecks = on;
}

void setNextHandle(uint32_t next) {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> lk(s.mu);
  s.nextHandle = next;
}

bool isOpen(uint32_t handle) {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> lk(s.mu);
  return s.handles.count(handle) != 0;
}

size_t openHandleCount() {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> lk(s.mu);
  return s.handles.size();
}

void setRevisionText(const std::string& text) {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> lk(s.mu);
  s.revision = text;
}

void setSnapshotPicture(std::optional<std::vector<uint8_t>> data, uint32_t len) {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> lk(s.mu);
  s.snapshotSet = true;
  s.snapshotData = std::move(data);
  s.snapshotLen = len;
}

const Arg& CallRecord::arg(const std::string& name) const {
  for (const auto& a : args)
    if (a.name == name) return a;
  throw std::out_of_range("no argument " + name);
}

void setLogEnabled(bool on) {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> lk(s.mu);
  s.logEnabled = on;
}

void setLogCapacity(size_t records) {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> lk(s.mu);
  s.logCapacity = records;
  while (s.log.size() > s.logCapacity) s.log.pop_front();
}

void clearLog() {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> lk(s.mu);
  s.log.clear();
}

std::vector<CallRecord> callLog() {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> lk(s.mu);
  std::vector<CallRecord> out;
  out.reserve(s.log.size());
  for (const auto& r : s.log) out.push_back(*r);
  return out;
}

std::vector<CallRecord> callsOf(Fn fn) {
  std::vector<CallRecord> out;
  for (auto& r : callLog())
    if (r.fn == fn) out.push_back(std::move(r));
  return out;
}

bool waitForCalls(Fn fn, size_t count, milliseconds timeout) {
  Sim& s = Sim::get();
  std::unique_lock<std::mutex> lk(s.mu);
  return s.cv.wait_for(lk, timeout, [&] {
    size_t n = 0;
    for (const auto& r : s.log)
      if (r->fn == fn) ++n;
    return n >= count;
  });
}

}  // namespace qvhdi::sim
