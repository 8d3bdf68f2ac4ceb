#pragma once
// Test-only API of the Android log stand-in.
#include <mutex>
#include <string>
#include <vector>

namespace android::logtest {

struct LogRecord {
  int priority = 0;  // ANDROID_LOG_*
  std::string tag;
  std::string text;
  int pid = 0;
  int tid = 0;
};

// Installs an in-process sink for its lifetime that records every entry of
// this process (from every thread). Entries still go to the default sink.
// Only one capture may be active at a time.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> records() const;
  void clear();
  // Entries with this priority (0: any) and tag (empty: any) whose text
  // equals `text` exactly / contains `part`.
  size_t count(int priority, const std::string& tag, const std::string& text) const;
  bool has(int priority, const std::string& tag, const std::string& text) const {
    return count(priority, tag, text) > 0;
  }
  size_t countContaining(int priority, const std::string& tag, const std::string& part) const;
  bool hasContaining(int priority, const std::string& tag, const std::string& part) const {
    return countContaining(priority, tag, part) > 0;
  }
  // Records of one tag, in order.
  std::vector<LogRecord> withTag(const std::string& tag) const;

  void add(LogRecord r);  // called by the log stand-in

 private:
  mutable std::mutex mu_;
  std::vector<LogRecord> records_;
};

// Parses log lines in the stand-in's line format (a child's log file or its
// standard error); lines that are not log lines are skipped.
std::vector<LogRecord> parseLogText(const std::string& text);
std::vector<LogRecord> readLogFile(const std::string& path);

// Formats one record as the default sink writes it (without time stamp
// changes); exposed so tests can check the escaping round trip.
std::string formatLine(const LogRecord& r);

// When false, the default sink (standard error or the log file) writes
// nothing; captures still record. Default true.
void setDefaultSinkEnabled(bool on);

}  // namespace android::logtest
