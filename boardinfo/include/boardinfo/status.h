#pragma once
// Device status: the DRM provisioning check and the USB OTG mode switch.
#include <string>

namespace vendor::velmorra::hardware::boardinfo::status {

// True when the PlayReady store file exists (after the provisioning
// directory's mode was set to 0750). The DRM's usage text, when it could be
// read, is copied into *usage (left untouched otherwise).
bool checkPlayreadyCfgExist(std::string* usage);

// Writes "HOST" or "DEVICE" into each USB PHY mode file that does not already
// hold it; 0, or -1 for any other mode (no file touched).
int switchUsbOtgMode(const std::string& mode);

}  // namespace vendor::velmorra::hardware::boardinfo::status
