// The library's dynamic symbols are exactly its export list: the exported
// functions and data objects, and none of the internal steps.
#include <gtest/gtest.h>
#include <stbtest/symbols.h>

#include <set>
#include <string>

namespace {

std::set<std::string> dynamicSymbols() { return stb::testing::dynamicSymbols(ORVANECA_SO_PATH); }

TEST(ExportsTest, DynamicSymbolsAreTheExportList) {
  const std::set<std::string> expected = {
      "CA_init", "CA_uninit", "print_version", "LOGDUMP", "ca_file_echo",
      "RKV_GetChipID", "RKV_ChipCfgCheck", "RKV_ChipCfgCheckExt", "RKV_kl_derive_key",
      "RKV_kt_alloc_kte", "RKV_kt_free_kte", "RKV_run_crypto_with_kt", "RKV_DscOpen",
      "RKV_DscClose", "RKV_DscAllocKeytable", "RKV_DscFreeKeytable", "RKV_DscSetKey",
      "RKV_DscSetIV", "RKV_DscSetCWSK", "RKV_DscSetCWUK",
      "PIPELINE_Create", "PIPELINE_Release", "PIPELINE_SetMode", "PIPELINE_AllocSecmem",
      "PIPELINE_FreeSecmem", "pipeline_get_buffer_status", "pipeline_set_pvr_extra_info",
      "OTT_OpenCrypto", "OTT_CloseCrypto", "OTT_SetCryptoAlgo", "OTT_SetCryptoKey", "OTT_Decrypt",
      "PVR_OpenCrypto", "PVR_CloseCrypto", "PVR_SetCryptoKey", "PVR_SetCryptoMode",
      "PVR_SetCryptoAlgo", "PVR_RunCrypto", "PVR_GetKeyTable",
      "TQVR_SendKLC", "TQVR_GetResponse", "TQVR_LoadTrelData", "TQVR_SetPVRSessionKeyData",
      "TQVR_SetOTTSessionKeyData", "TQVR_SetDescramblingKeyData", "TQVR_GetVersion",
      "TQVR_LoadRamApp", "TQVR_Ramapp_state", "TQVR_LoadImage",
      "mailbox_release", "tee_mbox_write_and_read", "secure_send_command",
      "zvp_drm_get_protect_format", "zvp_drm_store_key", "zvp_drm_query_key",
      "zvp_drm_delete_key", "zvp_drm_reset_all_key", "zvp_etsi_kl_derive_key",
      "zvp_get_soc_oui", "zvp_get_chipset_model", "zvp_get_chipset_identifier",
      "zvp_get_stb_model", "zvp_get_stb_serial_number", "zvp_get_stb_software_version",
      "zvp_get_stb_mac_address",
      "soc_data", "mb_send_fd", "mb_recv_fd", "sys_info_state",
  };
  auto actual = dynamicSymbols();
  for (const auto& n : expected) EXPECT_TRUE(actual.count(n)) << "missing export " << n;
  for (const auto& n : actual) EXPECT_TRUE(expected.count(n)) << "unexpected export " << n;
  // Internal steps stay hidden, OTT_GetKeyTable among them.
  for (const char* hidden : {"ensure_tee_initialized", "OTT_GetKeyTable", "getPvrPlaybackMode",
                             "getPvrCryptoMode", "pvr_crypto_set_key_index", "ott_crypto_set_key_index",
                             "getDscAllocKte", "getDscAlgo", "pipeline_set_pvr_handle", "mailbox_init",
                             "normal_mbox_write", "normal_mbox_read", "send_command",
                             "check_key_package_name", "read_cmdline"}) {
    EXPECT_EQ(actual.count(hidden), 0u) << hidden;
  }
}

}  // namespace
