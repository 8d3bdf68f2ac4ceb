#pragma once
// Table-driven checks of a module's command method on the simulated HAL core
// in this process: each case gives the request bytes, the HAL core calls in
// order with the watchdog client that must be on the list while each call
// runs (or none), the status, the reply bytes, a trace and the arguments.
// Every HAL core call of a case is held while the test looks at the
// watchdog's clients, so a call that loses its guard fails its case.
#include "command_test_support.h"

#include <hidloxa/watchdog.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace modtest {

// A dki on the wire: size, data_len, a pointer word that must not matter,
// then the data padded to 4.
Bytes dki(uint32_t size, const Bytes& data, uint32_t dataLen = 0xFFFFFFFF);

// Request and reply images, written out item by item.
inline Bytes rep(size_t n, uint8_t v) { return Bytes(n, v); }
inline Bytes seq(size_t n, uint8_t first = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(first + i);
  return b;
}

struct HalCall {
  sim::Fn fn;
  const char* guard;  // watchdog client during the call; nullptr: none
};

struct CmdCase {
  using Args = std::function<void(const std::vector<sim::CallRecord>&)>;
  CmdCase(std::string name_, Bytes input_, std::vector<HalCall> calls_, uint32_t status_, Bytes output_,
          int priority_ = 0, std::string text_ = "", std::function<void()> script_ = nullptr, Args args_ = nullptr)
      : name(std::move(name_)), input(std::move(input_)), calls(std::move(calls_)), status(status_),
        output(std::move(output_)), priority(priority_), text(std::move(text_)), script(std::move(script_)),
        args(std::move(args_)) {}
  std::string name;
  Bytes input;
  std::vector<HalCall> calls;
  uint32_t status = 0;
  Bytes output;
  int priority = 0;  // 0: no trace checked
  std::string text;  // part of the trace (after the tag's prefix)
  std::function<void()> script;
  Args args;
};

// One expected argument of a HAL call: a scalar value, the bytes behind a
// pointer, a null or non-null pointer, or the first native pointer field of
// a record.
struct ArgCheck {
  std::string name;
  enum Kind { Value, Data, Null, NotNull, FirstPtr } kind;
  uint64_t value = 0;
  Bytes bytes;
};
inline ArgCheck V(std::string n, uint64_t v) { return {std::move(n), ArgCheck::Value, v, {}}; }
inline ArgCheck D(std::string n, Bytes b) { return {std::move(n), ArgCheck::Data, 0, std::move(b)}; }
inline ArgCheck N(std::string n) { return {std::move(n), ArgCheck::Null, 0, {}}; }
inline ArgCheck P(std::string n) { return {std::move(n), ArgCheck::NotNull, 0, {}}; }
inline ArgCheck FP(std::string n, uint64_t v) { return {std::move(n), ArgCheck::FirstPtr, v, {}}; }
// Checks of the arguments of the case's first HAL call.
CmdCase::Args checkArgs(std::vector<ArgCheck> args);

// CmdCase::priority of a case that must leave no trace of its own under the
// module's tag (the step-in and step-out lines aside).
constexpr int kNoTrace = -1;

class ModuleTest : public ConfiguredTest {
 protected:
  // `loggers`: the layer names traced at VERBOSE; calls run guarded.
  explicit ModuleTest(const char* loggers)
      : ConfiguredTest(std::string("server_loggers=") + loggers +
                       "\nserver_log_level=VERBOSE\n"
                       "server_watchdog_enable=yes\nserver_watchdog_timeout=3000\n") {}
  void SetUp() override;
  void TearDown() override;
  // Runs every case; `tag` is the module's log tag.
  void runCases(const hidloxa::CommandTable& table, const char* tag, const std::vector<CmdCase>& cases);

  std::unique_ptr<vendor::orvane::hal::hidloxa::utils::WatchdogServer> watchdog_;
};

}  // namespace modtest
