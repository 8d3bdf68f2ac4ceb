#pragma once
// Tuner and demodulator description from the tuner properties that the
// demodulator driver publishes ("<maker>:<model>" or
// "<maker>:<model>/<maker>:<model>").
#include <boardinfo/BasicInfo.h>

namespace vendor::velmorra::hardware::boardinfo::frontend {

class FrontendInfo : public BasicInfo {
 public:
  std::string getDescription() override;

  void getallFrontendProperty();

 private:
  std::vector<std::string> properties;
};

// The maker's name for a chip-maker abbreviation (exact, case-sensitive), or
// "Unknown".
std::string manufacturerName(const std::string& key);

}  // namespace vendor::velmorra::hardware::boardinfo::frontend
