// CPU reader.
#define LOG_TAG "BI_SERVER"
#include <boardinfo/cpu.h>

#include <log/log.h>

#include "board_file.h"

namespace vendor::velmorra::hardware::boardinfo::cpu {

void CpuInfo::getCpuSegmentFromCmdline() {
  CmdlineToken token = readCmdlineToken("CPU=", TokenEnd::Blank);
  segment = std::move(token.segment);
  positions = std::move(token.positions);
}

void CpuInfo::getModel() {
  if (segment.empty() || positions.size() < 3) {
    ALOGE("fail while parsing segment.");
    return;
  }
  model = tokenField(segment, positions, 1);
  ALOGI("model:%.*s", loggedLength(model), model.c_str());
}

void CpuInfo::getManufacture() {
  if (segment.empty()) {
    ALOGE("fail while parsing segment.");
    return;
  }
  manufacture = tokenField(segment, positions, 0);
  ALOGI("manufacture:%.*s", loggedLength(manufacture), manufacture.c_str());
}

void CpuInfo::getPartnum() {
  if (segment.empty() || positions.size() < 4) {
    ALOGE("fail while parsing segment.");
    return;
  }
  partnum = tokenField(segment, positions, 2);
  ALOGI("partnum:%.*s", loggedLength(partnum), partnum.c_str());
}

std::string CpuInfo::getDescription() {
  getCpuSegmentFromCmdline();
  if (segment.empty()) return "";
  getModel();
  getManufacture();
  getPartnum();
  if (partnum.empty()) return BasicInfo::getDescription();
  return BasicInfo::getDescription() + "PartNum[" + partnum + "],";
}

}  // namespace vendor::velmorra::hardware::boardinfo::cpu
