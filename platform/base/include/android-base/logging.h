#pragma once
// libbase logging stand-in: LOG(severity) streams over the Android log.
#include <sstream>
#include <string>

namespace android::base {

enum LogSeverity {
  VERBOSE,
  DEBUG,
  INFO,
  WARNING,
  ERROR,
  FATAL_WITHOUT_ABORT,
  FATAL,
};

enum LogId { DEFAULT, MAIN, SYSTEM, RADIO, CRASH };

// Returns the previous minimum. Default INFO.
LogSeverity SetMinimumLogSeverity(LogSeverity new_severity);
LogSeverity GetMinimumLogSeverity();
bool ShouldLog(LogSeverity severity, const char* tag);
// The tag used when a message gives none (default: the program's name).
void SetDefaultTag(const std::string& tag);

// One log entry, written when the message is destroyed. FATAL aborts after
// writing. errno is kept across the write.
class LogMessage {
 public:
  LogMessage(const char* file, unsigned int line, LogSeverity severity, const char* tag, int error);
  LogMessage(const char* file, unsigned int line, LogId id, LogSeverity severity, const char* tag,
             int error);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  std::ostream& stream() { return buffer_; }

 private:
  const char* file_;
  unsigned int line_;
  LogSeverity severity_;
  std::string tag_;
  int error_;
  std::ostringstream buffer_;
};

}  // namespace android::base

#define STB_LOG_SEVERITY(s) ::android::base::s

#define LOG(severity)                                                                     \
  if (!::android::base::ShouldLog(STB_LOG_SEVERITY(severity), nullptr)) {                 \
  } else                                                                                  \
    ::android::base::LogMessage(__FILE__, __LINE__, STB_LOG_SEVERITY(severity), nullptr, -1) \
        .stream()

#define PLOG(severity)                                                                    \
  if (!::android::base::ShouldLog(STB_LOG_SEVERITY(severity), nullptr)) {                 \
  } else                                                                                  \
    ::android::base::LogMessage(__FILE__, __LINE__, STB_LOG_SEVERITY(severity), nullptr, errno) \
        .stream()

#define CHECK(cond)                                                                        \
  if (cond) {                                                                              \
  } else                                                                                   \
    ::android::base::LogMessage(__FILE__, __LINE__, ::android::base::FATAL, nullptr, -1).stream() \
        << "Check failed: " #cond " "
