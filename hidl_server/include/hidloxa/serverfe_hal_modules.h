#pragma once
// Command tables of the HAL core modules that the core object serves without
// state of their own: persistent storage, power, loader, secure device, OTA
// and system. The ECP and HDMI tables (with their forwarders) and the PVR
// table live with the service objects.
#include <hidloxa/command_table.h>

namespace hidloxa {

extern const CommandTable kPrstTable;          // prst_process
extern const CommandTable kPwrTable;           // pwr_process
extern const CommandTable kLoaderTable;        // orvaneloader_process
extern const CommandTable kSecureDeviceTable;  // securedevice_process
extern const CommandTable kOtaTable;           // ota_process

}  // namespace hidloxa
