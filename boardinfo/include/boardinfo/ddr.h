#pragma once
// Main-memory description from the "DDR=<type>:<capacity>" token.
#include <boardinfo/BasicInfo.h>

namespace vendor::velmorra::hardware::boardinfo::ddr {

class DDRInfo : public BasicInfo {
 public:
  std::string getDescription() override;

  void getDDRSegmentFromCmdline();
  void getType();
  void getCapacity();

 private:
  bool tokenHasFields();

  std::string type;
  std::string capacity;
  std::string segment;
  std::vector<int32_t> positions;
};

}  // namespace vendor::velmorra::hardware::boardinfo::ddr
