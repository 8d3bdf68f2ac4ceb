#pragma once
// Scripting API of the simulated HAL core (tests only; system code never
// includes this header).
//
// Every HAL core function records its call, then answers with what a test
// scripted: an override (in process), else the next queued result, else the
// function's default result (0 unless set), with scripted output values
// written through its out-parameters. A function can be made to hang until a
// test releases it. Events (monitor callbacks and client callbacks that the
// service registered) are raised on the simulated HAL core's own event
// thread, never on the caller's, and only while the HAL core is up
// (between oxahal_init and oxahal_term).
//
// Every function here is thread-safe. The same scripting is reachable from
// another process through the control socket (ControlClient below) when the
// environment variable STB_OXAHAL_CONTROL names a socket path.
#include <oxa_hal/oxa_hal.h>
#include <oxa_hal/oxa_hal_fn.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oxahal::sim {

using std::chrono::milliseconds;

// ---- functions by name ------------------------------------------------------
const char* fnName(Fn fn);
std::optional<Fn> fnByName(const std::string& name);
// Argument names of a function, in order.
std::vector<std::string> argNames(Fn fn);

// Back to a fresh state: results, queues, overrides, outputs, hangs (released),
// the log (on, default capacity), the key reader off and the automatic
// heartbeat as the environment set it at load. Does not touch whether the HAL
// core is up.
void resetScripts();

// ---- results ----------------------------------------------------------------
void setResult(Fn fn, uint64_t result);                     // default answer
void queueResults(Fn fn, const std::vector<uint64_t>& results);  // used first, in order

namespace detail {
void setOverrideRaw(Fn fn, std::shared_ptr<void> f);
}
// Replaces the function entirely (its built-in behaviour too): the override
// gets the arguments, may write out-parameters or block, and its return value
// is the result. The call is still logged and can still be hung.
template <Fn F>
void setOverride(std::function<typename FnTraits<F>::Sig> f) {
  detail::setOverrideRaw(F, std::make_shared<std::function<typename FnTraits<F>::Sig>>(std::move(f)));
}
void clearOverride(Fn fn);

// ---- outputs ------------------------------------------------------------------
// Written through the named out-parameter on every call until cleared.
//  scalars: little-endian bytes; records: their 32-bit image followed by the
//  data of their embedded buffers (data_len from the image, copied up to each
//  buffer's size); byte buffers: copied up to the buffer's length; texts and
//  arrays: kept by the HAL core, the pointer is written (setOutputNull: null).
void setOutput(Fn fn, const std::string& arg, const std::vector<uint8_t>& bytes);
void setOutputText(Fn fn, const std::string& arg, const std::string& text);
void setOutputNull(Fn fn, const std::string& arg);
void clearOutputs(Fn fn);
std::vector<uint8_t> le32(uint32_t v);  // helpers for scripts
std::vector<uint8_t> le16(uint16_t v);

// ---- hang and release ----------------------------------------------------------
// Every call of `fn` from now on blocks (after being logged) until release(fn).
void hang(Fn fn);
void release(Fn fn);           // releases the parked calls and stops hanging
size_t hungCount(Fn fn);       // calls parked right now
bool waitHung(Fn fn, size_t count, milliseconds timeout);

// ---- PES reads ---------------------------------------------------------------------
// DMUX_GetSubtitlePES and DMUX_GetTeletextPES without scripted data (length
// output) and with result 0 wait this long, then fail (default 50 ms).
void setPesReadTimeout(milliseconds timeout);

// ---- DMD_SysQuery result -------------------------------------------------------------
// What DMD_SysQuery does to p_result once the scripted outputs are written,
// whatever its result (nothing when p_result is null):
//  Keep     nothing more: the scripted outputs only (the default, and what
//           resetScripts returns to);
//  Resize   `data` is written into the caller's buffer (no more than its
//           present size), data_len becomes data.size() and size `size`;
//           p_data stays the caller's;
//  Replace  p_data becomes a new buffer of `size` bytes from the C heap
//           (calloc) holding `data` (no more than `size` bytes, the rest
//           zero), data_len becomes data.size() and size `size`. The caller
//           keeps its own buffer and must free() the new one.
enum class QueryResultMode { Keep, Resize, Replace };
void setQueryResultMode(QueryResultMode mode, uint32_t size = 0, const std::vector<uint8_t>& data = {});

// ---- call log ---------------------------------------------------------------------
struct Arg {
  std::string name;
  std::string kind;             // "scalar", "ctx", "fn", "in:record", "out:bytes", ...
  bool null = false;            // null pointer passed
  uint64_t value = 0;           // scalar value (sign-extended) or pointer value
  std::vector<uint8_t> bytes;   // record image (+ embedded data) or buffer bytes
  std::vector<uint64_t> ptrs;   // native pointer fields of a record, in order
};
struct CallRecord {
  uint64_t seq = 0;             // order of entry, across all functions
  Fn fn{};
  std::vector<Arg> args;
  bool returned = false;
  uint64_t result = 0;
  const Arg& arg(const std::string& name) const;  // throws std::out_of_range
};
void setLogEnabled(bool on);        // off: nothing is recorded (and arguments are not copied)
void setLogCapacity(size_t records);  // oldest records are dropped beyond it (default 4096)
void clearLog();
std::vector<CallRecord> callLog();
std::vector<CallRecord> callsOf(Fn fn);
uint64_t droppedRecords();          // records pushed out by the bound since the last clear
bool waitForCalls(Fn fn, size_t count, milliseconds timeout);  // counts entries in the log

// ---- events ------------------------------------------------------------------------
// A raised event runs on the simulated HAL core's event thread. It is dropped
// when the HAL core is not up, when nothing is registered for it, or when it
// has not started before oxahal_term (or hal_set_monitor(nullptr) for the
// monitor events).
class Event {
 public:
  enum class State { Pending, Delivered, Dropped };
  struct Shared;
  explicit Event(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  // Waits for the outcome; Pending on time-out.
  State wait(milliseconds timeout = milliseconds(10000)) const;
  uint64_t result() const;                 // the callback's result (0 for void callbacks)
  std::vector<uint32_t> outs() const;      // out-values of the callback (PVR two-way)
  uint64_t threadId() const;               // thread that ran the callback (gettid)

 private:
  std::shared_ptr<Shared> s_;
};

Event raiseFatalError(const char* description);  // null allowed
Event raiseSetHeartbeat(uint32_t timeout_ms);
Event raiseSendHeartbeat();

Event raiseAvFirstFrame(av_vid_t vid);
Event raiseAvAspectRatio(av_vid_t vid, av_video_aspect_ratio_t ratio);
Event raiseAvDisplayMode(av_display_t display, av_display_mode_t mode);
Event raiseAvAudioClipEvent(av_aud_t aud, av_audioclip_event_t event);
Event raiseAvDolbyVolume(av_aud_t aud, int32_t volume);
Event raiseAvDolbyAtmos(av_aud_t aud, bool_t detected);
// Buffers given by value; `null` passes a null pointer.
Event raiseZcaCreateTscChipRecord(const std::vector<uint8_t>& data, uint32_t size, bool null = false);
Event raiseZcaSetTestingKeyData(std::shared_ptr<const zca_test_keydata_v2_t> record);  // null allowed
// The record from its 84-byte image followed by the data of odd_key and
// even_key, each ladder key and each transform entry as a 12-byte header and
// its data, then the data of tas_key and level2_key. Buffers get
// max(size, data_len) bytes; a pointer word of 0xFFFFFFFF passes null.
Event raiseZcaSetTestingKeyData(const std::vector<uint8_t>& image);
Event raiseDmdEvent(const std::vector<uint8_t>& record20, bool null = false);
// A section on the registered (ch_id, flt_id): the section bytes are allocated
// through the buffer-management record given at registration; when the
// callback answers non-zero the HAL core frees them itself.
Event raiseSection(channel_id ch, uint32_t flt, pid_id pid, uint32_t notif_type,
                   const std::vector<uint8_t>& section, uint32_t slot_id);
// Running totals of raiseSection since the library loaded: events raised,
// callbacks run, buffers allocated through the lent record and allocations it
// refused, buffers the callback accepted (answer 0: the service frees them)
// and buffers the HAL core freed itself after a non-zero answer. Once nothing
// is pending, raised - delivered were dropped.
struct SectionCounts {
  uint64_t raised = 0, delivered = 0, allocated = 0, allocFailed = 0, accepted = 0, freedByCore = 0;
  // What happened between two readings (`later - earlier`).
  SectionCounts operator-(const SectionCounts& o) const {
    return {raised - o.raised,           delivered - o.delivered, allocated - o.allocated,
            allocFailed - o.allocFailed, accepted - o.accepted,   freedByCore - o.freedByCore};
  }
};
SectionCounts sectionCounts();
// A burst of `count` sections on the registered (ch_id, flt_id), raised back
// to back as one task of the event thread with the semantics of raiseSection
// (allocation through the lent record, the HAL core frees a section the
// callback refuses, counted in sectionCounts()). Section i has `size` bytes:
// i as 4 little-endian bytes, then byte k = k & 0xFF (a shorter section holds
// the first bytes of that). Each section takes the registration held when
// its turn comes: once the HAL core is down or the registration is gone the
// rest of the burst is dropped. Waits up to `timeout` for the burst to end.
struct SectionFlood {
  // Delivered: the burst ran (maybe cut short); Dropped: nothing was
  // registered or the HAL core was down when it started; Pending: time-out
  // (the figures are then zero).
  Event::State state = Event::State::Pending;
  SectionCounts counts;  // of this burst alone
  // Time each callback took (steady clock around the callback call alone):
  // median, 99th percentile and longest; and the whole burst, from its first
  // allocation to its last free.
  uint64_t p50Ns = 0, p99Ns = 0, maxNs = 0, totalNs = 0;
};
SectionFlood floodSections(channel_id ch, uint32_t flt, pid_id pid, uint32_t notif_type, uint32_t size,
                           uint32_t count, uint32_t slot_id, milliseconds timeout = milliseconds(60000));
Event raiseEcpStatus(const std::vector<uint8_t>& data, uint32_t size, bool null = false);
Event raiseHdmiEvent(const std::vector<uint8_t>& record44, bool null = false);
Event raisePvrPlayEvent(PVR_Handle_t handle, const std::vector<uint8_t>& record96, bool null = false);
// outs() gives the three out-values after the call (they start as `initial`).
Event raisePvrAuthorizeBlock(PVR_Handle_t handle, uint32_t position, uint32_t len, int32_t direction,
                             std::vector<uint32_t> initial = {0, 0, 0});
Event raisePvrRequestKeyLoading(PVR_Handle_t handle, uint32_t position, int32_t direction,
                                std::vector<uint32_t> initial = {0, 0, 0});
Event raisePvrRecordEvent(PVR_Handle_t handle, const std::vector<uint8_t>& record56, bool null = false);
Event raisePvrCryptoPeriod(PVR_Handle_t handle, const std::vector<uint8_t>& record16, bool null = false);
Event raisePvrFilterSection(PVR_Filter_Handle_t filter, const std::vector<uint8_t>& data, uint32_t size,
                            bool null = false);

// ---- state ------------------------------------------------------------------------------
bool isUp();                        // between a successful oxahal_init and oxahal_term
bool monitorSet();                  // a monitor record is held
uint64_t eventThreadId();           // gettid of the current event thread (0 when down)
// Automatic heartbeat: after each hal_set_monitor with a record, set-heartbeat
// with `timeout_ms` then send-heartbeat every `period_ms`, from the HAL core's
// heartbeat thread. 0 switches it off. Read from STB_OXAHAL_AUTO_HEARTBEAT
// ("<timeout_ms>[:<period_ms>]") when the library loads.
void setAutoHeartbeat(uint32_t timeout_ms, uint32_t period_ms);
// Key reader: when on, each oxahal_init (and this call, while the HAL core is
// up) starts a HAL core task that calls UIN_ReadKey in a loop. oxahal_term
// tells it to stop but never waits for it.
bool setKeyReader(bool on);         // false when this build has no UIN unit
size_t keyReadersParked();          // inside UIN_ReadKey now
size_t keyReadersExited();          // tasks that ended since the library loaded
// CRYPTO secure memory handed out and not freed yet.
size_t secureBuffersHeld();

// ---- probes ---------------------------------------------------------------------------
// A named reading that test code linked into the HAL core's host process
// offers to the control socket ("probe <name>" answers "ok <text>"). Setting
// an empty function removes the probe. Probes survive resetScripts().
void setProbe(const std::string& name, std::function<std::string()> read);
std::optional<std::string> readProbe(const std::string& name);  // nullopt: no such probe

// ---- control socket client -------------------------------------------------------------
// Drives the simulated HAL core of another process. One request line, one
// reply; every method throws std::runtime_error on an error reply or a broken
// connection.
class ControlClient {
 public:
  explicit ControlClient(const std::string& socketPath, milliseconds connectTimeout = milliseconds(10000));
  ~ControlClient();
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;

  // Raw request ("result AV_AudioStop 5"); returns the reply after "ok".
  std::string request(const std::string& line);

  void setResult(const std::string& fn, uint64_t result);
  void queueResults(const std::string& fn, const std::vector<uint64_t>& results);
  void setOutput(const std::string& fn, const std::string& arg, const std::vector<uint8_t>& bytes);
  void setOutputText(const std::string& fn, const std::string& arg, const std::string& text);
  void setOutputNull(const std::string& fn, const std::string& arg);
  void hang(const std::string& fn);
  void release(const std::string& fn);
  bool waitHung(const std::string& fn, size_t count, milliseconds timeout);
  void setLogEnabled(bool on);
  void setLogCapacity(size_t records);
  void clearLog();
  std::vector<CallRecord> callLog();
  bool waitForCalls(const std::string& fn, size_t count, milliseconds timeout);
  // Raises an event ("fatal", "setheartbeat", "av_first_frame", ...; see the
  // README of the control protocol in control.cpp) and waits for its outcome.
  struct Outcome {
    Event::State state = Event::State::Pending;
    uint64_t result = 0;
    std::vector<uint32_t> outs;
  };
  Outcome raise(const std::string& eventLine, milliseconds timeout = milliseconds(10000));
  void setAutoHeartbeat(uint32_t timeout_ms, uint32_t period_ms);
  void setKeyReader(bool on);
  void resetScripts();
  bool isUp();
  // The probe's reading; throws when the other process has no such probe.
  std::string probe(const std::string& name);
  SectionCounts sectionCounts();
  void setQueryResultMode(QueryResultMode mode, uint32_t size = 0, const std::vector<uint8_t>& data = {});
  // Waits for the burst to end (up to `timeout`) as floodSections does.
  SectionFlood floodSections(channel_id ch, uint32_t flt, pid_id pid, uint32_t notif_type, uint32_t size,
                             uint32_t count, uint32_t slot_id, milliseconds timeout = milliseconds(60000));

 private:
  int fd_ = -1;
  std::string pending_;
};

}  // namespace oxahal::sim
