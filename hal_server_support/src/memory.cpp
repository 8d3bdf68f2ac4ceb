// The one allocation function of the support library (see <tuoxahal/memory.h>)
// and its test seam.
#include <tuoxahal/memory.h>

#include <stdlib.h>

#include <atomic>

#include <tuoxahal/tuoxahal_testing.h>

namespace {
std::atomic<unsigned> g_failNext{0};
std::atomic<unsigned long> g_calls{0};

// True when this call is one the test asked to fail.
bool consumeFailure() {
  g_calls.fetch_add(1, std::memory_order_relaxed);
  unsigned n = g_failNext.load(std::memory_order_relaxed);
  while (n > 0) {
    if (g_failNext.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return true;
  }
  return false;
}
}  // namespace

extern "C" void* tuoxahal_mem_alloc(size_t size, size_t alignment) {
  if (consumeFailure()) return nullptr;
  if (alignment <= alignof(max_align_t)) return malloc(size == 0 ? 1 : size);
  void* p = nullptr;
  if (posix_memalign(&p, alignment, size == 0 ? 1 : size) != 0) return nullptr;
  return p;
}

extern "C" void* tuoxahal_mem_realloc(void* old, size_t size) {
  if (consumeFailure()) return nullptr;
  // A size of 0 would free `old` and answer null, which callers take for a
  // failure that left `old` valid: hand out a minimal block instead.
  return realloc(old, size == 0 ? 1 : size);
}

extern "C" void tuoxahal_fail_next_allocations_for_testing(unsigned count) {
  g_failNext.store(count, std::memory_order_relaxed);
}

extern "C" unsigned long tuoxahal_allocation_calls_for_testing(void) {
  return g_calls.load(std::memory_order_relaxed);
}
