#define LOG_TAG "fatal_tag"
#include <android/log.h>
#include <log/log.h>
#include <log/log_testing.h>
#include <stbtest/process.h>

#include <gtest/gtest.h>

#include <set>

#include <sys/wait.h>
#include <unistd.h>

using android::logtest::LogCapture;
using android::logtest::LogRecord;
using android::logtest::parseLogText;

TEST(LogFormat, EscapedLinesParseBackToTheSameRecords) {
  const LogRecord cases[] = {
      {ANDROID_LOG_INFO, "tag", "plain", 1, 2},
      {ANDROID_LOG_ERROR, "vendor.orvane.hal.hidloxa.v30_0.base@2.0::oxaAV", "a\tb\nc\\d\re", 3, 4},
      {ANDROID_LOG_FATAL, "t\tag", "", 5, 6},
      {ANDROID_LOG_VERBOSE, "", "trailing\\", 7, 8},
  };
  for (const auto& c : cases) {
    std::string line = android::logtest::formatLine(c);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    auto parsed = parseLogText(line);
    ASSERT_EQ(parsed.size(), 1u) << line;
    EXPECT_EQ(parsed[0].priority, c.priority);
    EXPECT_EQ(parsed[0].tag, c.tag);
    EXPECT_EQ(parsed[0].text, c.text);
    EXPECT_EQ(parsed[0].pid, c.pid);
    EXPECT_EQ(parsed[0].tid, c.tid);
  }
  EXPECT_TRUE(parseLogText("not a log line\n\t\t\n").empty());
}

TEST(LogCapture, RecordsPriorityTagAndFormattedText) {
  LogCapture cap;
  __android_log_print(ANDROID_LOG_WARN, "t1", "value %d of '%s'", 7, "x");
__android_log_print(ANDROID_LOG_ERROR, "t2", "error %u", 3u);
  EXPECT_TRUE(cap.has(ANDROID_LOG_WARN, "t1", "value 7 of 'x'"));
  EXPECT_TRUE(cap.has(ANDROID_LOG_ERROR, "t2", "error 3"));
  EXPECT_FALSE(cap.has(ANDROID_LOG_ERROR, "t1", "value 7 of 'x'"));
  EXPECT_EQ(cap.countContaining(0, "", "value"), 1u);
  std::string big(3000, 'z');
  __android_log_print(ANDROID_LOG_INFO, "big", "%s", big.c_str());
  EXPECT_TRUE(cap.has(ANDROID_LOG_INFO, "big", big));
}

TEST(LogAssertDeathTest, WritesFatalLineAndAborts) {
  EXPECT_DEATH(__android_log_assert("x", "mytag", "boom %d", 5), "F\tmytag\tboom 5");
  EXPECT_DEATH(__android_log_assert("a == b", "t", nullptr), "Assertion failed: a == b");
EXPECT_DEATH(LOG_ALWAYS_FATAL_IF(1 + 1 == 2, "sum is %d", 2), "fatal_tag\tsum is 2");
}

// Several processes with several threads each append to one log file: every
// line is whole and every message arrives once.
TEST(LogFile, LinesOfManyThreadsAndProcessesNeverMix) {
  stb::testing::TempDir dir;
  stb::testing::ChildProcesses children;
  std::string file = dir.file("log.txt");
  std::vector<pid_t> pids;
  for (int p = 0; p < 3; ++p) {
    stb::testing::ChildOptions o;
    o.env["STB_LOG_FILE"] = file;
    o.args = {std::to_string(p)};
    pids.push_back(children.start(HELPER_LOG_TEST_CHILD_PATH, o));
  }
  for (pid_t pid : pids) {
    stb::testing::ExitStatus st;
    ASSERT_TRUE(children.wait(pid, &st));
    ASSERT_TRUE(st.exited && st.code == 0);
  }
  auto recs = android::logtest::readLogFile(file);
  ASSERT_EQ(recs.size(), 3u * 4u * 200u);
  std::set<std::string> seen;
  for (const auto& r : recs) {
    EXPECT_EQ(r.tag, "child");
    EXPECT_EQ(r.priority, ANDROID_LOG_DEBUG);
    seen.insert(r.text);
  }
  EXPECT_EQ(seen.size(), recs.size());
}

// Ids are cached per process and thread: a forked child logs with its own.
TEST(LogCapture, ForkedChildLogsItsOwnProcessAndThreadIds) {
  LogCapture cap;
  __android_log_write(ANDROID_LOG_INFO, "ids", "parent");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    cap.clear();
    __android_log_write(ANDROID_LOG_INFO, "ids", "child");
    auto r = cap.records();
    _exit(r.size() == 1 && r[0].pid == getpid() && r[0].tid == getpid() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto r = cap.records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].pid, getpid());
}
