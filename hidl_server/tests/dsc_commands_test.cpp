// Every command of the descrambler module, one unserved number and -1.
#include <hidloxa/serverfe_dsc.h>

#include "module_test_support.h"

#include <android/log.h>

namespace {

using namespace modtest;
using F = sim::Fn;

class DscCommands : public ModuleTest {
 protected:
  DscCommands() : ModuleTest("DSC") {}
};

const char* const kTag = "hidloxa_serverfe_dsc";

TEST_F(DscCommands, EveryCommand) {
  const std::vector<CmdCase> cases = {
      {"0 init acknowledged", w({0}), {}, 0, {}, ANDROID_LOG_WARN,
       "process()] 'init' ignored since managed HIDL server side..."},
      {"1 open: u8 dmxId, i32 algo -> i32 slot", w({1, 0x102, 3}), {{F::DSC_open, "DSC_open(dmxId, &slot, algo)"}},
       0, w({9}), 0, "",
       [] { sim::setOutput(F::DSC_open, "slot", sim::le32(9)); },
       [](const std::vector<sim::CallRecord>& l) {
         EXPECT_EQ(l[0].arg("dmxId").value, 2u);  // one byte of the u8 slot
         EXPECT_EQ(l[0].arg("algo").value, 3u);
       }},
      {"1 open failing still answers the slot", w({1, 0, 0}), {{F::DSC_open, "DSC_open(dmxId, &slot, algo)"}}, 6,
       w({0}), 0, "", [] { sim::setResult(F::DSC_open, 6); }},
      {"2 close", w({2, 5}), {{F::DSC_close, "DSC_close(desc_id)"}}, 4, {}, 0, "",
       [] { sim::setResult(F::DSC_close, 4); },
       [](const std::vector<sim::CallRecord>& l) { EXPECT_EQ(l[0].arg("desc_id").value, 5u); }},
      {"3 add pid", w({3, 5, 0x1FFF}), {{F::DSC_add_pid, "DSC_add_pid(desc_id, pid)"}}, 0, {}, 0, "", nullptr,
       [](const std::vector<sim::CallRecord>& l) {
         EXPECT_EQ(l[0].arg("desc_id").value, 5u);
         EXPECT_EQ(l[0].arg("pid").value, 0x1FFFu);
       }},
      {"4 remove pid", w({4, 6, 0x100}), {{F::DSC_remove_pid, "DSC_remove_pid(desc_id, pid)"}}, 0, {}, 0, "",
       nullptr,
       [](const std::vector<sim::CallRecord>& l) {
         EXPECT_EQ(l[0].arg("desc_id").value, 6u);
         EXPECT_EQ(l[0].arg("pid").value, 0x100u);
       }},
      {"5 set keys: odd 3 bytes, even 8 bytes", cat({w({5, 7, 3}), {0xA1, 0xA2, 0xA3, 0}, w({8}),
                                                     {1, 2, 3, 4, 5, 6, 7, 8}}),
       {{F::DSC_set_keys, "DSC_set_keys(desc_id, odd_key_length, p_odd_key, even_key_length, p_even_key)"}}, 0,
       {}, 0, "", nullptr,
       [](const std::vector<sim::CallRecord>& l) {
         const sim::CallRecord& r = l[0];
         EXPECT_EQ(r.arg("desc_id").value, 7u);
         EXPECT_EQ(r.arg("odd_key_length").value, 3u);
         EXPECT_EQ(r.arg("p_odd_key").bytes, (Bytes{0xA1, 0xA2, 0xA3}));
         EXPECT_EQ(r.arg("even_key_length").value, 8u);
         EXPECT_EQ(r.arg("p_even_key").bytes, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
       }},
      {"5 set keys with both lengths 0 passes null keys", w({5, 7, 0, 0}),
       {{F::DSC_set_keys, "DSC_set_keys(desc_id, odd_key_length, p_odd_key, even_key_length, p_even_key)"}}, 0,
       {}, 0, "", nullptr,
       [](const std::vector<sim::CallRecord>& l) {
         EXPECT_TRUE(l[0].arg("p_odd_key").null);
         EXPECT_TRUE(l[0].arg("p_even_key").null);
         EXPECT_EQ(l[0].arg("odd_key_length").value, 0u);
       }},
      {"5 odd key longer than the request", w({5, 7, 64, 1}), {}, 1, {}, ANDROID_LOG_ERROR,
       "process()] Malloc failed!"},
      {"5 even key longer than the request", cat({w({5, 7, 4}), {1, 2, 3, 4}, w({0x7FFFFFFF})}), {}, 1, {},
       ANDROID_LOG_ERROR, "process()] Malloc failed!"},
      {"6 number of slots", w({6}), {{F::DSC_get_nb_slots, "DSC_get_nb_slots(&nb_slots)"}}, 0, w({12}), 0, "",
       [] { sim::setOutput(F::DSC_get_nb_slots, "nb_slots", sim::le32(12)); }},
      {"7 trel list without taskey and without entries", w({7, 0, 0, 0xCAFEF00D}),
       {{F::DSC_Load_Trel_Tdc_List, "DSC_Load_Trel_Tdc_List(p_taskey, trel_data)"}}, 0, {}, 0, "", nullptr,
       [](const std::vector<sim::CallRecord>& l) {
         EXPECT_TRUE(l[0].arg("p_taskey").null);
         const sim::Arg& t = l[0].arg("trel_data");
         ASSERT_GE(t.bytes.size(), 8u);
         EXPECT_EQ(t.bytes[0], 0);
         ASSERT_FALSE(t.ptrs.empty());
         EXPECT_EQ(t.ptrs[0], 0u);  // the client's pointer word is not passed on
       }},
      {"7 trel list with a taskey and two entries",
       cat({w({7, 1}), dki(8, {0x11, 0x22}), w({2, 0xCAFEF00D}), dki(4, {0xE1}), dki(6, {0xE2, 0xE3, 0xE4})}),
       {{F::DSC_Load_Trel_Tdc_List, "DSC_Load_Trel_Tdc_List(p_taskey, trel_data)"}}, 3, {}, 0, "",
       [] { sim::setResult(F::DSC_Load_Trel_Tdc_List, 3); },
       [](const std::vector<sim::CallRecord>& l) {
         const sim::Arg& k = l[0].arg("p_taskey");
         EXPECT_EQ(k.bytes, cat({w({8, 2, 0}), {0x11, 0x22}}));
         const sim::Arg& t = l[0].arg("trel_data");
         EXPECT_EQ(t.bytes, cat({w({2, 0}), w({4, 1, 0}), {0xE1}, w({6, 3, 0}), {0xE2, 0xE3, 0xE4}}));
       }},
      {"7 bad taskey", cat({w({7, 1}), dki(2, {1, 2, 3}), w({0, 0})}), {}, 1, {}, ANDROID_LOG_ERROR,
       "_handle_DSC_Load_Trel_Tdc_List()] deserialize taskey failed!"},
      {"7 third entry fails", cat({w({7, 0, 3, 0}), dki(4, {1}), dki(4, {2}), dki(1, {1, 2})}), {}, 1, {},
       ANDROID_LOG_ERROR, "_handle_DSC_Load_Trel_Tdc_List()] deserialize trel_data.p_tdc_list[2] failed!"},
      {"8 CK key", cat({w({8, 2, 1}), dki(16, {0xC0, 0xC1, 0xC2, 0xC3})}),
       {{F::DSC_set_CKKey_v2, "DSC_set_CKKey_v2(descr_id, ckkey_protection, p_ckkey)"}}, 0, {}, 0, "", nullptr,
       [](const std::vector<sim::CallRecord>& l) {
         EXPECT_EQ(l[0].arg("descr_id").value, 2u);
         EXPECT_EQ(l[0].arg("ckkey_protection").value, 1u);
         EXPECT_EQ(l[0].arg("p_ckkey").bytes, cat({w({16, 4, 0}), {0xC0, 0xC1, 0xC2, 0xC3}}));
       }},
      {"8 two integers only pass a null key", w({8, 2, 1}),
       {{F::DSC_set_CKKey_v2, "DSC_set_CKKey_v2(descr_id, ckkey_protection, p_ckkey)"}}, 0, {}, 0, "", nullptr,
       [](const std::vector<sim::CallRecord>& l) { EXPECT_TRUE(l[0].arg("p_ckkey").null); }},
      {"8 bad CK key", cat({w({8, 2, 1}), dki(8, {}, 12)}), {}, 1, {}, ANDROID_LOG_ERROR,
       "process()] deserialize ckkey failed!"},
      {"9 unserved", w({9}), {}, 1, {}, ANDROID_LOG_ERROR, "process()] received unknown cmd (9)!"},
      {"-1 unserved", w({0xFFFFFFFF}), {}, 1, {}, ANDROID_LOG_ERROR, "process()] received unknown cmd (-1)!"},
  };
  runCases(hidloxa::kDscTable, kTag, cases);
}

}  // namespace
