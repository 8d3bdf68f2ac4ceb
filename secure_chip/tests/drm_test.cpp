// DRM key store and the ETSI key-ladder derivation.
#include <provision/provision_testing.h>

#include <cstring>

#include "fixture.h"

namespace orvtest {
namespace {

namespace pv = stb::provision;
using DrmTest = CaTest;

std::vector<uint8_t> package(uint32_t type, size_t n) {
  auto p = pattern(n, uint8_t(type));
  p[0] = uint8_t(type);
  p[1] = p[2] = p[3] = 0;
  return p;
}

TEST_F(DrmTest, ProtectFormat) {
  char out[11];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(zvp_drm_get_protect_format("netflix", out, 11), 0);
  EXPECT_STREQ(out, "soc_keybox");
  EXPECT_TRUE(logged("[ZVP] drm_get_protect_format success, key_type 0xa1\n"));
  EXPECT_EQ(zvp_drm_get_protect_format("netflix", out, 10), -2);
  EXPECT_TRUE(logged("[ZVP] drm_get_protect_format invalid params\n"));
  EXPECT_EQ(zvp_drm_get_protect_format("playready", out, 11), -2);
  EXPECT_TRUE(logged("[ZVP] drm_get_protect_format invalid key name [playready]\n"));
  EXPECT_EQ(zvp_drm_get_protect_format(nullptr, out, 11), -2);
}

TEST_F(DrmTest, StoreQueryDelete) {
  auto pkg = package(0x21, 40);
  secret(std::vector<uint8_t>(pkg.begin() + 4, pkg.end()));
  EXPECT_EQ(zvp_drm_store_key("playready", pkg.data(), 40), -2);
  EXPECT_TRUE(pv::calls().empty()) << "no libprovision call for a name outside the table";
  EXPECT_EQ(zvp_drm_store_key("playready_key", nullptr, 40), -2);
  EXPECT_TRUE(logged("[ZVP] drm_store_key invalidparams\n"));
  EXPECT_EQ(zvp_drm_store_key("playready_key", pkg.data(), 40), 0);
  auto calls = pv::calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a, 0u);
  EXPECT_EQ(calls[0].b, 0u);
  EXPECT_EQ(calls[0].data, pkg);
  EXPECT_TRUE(logged("[ZVP] drm_store_key success for key type 0x21\n"));

  struct Where {
    uint32_t location;
    const char* text;
  } wheres[] = {
      {0x80000100u, "[ZVP] drm_query_key [0x21 playready_key] provisioned in RPMB, length = 40 bytes.\n"},
      {0x80000000u, "[ZVP] drm_query_key [0x21 playready_key] provisioned in TEE, length = 40 bytes.\n"},
      {0xF0000000u, "[ZVP] drm_query_key [0x21 playready_key] provisioned in EFUSE, length = 40 bytes.\n"},
      {0x12345678u, "[ZVP] drm_query_key [0x21 playready_key] provisioned, length = 40 bytes.\n"},
  };
  for (auto& w : wheres) {
    pv::setLocation(0x21, w.location);
    EXPECT_EQ(zvp_drm_query_key("playready_key"), 0);
    EXPECT_TRUE(logged(w.text)) << w.text;
  }
  EXPECT_EQ(zvp_drm_query_key("widevine"), -3);
  pv::failNext("query", 0x21, -9);
  EXPECT_EQ(zvp_drm_query_key("playready_key"), -1);
  EXPECT_TRUE(logged("[ZVP] drm_query_key failed with code 0xfffffff7\n"));
  pv::failNext("store", 0x21, -9);
  EXPECT_EQ(zvp_drm_store_key("playready_key", pkg.data(), 40), -1);

  EXPECT_EQ(zvp_drm_delete_key("playready_key"), 0);
  EXPECT_FALSE(pv::stored(0x21));
  EXPECT_EQ(zvp_drm_delete_key("playready_key"), -3);
  EXPECT_EQ(zvp_drm_delete_key("nope"), -2);
  EXPECT_EQ(zvp_drm_query_key(nullptr), -2);
}

TEST_F(DrmTest, ResetAllKeys) {
  auto wv = package(0x11, 20);
  ASSERT_EQ(zvp_drm_store_key("widevine", wv.data(), 20), 0);
  EXPECT_EQ(zvp_drm_reset_all_key(), 0);
  EXPECT_FALSE(pv::stored(0x11));
  EXPECT_TRUE(logged("[ZVP] drm_reset_all_key delete [widevine] success\n"));
  EXPECT_EQ(logs.countContaining(0, "caclient", "not exsit\n"), 3u);
  EXPECT_TRUE(logged("[ZVP] drm_reset_all_key, ret 0\n"));

  // A failed query stops the walk.
  ASSERT_EQ(zvp_drm_store_key("playready_certificate", package(0x22, 8).data(), 8), 0);
  pv::failNext("query", 0xA1, -5);
  EXPECT_EQ(zvp_drm_reset_all_key(), -1);
  EXPECT_TRUE(pv::stored(0x22)) << "walk stopped before the certificate";
  EXPECT_TRUE(logged("[ZVP] drm_reset_all_key query [netflix] failed with code 0xfffffffb\n"));
  pv::failNext("delete", 0x22, -6);
  EXPECT_EQ(zvp_drm_reset_all_key(), -1);
  EXPECT_TRUE(logged("[ZVP] drm_reset_all_key delete [playready_certificate] failed with code 0xfffffffa\n"));
}

TEST_F(DrmTest, EtsiDerivationMatchesIndependentAes) {
  auto in1 = pattern(16, 61), in2 = pattern(16, 62), in3 = pattern(10, 63), enc = pattern(16, 64);
  secret(in1);
  secret(enc);
  std::vector<uint8_t> out(16);
  uint32_t len = 16;
  ASSERT_EQ(zvp_etsi_kl_derive_key(in1.data(), 16, in2.data(), 16, in3.data(), 10, enc.data(), 16,
                                   out.data(), &len),
            0);
  EXPECT_EQ(len, 16u);
  auto root = ta->rootKey();
  std::vector<uint8_t> in3padded = in3;
  in3padded.resize(16, 0);
  auto k1 = ecb(std::vector<uint8_t>(root.begin(), root.end()), in1, true);
  auto k2 = ecb(k1, in2, true);
  auto k3 = ecb(k2, in3padded, true);
  EXPECT_EQ(out, ecb(k3, enc, false));
  auto inv = one(512);
  ASSERT_EQ(inv.params[0].bytes.size(), 48u);
  EXPECT_EQ(std::vector<uint8_t>(inv.params[0].bytes.begin() + 32, inv.params[0].bytes.end()), in3padded);
  EXPECT_EQ(inv.params[1].size, 16u);
  EXPECT_EQ(inv.params[2].size, 16u);
  EXPECT_EQ(stb::tee::lastReleasedSharedMemory(), std::vector<uint8_t>(48, 0)) << "configuration block wiped";
  EXPECT_TRUE(logged("[ZVP] etsi_kl_derive_key success!\n"));
}

TEST_F(DrmTest, EtsiFailures) {
  auto in = pattern(16, 65);
  std::vector<uint8_t> out(16, 0xEE);
  uint32_t len = 8;
  EXPECT_EQ(zvp_etsi_kl_derive_key(in.data(), 16, in.data(), 16, in.data(), 16, in.data(), 16, out.data(), &len), -1);
  EXPECT_EQ(len, 0u);
  EXPECT_TRUE(logged("[ZVP] etsi_kl_derive_key enc out size too large!\n"));
  EXPECT_EQ(out, std::vector<uint8_t>(16, 0xEE));
  len = 16;
  EXPECT_EQ(zvp_etsi_kl_derive_key(in.data(), 17, in.data(), 16, in.data(), 16, in.data(), 16, out.data(), &len), -2);
  EXPECT_EQ(zvp_etsi_kl_derive_key(in.data(), 16, nullptr, 16, in.data(), 16, in.data(), 16, out.data(), &len), -2);
  EXPECT_TRUE(logged("[ZVP] etsi_kl_derive_key invalidparams.\n"));
  stb::tee::failCommand(512, TEEC_ERROR_SECURITY);
  EXPECT_EQ(zvp_etsi_kl_derive_key(in.data(), 16, in.data(), 16, in.data(), 16, in.data(), 16, out.data(), &len), -1);
  EXPECT_TRUE(logged("[ZVP] etsi_kl_derive_key failed with code 0xffff000f origin 0x4.\n"));
  const char* allocLogs[] = {"[ZVP] etsi_kl_derive_key fpInputCfgDataShm alloc failed\n",
                             "[ZVP] etsi_kl_derive_key fpInputEncDataShm alloc failed\n",
                             "[ZVP] etsi_kl_derive_key fpOutputDataShm alloc failed\n"};
  for (unsigned i = 0; i < 3; ++i) {
    stb::tee::failSharedMemoryAllocation(i);
    EXPECT_EQ(zvp_etsi_kl_derive_key(in.data(), 16, in.data(), 16, in.data(), 16, in.data(), 16, out.data(), &len), -1);
    EXPECT_TRUE(logged(allocLogs[i]));
  }
}

}  // namespace
}  // namespace orvtest
