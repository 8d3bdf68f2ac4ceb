#pragma once
// Shared set-up of the board tests: a private root and property directory
// for each case, and the service's log lines.
#include <string>
#include <vector>

#include <android/log.h>
#include <cutils/properties.h>
#include <cutils/properties_testing.h>
#include <gtest/gtest.h>
#include <log/log_testing.h>
#include <stbroot/root_testing.h>
#include <stbtest/process.h>

namespace boardinfo_test {

// Each case gets a fresh root and property directory; both are restored
// afterwards.
class BoardRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    stb_root_set_for_testing(dir.file("root").c_str());
    property_set_dir_for_testing(dir.file("props").c_str());
  }
  void TearDown() override {
    property_set_dir_for_testing(nullptr);
    stb_root_set_for_testing(nullptr);
  }
  // Writes a file at a fixed path under the root.
  void put(const std::string& path, const std::string& content) {
    ASSERT_TRUE(stb::testing::writeFile(dir.file("root") + path, content)) << path;
  }
  std::string rooted(const std::string& path) const { return dir.file("root") + path; }
  // The service's lines of one priority, in order.
  std::vector<std::string> lines(int priority) const {
    std::vector<std::string> out;
    for (const auto& r : log.withTag("BI_SERVER"))
      if (r.priority == priority) out.push_back(r.text);
    return out;
  }
  std::vector<std::string> errors() const { return lines(ANDROID_LOG_ERROR); }

  stb::testing::TempDir dir;
  android::logtest::LogCapture log;
};

}  // namespace boardinfo_test
