// orvaneloader_process and securedevice_process: the boot loader's and the
// secure chip's read-only information.
#include <hidloxa/serverfe_hal_modules.h>
#include <stdlib.h>

#include <iterator>
#include <oxa_hal/oxa_hal.h>

#include "serverfe_dki_reply.h"

namespace hidloxa {
namespace {

static_assert(sizeof(loader_crc_info_t) == OXAHAL_WIRE_SIZE_loader_crc_info_t, "crc info");
static_assert(sizeof(loader_osign_info_t) == OXAHAL_WIRE_SIZE_loader_osign_info_t, "osign info");
static_assert(sizeof(secure_chip_info_t) == OXAHAL_WIRE_SIZE_secure_chip_info_t, "chip info");
constexpr size_t kChipConfigWireSize = OXAHAL_WIRE_SIZE_secure_chip_config_t;
static_assert(kChipConfigWireSize == 2 * kDkiWireHeaderSize, "chip configuration record");

template <STATUS (*Get)(u16_t*)>
uint32_t get16(Out<Raw<u16_t>>& v) {
  return Get(&v.v.v);
}

// Key status: 0xFFFFFFFF until the HAL core writes it.
uint32_t keyStatus(CommandContext& c, const CommandRow& row) {
  u32_t key_status = 0xFFFFFFFFu;
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return ORVANE_LoaderGetKeyStatus(&key_status); });
  c.out.write(&key_status, sizeof key_status);
  return status;
}

uint32_t privateData(CommandContext& c, const CommandRow& row) {
  OwnedDki priv;
  if (hidloxa_utils_deserializeDKIBuffer(c.in, &priv.buf) != 0) {
    HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, c.layer, c.method, "deserialize zca_private_data failed!");
    return 1;
  }
  priv.adopt();
  u32_t private_data_len = c.in.readUint32();
  uint32_t status = hidloxa_watchdog_guard(
      row.guard, [&] { return ORVANE_LoaderGetZCAPrivateData(&priv.buf, &private_data_len); });
  if (priv.check(c) != 0) status = 1;
  c.out.writeUint32(private_data_len);
  hidloxa_utils_serializeDKIBuffer(&priv.buf, c.out);
  return status;
}

const CommandRow kLoaderRows[] = {
    typedRow(0, "ORVANE_LoaderGetVersion(&major, &minor, &type)",
             +[](Out<uint32_t>& major, Out<uint32_t>& minor, Out<uint32_t>& type) -> uint32_t {
               return ORVANE_LoaderGetVersion(&major.v, &minor.v, &type.v);
             }),
    typedRow(1, "ORVANE_LoaderGetSysID(&system_id)", get16<ORVANE_LoaderGetSysID>),
    typedRow(2, "ORVANE_LoaderGetKeyVersion(&key_version)", get16<ORVANE_LoaderGetKeyVersion>),
    typedRow(3, "ORVANE_LoaderGetSignatureVersion(&sig_version)", get16<ORVANE_LoaderGetSignatureVersion>),
    typedRow(4, "ORVANE_LoaderGetVariant(&variant)", get16<ORVANE_LoaderGetVariant>),
    typedRow(5, "ORVANE_LoaderGetSubVariant(&sub_variant)", get16<ORVANE_LoaderGetSubVariant>),
    typedRow(6, "ORVANE_LoaderGetManufacturerID(&manufacturer_id)", get16<ORVANE_LoaderGetManufacturerID>),
    typedRow(7, "ORVANE_LoaderGetHardwareVersion(&hardware_version)", get16<ORVANE_LoaderGetHardwareVersion>),
    typedRow(8, "ORVANE_LoaderGetLoadVersion(&load_version)", get16<ORVANE_LoaderGetLoadVersion>),
    typedRow(9, "ORVANE_LoaderGetCrcControlBlockInfo(&info)",
             +[](Out<Raw<loader_crc_info_t>>& info) -> uint32_t {
               return ORVANE_LoaderGetCrcControlBlockInfo(&info.v.v);
             }),
    CommandRow{10, "ORVANE_LoaderGetKeyStatus(&key_status)", keyStatus},
    typedRow(11, "ORVANE_LoaderGetOsignInfo(&osign_info)",
             +[](Out<Raw<loader_osign_info_t>>& info) -> uint32_t { return ORVANE_LoaderGetOsignInfo(&info.v.v); }),
    CommandRow{12, "ORVANE_LoaderGetZCAPrivateData(&zca_private_data, &private_data_len)", privateData},
};

// ---- secure device ---------------------------------------------------------------
uint32_t chipConfig(CommandContext& outer, const CommandRow& row) {
  CommandContext c{outer.in, outer.out, outer.layer, "_handle_SECURE_DEVICE_GetChipConfig"};
  i32_t keyid_type = c.in.readInt32();
  i32_t algo = c.in.readInt32();
  OwnedDki mask, cbc, cfg;
  if (hidloxa_utils_deserializeDKIBuffer(c.in, &mask.buf) != 0) {
    HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, c.layer, c.method, "deserialize mask failed!");
    return 1;
  }
  mask.adopt();
  uint8_t wire[kChipConfigWireSize] = {};
  c.in.read(wire, sizeof wire);
  decodeDkiHeader(wire, &cbc.buf);
  decodeDkiHeader(wire + kDkiWireHeaderSize, &cfg.buf);
  if (hidloxa_utils_finishDeserializeDKIBuffer(c.in, &cbc.buf) != 0) {
    HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, c.layer, c.method, "finish deserialize chip_config.cbc_mac failed!");
    return 1;
  }
  cbc.adopt();
  if (hidloxa_utils_finishDeserializeDKIBuffer(c.in, &cfg.buf) != 0) {
    HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, c.layer, c.method, "finish deserialize chip_config.chip_config failed!");
    return 1;
  }
  cfg.adopt();
  secure_chip_config_t config{};
  config.cbc_mac = cbc.buf;
  config.chip_config = cfg.buf;
  uint32_t status = hidloxa_watchdog_guard(
      row.guard, [&] { return SECURE_DEVICE_GetChipConfig(keyid_type, algo, mask.buf, &config); });
  cbc.buf = config.cbc_mac;
  cfg.buf = config.chip_config;
  if (cbc.check(c) != 0) status = 1;
  if (cfg.check(c) != 0) status = 1;
  // The record goes back with its pointer words as 0.
  encodeDkiHeader(cbc.buf, wire);
  encodeDkiHeader(cfg.buf, wire + kDkiWireHeaderSize);
  c.out.write(wire, sizeof wire);
  hidloxa_utils_finishSerializeDKIBuffer(&cbc.buf, c.out);
  hidloxa_utils_finishSerializeDKIBuffer(&cfg.buf, c.out);
  return status;
}

const CommandRow kSecureDeviceRows[] = {
    typedRow(0, "SECURE_DEVICE_GetEncryptedCwEnabled(&encrypted_cw_enabled)",
             +[](Out<Raw<bool_t>>& enabled) -> uint32_t { return SECURE_DEVICE_GetEncryptedCwEnabled(&enabled.v.v); }),
    typedRow(1, "SECURE_DEVICE_GetSecureChipInfo(&info)",
             +[](Out<Raw<secure_chip_info_t>>& info) -> uint32_t { return SECURE_DEVICE_GetSecureChipInfo(&info.v.v); }),
    typedRow(2, "SECURE_DEVICE_GetCapability(&capability)",
             +[](Out<Raw<u8_t>>& capability) -> uint32_t { return SECURE_DEVICE_GetCapability(&capability.v.v); }),
    CommandRow{3, "SECURE_DEVICE_GetChipConfig(keyid_type, algo, mask, &chip_config)", chipConfig},
};

}  // namespace

const CommandTable kLoaderTable{kLoaderRows, std::size(kLoaderRows), TRACES_LAYER_ORVNE_LD, "orvaneloader_process"};
const CommandTable kSecureDeviceTable{kSecureDeviceRows, std::size(kSecureDeviceRows), TRACES_LAYER_ORVNE_SECDEV,
                                      "securedevice_process"};

}  // namespace hidloxa
