// Monotonic chronometer and sleep shared by the DKI services and the service.
#include <tuoxahal/chrono.h>

#include <errno.h>

#include <atomic>

#include <tuoxahal/tuoxahal_testing.h>

namespace {
std::atomic<tuoxahal_clock_fn> g_clock{nullptr};
}

extern "C" void tuoxahal_monotonic_now(struct timespec* now) {
  tuoxahal_clock_fn fn = g_clock.load(std::memory_order_acquire);
  if (fn != nullptr) {
    fn(now);
    return;
  }
  clock_gettime(CLOCK_MONOTONIC, now);
}

extern "C" uint32_t tuoxahal_chrono_start(void) {
  struct timespec now;
  tuoxahal_monotonic_now(&now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

extern "C" uint32_t tuoxahal_chrono_read(uint32_t start) {
  return tuoxahal_chrono_start() - start;  // unsigned: modulo 2^32
}

extern "C" int tuoxahal_chrono_sleep(uint32_t ms, struct timespec* remaining) {
  struct timespec req;
  req.tv_sec = static_cast<time_t>(ms / 1000u);
  req.tv_nsec = static_cast<long>(ms % 1000u) * 1000000L;
  struct timespec rem = {0, 0};
  if (nanosleep(&req, &rem) == 0) return 0;
  if (remaining != nullptr) *remaining = rem;
  return -1;
}

extern "C" void tuoxahal_set_clock_for_testing(tuoxahal_clock_fn clock) {
  g_clock.store(clock, std::memory_order_release);
}
