// eMMC reader: token fields and the wear figures (pre-end-of-life indicator
// and the two device life-time estimates).
#define LOG_TAG "BI_SERVER"
#include <boardinfo/flash.h>

#include <fcntl.h>
#include <stdio.h>

#include <log/log.h>

#include "board_file.h"

namespace vendor::velmorra::hardware::boardinfo::flash {

namespace {
constexpr const char* kExtCsdPath = "/sys/kernel/debug/mmc0/mmc0:0001/ext_csd";
constexpr const char* kMmcHostDir = "/sys/class/mmc_host/mmc0/mmc0:0001";
// Offsets in the hex dump of the extended CSD register (two characters a
// byte) of PRE_EOL_INFO (byte 267) and DEVICE_LIFE_TIME_EST_TYP_A/B (268, 269).
constexpr size_t kLifeOffsets[] = {534, 536, 538};
constexpr size_t kExtCsdMinLength = 540;
// A token value with manufacturer id, model, capacity and one more field.
constexpr size_t kFlashPositions = 5;

// First line of a file under the root; false (and the error lines) when it
// cannot be opened.
bool firstLine(const char* path, std::string* line) {
  BoardFile file(path, O_RDONLY);
  if (!file) {
    ALOGE("open input stream %s fail.", path);
    ALOGE("%s", file.error().c_str());
    return false;
  }
  file.readLine(line);
  return true;
}
}  // namespace

void FlashInfo::getFlashSegmentFromCmdline() {
  CmdlineToken token = readCmdlineToken("FLASH=", TokenEnd::LineEnd);
  segment = std::move(token.segment);
  positions = std::move(token.positions);
}

bool FlashInfo::tokenHasFields() {
  if (segment.empty()) {
    ALOGE("fail while parsing segment.");
    return false;
  }
  if (positions.size() < kFlashPositions) {
    ALOGE("invalid value");
    return false;
  }
  return true;
}

void FlashInfo::getModel() {
  if (!tokenHasFields()) return;
  model = tokenField(segment, positions, 1);
  ALOGI("model:%.*s", loggedLength(model), model.c_str());
}

void FlashInfo::getManufactureId() {
  if (!tokenHasFields()) return;
  manufacture = tokenField(segment, positions, 0);
  ALOGI("manufacture:%.*s", loggedLength(manufacture), manufacture.c_str());
}

void FlashInfo::getCapacity() {
  if (!tokenHasFields()) return;
  capacity = tokenField(segment, positions, 2);
  ALOGI("capacity:%.*s", loggedLength(capacity), capacity.c_str());
}

void FlashInfo::getLifeInfo() {
  bool set = false;
  BoardFile extCsd(kExtCsdPath, O_RDONLY);
  if (extCsd) {
    std::string line;
    extCsd.readLine(&line);
    // A short dump carries no wear bytes: the life text stays empty.
    if (line.size() >= kExtCsdMinLength) {
      for (size_t offset : kLifeOffsets) life += "0x" + line.substr(offset, 2);
      set = true;
    }
  } else {
    ALOGE("open input stream %s fail.", kExtCsdPath);
    ALOGE("%s", extCsd.error().c_str());
    ALOGI("use /sys/class/mmc_host instead.");
    char lifeTimePath[128];
    char preEolPath[128];
    snprintf(lifeTimePath, sizeof lifeTimePath, "%s/%s", kMmcHostDir, "life_time");
    snprintf(preEolPath, sizeof preEolPath, "%s/%s", kMmcHostDir, "pre_eol_info");
    std::string lifeTime;
    std::string preEol;
    if (firstLine(lifeTimePath, &lifeTime)) {
      std::string packed;
      for (char c : lifeTime)
        if (c != ' ') packed += c;
      if (firstLine(preEolPath, &preEol)) {
        life = preEol + packed;
        set = true;
      }
    }
  }
  if (set) ALOGI("life:%.*s", loggedLength(life), life.c_str());
}

std::string FlashInfo::getDescription() {
  getFlashSegmentFromCmdline();
  if (segment.empty()) return "";
  getModel();
  getManufactureId();
  getCapacity();
  getLifeInfo();
  return BasicInfo::getDescription() + "Capacity[" + capacity + "]," + "Life[" + life + "],";
}

}  // namespace vendor::velmorra::hardware::boardinfo::flash
