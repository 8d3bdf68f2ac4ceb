#include "module_test_support.h"

#include <hidloxa/config_testing.h>

#include <thread>

#include <android/log.h>
#include <log/log_testing.h>
#include <stbroot/root_testing.h>

namespace modtest {

using android::logtest::LogCapture;

Bytes dki(uint32_t size, const Bytes& data, uint32_t dataLen) {
  Bytes b = w({size, dataLen == 0xFFFFFFFF ? uint32_t(data.size()) : dataLen, 0xDEADBEEF});
  b.insert(b.end(), data.begin(), data.end());
  while (b.size() % 4) b.push_back(0);
  return b;
}

CmdCase::Args checkArgs(std::vector<ArgCheck> args) {
  return [args = std::move(args)](const std::vector<sim::CallRecord>& calls) {
    ASSERT_FALSE(calls.empty());
    for (const ArgCheck& a : args) {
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
  };
}

void ModuleTest::SetUp() {
  ConfiguredTest::SetUp();
  if (HasFatalFailure()) return;
  // The guard puts its clients on the first server of the process; it is
  // never started, so nothing times out.
  watchdog_ = std::make_unique<vendor::orvane::hal::hidloxa::utils::WatchdogServer>();
  ASSERT_EQ(vendor::orvane::hal::hidloxa::utils::WatchdogServer::getDefault(), watchdog_.get());
}

void ModuleTest::TearDown() {
  watchdog_.reset();
  ConfiguredTest::TearDown();
}

void ModuleTest::runCases(const hidloxa::CommandTable& table, const char* tag, const std::vector<CmdCase>& cases) {
  for (const CmdCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::resetScripts();
    if (c.script) c.script();
    sim::clearLog();
    LogCapture log;
    for (const HalCall& h : c.calls) sim::hang(h.fn);
    Reply r;
    std::thread t([&] { r = run(table, c.input); });
    for (const HalCall& h : c.calls) {
      bool parked = sim::waitHung(h.fn, 1, std::chrono::milliseconds(5000));
      EXPECT_TRUE(parked) << sim::fnName(h.fn);
      std::vector<std::string> names = watchdog_->clientNames();
      std::vector<std::string> expected;
      if (h.guard) expected.push_back(h.guard);
      EXPECT_EQ(names, expected) << sim::fnName(h.fn);
      sim::release(h.fn);
      if (!parked) break;
    }
    t.join();
    EXPECT_EQ(watchdog_->clientCount(), 0u);
    std::vector<sim::CallRecord> log_ = sim::callLog();
    ASSERT_EQ(log_.size(), c.calls.size());
    for (size_t i = 0; i < c.calls.size(); ++i) EXPECT_EQ(log_[i].fn, c.calls[i].fn) << i;
    if (c.args) c.args(log_);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.output, c.output);
    if (c.priority == kNoTrace) {
      for (const auto& rec : log.withTag(tag)) {
        bool framing = rec.text.find("step in... ") != std::string::npos ||
                       rec.text.find("step out... ") != std::string::npos;
        EXPECT_TRUE(framing) << "traced: " << rec.text;
      }
    } else if (c.priority) {
      EXPECT_TRUE(log.hasContaining(c.priority, tag, c.text)) << c.text;
    }
  }
}

}  // namespace modtest
