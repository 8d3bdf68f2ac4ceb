#pragma once
// Module command methods: one request buffer in, (status, reply buffer) out.
//
// A module declares its commands as rows of a table. A typed row names the
// HAL core call's guard text and a function whose parameters say what is read
// and written: In<T> parameters are read from the request in order before the
// call, Out<T> parameters are written to the reply in order after it, and the
// function's result is the status. Rows that need more are hand-written
// (CommandFn). runCommandBuffer performs the steps every module method shares:
// command number, step-in trace, dispatch, unknown commands, the result
// callback exactly once, the step-out trace.
//
// Runs on the binder thread; a call's reader, writer and buffers are its own.
#include <hidloxa/cmdbuf.h>
#include <hidloxa/config.h>
#include <hidloxa/watchdog.h>
#include <stdlib.h>

#include <string>
#include <tuple>
#include <type_traits>

namespace hidloxa {

// A trace naming `fn` in its prefix (the module method or handler function).
#define HIDLOXA_TRACE_AS(level, layer, fn, format, ...) \
  hidloxa_traces_log(level, layer, "[%d - %s()] " format, __LINE__, fn, ##__VA_ARGS__)

struct CommandContext {
  CmdReader& in;
  CmdWriter& out;
  traces_layer_t layer;
  const char* method;  // name in the trace prefix
};

struct CommandRow;
using CommandFn = uint32_t (*)(CommandContext&, const CommandRow&);
using AnyFn = void (*)();

struct CommandRow {
  int32_t cmd;
  const char* guard;      // watchdog name of the HAL core call (typed rows)
  CommandFn run;
  AnyFn call = nullptr;   // the typed row's function
  const char* failText = nullptr;  // ERROR text when an item cannot be read
};

// ---- items ----------------------------------------------------------------------
// raw[sizeof(T)] of a HAL core scalar, enumeration or handle.
template <typename T>
struct Raw {
  static_assert(std::is_trivially_copyable<T>::value, "raw items are plain data");
  T v{};
};
// A text the HAL core owns, written as cstr.
struct CStr {
  const char* v = nullptr;
};
struct Blob {
  uint8_t* data = nullptr;
  uint32_t len = 0;
};

template <typename T>
struct In {
  T v{};
};
template <typename T>
struct Out {
  T v{};
};
template <>
struct In<Blob> {
  Blob v;
  ~In() { free(v.data); }
};

namespace detail {
inline bool readOne(CmdReader& r, int32_t& v) { return v = r.readInt32(), true; }
inline bool readOne(CmdReader& r, uint32_t& v) { return v = r.readUint32(), true; }
inline bool readOne(CmdReader& r, bool& v) { return v = r.readBool(), true; }
inline bool readOne(CmdReader& r, uint8_t& v) { return v = r.readUint8(), true; }
inline bool readOne(CmdReader& r, int8_t& v) { return v = r.readInt8(), true; }
inline bool readOne(CmdReader& r, uint16_t& v) { return v = r.readUint16(), true; }
template <typename T>
bool readOne(CmdReader& r, Raw<T>& v) {
  r.read(&v.v, sizeof(T));
  return true;
}
inline bool readOne(CmdReader& r, Blob& v) { return readBlob(r, &v.data, &v.len) == 0; }

inline void writeOne(CmdWriter& w, int32_t v) { w.writeInt32(v); }
inline void writeOne(CmdWriter& w, uint32_t v) { w.writeUint32(v); }
inline void writeOne(CmdWriter& w, uint8_t v) { w.writeUint8(v); }
template <typename T>
void writeOne(CmdWriter& w, const Raw<T>& v) {
  w.write(&v.v, sizeof(T));
}
inline void writeOne(CmdWriter& w, const CStr& v) { w.writeCString(v.v); }

template <typename T>
bool readItem(CmdReader& r, In<T>& item) {
  return readOne(r, item.v);
}
template <typename T>
bool readItem(CmdReader&, Out<T>&) {
  return true;
}
template <typename T>
void writeItem(CmdWriter&, const In<T>&) {}
template <typename T>
void writeItem(CmdWriter& w, const Out<T>& item) {
  writeOne(w, item.v);
}

template <typename... Args>
uint32_t runTyped(CommandContext& c, const CommandRow& row) {
  auto fn = reinterpret_cast<uint32_t (*)(Args&...)>(row.call);
  std::tuple<Args...> args{};
  bool ok = std::apply([&](auto&... a) { return (true && ... && readItem(c.in, a)); }, args);
  if (!ok) {
    HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, c.layer, c.method, "%s", row.failText ? row.failText : "malloc failed!");
    return 1;
  }
  auto call = [&] { return std::apply(fn, args); };
  // A row without a guard text calls the HAL core directly.
  uint32_t status = row.guard ? hidloxa_watchdog_guard(row.guard, call) : call();
  std::apply([&](auto&... a) { (writeItem(c.out, a), ...); }, args);
  return status;
}
}  // namespace detail

// A typed row: `fn` is a plain function (a lambda without captures, with a
// leading +) taking In<...>& and Out<...>& parameters.
template <typename... Args>
CommandRow typedRow(int32_t cmd, const char* guard, uint32_t (*fn)(Args&...), const char* failText = nullptr) {
  return CommandRow{cmd, guard, &detail::runTyped<Args...>, reinterpret_cast<AnyFn>(fn), failText};
}
// A hand-written row.
inline CommandRow handRow(int32_t cmd, CommandFn fn) { return CommandRow{cmd, nullptr, fn}; }

// The eight acknowledgements of commands that would initialise or terminate a
// module ('init', 'term', 'end', 'initialize', 'terminate', 'base init',
// 'infrastructure init', 'set/reset monitoring').
uint32_t acknowledge(CommandContext& c, const char* what);
template <const char* What>
uint32_t ackRow(CommandContext& c, const CommandRow&) {
  return acknowledge(c, What);
}

// A dki of the reply: when data_len exceeds size, the overflow ERROR, data_len
// set to 0, header alone; result 1 (the command's status), otherwise 0.
uint32_t writeReplyDki(CommandContext& c, dki_buffer_t* buffer);

struct CommandTable {
  const CommandRow* rows;
  size_t count;
  traces_layer_t layer;
  const char* method;
  // ERROR text of a command the module does not serve (format with %d).
  const char* unknownText = "received unknown cmd (%d)!";
};

// Runs one request. `done(status, output)` is called exactly once.
template <typename Done>
void runCommandBuffer(const CommandTable& table, const void* input, size_t inputLen, Done&& done);

uint32_t dispatchCommand(const CommandTable& table, CmdReader& in, CmdWriter& out);

template <typename Done>
void runCommandBuffer(const CommandTable& table, const void* input, size_t inputLen, Done&& done) {
  CmdReader in(input, inputLen);
  CmdWriter out;
  uint32_t status = dispatchCommand(table, in, out);
  done(status, out.data());
  HIDLOXA_TRACE_AS(TRACES_LEVEL_VERBOSE, table.layer, table.method, "step out... ");
}

}  // namespace hidloxa
