// Test-only view of the injector's slots.
#include "qv_portting/inject_testing.h"

#include <qv_portting/portting.h>

#include <condition_variable>
#include <thread>

#include "inject_slot.h"
#include "inject_task.h"

namespace portting::testing {

std::vector<InjectSlotView> injectSlots() {
  using namespace portting::inject;
  std::vector<InjectSlotView> out;
  std::lock_guard<std::mutex> lk(g_slot_mu);
  for (int i = 0; i < kSlots; ++i) {
    const inject_stream_t& s = g_slots[i];
    if (s.is_used == 0) continue;
    InjectSlotView v;
    v.index = i;
    v.state = static_cast<int>(s.state);
    v.url_type = s.url_type;
    v.size_earch = s.size_earch;
    v.handle = s.handle;
    v.is_change = s.is_change;
    v.data_status = s.data_status.load();
    v.is_first = s.is_first;
    v.port = s.port;
    v.ended = s.ended.load();
    v.waits = s.waits.load();
    v.rtp_packets = s.rtp.packets.load();
    v.rtp_malformed = s.rtp.malformed.load();
    v.rtp_dropped = s.rtp.dropped.load();
    v.rtp_missing = s.rtp.missing.load();
    v.rtp_gaps = s.rtp.gaps.load();
    v.file_name = s.file_name;
    v.file_name_raw.assign(s.file_name, s.file_name + sizeof s.file_name);
    out.push_back(v);
  }
  return out;
}

namespace {
std::mutex g_hold_mu;
std::condition_variable g_hold_cv;
bool g_holding = false;  // guarded by g_hold_mu

void waitWhileHeld() {
  std::unique_lock<std::mutex> lk(g_hold_mu);
  g_hold_cv.wait(lk, [] { return !g_holding; });
}
}  // namespace

void holdInjectionStarts(bool hold) {
  {
    std::lock_guard<std::mutex> lk(g_hold_mu);
    g_holding = hold;
  }
  g_hold_cv.notify_all();
  if (hold) portting::inject::g_task_start_hook.store(&waitWhileHeld);
}

ScopedInjectSilence::ScopedInjectSilence(std::chrono::milliseconds silence)
    : before_(portting::inject::g_silence_ms.exchange(static_cast<uint32_t>(silence.count()))) {}

ScopedInjectSilence::~ScopedInjectSilence() { portting::inject::g_silence_ms.store(before_); }

bool stopAllInjections(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    qv_inject_url_data_disconnect();
    if (injectSlots().empty()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace portting::testing
