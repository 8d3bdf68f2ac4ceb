#pragma once
// DMX module state owned by the core object: the section allocator lent to
// the HAL core with each section-callback registration and its
// buffer-management record. dmx_init and dmx_term run on the binder thread
// (core object init and term); dmx_bufferMgt may be read from any thread.
#include <hidloxa/section_allocator.h>
#include <oxa_hal/oxa_hal.h>

namespace hidloxa {

// Creates the allocator with one heap (limit 4096, length 819200) and fills
// the record; true also when already initialised (nothing is created then).
bool dmx_init();
// Clears the record's mark and releases the allocator (nothing when not
// initialised).
void dmx_term();
// Copies the record; false when it is not valid.
bool dmx_bufferMgt(dmx_buffer_mgt_t* out);

// Returns a section to the allocator: the record's validity and the free
// run under the lock dmx_term takes before it releases the allocator, so a
// late section is refused (false), never freed into a released heap.
bool dmx_freeSection(void* p_section);

constexpr uint32_t kDmxHeapLimit = 4096;
constexpr uint32_t kDmxHeapLength = 819200;

}  // namespace hidloxa
