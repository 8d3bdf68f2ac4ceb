// Readings that hidloxa_service_probed (the service's own main linked with
// this file) offers to the simulated HAL core's control socket:
//   "section_bytes_in_use"        -> "<bytes> <blocks>" that the DMX module's
//                                    current section allocator hands out now,
//                                    "none" while there is no allocator;
//   "section_allocators_released" -> "<count> <bytes> <blocks>": allocators
//                                    released since start, and what their
//                                    heaps still held when they were released.
// The program is linked with the linker's --wrap of section_allocator_release,
// so the service's own release calls pass through the wrapper below first.
#include <hidloxa/serverfe_dmx_testing.h>
#include <oxa_hal/oxa_hal_testing.h>

#include <mutex>
#include <string>

namespace {

struct Released {
  std::mutex mu;
  uint64_t count = 0;
  section_allocator_usage_t held{};
};
Released& released() {
  static Released* r = new Released;  // read by probes until the process ends
  return *r;
}

std::string usageText(const section_allocator_usage_t& u) {
  return std::to_string(u.bytes_in_use) + " " + std::to_string(u.blocks_in_use);
}

const bool kProbesOffered = [] {
  oxahal::sim::setProbe("section_bytes_in_use", [] {
    section_allocator_usage_t u{};
    return hidloxa::dmx_section_usage_for_testing(&u) ? usageText(u) : std::string("none");
  });
  oxahal::sim::setProbe("section_allocators_released", [] {
    Released& r = released();
    std::lock_guard<std::mutex> g(r.mu);
    return std::to_string(r.count) + " " + usageText(r.held);
  });
  return true;
}();

}  // namespace

// section_allocator_release has C++ linkage, so the linker wraps it by its
// mangled name (-Wl,--wrap=_Z25section_allocator_releaseP17section_allocator).
int realRelease(section_allocator_t* allocator) __asm__("__real__Z25section_allocator_releaseP17section_allocator");
int wrappedRelease(section_allocator_t* allocator) __asm__("__wrap__Z25section_allocator_releaseP17section_allocator");

// The DMX module releases under its own lock, so nothing frees into the
// allocator between this reading and the release.
int wrappedRelease(section_allocator_t* allocator) {
  section_allocator_usage_t u{};
  if (section_allocator_usage_for_testing(allocator, &u) == 0) {
    Released& r = released();
    std::lock_guard<std::mutex> g(r.mu);
    r.count++;
    r.held.bytes_in_use += u.bytes_in_use;
    r.held.blocks_in_use += u.blocks_in_use;
  }
  return realRelease(allocator);
}
