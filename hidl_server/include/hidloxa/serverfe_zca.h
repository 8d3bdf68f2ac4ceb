#pragma once
// ZCA module of the core object (`zca_process`) and its two secure-testing
// forwarders, which the HAL core calls on its own threads.
#include <hidloxa/command_table.h>
#include <oxa_hal/oxa_hal.h>

namespace hidloxa {
extern const CommandTable kZcaTable;
}  // namespace hidloxa

extern "C" {
STATUS hidloxa_zca_createTSCChipRecord(dki_buffer_t* p_tsc_data);
STATUS hidloxa_zca_setTestingKeyData_v2(const zca_test_keydata_v2_t* p_key_data);
}
