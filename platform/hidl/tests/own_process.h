#pragma once
// Runs the current test case again in a process of its own. The runtime's
// thread pool is configured and started once per process, so a case that
// depends on how many pool threads there are cannot share a process with
// cases that already started some.
//
//   TEST_F(Suite, Case) {
//     if (!inOwnProcess()) return;  // the first process checks the second
//     ...                           // the body runs in the second
//   }
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <stbtest/process.h>

namespace stbtest {

inline bool inOwnProcess() {
  static const char kMark[] = "STB_HIDL_TEST_OWN_PROCESS";
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(info->test_suite_name()) + "." + info->name();
  const char* mark = getenv(kMark);
  if (mark != nullptr && name == mark) return true;
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    ADD_FAILURE() << "cannot find this test program";
    return false;
  }
  self[n] = '\0';
  stb::testing::ChildOptions o;
  o.args = {"--gtest_filter=" + name, "--gtest_repeat=1"};
  o.env[kMark] = name;
  stb::testing::RunResult r = stb::testing::run(self, o, std::chrono::seconds(50));
  EXPECT_TRUE(r.status.exited && r.status.code == 0)
      << name << " in its own process: " << r.out << r.err;
  return false;
}

}  // namespace stbtest
