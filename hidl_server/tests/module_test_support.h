#pragma once
// Table-driven checks of a module's command method on the simulated HAL core
// in this process: each case gives the request bytes, the HAL core calls in
// order with the watchdog client that must be on the list while each call
// runs (or none), the status, the reply bytes and a trace.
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
