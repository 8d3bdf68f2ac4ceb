#pragma once
// Command tables of the modules the core object serves without HIDL state of
// their own: VERSION, and the acknowledging INIT, platform, LED and segment
// display modules.
#include <hidloxa/command_table.h>

namespace hidloxa {

extern const CommandTable kVersionTable;   // version_process
extern const CommandTable kInitTable;      // init_process
extern const CommandTable kPlatformTable;  // platform_process
extern const CommandTable kLedTable;       // led_process
extern const CommandTable kSegTable;       // seg_process

}  // namespace hidloxa
