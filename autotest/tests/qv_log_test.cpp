// Logger and module registry of the autotest tool.
#include <android/log.h>
#include <gtest/gtest.h>
#include <log/log_testing.h>

#include <sstream>

#include "qv_autotest.h"
#include "qv_log.h"

namespace {

using velmorra::autotest::Log;
using velmorra::autotest::Module;

TEST(QvLog, ErrorChainEchoesOneLineAndLogsEachValue) {
  android::logtest::LogCapture capture;
  android::logtest::setDefaultSinkEnabled(false);
  ::testing::internal::CaptureStderr();
  velmorra::autotest::logger::error << "open " << std::string("/x/y") << " failed" << Log::endl;
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "open /x/y failed\n");
  auto records = capture.withTag("qv_autotest");
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].text, "open ");
  EXPECT_EQ(records[1].text, "/x/y");
  EXPECT_EQ(records[2].text, " failed");
  for (auto& r : records) EXPECT_EQ(r.priority, ANDROID_LOG_ERROR);
  android::logtest::setDefaultSinkEnabled(true);
}

TEST(QvLog, SeveritiesAndEchoStreams) {
  android::logtest::LogCapture capture;
  std::ostringstream echo;
  Log info(android::base::INFO, &echo);
  Log debug(android::base::DEBUG, nullptr);
  info << "n=" << 42 << " u=" << 7u << " ll=" << -5ll << Log::endl;
  debug << "quiet" << Log::endl;
  EXPECT_EQ(echo.str(), "n=42 u=7 ll=-5\n");
  EXPECT_TRUE(capture.has(ANDROID_LOG_INFO, "qv_autotest", "42"));
  EXPECT_TRUE(capture.has(ANDROID_LOG_DEBUG, "qv_autotest", "quiet"));
}

TEST(QvLog, HexManipulatorStaysOnEchoAndKeepsErrno) {
  android::logtest::LogCapture capture;
  std::ostringstream echo;
  Log log(android::base::ERROR, &echo);
  errno = 1234;
  log << std::hex << "crc " << 255u << "," << 4096 << Log::endl;
  EXPECT_EQ(errno, 1234);
  EXPECT_EQ(echo.str(), "crc ff,1000\n");
  // Each value is an entry of its own; the manipulator makes an empty one.
  EXPECT_EQ(capture.withTag("qv_autotest").size(), 6u);
}

class Dummy : public Module {
 public:
  Dummy(const std::string& name, int code) : Module(name), code(code) {}
  int runCommand(int, char**) override { return code; }
  void help() override {}
  int code;
};

TEST(ModuleRegistry, AddFindReplace) {
  // The registry is process-wide and has no removal: each run of this case
  // takes a name no earlier run registered.
  static int run = 0;
  const std::string prefix = "zz_dummy" + std::to_string(++run);
  const std::string name = prefix + "x";
  EXPECT_EQ(Module::addModule(nullptr), -4);
  EXPECT_EQ(Module::find(name), nullptr);
  android::sp<Module> first = new Dummy(name, 1);
  android::sp<Module> second = new Dummy(name, 2);
  EXPECT_EQ(Module::addModule(first), 0);
  EXPECT_EQ(Module::find(name), first);
  EXPECT_EQ(Module::addModule(second), 0);
  EXPECT_EQ(Module::find(name), second);
  EXPECT_EQ(Module::find(prefix), nullptr);
}

}  // namespace
