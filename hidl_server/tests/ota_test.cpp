// ota_process: the OTA commands 0 to 18 and the system commands 19 to 27.
#include <hidloxa/serverfe_hal_modules.h>

#include <android/log.h>
#include <log/log_testing.h>

#include "module_test_support.h"

namespace {

using namespace modtest;

// Every trace layer on, down to VERBOSE, and the watchdog guard on.
class OtaModule : public ModuleTest {
 protected:
  OtaModule() : ModuleTest("ALL") {}
};
using sim::Fn;

Bytes dkiHeader(uint32_t size, uint32_t len, uint32_t word = 0) { return cat({w32(size), w32(len), w32(word)}); }
Bytes cstrOf(const std::string& s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return padded(b);
}

TEST_F(OtaModule, OtaCommands) {
  const char* readGuard = "OTA_ImageRead(dest_buf, size, src_pos)";
  const char* writeGuard = "OTA_ImageWrite(src_buf, src_size, dest_pos)";
  const std::vector<CmdCase> cases = {
      {"0 capability", w32(0), {{Fn::OTA_GetCapability, "OTA_GetCapability(&capability)"}}, 0, w32(3),
       ANDROID_LOG_VERBOSE, "ota_process()] step in... cmd = 0",
       [] { sim::setOutput(Fn::OTA_GetCapability, "capability", {3}); }},
      {"1 write info", cat({w32(1), seq(100)}), {{Fn::OTA_WriteUpdateInfo, "OTA_WriteUpdateInfo(&updateinfo)"}}, 0, {},
       0, "", nullptr, checkArgs({D("updateinfo", seq(100))})},
      {"2 read info", w32(2), {{Fn::OTA_ReadUpdateInfo, "OTA_ReadUpdateInfo(&updateinfo)"}}, 0, seq(100), 0, "",
       [] { sim::setOutput(Fn::OTA_ReadUpdateInfo, "updateinfo", seq(100)); }},
      {"3 write default", cat({w32(3), w32(2), seq(100, 7)}),
       {{Fn::OTA_WriteDefaultUpdateInfo, "OTA_WriteDefaultUpdateInfo(idx, &updateinfo)"}}, 0, {}, 0, "", nullptr,
       checkArgs({V("idx", 2), D("updateinfo", seq(100, 7))})},
      {"4 read default", cat({w32(4), w32(1)}),
       {{Fn::OTA_ReadDefaultUpdateInfo, "OTA_ReadDefaultUpdateInfo(idx, &updateinfo)"}}, 5, seq(100, 3), 0, "", [] {
         sim::setOutput(Fn::OTA_ReadDefaultUpdateInfo, "updateinfo", seq(100, 3));
         sim::setResult(Fn::OTA_ReadDefaultUpdateInfo, 5);
       }, checkArgs({V("idx", 1)})},
      {"5 next boot", cat({w32(5), w32(7)}), {{Fn::OTA_UpdateNextBoot, "OTA_UpdateNextBoot(request)"}}, 0, {}, 0, "",
       nullptr, checkArgs({V("request", 7)})},
      {"6 status", w32(6), {{Fn::OTA_GetStatus, "OTA_GetStatus(&status)"}}, 0, seq(8), 0, "",
       [] { sim::setOutput(Fn::OTA_GetStatus, "status", seq(8)); }},
      {"7 reset status", w32(7), {{Fn::OTA_ResetStatus, "OTA_ResetStatus()"}}, 0, {}, 0, ""},
      {"8 OUI", w32(8), {{Fn::OTA_GetManufacturerOUI, "OTA_GetManufacturerOUI(&OUI)"}}, 0, w32(0xABCDEF), 0, "",
       [] { sim::setOutput(Fn::OTA_GetManufacturerOUI, "OUI", sim::le32(0xABCDEF)); }},
      {"9 hardware compatible", cat({w32(9), Bytes{3, 0, 0, 0}, Bytes{1, 2, 3, 0}}),
       {{Fn::OTA_IsSTBHardwareCompatible, "OTA_IsSTBHardwareCompatible(p_hardwareDescriptor, length)"}}, 1, {}, 0, "",
       [] { sim::setResult(Fn::OTA_IsSTBHardwareCompatible, 5); },
       checkArgs({D("p_hardwareDescriptor", Bytes{1, 2, 3}), V("length", 3)})},
      {"9 not compatible", cat({w32(9), Bytes{0, 0, 0, 0}}),
       {{Fn::OTA_IsSTBHardwareCompatible, "OTA_IsSTBHardwareCompatible(p_hardwareDescriptor, length)"}}, 0, {}, 0, "",
       nullptr, checkArgs({N("p_hardwareDescriptor"), V("length", 0)})},
      {"10 software up to date", cat({w32(10), w32(0x0102)}),
       {{Fn::OTA_IsSTBSoftwareUpToDate, "OTA_IsSTBSoftwareUpToDate(softwareVersion)"}}, 1, {}, 0, "",
       [] { sim::setResult(Fn::OTA_IsSTBSoftwareUpToDate, 2); }, checkArgs({V("softwareVersion", 0x0102)})},
      {"11 linkage descriptor", cat({w32(11), Bytes{2, 0, 0, 0}, Bytes{7, 8, 0, 0}}),
       {{Fn::OTA_checkUpToDateWithLinkDesc, "OTA_checkUpToDateWithLinkDesc(p_linkageDescriptor, length)"}}, 0, {}, 0,
       "", nullptr, checkArgs({D("p_linkageDescriptor", Bytes{7, 8}), V("length", 2)})},
      {"12 image open", cat({w32(12), w32(4096)}), {{Fn::OTA_ImageOpen, "OTA_ImageOpen(image_size)"}}, 0, {}, 0, "",
       nullptr, checkArgs({V("image_size", 4096)})},
      {"13 image write", cat({w32(13), w32(64), w32(5), padded(seq(5))}), {{Fn::OTA_ImageWrite, writeGuard}}, 0, {}, 0,
       "", nullptr, checkArgs({D("src_buf", seq(5)), V("src_size", 5), V("dest_pos", 64)})},
      {"13 empty image", cat({w32(13), w32(64), w32(0)}), {{Fn::OTA_ImageWrite, writeGuard}}, 0, {}, 0, "", nullptr,
       checkArgs({N("src_buf"), V("src_size", 0), V("dest_pos", 64)})},
      {"13 blob longer than the request", cat({w32(13), w32(64), w32(100), seq(8)}), {}, 2, {}, ANDROID_LOG_ERROR,
       "ota_process()] malloc failed!"},
      {"14 image read, failing", cat({w32(14), w32(32), w32(6)}), {{Fn::OTA_ImageRead, readGuard}}, 4,
       cat({w32(6), Bytes{1, 2, 3, 4, 5, 6, 0, 0}}), 0, "", [] {
         sim::setOutput(Fn::OTA_ImageRead, "dest_buf", seq(6));
         sim::setResult(Fn::OTA_ImageRead, 4);
       }, checkArgs({V("size", 6), V("src_pos", 32)})},
      {"14 read nothing", cat({w32(14), w32(32), w32(0)}), {{Fn::OTA_ImageRead, readGuard}}, 0, w32(0), 0, "", nullptr,
       checkArgs({N("dest_buf"), V("size", 0)})},
      {"14 size above the cap", cat({w32(14), w32(0), w32(0xFFFFFFFF)}), {}, 2, w32(0), ANDROID_LOG_ERROR,
       "ota_process()] malloc failed!"},
      {"15 commit", w32(15), {{Fn::OTA_ImageCommit, "OTA_ImageCommit()"}}, 0, {}, 0, ""},
      {"16 discard", w32(16), {{Fn::OTA_ImageDiscard, "OTA_ImageDiscard()"}}, 0, {}, 0, ""},
      {"17 flush", w32(17), {{Fn::OTA_ImageFlush, "OTA_ImageFlush()"}}, 0, {}, 0, ""},
      {"18 image next boot", w32(18), {{Fn::OTA_ImageUpdateNextBoot, "OTA_ImageUpdateNextBoot()"}}, 0, {}, 0, ""},
      {"19 boot version", w32(19), {{Fn::SYS_GetBootVersion, "SYS_GetBootVersion(&bootVersion)"}}, 0,
       cat({w32(4), cstrOf("b1.0")}), 0, "", [] { sim::setOutputText(Fn::SYS_GetBootVersion, "bootVersion", "b1.0"); }},
      {"20 loader version", w32(20), {{Fn::SYS_GetLoaderVersion, "SYS_GetLoaderVersion(&loaderVersion)"}}, 0,
       cat({w32(5), cstrOf("l2.00")}), 0, "",
       [] { sim::setOutputText(Fn::SYS_GetLoaderVersion, "loaderVersion", "l2.00"); }},
      {"21 serial AB", w32(21), {{Fn::SYS_GetSerialNumber, "SYS_GetSerialNumber(&serialNumber)"}}, 0,
       cat({w32(2), Bytes{'A', 'B', 0, 0}}), 0, "",
       [] { sim::setOutputText(Fn::SYS_GetSerialNumber, "serialNumber", "AB"); }},
      {"21 null serial", w32(21), {{Fn::SYS_GetSerialNumber, "SYS_GetSerialNumber(&serialNumber)"}}, 0, w32(0), 0, "",
       [] { sim::setOutputNull(Fn::SYS_GetSerialNumber, "serialNumber"); }},
      {"22 product", w32(22), {{Fn::SYS_GetProductID, "SYS_GetProductID(&productID)"}}, 3, cat({w32(3), cstrOf("P42")}),
       0, "", [] {
         sim::setOutputText(Fn::SYS_GetProductID, "productID", "P42");
         sim::setResult(Fn::SYS_GetProductID, 3);
       }},
      {"23 download", w32(23), {{Fn::SYS_GetDownloadID, "SYS_GetDownloadID(&downloadID)"}}, 0,
       cat({w32(1), cstrOf("D")}), 0, "", [] { sim::setOutputText(Fn::SYS_GetDownloadID, "downloadID", "D"); }},
      {"24 os version", w32(24), {{Fn::SYS_GetOSVersion, "SYS_GetOSVersion(&osVersion)"}}, 0,
       cat({w32(8), cstrOf("android9")}), 0, "",
       [] { sim::setOutputText(Fn::SYS_GetOSVersion, "osVersion", "android9"); }},
      {"25 property count", w32(25), {{Fn::SYS_GetPropertyCount, "SYS_GetPropertyCount(&nbProperties)"}}, 0, w32(3), 0,
       "", [] { sim::setOutput(Fn::SYS_GetPropertyCount, "nbProperties", sim::le32(3)); }},
      {"26 property", cat({w32(26), w32(1)}),
       {{Fn::SYS_GetProperty, "SYS_GetProperty(index, &propertyName, &propertyValue)"}}, 0,
       cat({w32(1), cstrOf("n"), w32(3), cstrOf("val")}), 0, "", [] {
         sim::setOutputText(Fn::SYS_GetProperty, "propertyName", "n");
         sim::setOutputText(Fn::SYS_GetProperty, "propertyValue", "val");
       }, checkArgs({V("index", 1)})},
      {"27 command", cat({w32(27), w32(5), dkiHeader(3, 3, 0xABABABAB), Bytes{1, 2, 3, 0}, dkiHeader(8, 0, 0x1)}),
       {{Fn::SYS_Command, "SYS_Command(command_code, &input, &output)"}}, 0, cat({dkiHeader(8, 2), Bytes{9, 9, 0, 0}}),
       0, "", [] { sim::setOutput(Fn::SYS_Command, "output", cat({dkiHeader(8, 2), Bytes{9, 9}})); },
       checkArgs({V("command_code", 5), D("input", cat({dkiHeader(3, 3), Bytes{1, 2, 3}})), D("output", dkiHeader(8, 0))})},
      {"27 no capacity", cat({w32(27), w32(5), dkiHeader(0, 0), dkiHeader(0, 0)}),
       {{Fn::SYS_Command, "SYS_Command(command_code, &input, &output)"}}, 0, dkiHeader(0, 0), 0, "", nullptr,
       checkArgs({D("input", dkiHeader(0, 0)), D("output", dkiHeader(0, 0))})},
      {"27 overflow", cat({w32(27), w32(5), dkiHeader(0, 0), dkiHeader(8, 0)}),
       {{Fn::SYS_Command, "SYS_Command(command_code, &input, &output)"}}, 1, dkiHeader(8, 0), ANDROID_LOG_ERROR,
       "_handle_SYS_Command()] Buffer overflow! input buffer max size (8) is smaller than output data size (20)!",
       [] { sim::setOutput(Fn::SYS_Command, "output", cat({dkiHeader(8, 20), seq(20)})); }},
      {"27 size raised by the HAL core", cat({w32(27), w32(5), dkiHeader(0, 0), dkiHeader(4, 0)}),
       {{Fn::SYS_Command, "SYS_Command(command_code, &input, &output)"}}, 1, dkiHeader(4, 0), ANDROID_LOG_ERROR,
       "_handle_SYS_Command()] Buffer overflow! input buffer max size (4) is smaller than output data size (8)!", [] {
         sim::setOverride<Fn::SYS_Command>([](i32_t, const dki_buffer_t*, dki_buffer_t* out) -> uint64_t {
           out->size = 64;  // claims more than it was given, writes nothing
           out->data_len = 8;
           return 0;
         });
       }},
      {"27 bad input", cat({w32(27), w32(5), dkiHeader(2, 3), seq(4), dkiHeader(8, 0)}), {}, 1, {}, ANDROID_LOG_ERROR,
       "_handle_SYS_Command()] deserialize input failed!"},
      {"27 bad output", cat({w32(27), w32(5), dkiHeader(0, 0), dkiHeader(2, 3), seq(4)}), {}, 1, {}, ANDROID_LOG_ERROR,
       "_handle_SYS_Command()] deserialize output failed!"},
      {"28 unknown", w32(28), {}, 1, {}, ANDROID_LOG_ERROR, "ota_process()] received unknown cmd (28)!"},
      {"-1 unknown", w32(0xFFFFFFFF), {}, 1, {}, ANDROID_LOG_ERROR, "ota_process()] received unknown cmd (-1)!"},
  };
  runCases(hidloxa::kOtaTable, "hidloxa_serverfe_ota", cases);
  sim::clearOverride(Fn::SYS_Command);
}

}  // namespace
