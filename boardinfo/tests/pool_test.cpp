// boardinfo_server's binder threads: a client whose request takes long does
// not hold another client's. This process is the clients (one thread each),
// against the server program with a private service manager and root.
#include <stdlib.h>

#include <chrono>
#include <future>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <hidl/HidlTransportSupport.h>
#include <stbtest/process.h>
#include <vendor/velmorra/hardware/boardinfo/1.0/IBoard.h>

namespace {

namespace st = stb::testing;
using ::android::sp;
using ::android::hardware::hidl_string;
using vendor::velmorra::hardware::boardinfo::V1_0::ComponentType;
using vendor::velmorra::hardware::boardinfo::V1_0::IBoard;
using vendor::velmorra::hardware::boardinfo::V1_0::Result;

class BoardThreads : public st::ProcessTest {
 protected:
  void SetUp() override {
    env_["STB_HWSM_DIR"] = dir.file("hwsm");
    env_["STB_PROPERTY_DIR"] = dir.file("props");
    env_["STB_ROOT"] = dir.file("root");
    for (const auto& [k, v] : env_) setenv(k.c_str(), v.c_str(), 1);
    st::ChildOptions sm;
    sm.env = env_;
    sm.stdoutPath = dir.file("hwsm.out");
    sm.stderrPath = dir.file("hwsm.err");
    children.start(HELPER_HWSERVICEMANAGER_PATH, sm);
    ASSERT_TRUE(st::waitForText(dir.file("hwsm.out"), "listening"));
  }
  void TearDown() override {
    for (const auto& kv : env_) unsetenv(kv.first.c_str());
    st::ProcessTest::TearDown();
  }
  std::map<std::string, std::string> env_;
};

// The CPU reader goes through a command line of a million empty lines,
// logging each: long enough for another client to be served meanwhile,
// which it is only on a binder thread of its own.
TEST_F(BoardThreads, ASlowReadDoesNotHoldAnotherClientsRead) {
  ASSERT_TRUE(st::writeFile(dir.file("root/proc/cmdline"), std::string(1024 * 1024, '\n')));
  st::ChildOptions server;
  server.env = env_;
  server.env["STB_LOG_FILE"] = dir.file("server.log");
  server.stdoutPath = dir.file("server.out");
  server.stderrPath = dir.file("server.err");
  children.start(HELPER_BOARDINFO_SERVER_PATH, server);
  sp<IBoard> board = IBoard::getService("default");
  ASSERT_NE(nullptr, board);

  std::future<Result> slow = std::async(std::launch::async, [&] {
    Result result = Result::FAILED;
    board->getHwInfo(ComponentType::CPU, [&](Result r, const hidl_string&) { result = r; }).isOk();
    return result;
  });
  ASSERT_TRUE(st::waitForText(dir.file("server.log"), "line1:", std::chrono::seconds(60)));
  Result other = Result::FAILED;
  ASSERT_TRUE(board->getHwInfo(ComponentType::FRONTEND, [&](Result r, const hidl_string&) { other = r; }).isOk());
  EXPECT_EQ(Result::NO_DATA, other);
  EXPECT_EQ(std::future_status::timeout, slow.wait_for(std::chrono::seconds(0)))
      << "the other client was answered only after the slow read";
  EXPECT_EQ(Result::NO_DATA, slow.get());
}

}  // namespace
