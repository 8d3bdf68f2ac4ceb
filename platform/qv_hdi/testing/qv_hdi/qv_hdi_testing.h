#pragma once
// Scripting API of the libqv_hdi stand-in (tests only; system code never
// includes this header).
//
// Every driver function records its call in an ordered log (records by value,
// with the bytes behind their pointers), then answers what a test scripted:
// the next queued result, else the function's default result (0 unless set).
// A call that answers 0 and names a handle the driver does not know (never
// opened, already closed, or of another kind) answers
// QV_ERROR_INVALID_HANDLE instead. Open and create calls that answer 0 write
// a new handle: handles come from one counter, are never 0 or QV_INVALID_ID,
// and fit 32 bits. Scripted out-values are written last, over whatever the
// call wrote. A function can be made to hang until a test releases it.
//
// Callbacks that the layer registered are raised by a test and run on the
// stand-in's own event thread, one at a time in the order raised, never
// while the stand-in holds its lock; a callback may call any driver
// function. Every function here is thread-safe.
#include <qv_hdi/qv_hdi.h>
#include <qv_hdi/qv_hdi_fn.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvhdi::sim {

using std::chrono::milliseconds;

// ---- functions by name --------------------------------------------------------
const char* fnName(Fn fn);
std::optional<Fn> fnByName(const std::string& name);
std::vector<std::string> argNames(Fn fn);

// Back to a fresh driver: scripts (results, queues, outputs, hangs released),
// the log (cleared, on, default capacity), handle checks on, the revision
// text and snapshot picture, every handle, registration and injection sink.
// Waits for the event thread to be idle first.
void reset();

// ---- results ------------------------------------------------------------------
void setResult(Fn fn, int64_t result);                       // default answer
void queueResults(Fn fn, const std::vector<int64_t>& results);  // used first, in order

// ---- outputs --------------------------------------------------------------------
// Written through the named out-parameter on every call until cleared:
// scalars and records as their little-endian bytes (records: their layout),
// byte buffers up to the buffer's length. Shorter data writes its prefix.
void setOutput(Fn fn, const std::string& arg, const std::vector<uint8_t>& bytes);
void clearOutputs(Fn fn);
// "Status 0 with id -1": the function's new-handle out-parameters get
// QV_INVALID_ID on every call until cleared (clearOutputs).
void answerInvalidId(Fn fn);
std::vector<uint8_t> le16(uint16_t v);
std::vector<uint8_t> le32(uint32_t v);
std::vector<uint8_t> le64(uint64_t v);
template <class Record>
std::vector<uint8_t> bytesOf(const Record& r) {
  const auto* p = reinterpret_cast<const uint8_t*>(&r);
  return std::vector<uint8_t>(p, p + sizeof r);
}

// ---- hang and release -------------------------------------------------------------
void hang(Fn fn);                // later calls block, after being logged, until release
void release(Fn fn);             // releases parked calls and stops hanging
size_t hungCount(Fn fn);
bool waitHung(Fn fn, size_t count, milliseconds timeout);

// ---- handles ------------------------------------------------------------------------
// Off: no handle is checked (every value is accepted); on by default.
void setHandleChecks(bool on);
bool isOpen(uint32_t handle);
// Where the handle counter goes on (it skips 0, QV_INVALID_ID and handles
// still open, and wraps to 1).
void setNextHandle(uint32_t next);
size_t openHandleCount();

// ---- fixed answers ------------------------------------------------------------------
void setRevisionText(const std::string& text);  // qv_hdi_bsp_get_hdi_revision
// The picture of qv_hdi_av_vid_snapshot_pic: m_p_data holds `data` (null for
// nullopt) and m_len is `len`; by default no picture (the out pointer is
// left untouched).
void setSnapshotPicture(std::optional<std::vector<uint8_t>> data, uint32_t len);

// ---- call log -----------------------------------------------------------------------
struct Arg {
  std::string name;
  std::string kind;                         // "scalar", "fn", "in:record", "out:bytes", ...
  bool null = false;                        // null pointer passed
  uint64_t value = 0;                       // scalar (sign-extended) or pointer value
  std::vector<uint8_t> bytes;               // record image (pointer words 0) or buffer bytes
  std::vector<uint64_t> ptrs;               // pointer fields of a record, in order
  std::vector<std::vector<uint8_t>> pointees;  // the bytes behind each pointer field
};
struct CallRecord {
  uint64_t seq = 0;  // order of entry, across all functions
  Fn fn{};
  std::vector<Arg> args;
  bool returned = false;
  int64_t result = 0;
  const Arg& arg(const std::string& name) const;  // throws std::out_of_range
};
void setLogEnabled(bool on);
void setLogCapacity(size_t records);  // oldest dropped beyond it (default 4096)
void clearLog();
std::vector<CallRecord> callLog();
std::vector<CallRecord> callsOf(Fn fn);
bool waitForCalls(Fn fn, size_t count, milliseconds timeout);

// ---- callbacks ----------------------------------------------------------------------
class Event {
 public:
  enum class State { Pending, Delivered, Dropped };
  struct Shared;
  explicit Event(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  State wait(milliseconds timeout = milliseconds(10000)) const;  // Pending on time-out
  int64_t result() const;        // the callback's answer (data callback), else 0
  uint64_t threadId() const;     // gettid of the thread that ran it
  size_t calls() const;          // callbacks run (PVR events: one per registration)

 private:
  std::shared_ptr<Shared> s_;
};
// Channel data to the channel's callback unless it is held back or removed.
// The record's block holds the bytes (length data.size()); `nullBlock`
// passes a record whose block pointer is null.
Event raiseDmxChannelData(uint32_t channel_id, const std::vector<uint8_t>& data, uint32_t word2 = 0,
                          uint32_t word3 = 0, uint32_t word4 = 0, bool nullBlock = false);
// An AV event to the callback configured for (handle, event) while enabled;
// `record` is what the pointer argument points to (null when `null`).
Event raiseAvEvent(uint32_t av_handle, uint32_t event, const std::vector<uint8_t>& record, bool null = false);
// A PVR event: every (callback, user value) registered for the event, in
// registration order, gets (handle, event, user value, null).
Event raisePvrEvent(uint32_t handle, uint32_t event);
Event raiseSmcStatus(uint32_t handle, uint32_t status);
// Registration state, for tests of who switched what.
enum class CallbackState { None, Deliver, HeldBack };
CallbackState dmxCallbackState(uint32_t channel_id);
CallbackState avEventState(uint32_t av_handle, uint32_t event);
size_t pvrRegistrations(uint32_t event);
bool smcCallbackSet(uint32_t handle);

// ---- injection sink --------------------------------------------------------------------
// What qv_hdi_av_inject_data accepted (result 0), per injecter handle.
//  Keep:  the bytes in order, at most `capacity` bytes per handle (the rest
//         is counted as dropped);
//  Count: only counts, and checks the sequence number of each 188-byte
//         packet (0x47, then bytes 4-7 a little-endian uint32 that goes up by
//         one from the first packet seen); packets may span calls.
enum class SinkMode { Keep, Count };
void setSinkMode(SinkMode mode, size_t capacity = size_t(1) << 20);
struct SinkCounts {
  uint64_t calls = 0;
  uint64_t bytes = 0;
  uint64_t droppedBytes = 0;   // Keep: beyond the capacity
  uint64_t packets = 0;        // Count: whole packets seen
  uint64_t badPackets = 0;     // Count: wrong sync byte or sequence number
  uint32_t nextSequence = 0;   // Count: the number expected next
};
SinkCounts sinkCounts(uint32_t handle);
// Waits until the sink of `handle` has taken at least `bytes` bytes in all.
bool waitInjected(uint32_t handle, uint64_t bytes, milliseconds timeout);
std::vector<uint8_t> injected(uint32_t handle);
// A packet for the Count mode: sync byte, the sequence number, filler.
std::vector<uint8_t> sequencedPacket(uint32_t sequence);

}  // namespace qvhdi::sim
