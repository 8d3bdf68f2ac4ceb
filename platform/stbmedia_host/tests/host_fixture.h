#pragma once
// The service manager and stbmedia_host started for a test, in its own
// directory, with its own service-manager and property directories; the
// host's log, standard output and standard error are files there.
#include <sys/types.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include <stbtest/process.h>

class StbmediaHostFixture : public stb::testing::ProcessTest {
 protected:
  void SetUp() override {
    namespace st = stb::testing;
    env_["STB_HWSM_DIR"] = dir.file("hwsm");
    env_["STB_PROPERTY_DIR"] = dir.file("props");
    st::ChildOptions sm;
    sm.env = env_;
    sm.stdoutPath = dir.file("sm.out");
    children.start(HELPER_HWSERVICEMANAGER_PATH, sm);
    ASSERT_TRUE(st::waitForText(dir.file("sm.out"), "listening"));
    st::ChildOptions host;
    host.env = env_;
    host.env["STB_LOG_FILE"] = dir.file("host.log");
    host.stdoutPath = dir.file("host.out");
    host.stderrPath = dir.file("host.err");
    host_ = children.start(HELPER_STBMEDIA_HOST_PATH, host);
    ASSERT_TRUE(st::waitForText(dir.file("host.out"), "serving")) << st::readFile(dir.file("host.err"));
  }

  std::map<std::string, std::string> env_;  // of every program of the test
  pid_t host_ = -1;
};
