#pragma once
// Test-only view of the DMX module's section allocator.
#include <hidloxa/config_testing.h>
#include <hidloxa/serverfe_dmx.h>

namespace hidloxa {

// The allocator lent to the HAL core now; null while the module is not
// initialised. A released allocator stays a valid context answering 1.
section_allocator_t* dmx_allocator_for_testing();
// The usage of that allocator, read under the module's lock (so dmx_term
// cannot release it during the walk); false while there is none.
bool dmx_section_usage_for_testing(section_allocator_usage_t* out);

}  // namespace hidloxa
