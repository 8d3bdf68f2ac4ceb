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

}  // namespace portting::testing
