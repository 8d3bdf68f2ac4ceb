#pragma once
// The "qv_adb" module: saves, installs, erases and dumps the debug-access key
// image, and hands the unwrapped key to the debug bridge on a device that is
// allowed debug access.
#include <sys/types.h>

#include <string>
#include <vector>

#include "qv_adb_key.h"
#include "qv_autotest.h"

namespace velmorra::autotest::adb {

class Adb : public Module {
 public:
  // Registers itself; throws Module::Error when that fails.
  Adb();
  ~Adb() override;

  int runCommand(int argc, char** argv) override;
  void help() override;

  // Byte count transferred, -4 for a null buffer, a zero size, no misc device
  // or a failed open, -2 when the seek fails.
  static int readMisc(void* buffer, size_t size, off_t offset);
  static int writeMisc(const void* buffer, size_t size, off_t offset);

  // The debug-access decision: "ro.boot.otg_device" starts with '1' and the
  // bootloader key has its FASTBOOT bit.
  static bool isEnable();

  static const char* const kAutotestEnableProperty;  // "ro.vendor.autotest.enable"
  static const char* const kFactoryKeyFile;          // "/mnt/qv_autotest/adb_keys"
  static const char* const kAdbdKeyFile;             // "/data/misc/adb/adb_keys"
  static const char* const kUsbConfigProperty;       // "persist.sys.usb.config"

  int checkKey();
  int checkService();
  // True when the file at the (fixed) path holds exactly these bytes.
  bool isExist(const std::string& path, const std::vector<uint8_t>& bytes);

 private:
  int readToFile(const std::string& path);
  int writeFromFile(const std::string& path);

  android::sp<AdbKey> key;
};

}  // namespace velmorra::autotest::adb
