// Android log stand-in. One line per entry, written with a single write(2):
//   <seconds.micros>\t<pid>\t<tid>\t<P>\t<tag>\t<message>\n
// where backslash, tab, newline and carriage return inside tag and message are
// escaped (\\ \t \n \r), so every line parses back into one record.
// The sink is standard error, or the file named by STB_LOG_FILE (appended).
#include <android/log.h>
#include <log/log_testing.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

constexpr char kLetters[] = "??VDIWEFS";

char letterOf(int prio) {
  return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? kLetters[prio] : '?';
}

int priorityOf(char c) {
  for (int i = ANDROID_LOG_VERBOSE; i <= ANDROID_LOG_SILENT; ++i)
    if (kLetters[i] == c) return i;
  return ANDROID_LOG_UNKNOWN;
}

void escapeInto(std::string& out, const char* s) {
  for (; s && *s; ++s) {
    switch (*s) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += *s;
    }
  }
}

std::string unescape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::atomic<android::logtest::LogCapture*> g_capture{nullptr};
std::atomic<bool> g_default_sink{true};

// Process and thread ids are cached: a log entry costs no system call for
// them. A forked child forgets both.
std::atomic<int> g_pid{0};
thread_local int t_tid = 0;
const bool g_atfork = [] {
  pthread_atfork(nullptr, nullptr, [] {
    g_pid.store(0);
    t_tid = 0;
  });
  return true;
}();

int currentPid() {
  int p = g_pid.load(std::memory_order_relaxed);
  if (p == 0) {
    p = getpid();
    g_pid.store(p, std::memory_order_relaxed);
  }
  return p;
}

int currentTid() {
  if (t_tid == 0) t_tid = static_cast<int>(syscall(SYS_gettid));
  return t_tid;
}

int sinkFd() {
  static const int fd = [] {
    const char* path = getenv("STB_LOG_FILE");
    if (path && *path) {
      int f = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (f >= 0) return f;
    }
    return int(STDERR_FILENO);
  }();
  return fd;
}

std::string lineFor(int prio, const char* tag, const char* text, int pid, int tid,
                    const timespec& ts) {
  char head[96];
  snprintf(head, sizeof head, "%lld.%06ld\t%d\t%d\t%c\t", (long long)ts.tv_sec,
           (long)(ts.tv_nsec / 1000), pid, tid, letterOf(prio));
  std::string line(head);
  escapeInto(line, tag ? tag : "");
  line += '\t';
  escapeInto(line, text);
  line += '\n';
  return line;
}

}  // namespace

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
  if (!text) text = "";
  int saved = errno;
  (void)g_atfork;
  int pid = currentPid();
  int tid = currentTid();
  if (auto* cap = g_capture.load(std::memory_order_acquire)) {
    cap->add({prio, tag ? tag : "", text, pid, tid});
  }
  int rc = 1;
  if (g_default_sink.load(std::memory_order_relaxed)) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::string line = lineFor(prio, tag, text, pid, tid, ts);
    // One write per line: lines of several threads or processes never mix.
    ssize_t n = write(sinkFd(), line.data(), line.size());
    rc = n < 0 ? -errno : int(n);
  }
  errno = saved;
  return rc;
}

extern "C" int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
  if (!fmt) return __android_log_write(prio, tag, "");
  if (!g_default_sink.load(std::memory_order_relaxed) &&
      !g_capture.load(std::memory_order_acquire)) {
    return 1;  // nobody reads it: skip the formatting
  }
  char buf[1024];
  va_list copy;
  va_copy(copy, ap);
  int n = vsnprintf(buf, sizeof buf, fmt, copy);
  va_end(copy);
  if (n >= int(sizeof buf)) {
    std::string big(size_t(n) + 1, '\0');
    vsnprintf(big.data(), big.size(), fmt, ap);
    return __android_log_write(prio, tag, big.c_str());
  }
  return __android_log_write(prio, tag, n < 0 ? "" : buf);
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int rc = __android_log_vprint(prio, tag, fmt, ap);
  va_end(ap);
  return rc;
}

extern "C" void __android_log_assert(const char* cond, const char* tag, const char* fmt, ...) {
  std::string msg;
  if (fmt) {
    va_list ap;
    va_start(ap, fmt);
    char buf[1024];
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    msg = buf;
  } else if (cond) {
    msg = std::string("Assertion failed: ") + cond;
  } else {
    msg = "Unspecified assertion failed";
  }
  __android_log_write(ANDROID_LOG_FATAL, tag, msg.c_str());
  abort();
}

namespace android::logtest {

LogCapture::LogCapture() {
  LogCapture* expected = nullptr;
  if (!g_capture.compare_exchange_strong(expected, this)) abort();
}

LogCapture::~LogCapture() { g_capture.store(nullptr); }

std::vector<LogRecord> LogCapture::records() const {
  std::lock_guard<std::mutex> l(mu_);
  return records_;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> l(mu_);
  records_.clear();
}

void LogCapture::add(LogRecord r) {
  std::lock_guard<std::mutex> l(mu_);
  records_.push_back(std::move(r));
}

static bool matches(const LogRecord& r, int priority, const std::string& tag) {
  return (priority == 0 || r.priority == priority) && (tag.empty() || r.tag == tag);
}

size_t LogCapture::count(int priority, const std::string& tag, const std::string& text) const {
  std::lock_guard<std::mutex> l(mu_);
  size_t n = 0;
  for (const auto& r : records_)
    if (matches(r, priority, tag) && r.text == text) ++n;
  return n;
}

size_t LogCapture::countContaining(int priority, const std::string& tag,
                                   const std::string& part) const {
  std::lock_guard<std::mutex> l(mu_);
  size_t n = 0;
  for (const auto& r : records_)
    if (matches(r, priority, tag) && r.text.find(part) != std::string::npos) ++n;
  return n;
}

std::vector<LogRecord> LogCapture::withTag(const std::string& tag) const {
  std::lock_guard<std::mutex> l(mu_);
  std::vector<LogRecord> out;
  for (const auto& r : records_)
    if (r.tag == tag) out.push_back(r);
  return out;
}

std::vector<LogRecord> parseLogText(const std::string& text) {
  std::vector<LogRecord> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::string f[6];
    size_t pos = 0;
    bool ok = true;
    for (int i = 0; i < 5; ++i) {
      size_t tab = line.find('\t', pos);
      if (tab == std::string::npos) { ok = false; break; }
      f[i] = line.substr(pos, tab - pos);
      pos = tab + 1;
    }
    if (!ok || f[3].size() != 1) continue;
    f[5] = line.substr(pos);
    char* end = nullptr;
    LogRecord r;
    r.pid = int(strtol(f[1].c_str(), &end, 10));
    if (*end) continue;
    r.tid = int(strtol(f[2].c_str(), &end, 10));
    if (*end) continue;
    r.priority = priorityOf(f[3][0]);
    if (r.priority == ANDROID_LOG_UNKNOWN) continue;
    r.tag = unescape(f[4]);
    r.text = unescape(f[5]);
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<LogRecord> readLogFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return parseLogText(ss.str());
}

std::string formatLine(const LogRecord& r) {
  return lineFor(r.priority, r.tag.c_str(), r.text.c_str(), r.pid, r.tid, timespec{0, 0});
}

void setDefaultSinkEnabled(bool on) { g_default_sink.store(on); }

}  // namespace android::logtest
