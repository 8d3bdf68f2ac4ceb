// ota_process: over-the-air update functions (commands 0 to 18) and system
// information (19 to 27).
#include <hidloxa/serverfe_hal_modules.h>
#include <stdlib.h>
#include <string.h>

#include <iterator>
#include <oxa_hal/oxa_hal.h>

#include "serverfe_dki_reply.h"

namespace hidloxa {
namespace {

static_assert(sizeof(ota_update_info_t) == OXAHAL_WIRE_SIZE_ota_update_info_t, "update information");
static_assert(sizeof(ota_status_t) == OXAHAL_WIRE_SIZE_ota_status_t, "update status");

// Commands 9 and 11: u16 length, then the descriptor; the status says
// whether the check passed (an allocation failure counts as not passed).
template <STATUS (*Check)(const uint8_t*, u16_t)>
uint32_t descriptorCheck(CommandContext& c, const CommandRow& row) {
  u16_t length = c.in.readUint16();
  uint8_t* descriptor = nullptr;
  if (length != 0) {
    descriptor = static_cast<uint8_t*>(calloc(1, length));
    if (descriptor == nullptr) {
      HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, c.layer, c.method, "malloc failed!");
      return 0;
    }
    c.in.read(descriptor, length);
  }
  uint32_t result = hidloxa_watchdog_guard(row.guard, [&] { return Check(descriptor, length); });
  free(descriptor);
  return result != 0 ? 1 : 0;
}

uint32_t imageWrite(CommandContext& c, const CommandRow& row) {
  u32_t dest_pos = c.in.readUint32();
  uint8_t* image = nullptr;
  uint32_t size = 0;
  if (readBlob(c.in, &image, &size) != 0) {  // longer than the request, or no memory
    HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, c.layer, c.method, "malloc failed!");
    return 2;
  }
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return OTA_ImageWrite(image, size, dest_pos); });
  free(image);
  return status;
}

uint32_t imageRead(CommandContext& c, const CommandRow& row) {
  u32_t src_pos = c.in.readUint32();
  u32_t size = c.in.readUint32();
  uint8_t* image = nullptr;
  if (size != 0) {
    if (size <= outputCapacityLimit()) image = static_cast<uint8_t*>(calloc(1, size));
    if (image == nullptr) {
      HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, c.layer, c.method, "malloc failed!");
      c.out.writeUint32(0);
      return 2;
    }
  }
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return OTA_ImageRead(image, size, src_pos); });
  c.out.writeUint32(size);
  if (image != nullptr) c.out.write(image, size);
  free(image);
  return status;
}

template <STATUS (*Get)(const char**)>
uint32_t sysText(CommandContext& c, const CommandRow& row) {
  const char* text = nullptr;  // the HAL core's
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return Get(&text); });
  c.out.writeStr(text);
  return status;
}

uint32_t sysProperty(CommandContext& c, const CommandRow& row) {
  u32_t index = c.in.readUint32();
  const char* name = nullptr;
  const char* value = nullptr;
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return SYS_GetProperty(index, &name, &value); });
  c.out.writeStr(name);
  c.out.writeStr(value);
  return status;
}

uint32_t sysCommand(CommandContext& outer, const CommandRow& row) {
  CommandContext c{outer.in, outer.out, outer.layer, "_handle_SYS_Command"};
  i32_t command_code = c.in.readInt32();
  OwnedDki input, output;
  if (hidloxa_utils_deserializeDKIBuffer(c.in, &input.buf) != 0) {
    HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, c.layer, c.method, "deserialize input failed!");
    return 1;
  }
  input.adopt();
  if (hidloxa_utils_deserializeDKIBuffer(c.in, &output.buf) != 0) {
    HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, c.layer, c.method, "deserialize output failed!");
    return 1;
  }
  output.adopt();
  uint32_t status =
      hidloxa_watchdog_guard(row.guard, [&] { return SYS_Command(command_code, &input.buf, &output.buf); });
  if (output.check(c) != 0) status = 1;
  hidloxa_utils_serializeDKIBuffer(&output.buf, c.out);
  return status;
}

using Info = Raw<ota_update_info_t>;

const CommandRow kOtaRows[] = {
    typedRow(0, "OTA_GetCapability(&capability)",
             +[](Out<Raw<u8_t>>& capability) -> uint32_t { return OTA_GetCapability(&capability.v.v); }),
    typedRow(1, "OTA_WriteUpdateInfo(&updateinfo)",
             +[](In<Info>& info) -> uint32_t { return OTA_WriteUpdateInfo(&info.v.v); }),
    typedRow(2, "OTA_ReadUpdateInfo(&updateinfo)",
             +[](Out<Info>& info) -> uint32_t { return OTA_ReadUpdateInfo(&info.v.v); }),
    typedRow(3, "OTA_WriteDefaultUpdateInfo(idx, &updateinfo)",
             +[](In<int32_t>& idx, In<Info>& info) -> uint32_t {
               return OTA_WriteDefaultUpdateInfo(idx.v, &info.v.v);
             }),
    typedRow(4, "OTA_ReadDefaultUpdateInfo(idx, &updateinfo)",
             +[](In<int32_t>& idx, Out<Info>& info) -> uint32_t {
               return OTA_ReadDefaultUpdateInfo(idx.v, &info.v.v);
             }),
    typedRow(5, "OTA_UpdateNextBoot(request)",
             +[](In<int32_t>& request) -> uint32_t { return OTA_UpdateNextBoot(request.v); }),
    typedRow(6, "OTA_GetStatus(&status)",
             +[](Out<Raw<ota_status_t>>& status) -> uint32_t { return OTA_GetStatus(&status.v.v); }),
    typedRow(7, "OTA_ResetStatus()", +[]() -> uint32_t { return OTA_ResetStatus(); }),
    typedRow(8, "OTA_GetManufacturerOUI(&OUI)",
             +[](Out<uint32_t>& oui) -> uint32_t { return OTA_GetManufacturerOUI(&oui.v); }),
    CommandRow{9, "OTA_IsSTBHardwareCompatible(p_hardwareDescriptor, length)",
               descriptorCheck<OTA_IsSTBHardwareCompatible>},
    typedRow(10, "OTA_IsSTBSoftwareUpToDate(softwareVersion)",
             +[](In<uint32_t>& version) -> uint32_t { return OTA_IsSTBSoftwareUpToDate(version.v) != 0 ? 1 : 0; }),
    CommandRow{11, "OTA_checkUpToDateWithLinkDesc(p_linkageDescriptor, length)",
               descriptorCheck<OTA_checkUpToDateWithLinkDesc>},
    typedRow(12, "OTA_ImageOpen(image_size)",
             +[](In<uint32_t>& size) -> uint32_t { return OTA_ImageOpen(size.v); }),
    CommandRow{13, "OTA_ImageWrite(src_buf, src_size, dest_pos)", imageWrite},
    CommandRow{14, "OTA_ImageRead(dest_buf, size, src_pos)", imageRead},
    typedRow(15, "OTA_ImageCommit()", +[]() -> uint32_t { return OTA_ImageCommit(); }),
    typedRow(16, "OTA_ImageDiscard()", +[]() -> uint32_t { return OTA_ImageDiscard(); }),
    typedRow(17, "OTA_ImageFlush()", +[]() -> uint32_t { return OTA_ImageFlush(); }),
    typedRow(18, "OTA_ImageUpdateNextBoot()", +[]() -> uint32_t { return OTA_ImageUpdateNextBoot(); }),
    CommandRow{19, "SYS_GetBootVersion(&bootVersion)", sysText<SYS_GetBootVersion>},
    CommandRow{20, "SYS_GetLoaderVersion(&loaderVersion)", sysText<SYS_GetLoaderVersion>},
    CommandRow{21, "SYS_GetSerialNumber(&serialNumber)", sysText<SYS_GetSerialNumber>},
    CommandRow{22, "SYS_GetProductID(&productID)", sysText<SYS_GetProductID>},
    CommandRow{23, "SYS_GetDownloadID(&downloadID)", sysText<SYS_GetDownloadID>},
    CommandRow{24, "SYS_GetOSVersion(&osVersion)", sysText<SYS_GetOSVersion>},
    typedRow(25, "SYS_GetPropertyCount(&nbProperties)",
             +[](Out<uint32_t>& count) -> uint32_t { return SYS_GetPropertyCount(&count.v); }),
    CommandRow{26, "SYS_GetProperty(index, &propertyName, &propertyValue)", sysProperty},
    CommandRow{27, "SYS_Command(command_code, &input, &output)", sysCommand},
};

}  // namespace

const CommandTable kOtaTable{kOtaRows, std::size(kOtaRows), TRACES_LAYER_OTA, "ota_process"};

}  // namespace hidloxa
