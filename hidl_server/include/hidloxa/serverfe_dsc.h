#pragma once
// Command table of the descrambler module (`IoxaDSC::process`).
#include <hidloxa/command_table.h>

namespace hidloxa {
extern const CommandTable kDscTable;
}  // namespace hidloxa
