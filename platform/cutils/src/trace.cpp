#include <cutils/trace.h>
#include <cutils/trace_testing.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<uint64_t> g_tags{0};
std::atomic<android::tracetest::TraceRecorder*> g_recorder{nullptr};
int tid() { return int(syscall(SYS_gettid)); }
}  // namespace

extern "C" uint64_t atrace_get_enabled_tags(void) { return g_tags.load(std::memory_order_relaxed); }

extern "C" int atrace_is_tag_enabled(uint64_t tag) {
  return (g_tags.load(std::memory_order_relaxed) & tag) != 0;
}

extern "C" void atrace_begin(uint64_t tag, const char* name) {
  if (!atrace_is_tag_enabled(tag)) return;
  if (auto* r = g_recorder.load(std::memory_order_acquire)) r->add({true, name ? name : "", tag, tid()});
}

extern "C" void atrace_end(uint64_t tag) {
  if (!atrace_is_tag_enabled(tag)) return;
  if (auto* r = g_recorder.load(std::memory_order_acquire)) r->add({false, "", tag, tid()});
}

namespace android::tracetest {

TraceRecorder::TraceRecorder(uint64_t enabledTags) {
  TraceRecorder* expected = nullptr;
  if (!g_recorder.compare_exchange_strong(expected, this)) abort();
  g_tags.store(enabledTags);
}

TraceRecorder::~TraceRecorder() {
  g_tags.store(0);
  g_recorder.store(nullptr);
}

std::vector<TraceEvent> TraceRecorder::events() const {
  std::lock_guard<std::mutex> l(mu_);
  return events_;
}

std::vector<std::string> TraceRecorder::begun() const {
  std::lock_guard<std::mutex> l(mu_);
  std::vector<std::string> out;
  for (const auto& e : events_)
    if (e.begin) out.push_back(e.name);
  return out;
}

void TraceRecorder::clear() {
  std::lock_guard<std::mutex> l(mu_);
  events_.clear();
}

void TraceRecorder::add(TraceEvent e) {
  std::lock_guard<std::mutex> l(mu_);
  events_.push_back(std::move(e));
}

}  // namespace android::tracetest
