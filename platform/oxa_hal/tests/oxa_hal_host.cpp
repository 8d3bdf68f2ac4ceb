// A small host of the simulated HAL core, standing in for the service in the
// cross-process tests: it brings the HAL core up, registers a monitor and the
// AV callbacks that print what reaches them, then runs the commands it reads
// from standard input. Tests drive its HAL core through the control socket.
//
// Output lines (flushed at once):
//   ready <main tid>                   after set-up
//   fatal <tid> <description|null>     heartbeat-set <tid> <ms>    heartbeat <tid>
//   first_frame <tid> <vid>
//   connect <result>                   after TSPIPE_HAL_Connect(1, 2)
//   sections                           after registering a section callback on (5, 6)
//                                      with a counting allocator (command "sections")
//   query <result> <size> <data_len> <replaced 0|1> <hex>
//                                      after DMD_SysQuery(0, null, result) on a buffer of
//                                      <cap> bytes of 0xEE (command "query <cap>"); hex:
//                                      the data_len bytes within the buffer, "-" for none
//   termed                             after hal_set_monitor(nullptr) and oxahal_term
// It offers the probes "connects" (how many "connect" commands it ran) and
// "sections": "<received> <bad> <held>", the sections that reached the section
// callback, those whose bytes were not the flood's pattern, and the buffers
// of its allocator not given back. The callback accepts (0) sections with an
// even index and refuses (5) the others.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <oxa_hal/oxa_hal.h>
#include <oxa_hal/oxa_hal_testing.h>

extern "C" int oxahal_c_check(void);

namespace {

std::atomic<int> gConnects{0};

long tid() { return long(syscall(SYS_gettid)); }

void onFatal(const char* d) {
  std::printf("fatal %ld %s\n", tid(), d ? d : "null");
  std::fflush(stdout);
}
void onSetHeartbeat(uint32_t ms) {
  std::printf("heartbeat-set %ld %u\n", tid(), ms);
  std::fflush(stdout);
}
void onHeartbeat() {
  std::printf("heartbeat %ld\n", tid());
  std::fflush(stdout);
}
void onFirstFrame(av_vid_t vid) {
  std::printf("first_frame %ld %d\n", tid(), vid);
  std::fflush(stdout);
}

// Sections: a counting allocator and a callback that checks the flood's pattern.
std::mutex gPoolMu;
std::set<void*> gHeld;
uint64_t gReceived = 0, gBad = 0;

int poolAlloc(void*, uint32_t size, void** out) {
  std::lock_guard<std::mutex> l(gPoolMu);
  *out = std::malloc(size ? size : 1);
  gHeld.insert(*out);
  return 0;
}
int poolFree(void*, void* buf) {
  std::lock_guard<std::mutex> l(gPoolMu);
  if (!gHeld.erase(buf)) return 1;
  std::free(buf);
  return 0;
}
STATUS onSection(notifyData_v2_t* n, pid_id) {
  const auto* b = static_cast<const uint8_t*>(n->p_section);
  uint32_t index = 0;
  for (size_t k = 0; k < 4 && k < n->section_size; ++k) index |= uint32_t(b[k]) << (8 * k);
  bool good = b != nullptr;
  for (size_t k = 4; good && k < n->section_size; ++k) good = b[k] == uint8_t(k);
  {
    std::lock_guard<std::mutex> l(gPoolMu);
    ++gReceived;
    gBad += !good;
  }
  if (index % 2) return 5;
  poolFree(nullptr, n->p_section);
  return 0;
}

std::string hexOf(const uint8_t* p, size_t n) {
  if (!p || !n) return "-";
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

}  // namespace

int main() {
  oxahal::sim::setProbe("connects", [] { return std::to_string(gConnects.load()); });
  oxahal::sim::setProbe("sections", [] {
    std::lock_guard<std::mutex> l(gPoolMu);
    return std::to_string(gReceived) + " " + std::to_string(gBad) + " " + std::to_string(gHeld.size());
  });
  if (oxahal_init() != 0) return 2;
  {
    hal_monitor_t m{onFatal, onSetHeartbeat, onHeartbeat};
    if (hal_set_monitor(&m) != 0) return 3;
  }
  av_callbacks_t cbs{};
  cbs.video_first_frame = onFirstFrame;
  AV_SetCallbacks(&cbs);
  std::printf("ready %ld\n", tid());
  std::fflush(stdout);
  if (oxahal_c_check() != 8 + 20) return 4;  // SVCPIPE_HAL_Connects answers 0
  std::string line;
  bool termed = false;
  while (std::getline(std::cin, line)) {
    if (line == "connect") {
      STATUS r = TSPIPE_HAL_Connect(1, 2);
      ++gConnects;
      std::printf("connect %u\n", r);
    } else if (line == "sections") {
      dmx_buffer_mgt_t mgt{poolAlloc, poolFree, nullptr};
      STATUS r = DMUX_RegisterSectionCallback_v2(5, 6, onSection, nullptr, &mgt);
      std::printf(r == 0 ? "sections\n" : "sections failed\n");
    } else if (line.compare(0, 6, "query ") == 0) {
      uint32_t cap = uint32_t(std::stoul(line.substr(6)));
      std::vector<uint8_t> own(cap, 0xEE);
      dki_buffer_t r{cap, 0, own.empty() ? nullptr : own.data()};
      STATUS st = DMD_SysQuery(0, nullptr, &r);
      bool replaced = r.p_data != (own.empty() ? nullptr : own.data());
      size_t within = replaced ? r.size : cap;
      std::printf("query %u %u %u %d %s\n", st, r.size, r.data_len, replaced ? 1 : 0,
                  hexOf(static_cast<const uint8_t*>(r.p_data), std::min<size_t>(r.data_len, within)).c_str());
      if (replaced) std::free(r.p_data);
    } else if (line == "term") {
      hal_set_monitor(nullptr);
      oxahal_term();
      termed = true;
      std::printf("termed\n");
    } else if (line == "exit") {
      break;
    }
    std::fflush(stdout);
  }
  if (!termed) {
    hal_set_monitor(nullptr);
    oxahal_term();
  }
  return 0;
}
