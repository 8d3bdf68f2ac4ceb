// Key ladder, key table and descrambler commands.
#include <cstring>

#include "fixture.h"

namespace orvtest {
namespace {

using KeyLadderTest = CaTest;

TEST_F(KeyLadderTest, DerivedKeyDrivesCryptoWithTheEntry) {
  auto cssk = pattern(16, 1), key = pattern(16, 2);
  secret(cssk);
  secret(key);
  ca_buffer c{16, 16, cssk.data()}, k{16, 16, key.data()};
  uint32_t kte = 0;
  ASSERT_EQ(RKV_kt_alloc_kte(&kte), 0);
  EXPECT_NE(kte, 0u);
  ASSERT_EQ(RKV_kl_derive_key(kte, 7, 2, &c, &k), 0);
  auto inv = one(6);
  EXPECT_EQ(inv.params[0].a, kte);
  EXPECT_EQ(inv.params[0].b, 7u);
  EXPECT_EQ(inv.params[1].bytes, cssk);
  EXPECT_EQ(inv.params[2].bytes, key);
  EXPECT_EQ(inv.params[3].a, 2u);
  EXPECT_TRUE(loggedContaining(" algo=PVR_CRYPTO_ALGO_AES"));
  EXPECT_TRUE(logged("=== CSSK (size=16) ===\n"));
  EXPECT_TRUE(logged("=== key (size=16) ===\n"));

  auto in = pattern(100, 3), iv = pattern(16, 4);
  std::vector<uint8_t> out(100);
  run_crypto_params p{};
  p.ctrl[0] = kte;
  p.ctrl[1] = 0x11;
  p.ext[3] = 0x44;
  p.in = in.data();
  p.in_len = 100;
  p.in2 = iv.data();
  p.in2_len = 16;
  p.out = out.data();
  p.out_len = 100;
  ASSERT_EQ(RKV_run_crypto_with_kt(&p), 0);
  auto derived = ecb(cssk, key, true);
  EXPECT_EQ(out, ctr(derived, iv, in.data(), in.size()));
  auto run = one(9);
  ASSERT_EQ(run.params[0].bytes.size(), 52u);
  EXPECT_EQ(rd32(run.params[0].bytes, 0), kte);
  EXPECT_EQ(rd32(run.params[0].bytes, 4), 0x11u);
  EXPECT_EQ(rd32(run.params[0].bytes, 16), 100u);
  EXPECT_EQ(rd32(run.params[0].bytes, 24), 16u);
  EXPECT_EQ(rd32(run.params[0].bytes, 32), 100u);
  EXPECT_EQ(rd32(run.params[0].bytes, 48), 0x44u);
  EXPECT_EQ(run.params[3].size, 100u);

  // Algorithm 1 is the only one named TDES.
  ASSERT_EQ(RKV_kl_derive_key(kte, 7, 1, &c, &k), 0);
  EXPECT_TRUE(loggedContaining(" algo=PVR_CRYPTO_ALGO_TDES"));
  EXPECT_EQ(RKV_kl_derive_key(kte, 7, 1, nullptr, &k), -1);
  EXPECT_TRUE(logged("RKV_kl_derive_key, bad params\n"));
  EXPECT_EQ(RKV_run_crypto_with_kt(nullptr), -1);
}

TEST_F(KeyLadderTest, KeyTableEntries) {
  EXPECT_EQ(RKV_kt_alloc_kte(nullptr), -1);
  ta->setKteKey(255, {});
  EXPECT_EQ(RKV_kt_free_kte(255), 0);
  EXPECT_EQ(one(8).params[0].a, 255u);
  EXPECT_FALSE(ta->kteAllocated(255));
  EXPECT_EQ(RKV_kt_free_kte(256), -1);
  EXPECT_EQ(sent(8).size(), 1u);
  EXPECT_EQ(RKV_kt_free_kte(255), static_cast<int>(TEEC_ERROR_ITEM_NOT_FOUND));
  // The entry word is written whatever the result: 0 when nothing came back.
  stb::tee::failCommand(7, TEEC_ERROR_OUT_OF_MEMORY);
  uint32_t kte = 99;
  EXPECT_EQ(RKV_kt_alloc_kte(&kte), static_cast<int>(TEEC_ERROR_OUT_OF_MEMORY));
  EXPECT_EQ(kte, 0u);
}

TEST_F(KeyLadderTest, DescramblerKeysAndIVs) {
  dsc_open_params op{3, 2, 0x1FF};
  uint32_t dsc = 77;
  ASSERT_EQ(RKV_DscOpen(&op, &dsc), 0);
  EXPECT_LT(dsc, 32u);
  auto open = one(28);
  EXPECT_EQ(open.params[0].a, 3u);
  EXPECT_EQ(open.params[0].b, 2u);
  EXPECT_EQ(open.params[1].a, 0x1FFu);

  auto even = pattern(16, 5), odd = pattern(16, 6), iv = pattern(16, 7);
  secret(even);
  secret(odd);
  EXPECT_EQ(RKV_DscSetKey(dsc, 0, even.data(), 16), 0);
  EXPECT_EQ(RKV_DscSetKey(dsc, 1, odd.data(), 16), 0);
  EXPECT_EQ(RKV_DscSetKey(dsc, 2, odd.data(), 16), -4);
  EXPECT_EQ(RKV_DscSetIV(dsc, 1, iv.data(), 16), 0);
  EXPECT_EQ(RKV_DscSetIV(dsc, 5, iv.data(), 16), -4);
  auto keys = sent(30);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].params[0].b, 0u);
  EXPECT_EQ(keys[1].params[0].b, 1u);
  EXPECT_EQ(keys[2].params[0].b, 3u) << "odd IV goes to slot 3";
  EXPECT_EQ(ta->dscKey(dsc, 0), even);
  EXPECT_EQ(ta->dscKey(dsc, 1), odd);
  EXPECT_EQ(ta->dscKey(dsc, 3), iv);
  EXPECT_TRUE(logged("RKV_DscSetKey, set even key"));
  EXPECT_TRUE(logged("RKV_DscSetIV, set odd IV"));
  EXPECT_TRUE(logged("RKV_DscSetIV, key_version 5"));

  EXPECT_EQ(RKV_DscSetCWSK(dsc, 4, even.data(), 16), 0);
  EXPECT_EQ(one(31).params[0].b, 4u);
  EXPECT_EQ(RKV_DscSetCWUK(40, 41, odd.data(), 16), 0);
  EXPECT_EQ(one(32).params[0].a, 40u);
  EXPECT_EQ(one(32).params[1].bytes, odd);

  uint32_t kte = 0;
  ASSERT_EQ(RKV_DscAllocKeytable(dsc, 9, &kte), 0);
  EXPECT_EQ(one(37).params[0].b, 9u);
  EXPECT_TRUE(logged("RKV_DscAllocKeytable, allocate kte type  0x9\n"));
  EXPECT_EQ(RKV_DscFreeKeytable(dsc, 0), -1);
  EXPECT_EQ(RKV_DscFreeKeytable(dsc, kte), 0);
  EXPECT_EQ(one(38).params[0].b, kte);
  EXPECT_EQ(RKV_DscClose(dsc), 0);
}

TEST_F(KeyLadderTest, DescramblerIdsOf32AndAboveNeverReachTheTee) {
  uint8_t k[16] = {};
  uint32_t w;
  EXPECT_EQ(RKV_DscClose(32), -1);
  EXPECT_EQ(RKV_DscSetKey(32, 0, k, 16), -1);
  EXPECT_EQ(RKV_DscSetIV(40, 0, k, 16), -1);
  EXPECT_EQ(RKV_DscAllocKeytable(32, 0, &w), -1);
  EXPECT_EQ(RKV_DscFreeKeytable(32, 5), -1);
  EXPECT_EQ(stb::tee::liveSessions(), 0);
  // The control-word commands make no id check.
  EXPECT_EQ(RKV_DscSetCWUK(32, 0, k, 16), 0);
  EXPECT_EQ(commandNumbers(), std::vector<uint32_t>{32});
}

}  // namespace
}  // namespace orvtest
