#pragma once
// Shared set-up of the board tests: a private root and property directory
// for each case, and the service's log lines.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <android/log.h>
#include <cutils/properties.h>
#include <cutils/properties_testing.h>
#include <gtest/gtest.h>
#include <log/log_testing.h>
#include <stbroot/root_testing.h>
#include <stbtest/process.h>

namespace boardinfo_test {

// What may stand where a regular file is expected.
enum class Odd { Directory, Fifo, DevZeroLink };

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
  // Puts a directory, a FIFO without a writer or a link to /dev/zero at a
  // fixed path under the root, where a regular file is expected.
  void placeOdd(const std::string& path, Odd kind) {
    const std::string at = rooted(path);
    // The parent directories, through a file that is removed again.
    ASSERT_TRUE(stb::testing::writeFile(at, "")) << path;
    ASSERT_EQ(unlink(at.c_str()), 0) << path;
    switch (kind) {
      case Odd::Directory:
        ASSERT_EQ(mkdir(at.c_str(), 0700), 0) << path;
        break;
      case Odd::Fifo:
        ASSERT_EQ(mkfifo(at.c_str(), 0600), 0) << path;
        break;
      case Odd::DevZeroLink:
        ASSERT_EQ(symlink("/dev/zero", at.c_str()), 0) << path;
        break;
    }
  }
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

// Runs `f` and answers its result. A call that is still running after
// kStuck (it waits on a writer that never comes, or reads an endless file)
// would freeze the service; as it cannot be stopped, the test program ends
// there.
constexpr std::chrono::seconds kStuck(20);
template <typename F>
auto finishes(F f) -> decltype(f()) {
  std::packaged_task<decltype(f())()> task(std::move(f));
  auto result = task.get_future();
  std::thread(std::move(task)).detach();
  if (result.wait_for(kStuck) != std::future_status::ready) {
    fprintf(stderr, "a board call is still running after %lld s; ending the test program\n",
            static_cast<long long>(kStuck.count()));
    fflush(stderr);
    abort();
  }
  return result.get();
}

}  // namespace boardinfo_test
