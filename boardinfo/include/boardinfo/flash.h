#pragma once
// eMMC description from the "FLASH=<manufacturer id>:<model>:<capacity>:..."
// token and the device's wear figures.
#include <boardinfo/BasicInfo.h>

namespace vendor::velmorra::hardware::boardinfo::flash {

class FlashInfo : public BasicInfo {
 public:
  std::string getDescription() override;

  void getFlashSegmentFromCmdline();
  void getModel();
  void getManufactureId();
  void getCapacity();
  void getLifeInfo();

 private:
  bool tokenHasFields();

  std::string capacity;
  std::string life;
  std::string segment;
  std::vector<int32_t> positions;
};

}  // namespace vendor::velmorra::hardware::boardinfo::flash
