#pragma once
// DMX module of the core object (`dmx_process`) and its section forwarder,
// which the HAL core calls on its own threads.
#include <hidloxa/command_table.h>
#include <oxa_hal/oxa_hal.h>

namespace hidloxa {
extern const CommandTable kDmxTable;
// Notification type that carries section data.
constexpr uint32_t kSectionNotification = 0xF1CA;
}  // namespace hidloxa

extern "C" STATUS hidloxa_dmx_notifySection(notifyData_v2_t* p_notify, pid_id pid);
// PES forwarder of the acquisition task: sends one packet to notifyPESData.
extern "C" void hidloxa_dmx_subs_acquisition_notifyData(channel_id ch_id, u8_t* data, u32_t size);
