// Session life cycle, chip identity, LOGDUMP, version line and ca_file_echo.
#include <fcntl.h>
#include <stbtest/process.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "fixture.h"

namespace orvtest {
namespace {

using SessionTest = CaTest;

TEST_F(SessionTest, InitOpensOnceAndUninitCloses) {
  EXPECT_EQ(CA_init(), 0);
  EXPECT_EQ(CA_init(), 0);
  EXPECT_EQ(stb::tee::liveSessions(), 1);
  EXPECT_EQ(countLogged("[ca] CA_init called\n"), 2u);
  EXPECT_EQ(logs.countContaining(0, "caclient", " Success\n"), 1u);
  EXPECT_EQ(countLogged("Orvane CA/TA\t: orvaneca-1.0.0\n"), 2u);
  EXPECT_EQ(CA_uninit(), 0);
  EXPECT_TRUE(logged("[ca] CA_uninit Exit\n"));
  EXPECT_EQ(stb::tee::liveSessions(), 0);
  // A later operation opens again.
  uint8_t id[8];
  EXPECT_EQ(RKV_GetChipID(id), 0);
  EXPECT_EQ(stb::tee::liveSessions(), 1);
}

TEST_F(SessionTest, UninitWithoutSessionLogsOnlyTheCall) {
  logs.clear();
  EXPECT_EQ(CA_uninit(), 0);
  auto recs = logs.withTag("caclient");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].text, "[ca] CA_uninit called\n");
  EXPECT_EQ(recs[0].priority, ANDROID_LOG_INFO);
}

TEST_F(SessionTest, FailedOpenIsReportedAndRetried) {
  stb::tee::failNextInitializeContext(TEEC_ERROR_COMMUNICATION);
  EXPECT_EQ(CA_init(), static_cast<int>(TEEC_ERROR_COMMUNICATION));
  EXPECT_TRUE(loggedContaining(": result (ffff000e)\n"));
  stb::tee::failNextOpenSession(TEEC_ERROR_BUSY);
  EXPECT_EQ(CA_init(), static_cast<int>(TEEC_ERROR_BUSY));
  EXPECT_EQ(stb::tee::liveContexts(), 0) << "context finalised after a failed session";
  EXPECT_EQ(CA_init(), 0);
}

// Every operation that needs the session fails with its own value when the
// session cannot be opened, and sends nothing.
TEST_F(SessionTest, MissingSessionGivesEachOperationsFailureValue) {
  uint8_t buf[64] = {};
  uint32_t w = 0;
  ca_buffer key{16, 16, buf};
  kl_info info{};
  info.key_payload = key;
  kl_output out{};
  out.kl_response = {8, 0, buf, 0};
  pvr_open_params po{};
  ott_decrypt_param odp{};
  odp.src = buf;
  odp.src_len = 4;
  uint32_t info2[2] = {0, 0};
  ramapp_image img{{4, 4, buf}, {4, 4, buf}};
  struct Case {
    const char* name;
    std::function<int()> call;
    int expected;
  } cases[] = {
      {"RKV_GetChipID", [&] { return RKV_GetChipID(buf); }, -1},
      {"RKV_ChipCfgCheck", [&] { return RKV_ChipCfgCheck(buf); }, -1},
      {"RKV_kl_derive_key", [&] { return RKV_kl_derive_key(1, 0, 0, &key, &key); }, -1},
      {"RKV_kt_alloc_kte", [&] { return RKV_kt_alloc_kte(&w); }, -1},
      {"RKV_kt_free_kte", [&] { return RKV_kt_free_kte(1); }, -1},
      {"RKV_run_crypto_with_kt", [&] { run_crypto_params p{}; return RKV_run_crypto_with_kt(&p); }, -1},
      {"RKV_DscOpen", [&] { dsc_open_params p{}; return RKV_DscOpen(&p, &w); }, -3},
      {"RKV_DscClose", [&] { return RKV_DscClose(1); }, -3},
      {"RKV_DscAllocKeytable", [&] { return RKV_DscAllocKeytable(1, 0, &w); }, -3},
      {"RKV_DscFreeKeytable", [&] { return RKV_DscFreeKeytable(1, 2); }, -3},
      {"RKV_DscSetKey", [&] { return RKV_DscSetKey(1, 0, buf, 16); }, -3},
      {"RKV_DscSetIV", [&] { return RKV_DscSetIV(1, 0, buf, 16); }, -3},
      {"RKV_DscSetCWSK", [&] { return RKV_DscSetCWSK(1, 0, buf, 16); }, -1},
      {"RKV_DscSetCWUK", [&] { return RKV_DscSetCWUK(1, 0, buf, 16); }, -1},
      {"TQVR_SendKLC", [&] { return TQVR_SendKLC(0, 0, 0, nullptr, 16, 16, buf, nullptr, 1, 0, buf); }, -1},
      {"TQVR_GetResponse", [&] { return TQVR_GetResponse(buf, &w); }, -1},
      {"TQVR_LoadTrelData", [&] { return TQVR_LoadTrelData(&info, &out); }, -1},
      {"TQVR_SetPVRSessionKeyData", [&] { return TQVR_SetPVRSessionKeyData(0, 0, 0, &info, &out); }, -1},
      {"TQVR_SetOTTSessionKeyData", [&] { return TQVR_SetOTTSessionKeyData(0, 0, 0, &info, &out); }, -1},
      {"TQVR_SetDescramblingKeyData", [&] { return TQVR_SetDescramblingKeyData(0, 0, nullptr, &info, &out); }, -1},
      {"PIPELINE_Create", [&] { return PIPELINE_Create(0, 0, &w); }, -1},
      {"PIPELINE_Release", [&] { return PIPELINE_Release(1); }, -1},
      {"PIPELINE_SetMode", [&] { return PIPELINE_SetMode(1, 1); }, -1},
      {"PIPELINE_AllocSecmem", [&] { return PIPELINE_AllocSecmem(1, 16, &w); }, -1},
      {"PIPELINE_FreeSecmem", [&] { return PIPELINE_FreeSecmem(1, 16); }, -1},
      {"pipeline_get_buffer_status", [&] { return pipeline_get_buffer_status(1, reinterpret_cast<void*>(0x1000), 16); }, -1},
      {"pipeline_set_pvr_extra_info", [&] { return pipeline_set_pvr_extra_info(1, info2); }, -3},
      {"PVR_OpenCrypto", [&] { return PVR_OpenCrypto(&po, &w); }, -1},
      {"PVR_SetCryptoAlgo", [&] { return PVR_SetCryptoAlgo(0, 0); }, -1},
      {"PVR_SetCryptoMode", [&] { return PVR_SetCryptoMode(0, 0); }, -1},
      {"PVR_SetCryptoKey", [&] { return PVR_SetCryptoKey(0, 0, &key); }, -1},
      {"PVR_CloseCrypto", [&] { return PVR_CloseCrypto(0); }, -1},
      {"PVR_GetKeyTable", [&] { return PVR_GetKeyTable(0, 0, &w); }, -1},
      {"PVR_RunCrypto", [&] { uint32_t c = 64; return PVR_RunCrypto(0, buf, 4, buf, &c, 0); }, -1},
      {"OTT_OpenCrypto", [&] { return OTT_OpenCrypto(&w, &w); }, -1},
      {"OTT_SetCryptoAlgo", [&] { return OTT_SetCryptoAlgo(0, 0); }, -1},
      {"OTT_SetCryptoKey", [&] { return OTT_SetCryptoKey(0, 0, &key); }, -1},
      {"OTT_CloseCrypto", [&] { return OTT_CloseCrypto(0); }, -1},
      {"OTT_Decrypt", [&] { return OTT_Decrypt(0, &odp); }, -1},
      {"TQVR_Ramapp_state", [&] { return TQVR_Ramapp_state(&w); }, -1},
      {"TQVR_LoadImage", [&] { return TQVR_LoadImage(&img); }, -1},
      {"zvp_etsi_kl_derive_key", [&] { uint32_t n = 16; return zvp_etsi_kl_derive_key(buf, 16, buf, 16, buf, 16, buf, 16, buf, &n); }, -1},
  };
  for (auto& c : cases) {
    stb::tee::failNextOpenSession(TEEC_ERROR_TARGET_DEAD);
    EXPECT_EQ(c.call(), c.expected) << c.name;
  }
  EXPECT_TRUE(stb::tee::invocations().empty());
}

TEST_F(SessionTest, ChipIdentity) {
  EXPECT_EQ(RKV_GetChipID(nullptr), static_cast<int>(TEEC_ERROR_BAD_PARAMETERS));
  EXPECT_EQ(stb::tee::liveSessions(), 0) << "no TEE call for a NULL output";
  ta->setChipId({{1, 2, 3, 4, 5, 6, 7, 8}});
  uint8_t id[8] = {};
  EXPECT_EQ(RKV_GetChipID(id), 0);
  EXPECT_EQ(std::vector<uint8_t>(id, id + 8), bytes({1, 2, 3, 4, 5, 6, 7, 8}));
  auto inv = one(0);
  EXPECT_EQ(inv.params[0].size, 8u);

  stb::tee::failCommand(0, TEEC_ERROR_SECURITY);
  EXPECT_EQ(RKV_GetChipID(id), static_cast<int>(TEEC_ERROR_SECURITY));
}

TEST_F(SessionTest, ChipConfigurationCheck) {
  std::array<uint8_t, 36> answer;
  for (size_t i = 0; i < 36; ++i) answer[i] = uint8_t(100 + i);
  ta->setChipConfig(answer);
  uint8_t out[36] = {};
  EXPECT_EQ(RKV_ChipCfgCheck(out), 0);
  auto inv = one(2);
  EXPECT_EQ(inv.params[0].size, 36u);
  ASSERT_EQ(inv.params[0].bytes.size(), 36u);
  EXPECT_EQ(std::vector<uint8_t>(inv.params[0].bytes.begin(), inv.params[0].bytes.begin() + 16),
            std::vector<uint8_t>(16, 0xFF));
  EXPECT_EQ(std::vector<uint8_t>(out, out + 36), std::vector<uint8_t>(answer.begin(), answer.end()));

  // A failed command still copies the block and answers -1.
  uint8_t req[16];
  for (int i = 0; i < 16; ++i) req[i] = uint8_t(i);
  stb::tee::failCommand(2, TEEC_ERROR_GENERIC);
  std::memset(out, 0xAA, sizeof out);
  EXPECT_EQ(RKV_ChipCfgCheckExt(req, out), -1);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 16), std::vector<uint8_t>(req, req + 16));

  stb::tee::failSharedMemoryAllocation();
  EXPECT_EQ(RKV_ChipCfgCheck(out), -1);
}

TEST_F(SessionTest, LogDumpLines) {
  const uint8_t data[9] = {0, 1, 2, 3, 4, 5, 6, 7, 0xab};
  logs.clear();
  LOGDUMP("nothing", data, 0);
  LOGDUMP("nine", data, 9);
  auto recs = logs.withTag("caclient");
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0].text, "=== nothing (size=0) ===\n");
  EXPECT_EQ(recs[1].text, "=== nine (size=9) ===\n");
  char first[64], second[64];
  snprintf(first, sizeof first, "    %p: 00 01 02 03 04 05 06 07 \n", static_cast<const void*>(data));
  snprintf(second, sizeof second, "    %p: ab \n", static_cast<const void*>(data + 8));
  EXPECT_EQ(recs[2].text, first);
  EXPECT_EQ(recs[3].text, second);
}

TEST_F(SessionTest, FileEcho) {
  stb::testing::TempDir dir;
  std::string path = dir.file("switch");
  ASSERT_TRUE(stb::testing::writeFile(path, "old-content"));
  EXPECT_EQ(ca_file_echo(path.c_str(), "1"), 0);
  EXPECT_EQ(stb::testing::readFile(path), "1ld-content") << "no truncation, as echo into sysfs";
  EXPECT_EQ(ca_file_echo(dir.file("missing").c_str(), "1"), -1);
  EXPECT_TRUE(logged("echo, cannot open file:" + dir.file("missing") + ", reason:No such file or directory"));
  EXPECT_FALSE(stb::testing::readFile(dir.file("missing")).size());
  EXPECT_EQ(access(dir.file("missing").c_str(), F_OK), -1) << "never created";
}

}  // namespace
}  // namespace orvtest
