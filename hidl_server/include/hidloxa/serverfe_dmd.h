#pragma once
// DMD module of the core object (`dmd_process`) and its event forwarder,
// which the HAL core calls on its own threads.
#include <hidloxa/command_table.h>
#include <oxa_hal/oxa_hal.h>

namespace hidloxa {
extern const CommandTable kDmdTable;
}  // namespace hidloxa

extern "C" void hidloxa_dmd_notifyEvent(dmd_callback_param_t* p_params);
