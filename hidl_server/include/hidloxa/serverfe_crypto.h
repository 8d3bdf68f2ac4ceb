#pragma once
// Command table of the crypto module (`IoxaCRYPTO::process`).
#include <hidloxa/command_table.h>

namespace hidloxa {
extern const CommandTable kCryptoTable;
}  // namespace hidloxa
