// Main-memory reader.
#define LOG_TAG "BI_SERVER"
#include <boardinfo/ddr.h>

#include <log/log.h>

#include "board_file.h"

namespace vendor::velmorra::hardware::boardinfo::ddr {

namespace {
// A token value with type and capacity.
constexpr size_t kDdrPositions = 3;
}

void DDRInfo::getDDRSegmentFromCmdline() {
  CmdlineToken token = readCmdlineToken("DDR=", TokenEnd::Blank);
  segment = std::move(token.segment);
  positions = std::move(token.positions);
}

bool DDRInfo::tokenHasFields() {
  if (segment.empty()) {
    ALOGE("fail while parsing segment.");
    return false;
  }
  if (positions.size() < kDdrPositions) {
    ALOGE("invalid value");
    return false;
  }
  return true;
}

void DDRInfo::getType() {
  if (!tokenHasFields()) return;
  type = tokenField(segment, positions, 0);
  ALOGI("type:%.*s", loggedLength(type), type.c_str());
}

void DDRInfo::getCapacity() {
  if (!tokenHasFields()) return;
  capacity = tokenField(segment, positions, 1);
  ALOGI("capacity:%.*s", loggedLength(capacity), capacity.c_str());
}

std::string DDRInfo::getDescription() {
  getDDRSegmentFromCmdline();
  if (segment.empty()) return "";
  getType();
  getCapacity();
  return "Type[" + type + "]," + "Capacity[" + capacity + "],";
}

}  // namespace vendor::velmorra::hardware::boardinfo::ddr
