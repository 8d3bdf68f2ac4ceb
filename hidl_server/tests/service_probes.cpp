// Readings that hidloxa_service_probed (the service's own main linked with
// this file) offers to the simulated HAL core's control socket:
//   "section_bytes_in_use"        -> "<bytes> <blocks>" that the DMX module's
//                                    current section allocator hands out now,
//                                    "none" while there is no allocator;
//   "section_allocators_released" -> "<count> <bytes> <blocks> <buffers>":
//                                    allocators released since start, what
//                                    their heaps still held when they were
//                                    released, and how many buffers handed out
//                                    through their records were never freed;
//   "section_buffers"             -> "<allocated> <freed> <bad_frees> <live>":
//                                    buffers handed out and freed through the
//                                    buffer-management records since start,
//                                    frees of a buffer that was not out (a
//                                    double free, or one from another
//                                    allocator), and buffers out now (C heap
//                                    ones included).
// The program is linked with the linker's --wrap of section_allocator_release
// and section_allocator_get_buffer_mgt, so the service's own calls pass
// through the wrappers below: the record the DMX module lends then allocates
// and frees through the ledger here, which forwards to the allocator.
#include <hidloxa/serverfe_dmx_testing.h>
#include <oxa_hal/oxa_hal_testing.h>

#include <map>
#include <mutex>
#include <string>

namespace {

struct Ledger {
  std::mutex mu;
  std::map<void*, void*> live;  // buffer -> allocator it came from
  uint64_t allocated = 0, freed = 0, badFrees = 0;
  uint64_t releasedCount = 0, releasedBuffers = 0;
  section_allocator_usage_t releasedHeld{};
};
Ledger& ledger() {
  static Ledger* l = new Ledger;  // read by probes until the process ends
  return *l;
}

std::string usageText(const section_allocator_usage_t& u) {
  return std::to_string(u.bytes_in_use) + " " + std::to_string(u.blocks_in_use);
}

int ledgerMalloc(void* context, uint32_t size, void** out) {
  int r = section_allocator_malloc(context, size, out);
  if (r == 0 && out != nullptr) {
    Ledger& l = ledger();
    std::lock_guard<std::mutex> g(l.mu);
    l.live[*out] = context;
    l.allocated++;
  }
  return r;
}

int ledgerFree(void* context, void* buffer) {
  {
    // Struck off before the allocator may hand the address out again.
    Ledger& l = ledger();
    std::lock_guard<std::mutex> g(l.mu);
    auto it = l.live.find(buffer);
    if (it == l.live.end() || it->second != context) {
      l.badFrees++;
    } else {
      l.live.erase(it);
      l.freed++;
    }
  }
  return section_allocator_free(context, buffer);
}

const bool kProbesOffered = [] {
  oxahal::sim::setProbe("section_bytes_in_use", [] {
    section_allocator_usage_t u{};
    return hidloxa::dmx_section_usage_for_testing(&u) ? usageText(u) : std::string("none");
  });
  oxahal::sim::setProbe("section_allocators_released", [] {
    Ledger& l = ledger();
    std::lock_guard<std::mutex> g(l.mu);
    return std::to_string(l.releasedCount) + " " + usageText(l.releasedHeld) + " " +
           std::to_string(l.releasedBuffers);
  });
  oxahal::sim::setProbe("section_buffers", [] {
    Ledger& l = ledger();
    std::lock_guard<std::mutex> g(l.mu);
    return std::to_string(l.allocated) + " " + std::to_string(l.freed) + " " + std::to_string(l.badFrees) + " " +
           std::to_string(l.live.size());
  });
  return true;
}();

}  // namespace

// Both functions have C++ linkage, so the linker wraps them by their mangled
// names (see the helper's link options).
int realRelease(section_allocator_t* allocator) __asm__("__real__Z25section_allocator_releaseP17section_allocator");
int wrappedRelease(section_allocator_t* allocator) __asm__("__wrap__Z25section_allocator_releaseP17section_allocator");
int realGetBufferMgt(section_allocator_t* allocator, section_allocator_buffer_mgt_t* out) __asm__(
    "__real__Z32section_allocator_get_buffer_mgtP17section_allocatorP30section_allocator_buffer_mgt_t");
int wrappedGetBufferMgt(section_allocator_t* allocator, section_allocator_buffer_mgt_t* out) __asm__(
    "__wrap__Z32section_allocator_get_buffer_mgtP17section_allocatorP30section_allocator_buffer_mgt_t");

// The DMX module releases under its own lock, so nothing frees into the
// allocator through the service between this reading and the release.
int wrappedRelease(section_allocator_t* allocator) {
  section_allocator_usage_t u{};
  if (section_allocator_usage_for_testing(allocator, &u) == 0) {
    Ledger& l = ledger();
    std::lock_guard<std::mutex> g(l.mu);
    l.releasedCount++;
    l.releasedHeld.bytes_in_use += u.bytes_in_use;
    l.releasedHeld.blocks_in_use += u.blocks_in_use;
    for (auto it = l.live.begin(); it != l.live.end();) {
      if (it->second == allocator) {
        l.releasedBuffers++;
        it = l.live.erase(it);
      } else {
        ++it;
      }
    }
  }
  return realRelease(allocator);
}

int wrappedGetBufferMgt(section_allocator_t* allocator, section_allocator_buffer_mgt_t* out) {
  int r = realGetBufferMgt(allocator, out);
  if (r == 0) {
    out->p_malloc = ledgerMalloc;
    out->p_free = ledgerFree;
  }
  return r;
}
