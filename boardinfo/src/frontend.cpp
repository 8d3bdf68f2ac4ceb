// Front-end reader and the chip-maker table.
#define LOG_TAG "BI_SERVER"
#include <boardinfo/frontend.h>

#include <stdio.h>

#include <map>

#include <cutils/properties.h>
#include <log/log.h>

namespace vendor::velmorra::hardware::boardinfo::frontend {

namespace {
constexpr const char* kTunerProperty = "ro.vendor.velmorradigital.tuner";
constexpr int kTunerCount = 4;

// Filled before main runs, read-only afterwards: no lock.
const std::map<std::string, std::string> kManufacturers = {
    {"mxl", "MaxLinear"},
    {"mt", "Montage Technology"},
    {"nx", "NXP Semiconductors"},
    {"avl", "Availink Inc"},
    {"sony", "Sony"},
    {"raf", "Rafaelmicro"},
    {"soc", "SoC"},
    {"rda", "RDA Microelectronics, Inc"},
    {"msb", "MStar Semiconductor"},
    {"mn", "Panasonic"},
    {"rtl", "Realtek"},
};

// "<key>:<model>" split at the first ':'; without one both are the whole text.
void splitPart(const std::string& part, std::string* key, std::string* model) {
  size_t colon = part.find(':');
  if (colon == std::string::npos) {
    *key = part;
    *model = part;
  } else {
    *key = part.substr(0, colon);
    *model = part.substr(colon + 1);
  }
}
}  // namespace

std::string manufacturerName(const std::string& key) {
  auto it = kManufacturers.find(key);
  return it == kManufacturers.end() ? "Unknown" : it->second;
}

void FrontendInfo::getallFrontendProperty() {
  for (int i = 0; i < kTunerCount; ++i) {
    char name[256];
    char value[256] = {};
    snprintf(name, sizeof name, "%s%d", kTunerProperty, i);
    property_get(name, value, "");
    if (value[0] != '\0') properties.emplace_back(value);
  }
  for (const std::string& p : properties) ALOGI("prop:%s", p.c_str());
}

std::string FrontendInfo::getDescription() {
  getallFrontendProperty();
  std::string out;
  for (const std::string& value : properties) {
    size_t slash = value.find('/');
    std::string key;
    std::string part;
    if (slash != std::string::npos) {
      std::string demodKey;
      std::string demodModel;
      splitPart(value.substr(0, slash), &key, &part);
      splitPart(value.substr(slash + 1), &demodKey, &demodModel);
      out += "Tuner Manufacture[" + manufacturerName(key) + "]," + "Model[" + part + "]," +
             "Demod Manufacture[" + manufacturerName(demodKey) + "]," + "Model[" + demodModel + "],";
    } else {
      splitPart(value, &key, &part);
      manufacture = manufacturerName(key);
      out += "Manufacture[" + manufacture + "]," + "Model[" + part + "],";
    }
  }
  return out;
}

}  // namespace vendor::velmorra::hardware::boardinfo::frontend
