// PES reads of the simulated HAL core. A read fails at once with a scripted
// non-zero result and returns at once when a test scripted its data (the
// length output); otherwise nothing is available and the read waits for the
// HAL core's read time-out, then fails, as a demultiplexer without traffic.
#include <chrono>
#include <thread>

#include "oxa_hal_builtins.h"
#include "sim_core.h"

using namespace oxahal::sim;
using namespace oxahal::sim::detail;

namespace {

constexpr uint64_t kPesTimedOut = 1;
std::atomic<int64_t> gPesReadTimeoutMs{50};

uint64_t pesRead(Call& c, uint64_t result) {
  if (result != 0 || c.output(3)) return result;
  std::this_thread::sleep_for(std::chrono::milliseconds(gPesReadTimeoutMs.load()));
  return kPesTimedOut;
}

}  // namespace

namespace oxahal::sim {
void setPesReadTimeout(milliseconds timeout) { gPesReadTimeoutMs = timeout.count(); }
}  // namespace oxahal::sim

uint64_t builtin_DMUX_GetSubtitlePES(Call& c, uint64_t result, channel_id, uint8_t*, u32_t, u32_t*) {
  return pesRead(c, result);
}

uint64_t builtin_DMUX_GetTeletextPES(Call& c, uint64_t result, channel_id, uint8_t*, u32_t, u32_t*) {
  return pesRead(c, result);
}
