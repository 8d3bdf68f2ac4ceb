#include "free_scan.h"

#include <malloc.h>
#include <string.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVTEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVTEST_SANITIZED 1
#endif
#endif

#ifdef ORVTEST_SANITIZED
// The sanitizer runtime's allocator interface (its header ships with clang
// only).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void*);
#endif

namespace orvtest::freescan {
namespace {

constexpr size_t kMaxNeedles = 8, kMaxNeedle = 64;

// Written only while disarmed; the hook reads them only while armed.
uint8_t g_needle[kMaxNeedles][kMaxNeedle];
size_t g_len[kMaxNeedles];
size_t g_count = 0;
std::atomic<bool> g_armed{false};
std::atomic<size_t> g_hits{0};

void scan(const void* p, size_t size) {
  if (p == nullptr || !g_armed.load(std::memory_order_acquire)) return;
  for (size_t i = 0; i < g_count; ++i) {
    if (memmem(p, size, g_needle[i], g_len[i]) != nullptr) {
      g_hits.fetch_add(1, std::memory_order_relaxed);
      return;
    }
  }
}

#ifdef ORVTEST_SANITIZED
void onMalloc(const volatile void*, size_t) {}
void onFree(const volatile void* p) {
  const void* block = const_cast<const void*>(p);
  if (g_armed.load(std::memory_order_acquire)) scan(block, __sanitizer_get_allocated_size(block));
}
void install() {
  static std::once_flag once;
  std::call_once(once, [] { __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree); });
}
#else
void install() {}
#endif

}  // namespace

void arm(const std::vector<std::vector<uint8_t>>& needles) {
  install();
  g_armed.store(false, std::memory_order_release);
  g_count = 0;
  for (const auto& n : needles) {
    if (g_count == kMaxNeedles || n.size() < 8 || n.size() > kMaxNeedle) std::abort();
    memcpy(g_needle[g_count], n.data(), n.size());
    g_len[g_count++] = n.size();
  }
  g_hits.store(0);
  g_armed.store(true, std::memory_order_release);
}

size_t disarm() {
  g_armed.store(false, std::memory_order_release);
  return g_hits.load();
}

}  // namespace orvtest::freescan

#ifndef ORVTEST_SANITIZED
// Every free of the program, the library's included, passes here first.
extern "C" void __libc_free(void* p);
extern "C" void free(void* p) noexcept {
  if (p != nullptr) orvtest::freescan::scan(p, malloc_usable_size(p));
  __libc_free(p);
}
#endif
