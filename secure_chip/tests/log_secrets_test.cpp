// No key byte reaches the log: every call that carries a key, CSSK, IV,
// payload, extra data or response runs with one recognisable secret; the
// fixture then searches every log line for it. The dump points still write
// their header lines and the bytes of the three headers they may show.
#include "fixture.h"

namespace orvtest {
namespace {

using LogSecretsTest = CaTest;

TEST_F(LogSecretsTest, NoKeyByteIsLogged) {
  auto s = pattern(32, 77);
  secret(s);
  ca_buffer k{16, 16, s.data()};
  uint32_t kte = 0;
  ASSERT_EQ(RKV_kt_alloc_kte(&kte), 0);
  EXPECT_EQ(RKV_kl_derive_key(kte, 0, 2, &k, &k), 0);
  dsc_open_params dp{0, 2, 0};
  uint32_t dsc = 0;
  ASSERT_EQ(RKV_DscOpen(&dp, &dsc), 0);
  EXPECT_EQ(RKV_DscSetKey(dsc, 0, s.data(), 16), 0);
  EXPECT_EQ(RKV_DscSetIV(dsc, 0, s.data(), 16), 0);
  EXPECT_EQ(RKV_DscSetCWSK(dsc, 0, s.data(), 16), 0);
  pvr_open_params pp{1, 0, 0};
  uint32_t h = 0;
  ASSERT_EQ(PVR_OpenCrypto(&pp, &h), 0);
  EXPECT_EQ(PVR_SetCryptoKey(h, 0, &k), 0);

  kl_info info{};
  info.header[0] = 0x5E;
  info.extra_data = {16, 16, s.data() + 16};
  info.key_payload = {16, 16, s.data()};
  info.app_control.app_data = {8, 8, s.data() + 8};
  uint8_t r1[16], r2[16];
  kl_output out{{16, 0, r1, 0}, {16, 0, r2, 0}};
  ta->setKlcResult(0x30);
  ta->setKlcAnswer(0, {{s[0], s[1], s[2], s[3]}});
  EXPECT_EQ(TQVR_LoadTrelData(&info, &out), 0);
  EXPECT_EQ(TQVR_SetPVRSessionKeyData(1, 0, 0, &info, &out), 0);
  ta->setDscKteSlots({{3, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}});
  EXPECT_EQ(TQVR_SetDescramblingKeyData(dsc, 0, &k, &info, &out), 0);
  EXPECT_TRUE(logged("=== klc_keypayload (size=16) ===\n"));
  EXPECT_TRUE(logged("=== klc_extra (size=20) ===\n"));
  EXPECT_TRUE(loggedContaining(": 5e 00 00 \n")) << "the 3-byte header is shown";
  uint8_t cfg[16];
  std::copy(s.begin(), s.begin() + 16, cfg);
  uint32_t n = 16;
  uint8_t etsiOut[16];
  EXPECT_EQ(zvp_etsi_kl_derive_key(cfg, 16, cfg, 16, cfg, 16, cfg, 16, etsiOut, &n), 0);
  secret(std::vector<uint8_t>(etsiOut, etsiOut + 16));
}

}  // namespace
}  // namespace orvtest
