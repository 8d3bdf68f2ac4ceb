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
//   termed                             after hal_set_monitor(nullptr) and oxahal_term
// It offers the probe "connects": how many "connect" commands it ran.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>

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

}  // namespace

int main() {
  oxahal::sim::setProbe("connects", [] { return std::to_string(gConnects.load()); });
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
