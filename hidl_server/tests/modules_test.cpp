// The command methods that the core object serves itself without module
// state: VERSION and the acknowledging INIT, platform, LED and segment
// display modules, on the simulated HAL core in this process.
#include "command_test_support.h"

#include <hidloxa/serverfe_modules.h>

#include <string>
#include <vector>

#include <android/log.h>
#include <log/log_testing.h>

namespace {

using android::logtest::LogCapture;
using namespace modtest;

// A command word and what follows it.
Bytes cmd(int32_t c, const Bytes& extra = {}) { return cat({w32(uint32_t(c)), extra}); }

Bytes cstr(const std::string& s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return padded(b);
}

// VER, INIT and PLTF traces up to INFO, so the INFO lines can be checked.
class ModulesTest : public ConfiguredTest {
 protected:
  ModulesTest() : ConfiguredTest("server_loggers=VER,INIT,PLTF\nserver_log_level=INFO\n") {}
};

TEST_F(ModulesTest, VersionCommands) {
  LogCapture log;
  Reply api = run(hidloxa::kVersionTable, cmd(2));
  EXPECT_EQ(api.status, 0u);
  EXPECT_EQ(api.output, (Bytes{0x1E, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(api.calls, 1);

  sim::setOutputText(sim::Fn::VERSION_GetHalCore, "version", "core-1.2");
  Reply core = run(hidloxa::kVersionTable, cmd(0));
  EXPECT_EQ(core.status, 0u);
  EXPECT_EQ(core.output, cstr("core-1.2"));
  EXPECT_TRUE(log.hasContaining(ANDROID_LOG_INFO, "hidloxa_serverfe_ver",
                                "version_process()] OXA HAL-Core version: core-1.2"));
  // A null text is not dereferenced: the empty text goes out.
  sim::setOutputNull(sim::Fn::VERSION_GetHalNonCore, "version");
  sim::setResult(sim::Fn::VERSION_GetHalNonCore, 3);
  Reply nonCore = run(hidloxa::kVersionTable, cmd(1));
  EXPECT_EQ(nonCore.status, 3u);
  EXPECT_EQ(nonCore.output, (Bytes{0, 0, 0, 0}));
  EXPECT_TRUE(log.hasContaining(ANDROID_LOG_INFO, "hidloxa_serverfe_ver", "OXA HAL version: null"));

  // Build text, extra bytes ignored, no HAL call.
  sim::clearLog();
  Reply build = run(hidloxa::kVersionTable, cmd(3, {1, 2, 3, 4, 5}));
  EXPECT_EQ(build.status, 0u);
  EXPECT_EQ(build.output, cstr("HIDLOXA 30.0-5 build 25"));
  EXPECT_TRUE(sim::callLog().empty());
}

TEST_F(ModulesTest, VersionFailuresAndUnknownCommands) {
  LogCapture log;
  sim::setResult(sim::Fn::VERSION_GetSupportedHalApi, 5);
  sim::setOverride<sim::Fn::VERSION_GetSupportedHalApi>([](u16_t*, u16_t*) -> uint64_t { return 5; });
  Reply failed = run(hidloxa::kVersionTable, cmd(2));
  EXPECT_EQ(failed.status, 5u);
  EXPECT_EQ(failed.output, Bytes(8, 0));
  sim::clearOverride(sim::Fn::VERSION_GetSupportedHalApi);

  // Empty and short inputs read as command 0.
  sim::clearLog();
  for (const Bytes& in : {Bytes{}, Bytes{7, 0}}) {
    Reply r = run(hidloxa::kVersionTable, in);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(sim::callsOf(sim::Fn::VERSION_GetHalCore).size(), in.empty() ? 1u : 2u);
  }
  for (int32_t c : {4, -1, 1000}) {
    Reply r = run(hidloxa::kVersionTable, cmd(c));
    EXPECT_EQ(r.status, 1u) << c;
    EXPECT_TRUE(r.output.empty());
    EXPECT_EQ(r.calls, 1);
    EXPECT_TRUE(log.hasContaining(ANDROID_LOG_ERROR, "hidloxa_serverfe_ver",
                                  "version_process()] received unknown cmd (" + std::to_string(c) + ")!"));
  }
}

struct AckCase {
  const hidloxa::CommandTable* table;
  Bytes input;
  uint32_t status;
  int priority;
  const char* tag;
  std::string text;
};

TEST_F(ModulesTest, AcknowledgingModules) {
  const AckCase cases[] = {
      {&hidloxa::kInitTable, {}, 0, ANDROID_LOG_WARN, "hidloxa_serverfe_init",
       "init_process()] 'initialize' ignored since managed HIDL server side..."},
      {&hidloxa::kInitTable, {1, 0}, 0, ANDROID_LOG_WARN, "hidloxa_serverfe_init",
       "init_process()] 'initialize' ignored since managed HIDL server side..."},
      {&hidloxa::kInitTable, cmd(1), 0, ANDROID_LOG_WARN, "hidloxa_serverfe_init",
       "init_process()] 'terminate' ignored since managed HIDL server side..."},
      {&hidloxa::kInitTable, cmd(2, {9, 9, 9, 9}), 0, ANDROID_LOG_WARN, "hidloxa_serverfe_init",
       "init_process()] 'set/reset monitoring' ignored since managed HIDL server side..."},
      {&hidloxa::kInitTable, cmd(3), 1, ANDROID_LOG_ERROR, "hidloxa_serverfe_init",
       "init_process()] received unknown cmd (3)!"},
      {&hidloxa::kInitTable, cmd(-1), 1, ANDROID_LOG_ERROR, "hidloxa_serverfe_init",
       "init_process()] received unknown cmd (-1)!"},
      {&hidloxa::kPlatformTable, {}, 0, ANDROID_LOG_WARN, "hidloxa_serverfe_pltf",
       "platform_process()] 'base init' ignored since managed HIDL server side..."},
      {&hidloxa::kPlatformTable, cmd(1), 0, ANDROID_LOG_WARN, "hidloxa_serverfe_pltf",
       "platform_process()] 'infrastructure init' ignored since managed HIDL server side..."},
      {&hidloxa::kPlatformTable, cmd(2), 1, ANDROID_LOG_ERROR, "hidloxa_serverfe_pltf",
       "platform_process()] received unknown cmd (2)!"},
      {&hidloxa::kLedTable, cmd(0), 1, ANDROID_LOG_ERROR, "hidloxa_serverfe_led",
       "led_process()] received unknown cmd (0)! Front Panel LED not implemented!"},
      {&hidloxa::kSegTable, cmd(5), 1, ANDROID_LOG_ERROR, "hidloxa_serverfe_seg",
       "seg_process()] received unknown cmd (5)! Front Panel SEG not implemented!"},
  };
  for (const AckCase& c : cases) {
    SCOPED_TRACE(c.text);
    LogCapture log;
    sim::clearLog();
    Reply r = run(*c.table, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.output.empty());
    EXPECT_EQ(r.calls, 1);
    EXPECT_TRUE(log.hasContaining(c.priority, c.tag, c.text));
    EXPECT_TRUE(sim::callLog().empty());
  }
}

}  // namespace
