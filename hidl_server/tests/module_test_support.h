#pragma once
// Table-driven checks of a module's command method on the simulated HAL core
// in this process: each case gives the request bytes, the HAL core calls in
// order with the watchdog client that must be on the list while each call
// runs (or none), the status, the reply bytes and a trace.
#include <hidloxa/command_table.h>
#include <hidloxa/watchdog.h>
#include <oxa_hal/oxa_hal_testing.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stbtest/process.h>

namespace modtest {

namespace sim = oxahal::sim;
using Bytes = std::vector<uint8_t>;

struct Reply {
  uint32_t status = 0xFFFFFFFF;
  Bytes output;
  int calls = 0;
};
Reply run(const hidloxa::CommandTable& table, const Bytes& input);

// Little-endian request words.
Bytes w(std::initializer_list<uint32_t> words);
Bytes cat(std::initializer_list<Bytes> parts);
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

class ModuleTest : public ::testing::Test {
 protected:
  // `loggers`: the layer names traced at VERBOSE.
  explicit ModuleTest(const char* loggers) : loggers_(loggers) {}
  void SetUp() override;
  void TearDown() override;
  // Runs every case; `tag` is the module's log tag.
  void runCases(const hidloxa::CommandTable& table, const char* tag, const std::vector<CmdCase>& cases);

  std::string loggers_;
  stb::testing::TempDir root_;
  std::unique_ptr<vendor::orvane::hal::hidloxa::utils::WatchdogServer> watchdog_;
};

}  // namespace modtest
