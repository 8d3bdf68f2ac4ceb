#pragma once
// Test-only view of the DMX module's section allocator.
#include <hidloxa/config_testing.h>
#include <hidloxa/serverfe_dmx.h>

namespace hidloxa {

// The usage of the allocator lent to the HAL core now, read under the
// module's lock (so dmx_term cannot release it during the walk); false while
// the module has none.
bool dmx_section_usage_for_testing(section_allocator_usage_t* out);

}  // namespace hidloxa
