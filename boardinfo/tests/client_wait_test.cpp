// boardinfo_client started while the service manager runs but the board
// service is not registered yet: it says that it waits, and goes on once
// the service registers.
#include <chrono>
#include <map>
#include <string>

#include <android/log.h>
#include <gtest/gtest.h>
#include <log/log_testing.h>
#include <stbtest/process.h>

namespace {

namespace st = stb::testing;

constexpr const char* kWaitingLine =
    "still waiting for vendor.velmorra.hardware.boardinfo@1.0::IBoard/default";

class ClientWaitTest : public st::ProcessTest {
 protected:
  void SetUp() override {
    env["STB_HWSM_DIR"] = dir.file("hwsm");
    env["STB_PROPERTY_DIR"] = dir.file("props");
    env["STB_ROOT"] = dir.file("root");
    st::ChildOptions sm = options("hwsm");
    children.start(HELPER_HWSERVICEMANAGER_PATH, sm);
    ASSERT_TRUE(st::waitForText(sm.stdoutPath, "listening")) << st::readFile(sm.stderrPath);
  }
  st::ChildOptions options(const std::string& name) {
    st::ChildOptions o;
    o.env = env;
    o.env["STB_LOG_FILE"] = dir.file(name + ".log");
    o.stdoutPath = dir.file(name + ".out");
    o.stderrPath = dir.file(name + ".err");
    return o;
  }
  std::map<std::string, std::string> env;
};

TEST_F(ClientWaitTest, ClientSaysItWaitsAndGoesOnOnceTheServiceRegisters) {
  const std::string clientLog = dir.file("client.log");
  children.start(HELPER_BOARDINFO_CLIENT_PATH, options("client"));
  // The runtime's line, every 5 s while the lookup waits.
  ASSERT_TRUE(st::waitForText(clientLog, kWaitingLine, std::chrono::seconds(30)))
      << st::readFile(clientLog);
  size_t waiting = 0;
  for (const auto& r : android::logtest::readLogFile(clientLog)) {
    if (r.text == kWaitingLine) {
      EXPECT_EQ(ANDROID_LOG_WARN, r.priority);
      EXPECT_EQ("HidlServiceManagement", r.tag);
      ++waiting;
    }
  }
  EXPECT_GE(waiting, 1u);
  EXPECT_EQ(std::string::npos, st::readFile(clientLog).find("Can't get IBoard Service."));

  children.start(HELPER_BOARDINFO_SERVER_PATH, options("server"));
  // The client got the service: its session runs to the event feed.
  EXPECT_TRUE(st::waitForText(clientLog, "getEventInfo", std::chrono::seconds(30)))
      << st::readFile(clientLog) << st::readFile(dir.file("server.log"));
  EXPECT_EQ(std::string::npos, st::readFile(clientLog).find("Can't get IBoard Service."));
}

}  // namespace
