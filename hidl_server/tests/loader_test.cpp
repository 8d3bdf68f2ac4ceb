// orvaneloader_process and securedevice_process, one table per module.
#include <hidloxa/serverfe_hal_modules.h>

#include <android/log.h>
#include <log/log_testing.h>

#include "module_test_support.h"

namespace {

using namespace modtest;

// Every trace layer on, down to VERBOSE, and the watchdog guard on.
class LoaderModule : public ModuleTest {
 protected:
  LoaderModule() : ModuleTest("ALL") {}
};
using sim::Fn;

Bytes dkiHeader(uint32_t size, uint32_t len, uint32_t word = 0) { return cat({w32(size), w32(len), w32(word)}); }

TEST_F(LoaderModule, LoaderCommands) {
  std::vector<CmdCase> cases = {
      {"0 version", w32(0), {{Fn::ORVANE_LoaderGetVersion, "ORVANE_LoaderGetVersion(&major, &minor, &type)"}}, 0,
       cat({w32(1), w32(2), w32(3)}), ANDROID_LOG_VERBOSE, "orvaneloader_process()] step in... cmd = 0", [] {
         sim::setOutput(Fn::ORVANE_LoaderGetVersion, "major", sim::le32(1));
         sim::setOutput(Fn::ORVANE_LoaderGetVersion, "minor", sim::le32(2));
         sim::setOutput(Fn::ORVANE_LoaderGetVersion, "type", sim::le32(3));
       }},
  };
  struct Id {
    Fn fn;
    const char* arg;
    const char* guard;
  };
  const Id ids[] = {
      {Fn::ORVANE_LoaderGetSysID, "system_id", "ORVANE_LoaderGetSysID(&system_id)"},
      {Fn::ORVANE_LoaderGetKeyVersion, "key_version", "ORVANE_LoaderGetKeyVersion(&key_version)"},
      {Fn::ORVANE_LoaderGetSignatureVersion, "sig_version", "ORVANE_LoaderGetSignatureVersion(&sig_version)"},
      {Fn::ORVANE_LoaderGetVariant, "variant", "ORVANE_LoaderGetVariant(&variant)"},
      {Fn::ORVANE_LoaderGetSubVariant, "sub_variant", "ORVANE_LoaderGetSubVariant(&sub_variant)"},
      {Fn::ORVANE_LoaderGetManufacturerID, "manufacturer_id", "ORVANE_LoaderGetManufacturerID(&manufacturer_id)"},
      {Fn::ORVANE_LoaderGetHardwareVersion, "hardware_version",
       "ORVANE_LoaderGetHardwareVersion(&hardware_version)"},
      {Fn::ORVANE_LoaderGetLoadVersion, "load_version", "ORVANE_LoaderGetLoadVersion(&load_version)"},
  };
  for (uint32_t i = 0; i < 8; ++i) {
    Id id = ids[i];
    cases.push_back({std::to_string(i + 1), w32(i + 1), {{id.fn, id.guard}}, i, Bytes{uint8_t(0x10 + i), 0xA0, 0, 0},
                     0, "", [id, i] {
                       sim::setOutput(id.fn, id.arg, sim::le16(uint16_t(0xA010 + i)));
                       sim::setResult(id.fn, i);
                     }});
  }
  const Bytes privImage = dkiHeader(16, 3);
  std::vector<CmdCase> more = {
      {"9 crc info", w32(9), {{Fn::ORVANE_LoaderGetCrcControlBlockInfo, "ORVANE_LoaderGetCrcControlBlockInfo(&info)"}},
       0, seq(20), 0, "", [] { sim::setOutput(Fn::ORVANE_LoaderGetCrcControlBlockInfo, "info", seq(20)); }},
      {"10 key status untouched", w32(10), {{Fn::ORVANE_LoaderGetKeyStatus, "ORVANE_LoaderGetKeyStatus(&key_status)"}},
       0, w32(0xFFFFFFFF), 0, ""},
      {"11 osign", w32(11), {{Fn::ORVANE_LoaderGetOsignInfo, "ORVANE_LoaderGetOsignInfo(&osign_info)"}}, 0, seq(8), 0,
       "", [] { sim::setOutput(Fn::ORVANE_LoaderGetOsignInfo, "osign_info", seq(8)); }},
      {"12 private data", cat({w32(12), dkiHeader(16, 0, 0xDEADBEEF), w32(4)}),
       {{Fn::ORVANE_LoaderGetZCAPrivateData, "ORVANE_LoaderGetZCAPrivateData(&zca_private_data, &private_data_len)"}},
       0, cat({w32(3), privImage, Bytes{0xAA, 0xBB, 0xCC, 0}}), 0, "", [privImage] {
         sim::setOutput(Fn::ORVANE_LoaderGetZCAPrivateData, "zca_private_data",
                        cat({privImage, Bytes{0xAA, 0xBB, 0xCC}}));
         sim::setOutput(Fn::ORVANE_LoaderGetZCAPrivateData, "private_data_len", sim::le32(3));
       }, checkArgs({D("zca_private_data", dkiHeader(16, 0)), D("private_data_len", w32(4))})},
      {"12 overflow", cat({w32(12), dkiHeader(16, 0), w32(0)}),
       {{Fn::ORVANE_LoaderGetZCAPrivateData, "ORVANE_LoaderGetZCAPrivateData(&zca_private_data, &private_data_len)"}},
       1, cat({w32(20), dkiHeader(16, 0)}), ANDROID_LOG_ERROR,
       "orvaneloader_process()] Buffer overflow! input buffer max size (16) is smaller than output data size (20)!",
       [] {
         sim::setOutput(Fn::ORVANE_LoaderGetZCAPrivateData, "zca_private_data", cat({dkiHeader(16, 20), seq(20)}));
         sim::setOutput(Fn::ORVANE_LoaderGetZCAPrivateData, "private_data_len", sim::le32(20));
       }},
      {"12 bad buffer", cat({w32(12), dkiHeader(8, 12), seq(12), w32(0)}), {}, 1, {}, ANDROID_LOG_ERROR,
       "orvaneloader_process()] deserialize zca_private_data failed!"},
      {"12 capacity above the cap", cat({w32(12), dkiHeader(0xFFFFFFFF, 0), w32(0)}), {}, 1, {}, ANDROID_LOG_ERROR,
       "orvaneloader_process()] deserialize zca_private_data failed!"},
      {"13 unknown", w32(13), {}, 1, {}, ANDROID_LOG_ERROR, "orvaneloader_process()] received unknown cmd (13)!"},
      {"-1 unknown", w32(0xFFFFFFFF), {}, 1, {}, ANDROID_LOG_ERROR,
       "orvaneloader_process()] received unknown cmd (-1)!"},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  runCases(hidloxa::kLoaderTable, "hidloxa_serverfe_orvne_ld", cases);
}

TEST_F(LoaderModule, SecureDeviceCommands) {
  const Bytes mask = cat({dkiHeader(4, 2, 0x12345678), Bytes{0xAA, 0xBB, 0, 0}});
  const Bytes record = cat({dkiHeader(8, 0, 0x11111111), dkiHeader(8, 0, 0x22222222)});
  const Bytes request = cat({w32(3), w32(1), w32(2), mask, record});
  const char* guard = "SECURE_DEVICE_GetChipConfig(keyid_type, algo, mask, &chip_config)";
  const std::vector<CmdCase> cases = {
      {"0 encrypted cw", w32(0),
       {{Fn::SECURE_DEVICE_GetEncryptedCwEnabled, "SECURE_DEVICE_GetEncryptedCwEnabled(&encrypted_cw_enabled)"}}, 0,
       w32(1), ANDROID_LOG_VERBOSE, "securedevice_process()] step in... cmd = 0",
       [] { sim::setOutput(Fn::SECURE_DEVICE_GetEncryptedCwEnabled, "encrypted_cw_enabled", {1}); }},
      {"1 chip info", w32(1), {{Fn::SECURE_DEVICE_GetSecureChipInfo, "SECURE_DEVICE_GetSecureChipInfo(&info)"}}, 2,
       seq(20), 0, "", [] {
         sim::setOutput(Fn::SECURE_DEVICE_GetSecureChipInfo, "info", seq(20));
         sim::setResult(Fn::SECURE_DEVICE_GetSecureChipInfo, 2);
       }},
      {"2 capability", w32(2), {{Fn::SECURE_DEVICE_GetCapability, "SECURE_DEVICE_GetCapability(&capability)"}}, 0,
       w32(5), 0, "", [] { sim::setOutput(Fn::SECURE_DEVICE_GetCapability, "capability", {5}); }},
      {"3 chip config", request, {{Fn::SECURE_DEVICE_GetChipConfig, guard}}, 0,
       cat({dkiHeader(8, 4), dkiHeader(8, 2), Bytes{1, 2, 3, 4}, Bytes{9, 8, 0, 0}}), 0, "", [] {
         sim::setOutput(Fn::SECURE_DEVICE_GetChipConfig, "chip_config",
                        cat({dkiHeader(8, 4), dkiHeader(8, 2), Bytes{1, 2, 3, 4}, Bytes{9, 8}}));
       }, checkArgs({V("keyid_type", 1), V("algo", 2), D("mask", cat({dkiHeader(4, 2), Bytes{0xAA, 0xBB}})),
        D("chip_config", cat({dkiHeader(8, 0), dkiHeader(8, 0)}))})},
      {"3 chip_config overflows", request, {{Fn::SECURE_DEVICE_GetChipConfig, guard}}, 1,
       cat({dkiHeader(8, 4), dkiHeader(8, 0), Bytes{1, 2, 3, 4}}), ANDROID_LOG_ERROR,
       "_handle_SECURE_DEVICE_GetChipConfig()] Buffer overflow! input buffer max size (8) is smaller than output "
       "data size (12)!", [] {
         sim::setOutput(Fn::SECURE_DEVICE_GetChipConfig, "chip_config",
                        cat({dkiHeader(8, 4), dkiHeader(8, 12), Bytes{1, 2, 3, 4}, seq(8)}));
       }},
      {"3 bad mask", cat({w32(3), w32(1), w32(2), dkiHeader(2, 3), seq(4), record}), {}, 1, {}, ANDROID_LOG_ERROR,
       "_handle_SECURE_DEVICE_GetChipConfig()] deserialize mask failed!"},
      {"3 bad cbc_mac", cat({w32(3), w32(1), w32(2), mask, dkiHeader(2, 3), dkiHeader(8, 0), seq(4)}), {}, 1, {},
       ANDROID_LOG_ERROR, "_handle_SECURE_DEVICE_GetChipConfig()] finish deserialize chip_config.cbc_mac failed!"},
      {"3 bad chip_config", cat({w32(3), w32(1), w32(2), mask, dkiHeader(8, 0), dkiHeader(2, 3), seq(4)}), {}, 1, {},
       ANDROID_LOG_ERROR, "_handle_SECURE_DEVICE_GetChipConfig()] finish deserialize chip_config.chip_config failed!"},
      {"4 unknown", w32(4), {}, 1, {}, ANDROID_LOG_ERROR, "securedevice_process()] received unknown cmd (4)!"},
      {"-1 unknown", w32(0xFFFFFFFF), {}, 1, {}, ANDROID_LOG_ERROR,
       "securedevice_process()] received unknown cmd (-1)!"},
  };
  runCases(hidloxa::kSecureDeviceTable, "hidloxa_serverfe_orvne_secdev", cases);
}

}  // namespace
