#include <android-base/logging.h>
#include <android-base/properties.h>

#include <android/log.h>
#include <cutils/properties.h>

#include <atomic>
#include <cerrno>
#include <errno.h>
#include <cstdlib>
#include <cstring>
#include <mutex>


namespace android::base {

namespace {
std::atomic<LogSeverity> g_min{INFO};
std::mutex g_tag_mu;
std::string& defaultTag() {
  static std::string tag = program_invocation_short_name ? program_invocation_short_name : "";
  return tag;
}
int priorityOf(LogSeverity s) {
  switch (s) {
    case VERBOSE: return ANDROID_LOG_VERBOSE;
    case DEBUG: return ANDROID_LOG_DEBUG;
    case INFO: return ANDROID_LOG_INFO;
    case WARNING: return ANDROID_LOG_WARN;
    case ERROR: return ANDROID_LOG_ERROR;
    case FATAL_WITHOUT_ABORT:
    case FATAL: return ANDROID_LOG_FATAL;
  }
  return ANDROID_LOG_FATAL;
}
}  // namespace

LogSeverity SetMinimumLogSeverity(LogSeverity s) { return g_min.exchange(s); }
LogSeverity GetMinimumLogSeverity() { return g_min.load(); }
bool ShouldLog(LogSeverity severity, const char*) { return severity >= g_min.load(); }

void SetDefaultTag(const std::string& tag) {
  std::lock_guard<std::mutex> l(g_tag_mu);
  defaultTag() = tag;
}

LogMessage::LogMessage(const char* file, unsigned int line, LogSeverity severity, const char* tag,
                       int error)
    : file_(file), line_(line), severity_(severity), error_(error) {
  if (tag) {
    tag_ = tag;
  } else {
    std::lock_guard<std::mutex> l(g_tag_mu);
    tag_ = defaultTag();
  }
}

LogMessage::LogMessage(const char* file, unsigned int line, LogId, LogSeverity severity,
                       const char* tag, int error)
    : LogMessage(file, line, severity, tag, error) {}

LogMessage::~LogMessage() {
  int saved = errno;
  if (error_ != -1) buffer_ << ": " << strerror(error_);
  std::string msg = buffer_.str();
  // Multi-line messages become one entry per line, as on the device.
  size_t start = 0;
  do {
    size_t nl = msg.find('\n', start);
    std::string part = msg.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    __android_log_write(priorityOf(severity_), tag_.c_str(), part.c_str());
    start = nl == std::string::npos ? msg.size() + 1 : nl + 1;
  } while (start < msg.size());
  (void)file_;
  (void)line_;
  errno = saved;
  if (severity_ == FATAL) abort();
}

std::string GetProperty(const std::string& key, const std::string& default_value) {
  char v[PROP_VALUE_MAX];
  char marker[] = "\x01";
  property_get(key.c_str(), v, marker);
  if (strcmp(v, marker) == 0) return default_value;
  return v;
}

bool GetBoolProperty(const std::string& key, bool default_value) {
  return property_get_bool(key.c_str(), default_value ? 1 : 0) != 0;
}

bool SetProperty(const std::string& key, const std::string& value) {
  return property_set(key.c_str(), value.c_str()) == 0;
}

}  // namespace android::base
