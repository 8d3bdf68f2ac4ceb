#pragma once
// CPU description from the "CPU=<manufacture>:<model>:<part number>" token.
#include <boardinfo/BasicInfo.h>

namespace vendor::velmorra::hardware::boardinfo::cpu {

class CpuInfo : public BasicInfo {
 public:
  std::string getDescription() override;

  void getCpuSegmentFromCmdline();
  void getModel();
  void getManufacture();
  void getPartnum();

 private:
  std::string segment;
  std::string partnum;
  std::vector<int32_t> positions;
};

}  // namespace vendor::velmorra::hardware::boardinfo::cpu
