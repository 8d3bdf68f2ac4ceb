#include <stbtest/process.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace stb::testing {

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/stbtest.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    ADD_FAILURE() << "mkdtemp failed: " << strerror(errno);
    return;
  }
  path_ = buf.data();
  chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool writeFile(const std::string& path, const std::string& content) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
  return bool(f);
}

ChildProcesses::~ChildProcesses() { killAll(); }

pid_t ChildProcesses::start(const std::string& path, const ChildOptions& opts) {
  std::vector<std::string> argvS{path};
  argvS.insert(argvS.end(), opts.args.begin(), opts.args.end());
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const char* eq = strchr(*e, '=');
    if (eq) env[std::string(*e, size_t(eq - *e))] = eq + 1;
  }
  for (const auto& kv : opts.env) env[kv.first] = kv.second;
  std::vector<std::string> envS;
  for (const auto& kv : env) envS.push_back(kv.first + "=" + kv.second);
  std::vector<char*> argv, envp;
  for (auto& s : argvS) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : envS) envp.push_back(s.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed: " << strerror(errno);
    return -1;
  }
  if (pid == 0) {
    // Child: only async-signal-safe calls from here on.
    setpgid(0, 0);
    int in = open(opts.stdinPath.empty() ? "/dev/null" : opts.stdinPath.c_str(), O_RDONLY);
    if (in >= 0) dup2(in, 0);
    if (!opts.stdoutPath.empty()) {
      int fd = open(opts.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) dup2(fd, 1);
    }
    if (!opts.stderrPath.empty()) {
      int fd = open(opts.stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) dup2(fd, 2);
    }
    // Another user gets none of this process's supplementary groups.
    if (opts.uid != uid_t(-1) && setgroups(0, nullptr) != 0) _exit(126);
    if (opts.gid != gid_t(-1) && setgid(opts.gid) != 0) _exit(126);
    if (opts.uid != uid_t(-1) && setuid(opts.uid) != 0) _exit(126);
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  pids_.push_back(pid);
  return pid;
}

bool ChildProcesses::wait(pid_t pid, ExitStatus* st, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      pids_.erase(std::remove(pids_.begin(), pids_.end(), pid), pids_.end());
      if (st) {
        st->exited = WIFEXITED(status);
        st->code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        st->signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      }
      return true;
    }
    if (r < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcesses::kill(pid_t pid, int sig) { ::kill(pid, sig); }

void ChildProcesses::killAll() {
  for (pid_t pid : pids_) {
    ::kill(-pid, SIGKILL);  // its process group: helpers' own children too
    ::kill(pid, SIGKILL);
  }
  for (pid_t pid : pids_) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pids_.clear();
}

bool waitForText(const std::string& path, const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (readFile(path).find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

RunResult run(const std::string& path, const ChildOptions& optsIn, std::chrono::milliseconds timeout) {
  TempDir tmp;
  ChildOptions opts = optsIn;
  opts.stdoutPath = tmp.file("out");
  opts.stderrPath = tmp.file("err");
  ChildProcesses children;
  RunResult r;
  pid_t pid = children.start(path, opts);
  if (pid > 0 && !children.wait(pid, &r.status, timeout)) ADD_FAILURE() << path << " did not end in time";
  r.out = readFile(opts.stdoutPath);
  r.err = readFile(opts.stderrPath);
  return r;
}

}  // namespace stb::testing
