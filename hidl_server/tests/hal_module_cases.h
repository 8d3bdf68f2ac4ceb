#pragma once
// Table-driven checks of module command methods on the simulated HAL core
// in this process: the HAL call and its arguments on the call log, the
// status, the reply bytes, the watchdog name of the call and a trace text.
#include "command_test_support.h"

#include <hidloxa/serverfe_hal_modules.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <android/log.h>
#include <log/log_testing.h>

namespace modtest {

// Request and reply images, written out item by item (see also
// command_test_support.h).
inline Bytes rep(size_t n, uint8_t v) { return Bytes(n, v); }
inline Bytes seq(size_t n, uint8_t first = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(first + i);
  return b;
}

// One expected argument of the HAL call: a scalar value, the bytes behind a
// pointer, or a null pointer.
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
// The first native pointer field of a record argument.
inline ArgCheck FP(std::string n, uint64_t v) { return {std::move(n), ArgCheck::FirstPtr, v, {}}; }

struct Case {
  std::string what;
  Bytes input;
  std::optional<sim::Fn> call;  // none: no HAL call at all
  std::vector<ArgCheck> args;
  uint32_t status;
  Bytes reply;
  const char* guard;  // watchdog name of the command's call (null: none)
  int priority;       // of the trace below (0: none checked)
  std::string trace;  // "method()] text"
  std::function<void()> script = nullptr;  // scripts the HAL core before the request
};

inline void checkCase(const hidloxa::CommandTable& table, const Case& c) {
  SCOPED_TRACE(c.what);
  sim::resetScripts();
  if (c.script) c.script();
  android::logtest::LogCapture log;
  Reply r = run(table, c.input);
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.output, c.reply);
  auto calls = sim::callLog();
  if (!c.call) {
    EXPECT_TRUE(calls.empty()) << sim::fnName(calls.front().fn);
  } else {
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].fn, *c.call) << sim::fnName(calls[0].fn);
    for (const ArgCheck& a : c.args) {
      SCOPED_TRACE(a.name);
      const sim::Arg& got = calls[0].arg(a.name);
      switch (a.kind) {
        case ArgCheck::Value: EXPECT_EQ(got.value, a.value); break;
        case ArgCheck::Data:
          EXPECT_FALSE(got.null);
          EXPECT_EQ(got.bytes, a.bytes);
          break;
        case ArgCheck::Null: EXPECT_TRUE(got.null); break;
        case ArgCheck::NotNull: EXPECT_FALSE(got.null); break;
        case ArgCheck::FirstPtr:
          ASSERT_FALSE(got.ptrs.empty());
          EXPECT_EQ(got.ptrs[0], a.value);
          break;
      }
    }
    int32_t cmd = c.input.size() >= 4 ? int32_t(uint32_t(c.input[0]) | uint32_t(c.input[1]) << 8 |
                                                 uint32_t(c.input[2]) << 16 | uint32_t(c.input[3]) << 24)
                                      : 0;
    const char* guard = hidloxa::commandGuard(table, cmd);
    ASSERT_NE(guard, nullptr);
    EXPECT_STREQ(guard, c.guard);
  }
  if (c.priority != 0) {
    EXPECT_TRUE(log.hasContaining(c.priority, "", c.trace)) << c.trace;
  }
}

// Every trace layer on, down to VERBOSE, for the checks above.
class ModuleTest : public ConfiguredTest {
 protected:
  ModuleTest() : ConfiguredTest("server_loggers=ALL\nserver_log_level=VERBOSE\n") {}
};

}  // namespace modtest
