#pragma once
// Test-only settings of the command-buffer unit.
#include <hidloxa/cmdbuf.h>

namespace hidloxa {
// Lowers (or raises) the largest output capacity a client may ask for; 0
// restores the build setting.
void setOutputCapacityLimitForTesting(uint32_t limit);
}  // namespace hidloxa
