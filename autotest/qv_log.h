#pragma once
// Logger of the autotest tool: every value written to a Log goes to its echo
// stream (when it has one) and, as an entry of its own, to the Android log
// under the tag "qv_autotest".
#include <android-base/logging.h>

#include <ios>
#include <ostream>
#include <string>

namespace velmorra::autotest {

class Log {
 public:
  // Sets the platform's minimum log severity to VERBOSE.
  Log(android::base::LogSeverity severity, std::ostream* echo);
  virtual ~Log();

  Log& operator<<(const char* text);
  Log& operator<<(const std::string& text);
  Log& operator<<(int value);
  Log& operator<<(unsigned int value);
  Log& operator<<(long value);
  Log& operator<<(unsigned long value);
  Log& operator<<(long long value);
  // A manipulator stays in force on the echo stream; on the log it makes an
  // entry of its own.
  Log& operator<<(std::ios_base& (*manip)(std::ios_base&));
  Log& operator<<(Log& (*fn)(Log&)) { return fn(*this); }

  // Newline and flush on the echo stream, and a log entry holding a newline.
  static Log& endl(Log& log);

 private:
  template <class T>
  Log& put(const T& value);

  android::base::LogSeverity severity;
  std::ostream* echo;
};

// The four standard loggers. Single-threaded tool: not locked.
namespace logger {
extern Log info;     // INFO, echoed to standard output
extern Log error;    // ERROR, echoed to standard error
extern Log debug;    // DEBUG, log only
extern Log verbose;  // VERBOSE, log only
}  // namespace logger

}  // namespace velmorra::autotest
