#pragma once
// Test-only: records atrace sections of this process while alive.
#include <stdint.h>

#include <mutex>
#include <string>
#include <vector>

namespace android::tracetest {

struct TraceEvent {
  bool begin;        // false: end
  std::string name;  // empty for an end
  uint64_t tag;
  int tid;
};

class TraceRecorder {
 public:
  explicit TraceRecorder(uint64_t enabledTags);
  ~TraceRecorder();
  TraceRecorder(const TraceRecorder&) = delete;
  TraceRecorder& operator=(const TraceRecorder&) = delete;

  std::vector<TraceEvent> events() const;
  // Names of the sections begun, in order.
  std::vector<std::string> begun() const;
  void clear();
  void add(TraceEvent e);

 private:
  mutable std::mutex mu_;
  std::vector<TraceEvent> events_;
};

}  // namespace android::tracetest
