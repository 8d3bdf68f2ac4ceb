#include "qv_log.h"

#include <errno.h>

#include <iostream>

namespace velmorra::autotest {

namespace {
constexpr const char* kTag = "qv_autotest";
}

Log::Log(android::base::LogSeverity severity, std::ostream* echo) : severity(severity), echo(echo) {
  android::base::SetMinimumLogSeverity(android::base::VERBOSE);
}

Log::~Log() = default;

template <class T>
Log& Log::put(const T& value) {
  if (echo) *echo << value;
  if (android::base::ShouldLog(severity, kTag)) {
    int saved = errno;
    {
      android::base::LogMessage message(__FILE__, __LINE__, severity, kTag, -1);
      message.stream() << value;
    }
    errno = saved;
  }
  return *this;
}

Log& Log::operator<<(const char* text) { return put(text ? text : "(null)"); }
Log& Log::operator<<(const std::string& text) { return put(text); }
Log& Log::operator<<(int value) { return put(value); }
Log& Log::operator<<(unsigned int value) { return put(value); }
Log& Log::operator<<(long value) { return put(value); }
Log& Log::operator<<(unsigned long value) { return put(value); }
Log& Log::operator<<(long long value) { return put(value); }

Log& Log::operator<<(std::ios_base& (*manip)(std::ios_base&)) {
  if (echo) *echo << manip;
  if (android::base::ShouldLog(severity, kTag)) {
    int saved = errno;
    {
      android::base::LogMessage message(__FILE__, __LINE__, severity, kTag, -1);
      message.stream() << manip;
    }
    errno = saved;
  }
  return *this;
}

Log& Log::endl(Log& log) {
  if (log.echo) *log.echo << std::endl;
  if (android::base::ShouldLog(log.severity, kTag)) {
    int saved = errno;
    {
      android::base::LogMessage message(__FILE__, __LINE__, log.severity, kTag, -1);
      message.stream() << "\n";
    }
    errno = saved;
  }
  return log;
}

namespace logger {
Log info(android::base::INFO, &std::cout);
Log error(android::base::ERROR, &std::cerr);
Log debug(android::base::DEBUG, nullptr);
Log verbose(android::base::VERBOSE, nullptr);
}  // namespace logger

}  // namespace velmorra::autotest
