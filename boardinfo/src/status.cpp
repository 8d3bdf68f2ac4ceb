// Device status: PlayReady provisioning and the USB OTG mode.
#define LOG_TAG "BI_SERVER"
#include <boardinfo/status.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <log/log.h>
#include <media/NdkMediaDrm.h>
#include <stbroot/root.h>

#include "board_file.h"

namespace vendor::velmorra::hardware::boardinfo::status {

namespace {
// The published PlayReady DRM system identifier.
const AMediaUUID kPlayReadyUuid = {0x9A, 0x04, 0xF0, 0x79, 0x98, 0x40, 0x42, 0x86,
                                   0xAB, 0x92, 0xE6, 0x5B, 0xE0, 0x88, 0x5F, 0x95};
constexpr const char* kUsageProperty = "appUsageStatistics";
constexpr const char* kProvisioningDir = "/data/vendor/mediadrm/playready";
constexpr const char* kStoreFile = "playready.hds";
constexpr mode_t kProvisioningDirMode = 0750;

constexpr const char* kOtgModeFiles[] = {
    "/sys/devices/platform/soc/fe03a080.usb3phy/otg_mode",
    "/sys/devices/platform/ffe09080.usb3phy/otg_mode",
};

using DrmOwner = std::unique_ptr<AMediaDrm, decltype(&AMediaDrm_release)>;

// The first blank-separated word of the file, from its start.
std::string firstWord(FILE* f) {
  char word[64] = {};
  if (fscanf(f, "%63s", word) != 1) return "";
  return word;
}
}  // namespace

bool checkPlayreadyCfgExist(std::string* usage) {
  DrmOwner drm(AMediaDrm_createByUUID(kPlayReadyUuid), &AMediaDrm_release);
  if (drm == nullptr) {
    ALOGE("AMediaDrm_createByUUID failed");
  } else {
    const char* text = nullptr;
    media_status_t st = AMediaDrm_getPropertyString(drm.get(), kUsageProperty, &text);
    if (st != AMEDIA_OK) {
      ALOGE("AMediaDrm_getPropertyString(appUsageStatistics) failed, status is %x", st);
    } else {
      if (text == nullptr) text = "";
      ALOGD("AMediaDrm_getPropertyString(appUsageStatistics) success, pr_app_usage is '%s'", text);
      // The text belongs to the DRM object: copy it before the release.
      *usage = text;
    }
    drm.reset();
  }

  if (chmod(stb::rootedPath(kProvisioningDir).c_str(), kProvisioningDirMode) != 0) {
    const int err = errno;
    ALOGE("chmod %s fail.", kProvisioningDir);
    ALOGE("chmod %s: %s", kProvisioningDir, strerror(err));
    return false;
  }
  char store[128];
  snprintf(store, sizeof store, "%s/%s", kProvisioningDir, kStoreFile);
  if (access(stb::rootedPath(store).c_str(), F_OK) == 0) return true;
  const int err = errno;
  ALOGE("test %s exist fail.", store);
  ALOGE("access %s: %s", store, strerror(err));
  return false;
}

int switchUsbOtgMode(const std::string& mode) {
  if (mode != "HOST" && mode != "DEVICE") {
    ALOGE("invalid mode");
    return -1;
  }
  for (const char* path : kOtgModeFiles) {
    BoardFile file(path, O_RDWR);
    if (!file) {
      ALOGE("open otg path:%s fail!", path);
      ALOGE("%s", file.error().c_str());
      continue;
    }
    FILE* f = file.stream();
    if (firstWord(f) == mode) continue;
    fseek(f, 0, SEEK_SET);
    // The seek back flushes the write; either step reports a failed write.
    int writeErr = 0;
    if (fputs(mode.c_str(), f) == EOF) writeErr = errno;
    if (fseek(f, 0, SEEK_SET) != 0 && writeErr == 0) writeErr = errno;
    if (firstWord(f) == mode) {
      ALOGI("swicth to %s ok", mode.c_str());
    } else {
      ALOGE("swicth to %s failed", mode.c_str());
      if (writeErr != 0) ALOGE("write %s: %s", path, strerror(writeErr));
    }
    file.reportEarlyEnd();
  }
  return 0;
}

}  // namespace vendor::velmorra::hardware::boardinfo::status
