#include <hidloxa/serverfe_dmx.h>
#include <hidloxa/serverfe_dmx_acquisition.h>
#include <hidloxa/serverfe_dmx_testing.h>

#include <mutex>

namespace hidloxa {
namespace {
struct DmxState {
  std::mutex lock;  // the record is read by HAL core threads
  bool initialised = false;
  section_allocator_t* allocator = nullptr;
  dmx_buffer_mgt_t record{};
  bool recordValid = false;
};
DmxState& state() {
  static DmxState s;
  return s;
}
}  // namespace

bool dmx_init() {
  DmxState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.initialised) return true;
  section_allocator_t* allocator = nullptr;
  if (section_allocator_create(&allocator) != 0) return false;
  if (section_allocator_add_heap(allocator, kDmxHeapLimit, kDmxHeapLength) != 0) {
    section_allocator_release(allocator);
    return false;
  }
  section_allocator_buffer_mgt_t mgt{};
  s.record = dmx_buffer_mgt_t{};
  if (section_allocator_get_buffer_mgt(allocator, &mgt) != 0) {
    section_allocator_release(allocator);
    return false;
  }
  s.record.alloc = mgt.p_malloc;
  s.record.free = mgt.p_free;
  s.record.context = mgt.p_context;
  s.allocator = allocator;
  s.recordValid = true;
  dmx_acquisition_clear();
  s.initialised = true;
  return true;
}

void dmx_term() {
  DmxState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.initialised) return;
  s.initialised = false;
  dmx_acquisition_clear();
  s.recordValid = false;
  s.record = dmx_buffer_mgt_t{};
  section_allocator_release(s.allocator);
  s.allocator = nullptr;
}

bool dmx_bufferMgt(dmx_buffer_mgt_t* out) {
  DmxState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.recordValid || !out) return false;
  *out = s.record;
  return true;
}

bool dmx_freeSection(void* p_section) {
  DmxState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.recordValid || !s.record.free) return false;
  s.record.free(s.record.context, p_section);
  return true;
}

bool dmx_section_usage_for_testing(section_allocator_usage_t* out) {
  DmxState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.allocator != nullptr && section_allocator_usage_for_testing(s.allocator, out) == 0;
}

}  // namespace hidloxa
