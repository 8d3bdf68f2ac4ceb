// Every command of the ZCA module, one unserved number and -1.
#include <hidloxa/serverfe_zca.h>

#include "module_test_support.h"

#include <android/log.h>
#include <log/log_testing.h>

namespace {

using namespace modtest;
using F = sim::Fn;
using Log = std::vector<sim::CallRecord>;

class ZcaCommands : public ModuleTest {
 protected:
  ZcaCommands() : ModuleTest("ZCA") {}
};

const char* const kTag = "hidloxa_serverfe_zca";
const char* const kTrel = "ZCA_TQVR_Load_Trel_Data(&tdc_data, &response)";
const char* const kDesc =
    "ZCA_TQVR_Set_Descrambling_KeyData(descrambler_id, key_version, p_init_vector, &keydata, &response)";
const char* const kPvr =
    "ZCA_TQVR_Set_PVR_Session_KeyData(pvr_handle, key_index, encryption_algo, &keydata, &response)";

Bytes pad(Bytes b) {
  while (b.size() % 4) b.push_back(0);
  return b;
}

// Key-ladder data: head word, extra_data (4 bytes, 1 valid), key_payload (16,
// 2 valid), 12 head bytes, app_control_payload (empty), with their data.
const Bytes kKlWire = cat({w({0x11223344}), w({4, 1, 0xAAAA}), w({16, 2, 0xBBBB}), w({7, 8, 9}), w({0, 0, 0xCCCC}),
                           pad({0xE1}), pad({0x4B, 0x4C})});
const Bytes kKlSeen = cat({w({0x11223344}), w({4, 1, 0}), w({16, 2, 0}), w({7, 8, 9}), w({0, 0, 0}),
                           {0xE1}, {0x4B, 0x4C}});
// A response offering 8 and 4 bytes, nothing valid yet.
const Bytes kRespWire = w({8, 0, 0xDDDD, 0x5E5E5E5E, 4, 0, 0xEEEE, 0x7});
// What the HAL core answers: 3 and 2 valid bytes.
const Bytes kRespHal = cat({w({8, 3, 0, 0x5E5E5E5E, 4, 2, 0, 0x7}), {0xA, 0xB, 0xC}, {0xD, 0xE}});
const Bytes kRespReply = cat({w({8, 3, 0, 0x5E5E5E5E, 4, 2, 0, 0x7}), pad({0xA, 0xB, 0xC}), pad({0xD, 0xE})});

TEST_F(ZcaCommands, EveryCommand) {
  const std::vector<CmdCase> cases = {
      {"0 init acknowledged", w({0}), {}, 0, {}, ANDROID_LOG_WARN,
       "zca_process()] 'init' ignored since managed HIDL server side..."},
      {"1 both slots set: the two forwarders", w({1, 0x1000, 0x2000}),
       {{F::ZCA_SetSecureTestingCallbacks_v2, "ZCA_SetSecureTestingCallbacks_v2(&callbacks)"}}, 0, {}, 0, "",
       nullptr,
       [](const Log& l) {
         EXPECT_EQ(l[0].arg("callbacks").ptrs,
                   (std::vector<uint64_t>{reinterpret_cast<uint64_t>(&hidloxa_zca_createTSCChipRecord),
                                          reinterpret_cast<uint64_t>(&hidloxa_zca_setTestingKeyData_v2)}));
       }},
      {"1 both slots zero", w({1, 0, 0}),
       {{F::ZCA_SetSecureTestingCallbacks_v2, "ZCA_SetSecureTestingCallbacks_v2(&callbacks)"}}, 0, {}, 0, "",
       nullptr,
       [](const Log& l) { EXPECT_EQ(l[0].arg("callbacks").ptrs, (std::vector<uint64_t>{0, 0})); }},
      {"2 capabilities", w({2}), {{F::ZCA_Get_Capabilities, "ZCA_Get_Capabilities(&caps)"}}, 0, {2, 1, 0, 0}, 0, "",
       [] { sim::setOutput(F::ZCA_Get_Capabilities, "caps", sim::le16(0x102)); }},
      {"3 image data", cat({w({3}), w({8, 2, 0xDEAD, 4, 3, 0xBEEF}), {1, 2, 0, 0}, {3, 4, 5, 0}}),
       {{F::ZCA_TQVR_Load_Vantiqa_Data, "ZCA_TQVR_Load_Vantiqa_Data(&vantdata)"}}, 0, {}, 0, "", nullptr,
       [](const Log& l) {
         EXPECT_EQ(l[0].arg("vantdata").bytes, cat({w({8, 2, 0, 4, 3, 0}), {1, 2}, {3, 4, 5}}));
       }},
      {"3 bad activation message", cat({w({3}), w({2, 3, 0, 0, 0, 0}), {1, 2, 3, 0}}), {}, 1, {}, ANDROID_LOG_ERROR,
       "_handle_ZCA_TQVR_Load_Vantiqa_Data()] finish deserialize vantdata.activation_message failed!"},
      {"3 bad ram image", cat({w({3}), w({0, 0, 0, 2, 3, 0}), {1, 2, 3, 0}}), {}, 1, {}, ANDROID_LOG_ERROR,
       "_handle_ZCA_TQVR_Load_Vantiqa_Data()] finish deserialize vantdata.vantiqa_ram_image failed!"},
      {"4 trel data", cat({w({4}), kKlWire, kRespWire}), {{F::ZCA_TQVR_Load_Trel_Data, kTrel}}, 0, kRespReply, 0, "",
       [] { sim::setOutput(F::ZCA_TQVR_Load_Trel_Data, "response", kRespHal); },
       [](const Log& l) {
         EXPECT_EQ(l[0].arg("tdc_data").bytes, kKlSeen);
         EXPECT_EQ(l[0].arg("response").bytes, w({8, 0, 0, 0x5E5E5E5E, 4, 0, 0, 0x7}));
       }},
      {"4 kl_response overflow", cat({w({4}), kKlWire, kRespWire}), {{F::ZCA_TQVR_Load_Trel_Data, kTrel}}, 1,
       cat({w({8, 0, 0, 0x5E5E5E5E, 4, 2, 0, 0x7}), pad({0xD, 0xE})}), ANDROID_LOG_ERROR,
       "_handle_ZCA_TQVR_Load_Trel_Data()] Buffer overflow! input buffer max size (8) is smaller than output data "
       "size (20)!",
       [] {
         sim::setOutput(F::ZCA_TQVR_Load_Trel_Data, "response",
                        cat({w({8, 20, 0, 0x5E5E5E5E, 4, 2, 0, 0x7}), Bytes(20, 0xA), {0xD, 0xE}}));
       }},
      {"4 HAL failure still answers", cat({w({4}), kKlWire, kRespWire}), {{F::ZCA_TQVR_Load_Trel_Data, kTrel}}, 5,
       w({8, 0, 0, 0x5E5E5E5E, 4, 0, 0, 0x7}), 0, "", [] { sim::setResult(F::ZCA_TQVR_Load_Trel_Data, 5); }},
      {"4 bad key payload", cat({w({4, 0, 0, 0, 0, 2, 3, 0, 0, 0, 0, 0, 0, 0}), w({1})}), {}, 1, {},
       ANDROID_LOG_ERROR, "_handle_ZCA_TQVR_Load_Trel_Data()] finish deserialize tdc_data.kl_info.key_payload failed!"},
      {"4 bad app_control_response", cat({w({4}), w({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                                          w({0, 0, 0, 0, 1, 2, 0, 0})}),
       {}, 1, {}, ANDROID_LOG_ERROR,
       "_handle_ZCA_TQVR_Load_Trel_Data()] finish deserialize response.app_control_response failed!"},
      {"5 descrambling key data without init vector", cat({w({5, 3, 9}), w({0, 0, 0x1234}), kKlWire, kRespWire}),
       {{F::ZCA_TQVR_Set_Descrambling_KeyData, kDesc}}, 0, kRespReply, 0, "",
       [] { sim::setOutput(F::ZCA_TQVR_Set_Descrambling_KeyData, "response", kRespHal); },
       [](const Log& l) {
         EXPECT_EQ(l[0].arg("descrambler_id").value, 3u);
         EXPECT_EQ(l[0].arg("key_version").value, 9u);
         EXPECT_TRUE(l[0].arg("p_init_vector").null);
         EXPECT_EQ(l[0].arg("keydata").bytes, kKlSeen);
       }},
      {"5 with init vector", cat({w({5, 3, 9}), dki(16, {1, 2, 3, 4, 5}), kKlWire, kRespWire}),
       {{F::ZCA_TQVR_Set_Descrambling_KeyData, kDesc}}, 0, w({8, 0, 0, 0x5E5E5E5E, 4, 0, 0, 0x7}), 0, "", nullptr,
       [](const Log& l) { EXPECT_EQ(l[0].arg("p_init_vector").bytes, cat({w({16, 5, 0}), {1, 2, 3, 4, 5}})); }},
      {"5 bad init vector", cat({w({5, 3, 9}), dki(1, {1, 2})}), {}, 1, {}, ANDROID_LOG_ERROR,
       "_handle_ZCA_TQVR_Set_Descrambling_KeyData()] deserialize init_vector failed!"},
      {"5 bad extra data", cat({w({5, 3, 9}), dki(0, {}), w({0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}), {}, 1, {}, ANDROID_LOG_ERROR,
       "_handle_ZCA_TQVR_Set_Descrambling_KeyData()] finish deserialize keydata.kl_info.extra_data failed!"},
      {"6 PVR session key data", cat({w({6, 0x42, 1, 2}), kKlWire, kRespWire}),
       {{F::ZCA_TQVR_Set_PVR_Session_KeyData, kPvr}}, 0, kRespReply, 0, "",
       [] { sim::setOutput(F::ZCA_TQVR_Set_PVR_Session_KeyData, "response", kRespHal); },
       [](const Log& l) {
         EXPECT_EQ(l[0].arg("pvr_handle").value, 0x42u);
         EXPECT_EQ(l[0].arg("key_index").value, 1u);
         EXPECT_EQ(l[0].arg("encryption_algo").value, 2u);
         EXPECT_EQ(l[0].arg("keydata").bytes, kKlSeen);
       }},
      {"6 bad app control payload", cat({w({6, 0x42, 1, 2}), w({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 5, 0})}), {}, 1,
       {}, ANDROID_LOG_ERROR,
       "_handle_ZCA_TQVR_Set_PVR_Session_KeyData()] finish deserialize keydata.app_info.app_control_payload failed!"},
      {"7 personalised data into 32 zeroed bytes", cat({w({7}), dki(32, {})}),
       {{F::ZCA_Get_Personalized_Data, "ZCA_Get_Personalized_Data(&spe_data)"}}, 0,
       cat({w({32, 5, 0}), pad({1, 2, 3, 4, 5})}), 0, "",
       [] { sim::setOutput(F::ZCA_Get_Personalized_Data, "spe_data", cat({w({32, 5, 0}), {1, 2, 3, 4, 5}})); },
       [](const Log& l) { EXPECT_EQ(l[0].arg("spe_data").bytes, w({32, 0, 0})); }},
      {"7 overflow", cat({w({7}), dki(4, {})}), {{F::ZCA_Get_Personalized_Data, "ZCA_Get_Personalized_Data(&spe_data)"}},
       1, w({4, 0, 0}), ANDROID_LOG_ERROR,
       "_handle_ZCA_Get_Personalized_Data()] Buffer overflow! input buffer max size (4) is smaller than output data "
       "size (9)!",
       [] { sim::setOutput(F::ZCA_Get_Personalized_Data, "spe_data", cat({w({4, 9, 0}), {1, 2, 3, 4}})); }},
      {"7 bad personalised data", cat({w({7}), dki(2, {1, 2, 3})}), {}, 1, {}, ANDROID_LOG_ERROR,
       "_handle_ZCA_Get_Personalized_Data()] deserialize spe_data failed!"},
      {"8 terminate acknowledged", w({8}), {}, 0, {}, ANDROID_LOG_WARN,
       "zca_process()] 'terminate' ignored since managed HIDL server side..."},
      {"9 unserved", w({9}), {}, 1, {}, ANDROID_LOG_ERROR, "zca_process()] received unknown cmd (9)!"},
      {"-1 unserved", w({0xFFFFFFFF}), {}, 1, {}, ANDROID_LOG_ERROR, "zca_process()] received unknown cmd (-1)!"},
  };
  runCases(hidloxa::kZcaTable, kTag, cases);
}

}  // namespace

namespace {

// The argument checks of the two secure-testing forwarders, before any
// callback is looked up.
TEST_F(ZcaCommands, ForwardersRefuseBadRecords) {
  android::logtest::LogCapture log;
  uint8_t data[4] = {};
  dki_buffer_t bad{2, 3, data};
  EXPECT_EQ(hidloxa_zca_createTSCChipRecord(&bad), 1u);
  EXPECT_TRUE(log.hasContaining(ANDROID_LOG_ERROR, kTag,
                                "hidloxa_zca_createTSCChipRecord()] Invalid parameter p_tsc_data; sanity check of "
                                "dki_buffer_t failed!"));

  struct Case {
    std::function<void(zca_test_keydata_v2_t&)> spoil;
    std::string text;
  };
  static dki_buffer_t list[2];
  const Case cases[] = {
      {[](zca_test_keydata_v2_t& k) { k.odd_key = dki_buffer_t{4, 0, nullptr}; },
       "p_key_data->odd_key; sanity check of dki_buffer_t failed!"},
      {[](zca_test_keydata_v2_t& k) { k.even_key = dki_buffer_t{1, 2, reinterpret_cast<uint8_t*>(list)}; },
       "p_key_data->even_key; sanity check of dki_buffer_t failed!"},
      {[](zca_test_keydata_v2_t& k) { k.ladder_key_count = 3; }, "p_key_data->ladder_keys.p_key_list; NULL!"},
      {[](zca_test_keydata_v2_t& k) {
         k.ladder_key_count = 2;
         k.p_key_list = list;
         list[1] = dki_buffer_t{0, 1, nullptr};
       },
       "p_key_data->ladder_keys.p_key_list[1]; sanity check of dki_buffer_t failed!"},
      {[](zca_test_keydata_v2_t& k) { k.tdc_count = 1; },
       "p_key_data->trel_test_info.trel_transform_data.p_tdc_list; NULL!"},
      {[](zca_test_keydata_v2_t& k) {
         k.tdc_count = 1;
         k.p_tdc_list = list;
         list[0] = dki_buffer_t{0, 1, nullptr};
       },
       "p_key_data->trel_test_info.trel_transform_data.p_tdc_list[0]; sanity check of dki_buffer_t failed!"},
      {[](zca_test_keydata_v2_t& k) { k.tas_key = dki_buffer_t{0, 5, nullptr}; },
       "p_key_data->trel_test_info.tas_key; sanity check of dki_buffer_t failed!"},
      {[](zca_test_keydata_v2_t& k) { k.level2_key = dki_buffer_t{5, 0, nullptr}; },
       "p_key_data->trel_test_info.level2_key; sanity check of dki_buffer_t failed!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    list[0] = list[1] = dki_buffer_t{};
    zca_test_keydata_v2_t k{};
    c.spoil(k);
    EXPECT_EQ(hidloxa_zca_setTestingKeyData_v2(&k), 1u);
    EXPECT_TRUE(log.hasContaining(ANDROID_LOG_ERROR, kTag,
                                  "hidloxa_zca_setTestingKeyData_v2()] Invalid parameter " + c.text));
  }
}

}  // namespace
