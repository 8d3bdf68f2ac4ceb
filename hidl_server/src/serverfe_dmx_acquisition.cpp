// Subtitle and teletext PES acquisition: tracking of PES channels and the
// task that reads their packets from the HAL core.
//
// The task is never detached: it keeps its std::thread handle so that the
// core's termination can wait for it before the HAL core goes down. A start
// that comes while the previous task has not yet seen its stop reuses that
// task (the generation counter tells it a new run began), so two tasks never
// read the tables at once.
#include <hidloxa/command_table.h>
#include <hidloxa/serverfe_dmx_acquisition.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace hidloxa {
namespace {

#define ACQ_TRACE(level, fn, fmt, ...) HIDLOXA_TRACE_AS(TRACES_LEVEL_##level, TRACES_LAYER_DMX, fn, fmt, ##__VA_ARGS__)

struct Entry {
  u8_t used = 0;
  u32_t ch_id = 0;
  u8_t enabled = 0;
};

struct AcqState {
  std::mutex mu;                  // guards the tables, alive, generation, thread
  std::condition_variable stopCv; // the task's stop signal during its back-off
  Entry subs[2];
  Entry ttx[2];
  std::atomic<bool> running{false};
  bool alive = false;  // the task thread has not yet decided to end
  unsigned generation = 0;
  unsigned threads = 0;
  std::thread thread;
  std::atomic<PesSink> sink{nullptr};
};

// Never destroyed: a task may still hold it while the process exits.
AcqState& st() {
  static AcqState* s = new AcqState;
  return *s;
}

void clearTables(AcqState& s) {
  for (Entry& e : s.subs) e = Entry{};
  for (Entry& e : s.ttx) e = Entry{};
}

// Clears the flag and wakes a task waiting in its back-off.
void signalStop(AcqState& s) {
  std::lock_guard<std::mutex> g(s.mu);
  s.running = false;
  s.stopCv.notify_all();
}

const char kTask[] = "hidloxa_dmx_subs_acquisition_task";

// One PES read, without a watchdog guard (it blocks until data or time-out).
// True when the HAL core answered 0.
bool readOne(AcqState& s, Entry (&table)[2], int i, bool teletext, std::vector<u8_t>& buffer) {
  u32_t ch = 0;
  bool take = false;
  {
    std::lock_guard<std::mutex> g(s.mu);
    if (table[i].used && table[i].enabled) {
      ch = table[i].ch_id;
      take = true;
    }
  }
  if (!take) return false;
  u32_t length = 0;
  STATUS r = teletext ? DMUX_GetTeletextPES(ch, buffer.data(), kPesBufferSize, &length)
                      : DMUX_GetSubtitlePES(ch, buffer.data(), kPesBufferSize, &length);
  if (r != 0) return false;
  if (length > kPesBufferSize) {
    ACQ_TRACE(ERROR, kTask, "Buffer overflow! input buffer max size (%u) is smaller than output data size (%u)!",
              kPesBufferSize, length);
    return true;
  }
  if (PesSink sink = s.sink.load()) sink(ch, buffer.data(), length);
  return true;
}

void taskMain() {
  AcqState& s = st();
  std::vector<u8_t> buffer(kPesBufferSize);
  unsigned seen = 0;
  bool first = true;
  for (;;) {
    {
      std::lock_guard<std::mutex> g(s.mu);
      if (!s.running) {
        s.alive = false;
        return;
      }
      if (first || seen != s.generation) {
        first = false;
        seen = s.generation;
        std::memset(buffer.data(), 0, buffer.size());
        ACQ_TRACE(DEBUG, kTask, "subs acquisition task started...");
      }
    }
    bool anyRead = false;
    for (int i = 0; i < 2 && s.running; ++i) {
      anyRead |= readOne(s, s.subs, i, false, buffer);
      if (!s.running) break;
      anyRead |= readOne(s, s.ttx, i, true, buffer);
    }
    if (!anyRead) {
      // Every read failed (or none could be made): do not spin on the HAL core.
      std::unique_lock<std::mutex> l(s.mu);
      s.stopCv.wait_for(l, std::chrono::milliseconds(kPesBackoffMs), [&] { return !s.running.load(); });
    }
  }
}

// Starts the task, or hands a new run to the one still alive.
void start(AcqState& s) {
  ACQ_TRACE(VERBOSE, "hidloxa_dmx_subs_acquisition_start", "start subs acq task");
  std::lock_guard<std::mutex> g(s.mu);
  ++s.generation;
  if (s.alive) {
    s.running = true;
    return;
  }
  if (s.thread.joinable()) s.thread.join();  // already past its last use of the state
  s.running = true;
  s.alive = true;
  try {
    s.thread = std::thread(taskMain);
    ++s.threads;
  } catch (const std::system_error&) {
    s.running = false;
    s.alive = false;
  }
}

bool untrack(channel_id ch_id, Entry (&table)[2]) {
  for (Entry& e : table) {
    if (e.used && e.ch_id == ch_id) {
      e = Entry{};
      ACQ_TRACE(VERBOSE, "hidloxa_dmx_subs_acquisition_untrack", "untrack subs acq for ch_id = 0x%lx",
                static_cast<unsigned long>(ch_id));
      return true;
    }
  }
  return false;
}

}  // namespace

void dmx_acquisition_setSink(PesSink sink) { st().sink = sink; }
std::mutex& acquisitionLock() { return st().mu; }

void dmx_acquisition_clear() {
  AcqState& s = st();
  std::lock_guard<std::mutex> g(s.mu);
  clearTables(s);
  s.running = false;
  s.stopCv.notify_all();
}

void dmx_acquisition_join() {
  AcqState& s = st();
  std::thread t;
  {
    std::lock_guard<std::mutex> g(s.mu);
    s.running = false;
    s.stopCv.notify_all();
    t = std::move(s.thread);
  }
  if (t.joinable()) t.join();
}

bool dmx_acquisition_running() { return st().running; }
unsigned dmx_acquisition_generation() {
  std::lock_guard<std::mutex> g(st().mu);
  return st().generation;
}
unsigned dmx_acquisition_threads() {
  std::lock_guard<std::mutex> g(st().mu);
  return st().threads;
}

}  // namespace hidloxa

extern "C" int hidloxa_dmx_subs_acquisition_gtrack(channel_id ch_id, i32_t stream_type) {
  const char* fn = "hidloxa_dmx_subs_acquisition_gtrack";
  auto& s = hidloxa::st();
  hidloxa::Entry* table;
  if (stream_type == hidloxa::kStreamTypeDvbSubtitles) {
    ACQ_TRACE(VERBOSE, fn, "track DVB subs acq for ch_id = 0x%lx", static_cast<unsigned long>(ch_id));
    table = s.subs;
  } else if (stream_type == hidloxa::kStreamTypeTeletext) {
    ACQ_TRACE(VERBOSE, fn, "track TTX subs acq for ch_id = 0x%lx", static_cast<unsigned long>(ch_id));
    table = s.ttx;
  } else {
    return 0;
  }
  std::lock_guard<std::mutex> g(s.mu);
  for (int i = 0; i < 2; ++i) {
    if (!table[i].used) {
      table[i].used = 1;
      table[i].enabled = 0;
      table[i].ch_id = ch_id;
      return 0;
    }
  }
  return 1;
}

extern "C" void hidloxa_dmx_subs_acquisition_guntrack(channel_id ch_id) {
  auto& s = hidloxa::st();
  hidloxa::untrack(ch_id, s.subs);
  hidloxa::untrack(ch_id, s.ttx);
}

extern "C" bool hidloxa_dmx_subs_acquisition_areAllDisabled(void) {
  auto& s = hidloxa::st();
  for (const auto* table : {s.subs, s.ttx})
    for (int i = 0; i < 2; ++i)
      if (table[i].used && table[i].enabled) return false;
  return true;
}

extern "C" void hidloxa_dmx_subs_acquisition_stop(void) {
  auto& s = hidloxa::st();
  if (!s.running) return;
  ACQ_TRACE(VERBOSE, "hidloxa_dmx_subs_acquisition_stop", "stop subs acq task");
  hidloxa::signalStop(s);
}

extern "C" void hidloxa_dmx_subs_acquisition_control(channel_id ch_id, DMUX_mode_t mode) {
  auto& s = hidloxa::st();
  if (mode == 1) {
    bool allDisabled;
    {
      std::lock_guard<std::mutex> g(s.mu);
      for (auto* table : {s.subs, s.ttx}) {
        for (int i = 0; i < 2; ++i) {
          if (table[i].used && table[i].ch_id == ch_id) {
            table[i].enabled = 0;
            break;
          }
        }
      }
      allDisabled = hidloxa_dmx_subs_acquisition_areAllDisabled();
    }
    if (s.running && allDisabled) hidloxa_dmx_subs_acquisition_stop();
  } else if (mode == 0) {
    bool changed = false;
    {
      std::lock_guard<std::mutex> g(s.mu);
      for (auto* table : {s.subs, s.ttx}) {
        for (int i = 0; i < 2; ++i) {
          if (table[i].used && table[i].ch_id == ch_id && !table[i].enabled) {
            table[i].enabled = 1;
            changed = true;
            break;
          }
        }
      }
    }
    if (changed && !s.running) hidloxa::start(s);
  }
}
