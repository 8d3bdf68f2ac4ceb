#pragma once
// Test-only view of the transport-stream injector's slots (linked by tests
// only).
#include <stdint.h>

#include <chrono>
#include <string>
#include <vector>

namespace portting::testing {

struct InjectSlotView {
  int index = -1;
  int state = 0;  // 1 starting or stopping by a command, 2 running, 3 left stopping
  uint32_t url_type = 0;
  uint32_t size_earch = 0;
  uint32_t handle = 0;
  int is_change = 0;
  int data_status = 0;
  int is_first = 0;
  int port = 0;
  int ended = 0;
  uint64_t waits = 0;  // times the task went to sleep
  // RTP: well-formed packets, malformed ones, repeats and late ones,
  // sequence numbers never received and their bursts.
  uint64_t rtp_packets = 0, rtp_malformed = 0, rtp_dropped = 0, rtp_missing = 0, rtp_gaps = 0;
  std::string file_name;               // up to the first NUL
  std::vector<uint8_t> file_name_raw;  // all 256 bytes
};

// The slots in use, in table order.
std::vector<InjectSlotView> injectSlots();

// Stops every injection (the slots' tasks told to stop, waited for and
// freed), also slots left stopping once their tasks end; false when some
// slot is still in use after `timeout`.
bool stopAllInjections(std::chrono::milliseconds timeout = std::chrono::seconds(30));

// While held, every injection task waits before it opens its source (so
// that it answers its start late).
void holdInjectionStarts(bool hold);

// The time without data after which a source counts as silent (500 ms),
// changed for the scope's life; tasks started meanwhile read it as they go.
class ScopedInjectSilence {
 public:
  explicit ScopedInjectSilence(std::chrono::milliseconds silence);
  ~ScopedInjectSilence();
  ScopedInjectSilence(const ScopedInjectSilence&) = delete;
  ScopedInjectSilence& operator=(const ScopedInjectSilence&) = delete;

 private:
  uint32_t before_;
};

}  // namespace portting::testing
