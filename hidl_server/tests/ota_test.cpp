// ota_process: the OTA commands 0 to 18 and the system commands 19 to 27.
#include "hal_module_cases.h"

namespace {

using namespace modtest;
using sim::Fn;

Bytes dkiHeader(uint32_t size, uint32_t len, uint32_t word = 0) { return cat({w32(size), w32(len), w32(word)}); }
Bytes cstrOf(const std::string& s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return padded(b);
}

TEST_F(ModuleTest, OtaCommands) {
  const char* readGuard = "OTA_ImageRead(dest_buf, size, src_pos)";
  const char* writeGuard = "OTA_ImageWrite(src_buf, src_size, dest_pos)";
  const Case cases[] = {
      {"0 capability", w32(0), Fn::OTA_GetCapability, {}, 0, w32(3), "OTA_GetCapability(&capability)",
       ANDROID_LOG_VERBOSE, "ota_process()] step in... cmd = 0",
       [] { sim::setOutput(Fn::OTA_GetCapability, "capability", {3}); }},
      {"1 write info", cat({w32(1), seq(100)}), Fn::OTA_WriteUpdateInfo, {D("updateinfo", seq(100))}, 0, {},
       "OTA_WriteUpdateInfo(&updateinfo)", 0, ""},
      {"2 read info", w32(2), Fn::OTA_ReadUpdateInfo, {}, 0, seq(100), "OTA_ReadUpdateInfo(&updateinfo)", 0, "",
       [] { sim::setOutput(Fn::OTA_ReadUpdateInfo, "updateinfo", seq(100)); }},
      {"3 write default", cat({w32(3), w32(2), seq(100, 7)}), Fn::OTA_WriteDefaultUpdateInfo,
       {V("idx", 2), D("updateinfo", seq(100, 7))}, 0, {}, "OTA_WriteDefaultUpdateInfo(idx, &updateinfo)", 0, ""},
      {"4 read default", cat({w32(4), w32(1)}), Fn::OTA_ReadDefaultUpdateInfo, {V("idx", 1)}, 5, seq(100, 3),
       "OTA_ReadDefaultUpdateInfo(idx, &updateinfo)", 0, "",
       [] {
         sim::setOutput(Fn::OTA_ReadDefaultUpdateInfo, "updateinfo", seq(100, 3));
         sim::setResult(Fn::OTA_ReadDefaultUpdateInfo, 5);
       }},
      {"5 next boot", cat({w32(5), w32(7)}), Fn::OTA_UpdateNextBoot, {V("request", 7)}, 0, {},
       "OTA_UpdateNextBoot(request)", 0, ""},
      {"6 status", w32(6), Fn::OTA_GetStatus, {}, 0, seq(8), "OTA_GetStatus(&status)", 0, "",
       [] { sim::setOutput(Fn::OTA_GetStatus, "status", seq(8)); }},
      {"7 reset status", w32(7), Fn::OTA_ResetStatus, {}, 0, {}, "OTA_ResetStatus()", 0, ""},
      {"8 OUI", w32(8), Fn::OTA_GetManufacturerOUI, {}, 0, w32(0xABCDEF), "OTA_GetManufacturerOUI(&OUI)", 0, "",
       [] { sim::setOutput(Fn::OTA_GetManufacturerOUI, "OUI", sim::le32(0xABCDEF)); }},
      {"9 hardware compatible", cat({w32(9), Bytes{3, 0, 0, 0}, Bytes{1, 2, 3, 0}}), Fn::OTA_IsSTBHardwareCompatible,
       {D("p_hardwareDescriptor", Bytes{1, 2, 3}), V("length", 3)}, 1, {},
       "OTA_IsSTBHardwareCompatible(p_hardwareDescriptor, length)", 0, "",
       [] { sim::setResult(Fn::OTA_IsSTBHardwareCompatible, 5); }},
      {"9 not compatible", cat({w32(9), Bytes{0, 0, 0, 0}}), Fn::OTA_IsSTBHardwareCompatible,
       {N("p_hardwareDescriptor"), V("length", 0)}, 0, {},
       "OTA_IsSTBHardwareCompatible(p_hardwareDescriptor, length)", 0, ""},
      {"10 software up to date", cat({w32(10), w32(0x0102)}), Fn::OTA_IsSTBSoftwareUpToDate,
       {V("softwareVersion", 0x0102)}, 1, {}, "OTA_IsSTBSoftwareUpToDate(softwareVersion)", 0, "",
       [] { sim::setResult(Fn::OTA_IsSTBSoftwareUpToDate, 2); }},
      {"11 linkage descriptor", cat({w32(11), Bytes{2, 0, 0, 0}, Bytes{7, 8, 0, 0}}),
       Fn::OTA_checkUpToDateWithLinkDesc, {D("p_linkageDescriptor", Bytes{7, 8}), V("length", 2)}, 0, {},
       "OTA_checkUpToDateWithLinkDesc(p_linkageDescriptor, length)", 0, ""},
      {"12 image open", cat({w32(12), w32(4096)}), Fn::OTA_ImageOpen, {V("image_size", 4096)}, 0, {},
       "OTA_ImageOpen(image_size)", 0, ""},
      {"13 image write", cat({w32(13), w32(64), w32(5), padded(seq(5))}), Fn::OTA_ImageWrite,
       {D("src_buf", seq(5)), V("src_size", 5), V("dest_pos", 64)}, 0, {}, writeGuard, 0, ""},
      {"13 empty image", cat({w32(13), w32(64), w32(0)}), Fn::OTA_ImageWrite,
       {N("src_buf"), V("src_size", 0), V("dest_pos", 64)}, 0, {}, writeGuard, 0, ""},
      {"13 blob longer than the request", cat({w32(13), w32(64), w32(100), seq(8)}), {}, {}, 2, {}, nullptr,
       ANDROID_LOG_ERROR, "ota_process()] malloc failed!"},
      {"14 image read, failing", cat({w32(14), w32(32), w32(6)}), Fn::OTA_ImageRead, {V("size", 6), V("src_pos", 32)},
       4, cat({w32(6), Bytes{1, 2, 3, 4, 5, 6, 0, 0}}), readGuard, 0, "",
       [] {
         sim::setOutput(Fn::OTA_ImageRead, "dest_buf", seq(6));
         sim::setResult(Fn::OTA_ImageRead, 4);
       }},
      {"14 read nothing", cat({w32(14), w32(32), w32(0)}), Fn::OTA_ImageRead, {N("dest_buf"), V("size", 0)}, 0,
       w32(0), readGuard, 0, ""},
      {"14 size above the cap", cat({w32(14), w32(0), w32(0xFFFFFFFF)}), {}, {}, 2, w32(0), nullptr,
       ANDROID_LOG_ERROR, "ota_process()] malloc failed!"},
      {"15 commit", w32(15), Fn::OTA_ImageCommit, {}, 0, {}, "OTA_ImageCommit()", 0, ""},
      {"16 discard", w32(16), Fn::OTA_ImageDiscard, {}, 0, {}, "OTA_ImageDiscard()", 0, ""},
      {"17 flush", w32(17), Fn::OTA_ImageFlush, {}, 0, {}, "OTA_ImageFlush()", 0, ""},
      {"18 image next boot", w32(18), Fn::OTA_ImageUpdateNextBoot, {}, 0, {}, "OTA_ImageUpdateNextBoot()", 0, ""},
      {"19 boot version", w32(19), Fn::SYS_GetBootVersion, {}, 0, cat({w32(4), cstrOf("b1.0")}),
       "SYS_GetBootVersion(&bootVersion)", 0, "",
       [] { sim::setOutputText(Fn::SYS_GetBootVersion, "bootVersion", "b1.0"); }},
      {"20 loader version", w32(20), Fn::SYS_GetLoaderVersion, {}, 0, cat({w32(5), cstrOf("l2.00")}),
       "SYS_GetLoaderVersion(&loaderVersion)", 0, "",
       [] { sim::setOutputText(Fn::SYS_GetLoaderVersion, "loaderVersion", "l2.00"); }},
      {"21 serial AB", w32(21), Fn::SYS_GetSerialNumber, {}, 0, cat({w32(2), Bytes{'A', 'B', 0, 0}}),
       "SYS_GetSerialNumber(&serialNumber)", 0, "",
       [] { sim::setOutputText(Fn::SYS_GetSerialNumber, "serialNumber", "AB"); }},
      {"21 null serial", w32(21), Fn::SYS_GetSerialNumber, {}, 0, w32(0), "SYS_GetSerialNumber(&serialNumber)", 0, "",
       [] { sim::setOutputNull(Fn::SYS_GetSerialNumber, "serialNumber"); }},
      {"22 product", w32(22), Fn::SYS_GetProductID, {}, 3, cat({w32(3), cstrOf("P42")}),
       "SYS_GetProductID(&productID)", 0, "",
       [] {
         sim::setOutputText(Fn::SYS_GetProductID, "productID", "P42");
         sim::setResult(Fn::SYS_GetProductID, 3);
       }},
      {"23 download", w32(23), Fn::SYS_GetDownloadID, {}, 0, cat({w32(1), cstrOf("D")}),
       "SYS_GetDownloadID(&downloadID)", 0, "",
       [] { sim::setOutputText(Fn::SYS_GetDownloadID, "downloadID", "D"); }},
      {"24 os version", w32(24), Fn::SYS_GetOSVersion, {}, 0, cat({w32(8), cstrOf("android9")}),
       "SYS_GetOSVersion(&osVersion)", 0, "",
       [] { sim::setOutputText(Fn::SYS_GetOSVersion, "osVersion", "android9"); }},
      {"25 property count", w32(25), Fn::SYS_GetPropertyCount, {}, 0, w32(3), "SYS_GetPropertyCount(&nbProperties)",
       0, "", [] { sim::setOutput(Fn::SYS_GetPropertyCount, "nbProperties", sim::le32(3)); }},
      {"26 property", cat({w32(26), w32(1)}), Fn::SYS_GetProperty, {V("index", 1)}, 0,
       cat({w32(1), cstrOf("n"), w32(3), cstrOf("val")}), "SYS_GetProperty(index, &propertyName, &propertyValue)", 0,
       "",
       [] {
         sim::setOutputText(Fn::SYS_GetProperty, "propertyName", "n");
         sim::setOutputText(Fn::SYS_GetProperty, "propertyValue", "val");
       }},
      {"27 command", cat({w32(27), w32(5), dkiHeader(3, 3, 0xABABABAB), Bytes{1, 2, 3, 0}, dkiHeader(8, 0, 0x1)}),
       Fn::SYS_Command,
       {V("command_code", 5), D("input", cat({dkiHeader(3, 3), Bytes{1, 2, 3}})), D("output", dkiHeader(8, 0))}, 0,
       cat({dkiHeader(8, 2), Bytes{9, 9, 0, 0}}), "SYS_Command(command_code, &input, &output)", 0, "",
       [] { sim::setOutput(Fn::SYS_Command, "output", cat({dkiHeader(8, 2), Bytes{9, 9}})); }},
      {"27 no capacity", cat({w32(27), w32(5), dkiHeader(0, 0), dkiHeader(0, 0)}), Fn::SYS_Command,
       {D("input", dkiHeader(0, 0)), D("output", dkiHeader(0, 0))}, 0, dkiHeader(0, 0), "SYS_Command(command_code, &input, &output)",
       0, ""},
      {"27 overflow", cat({w32(27), w32(5), dkiHeader(0, 0), dkiHeader(8, 0)}), Fn::SYS_Command, {}, 1,
       dkiHeader(8, 0), "SYS_Command(command_code, &input, &output)", ANDROID_LOG_ERROR,
       "_handle_SYS_Command()] Buffer overflow! input buffer max size (8) is smaller than output data size (20)!",
       [] { sim::setOutput(Fn::SYS_Command, "output", cat({dkiHeader(8, 20), seq(20)})); }},
      {"27 size raised by the HAL core", cat({w32(27), w32(5), dkiHeader(0, 0), dkiHeader(4, 0)}), Fn::SYS_Command,
       {}, 1, dkiHeader(4, 0), "SYS_Command(command_code, &input, &output)", ANDROID_LOG_ERROR,
       "_handle_SYS_Command()] Buffer overflow! input buffer max size (4) is smaller than output data size (8)!",
       [] {
         sim::setOverride<Fn::SYS_Command>([](i32_t, const dki_buffer_t*, dki_buffer_t* out) -> uint64_t {
           out->size = 64;  // claims more than it was given, writes nothing
           out->data_len = 8;
           return 0;
         });
       }},
      {"27 bad input", cat({w32(27), w32(5), dkiHeader(2, 3), seq(4), dkiHeader(8, 0)}), {}, {}, 1, {}, nullptr,
       ANDROID_LOG_ERROR, "_handle_SYS_Command()] deserialize input failed!"},
      {"27 bad output", cat({w32(27), w32(5), dkiHeader(0, 0), dkiHeader(2, 3), seq(4)}), {}, {}, 1, {}, nullptr,
       ANDROID_LOG_ERROR, "_handle_SYS_Command()] deserialize output failed!"},
      {"28 unknown", w32(28), {}, {}, 1, {}, nullptr, ANDROID_LOG_ERROR, "ota_process()] received unknown cmd (28)!"},
      {"-1 unknown", w32(0xFFFFFFFF), {}, {}, 1, {}, nullptr, ANDROID_LOG_ERROR,
       "ota_process()] received unknown cmd (-1)!"},
  };
  for (const Case& c : cases) checkCase(hidloxa::kOtaTable, c);
  sim::clearOverride(Fn::SYS_Command);
}

}  // namespace
