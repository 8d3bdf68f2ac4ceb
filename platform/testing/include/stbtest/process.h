#pragma once
// Test support: private temporary directories and helper processes.
//
// Helpers are programs built by CMake whose paths reach the test as
// HELPER_<NAME>_PATH macros (stb_add_test HELPERS). A ChildProcesses object
// starts them with fork and exec and kills and reaps every one of them when it
// is destroyed, even after a failed assertion.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace stb::testing {

// A fresh directory under $TMPDIR (or /tmp), removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Reads a whole file ("" when missing); writes one (creating directories).
std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& content);

struct ChildOptions {
  std::vector<std::string> args;              // argv[1..]
  std::map<std::string, std::string> env;     // added to / replacing the environment
  std::string stdoutPath;                     // "" : inherit
  std::string stderrPath;                     // "" : inherit
  std::string stdinPath;                      // "" : /dev/null
  uid_t uid = uid_t(-1);                      // run as this user (root only)
  gid_t gid = gid_t(-1);
};

struct ExitStatus {
  bool exited = false;  // normal exit
  int code = -1;        // exit code when exited
  int signal = 0;       // terminating signal otherwise
};

class ChildProcesses {
 public:
  ChildProcesses() = default;
  ~ChildProcesses();  // SIGKILL and reap every child still running
  ChildProcesses(const ChildProcesses&) = delete;
  ChildProcesses& operator=(const ChildProcesses&) = delete;

  // Starts `path`; returns its pid (or -1, with a failed assertion recorded).
  pid_t start(const std::string& path, const ChildOptions& opts = {});
  // Waits for the child to end (up to `timeout`); false on time-out.
  bool wait(pid_t pid, ExitStatus* st, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void kill(pid_t pid, int sig);
  void killAll();

 private:
  std::vector<pid_t> pids_;
};

// Waits until `path` contains `text` (polling); false on time-out.
bool waitForText(const std::string& path, const std::string& text,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Runs a program to its end and collects its output and status.
struct RunResult {
  ExitStatus status;
  std::string out;
  std::string err;
};
RunResult run(const std::string& path, const ChildOptions& opts = {},
              std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A fixture with a private directory and a set of children killed in TearDown.
class ProcessTest : public ::testing::Test {
 protected:
  void TearDown() override { children.killAll(); }
  TempDir dir;
  ChildProcesses children;
};

}  // namespace stb::testing
