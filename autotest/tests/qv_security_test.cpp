// Bootloader key block: the RSA public operation over the AVB-layout key
// against OpenSSL, the usage mask and the key block read from a misc file.
#include <openssl/bn.h>
#include <openssl/rand.h>

#include <gtest/gtest.h>
#include <stbroot/root_testing.h>
#include <stbtest/process.h>

#include <cstring>
#include <memory>

#include "builtin_keys.h"
#include "fixtures.h"
#include "qv_misc.h"
#include "qv_security.h"

namespace {

using velmorra::security::bootloader::Backdoor;
using velmorra::security::bootloader::IAvbKey;
using Bytes = std::vector<uint8_t>;

struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

Bn bn() { return Bn(BN_new()); }

Bytes toBytes(const BIGNUM* v, int size) {
  Bytes out(size);
  EXPECT_EQ(BN_bn2binpad(v, out.data(), size), size);
  return out;
}

// A random odd modulus of `bits` bits with its AVB-layout blob.
struct TestKey {
  Bn n = bn();
  Bytes blob;
  int bytes = 0;
};

TestKey makeKey(int bits, BN_CTX* ctx) {
  TestKey k;
  k.bytes = bits / 8;
  EXPECT_EQ(BN_rand(k.n.get(), bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD), 1);
  Bn r32 = bn(), n0 = bn(), rr = bn();
  BN_set_bit(r32.get(), 32);
  EXPECT_NE(BN_mod_inverse(n0.get(), k.n.get(), r32.get(), ctx), nullptr);
  BN_sub(n0.get(), r32.get(), n0.get());
  BN_set_bit(rr.get(), 2 * bits);
  BN_mod(rr.get(), rr.get(), k.n.get(), ctx);
  uint32_t n0inv = uint32_t(BN_get_word(n0.get()));
  k.blob = {uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits),
            uint8_t(n0inv >> 24), uint8_t(n0inv >> 16), uint8_t(n0inv >> 8), uint8_t(n0inv)};
  Bytes nb = toBytes(k.n.get(), k.bytes), rb = toBytes(rr.get(), k.bytes);
  k.blob.insert(k.blob.end(), nb.begin(), nb.end());
  k.blob.insert(k.blob.end(), rb.begin(), rb.end());
  return k;
}

std::vector<uint32_t> words(const BIGNUM* v, int bytes) {
  Bytes b = toBytes(v, bytes);
  std::vector<uint32_t> w(bytes / 4);
  for (size_t i = 0; i < w.size(); ++i) {
    const uint8_t* p = b.data() + (w.size() - 1 - i) * 4;
    w[i] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  }
  return w;
}

class AvbRsaTest : public ::testing::TestWithParam<int> {
 protected:
  std::unique_ptr<BN_CTX, CtxFree> ctx{BN_CTX_new()};
};

TEST_P(AvbRsaTest, DecryptKeyMatchesModExp) {
  const int bits = GetParam();
  TestKey key = makeKey(bits, ctx.get());
  Bn e = bn();
  BN_set_word(e.get(), 65537);
  Bn nMinus1 = bn();
  BN_sub(nMinus1.get(), key.n.get(), BN_value_one());

  std::vector<Bn> inputs;
  inputs.push_back(bn());  // 0
  inputs.push_back(Bn(BN_dup(BN_value_one())));
  inputs.push_back(Bn(BN_dup(nMinus1.get())));
  for (int i = 0; i < 4; ++i) {
    Bn a = bn();
    BN_rand_range(a.get(), key.n.get());
    inputs.push_back(std::move(a));
  }
  for (auto& a : inputs) {
    Bn expected = bn();
    ASSERT_EQ(BN_mod_exp(expected.get(), a.get(), e.get(), key.n.get(), ctx.get()), 1);
    Bytes data = toBytes(a.get(), key.bytes);
    ASSERT_EQ(Backdoor::AvbRsa::decryptKey(key.blob.data(), key.blob.size(), data.data(),
                                           data.size()),
              0);
    EXPECT_EQ(data, toBytes(expected.get(), key.bytes)) << bits << " bits";
  }
}

TEST_P(AvbRsaTest, MontMulIsMontgomeryProduct) {
  const int bits = GetParam();
  TestKey key = makeKey(bits, ctx.get());
  IAvbKey parsed;
  parsed.len = uint32_t(bits / 32);
  const uint8_t* b = key.blob.data();
  parsed.n0inv = uint32_t(b[4]) << 24 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | b[7];
  parsed.n = words(key.n.get(), key.bytes);

  // R^-1 mod n
  Bn r = bn(), rinv = bn();
  BN_set_bit(r.get(), bits);
  ASSERT_NE(BN_mod_inverse(rinv.get(), r.get(), key.n.get(), ctx.get()), nullptr);
  for (int i = 0; i < 4; ++i) {
    Bn a = bn(), x = bn(), expected = bn();
    BN_rand_range(a.get(), key.n.get());
    BN_rand_range(x.get(), key.n.get());
    BN_mod_mul(expected.get(), a.get(), x.get(), key.n.get(), ctx.get());
    BN_mod_mul(expected.get(), expected.get(), rinv.get(), key.n.get(), ctx.get());

    std::vector<uint32_t> aw = words(a.get(), key.bytes), xw = words(x.get(), key.bytes);
    std::vector<uint32_t> c(parsed.len);
    velmorra::security::bootloader::montMul(&parsed, c.data(), aw.data(), xw.data());
    // The result may still carry one n.
    Bn got = bn();
    Bytes cb(key.bytes);
    for (uint32_t j = 0; j < parsed.len; ++j) {
      uint32_t w = c[parsed.len - 1 - j];
      cb[j * 4] = uint8_t(w >> 24);
      cb[j * 4 + 1] = uint8_t(w >> 16);
      cb[j * 4 + 2] = uint8_t(w >> 8);
      cb[j * 4 + 3] = uint8_t(w);
    }
    BN_bin2bn(cb.data(), key.bytes, got.get());
    if (BN_cmp(got.get(), key.n.get()) >= 0) BN_sub(got.get(), got.get(), key.n.get());
    EXPECT_EQ(BN_cmp(got.get(), expected.get()), 0) << bits << " bits, round " << i;
  }
}

// A value at or above the modulus is refused and left as it was: it would
// decrypt like the value n below it, so s + n would pass for the signature s.
TEST_P(AvbRsaTest, RefusesValuesNotBelowTheModulus) {
  const int bits = GetParam();
  TestKey key = makeKey(bits, ctx.get());
  Bn top = bn(), room = bn();
  BN_set_bit(top.get(), bits);
  BN_sub_word(top.get(), 1);                       // 2^bits - 1, the largest value
  BN_sub(room.get(), top.get(), key.n.get());      // values s with s + n < 2^bits
  Bn s = bn();
  BN_rand_range(s.get(), room.get());
  std::vector<std::pair<const char*, Bn>> cases;
  cases.emplace_back("n", Bn(BN_dup(key.n.get())));
  Bn nPlus1(BN_dup(key.n.get()));
  BN_add_word(nPlus1.get(), 1);
  cases.emplace_back("n + 1", std::move(nPlus1));
  Bn sPlusN = bn();
  BN_add(sPlusN.get(), s.get(), key.n.get());
  cases.emplace_back("s + n", std::move(sPlusN));
  cases.emplace_back("2^bits - 1", std::move(top));
  for (auto& c : cases) {
    Bytes data = toBytes(c.second.get(), key.bytes);
    const Bytes original = data;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Backdoor::AvbRsa::decryptKey(key.blob.data(), key.blob.size(), data.data(),
                                           data.size()),
              -1)
        << c.first << ", " << bits << " bits";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "key block value not below the modulus\n");
    EXPECT_EQ(data, original) << c.first;
  }
}

INSTANTIATE_TEST_SUITE_P(KeySizes, AvbRsaTest, ::testing::Values(2048, 4096, 8192));

TEST(AvbRsa, RefusesBadArguments) {
  std::unique_ptr<BN_CTX, CtxFree> ctx{BN_CTX_new()};
  TestKey key = makeKey(2048, ctx.get());
  Bytes data(256, 0x11);
  const Bytes original = data;
  EXPECT_EQ(Backdoor::AvbRsa::decryptKey(nullptr, key.blob.size(), data.data(), data.size()), -3);
  EXPECT_EQ(Backdoor::AvbRsa::decryptKey(key.blob.data(), 0, data.data(), data.size()), -3);
  EXPECT_EQ(Backdoor::AvbRsa::decryptKey(key.blob.data(), key.blob.size(), nullptr, 256), -3);
  EXPECT_EQ(Backdoor::AvbRsa::decryptKey(key.blob.data(), key.blob.size(), data.data(), 0), -3);
  // Data shorter than the key is refused instead of read beyond its end.
  EXPECT_EQ(Backdoor::AvbRsa::decryptKey(key.blob.data(), key.blob.size(), data.data(), 255), -3);
  EXPECT_EQ(data, original);
}

TEST(AvbRsa, RejectsKeysThatDoNotParse) {
  std::unique_ptr<BN_CTX, CtxFree> ctx{BN_CTX_new()};
  TestKey key = makeKey(4096, ctx.get());
  struct Case {
    Bytes blob;
    const char* stdoutText;
  };
  Bytes wrongBits = key.blob;
  wrongBits[2] = 0x04;  // 4096 -> 1024 bits... (0x00001000 -> 0x00000400)
  wrongBits[3] = 0x00;
  Bytes shortBlob(key.blob.begin(), key.blob.end() - 1);
  for (const Case& c : {Case{wrongBits, "Unexpected key length.\n"},
                        Case{shortBlob, "Key does not match expected length.\n"}}) {
    Bytes data(512, 0x22);
    const Bytes original = data;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Backdoor::AvbRsa::decryptKey(c.blob.data(), c.blob.size(), data.data(), data.size()),
              -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.stdoutText);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "iavb_parse_key_data failed\n");
    EXPECT_EQ(data, original);
  }
}

TEST(UsageMask, Table) {
  struct Case {
    uint8_t bytes[4];
    uint8_t mask;
  };
  const Case cases[] = {
      {{0x00, 0x01, 0x00, 0x00}, 0x02}, {{0x02, 0x00, 0x00, 0x00}, 0x02},
      {{0x01, 0x00, 0x00, 0x00}, 0x01}, {{0x00, 0x00, 0x00, 0x20}, 0x00},
      {{0x00, 0x00, 0x01, 0x00}, 0x04}, {{0x00, 0x00, 0x00, 0x01}, 0x08},
      {{0x80, 0x00, 0x00, 0x00}, 0x80}, {{0x00, 0x80, 0x00, 0x00}, 0x00},
      {{0x00, 0x40, 0x20, 0x10}, 0x80}, {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFF},
      {{0x00, 0x00, 0x00, 0x00}, 0x00}, {{0x01, 0x02, 0x04, 0x08}, 0x55},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velmorra::security::bootloader::usageMask(c.bytes), c.mask)
        << int(c.bytes[0]) << " " << int(c.bytes[1]) << " " << int(c.bytes[2]) << " "
        << int(c.bytes[3]);
  }
}

TEST(UsageMask, SignaturePadding) {
  const uint8_t usage[4] = {0, 1, 0, 0};
  Bytes good = qvtest::bootloaderPlaintext(usage, true);
  EXPECT_TRUE(velmorra::security::bootloader::hasSignaturePadding(good.data()));
  for (size_t at : {size_t(0), size_t(1), size_t(2), size_t(300), size_t(478), size_t(479)}) {
    Bytes bad = good;
    bad[at] ^= 0x01;
    EXPECT_FALSE(velmorra::security::bootloader::hasSignaturePadding(bad.data())) << at;
  }
  EXPECT_FALSE(velmorra::security::bootloader::hasSignaturePadding(
      qvtest::bootloaderPlaintext(usage, false).data()));
}

TEST(SecurityModule, AddModuleRefusesNull) {
  EXPECT_EQ(velmorra::security::Module::addModule(nullptr), -3);
}

// The key block read from a misc file under a private root.
class BackdoorTest : public ::testing::Test {
 protected:
  void SetUp() override { stb_root_set_for_testing(dir.path().c_str()); }
  void TearDown() override { stb_root_set_for_testing(nullptr); }

  void putBlock(const std::string& misc, const Bytes& block, const char* magic = "_KEY") {
    qvtest::writeAt(misc, velmorra::misc::kBootloaderKeyMagicOffset, Bytes(magic, magic + 4));
    qvtest::writeAt(misc, velmorra::misc::kBootloaderKeyOffset, block);
  }
  int usage(std::string* err = nullptr) {
    android::sp<Backdoor> b = new Backdoor();
    ::testing::internal::CaptureStderr();
    int u = b->usage();
    std::string e = ::testing::internal::GetCapturedStderr();
    if (err) *err = e;
    return u;
  }

  stb::testing::TempDir dir;
};

TEST_F(BackdoorTest, UsageOfSignedBlocks) {
  std::string misc = qvtest::makeMisc(dir.path());
  struct Case {
    uint8_t usage[4];
    bool padded;
    int expected;
  };
  const Case cases[] = {
      {{0, 1, 0, 0}, true, 0x02},
      {{1, 0, 0, 0}, true, 0x01},
      {{0xFF, 0, 0, 0}, true, 0xFF},
      {{0, 1, 0, 0}, false, 0},  // usage bytes say FASTBOOT, but no signature padding
      {{0xFF, 0xFF, 0xFF, 0xFF}, false, 0},
  };
  for (const Case& c : cases) {
    putBlock(misc, qvtest::bootloaderBlock(c.usage, c.padded));
    std::string err;
    EXPECT_EQ(usage(&err), c.expected) << int(c.usage[0]) << "," << int(c.usage[1]) << " padded "
                                       << c.padded;
    if (!c.padded) {
      EXPECT_NE(err, "");
    }
  }
}

TEST_F(BackdoorTest, ZeroAndOneBlocksGiveNoUsage) {
  std::string misc = qvtest::makeMisc(dir.path());
  Bytes zero(512, 0), one(512, 0);
  one[511] = 1;
  putBlock(misc, zero);
  EXPECT_EQ(usage(), 0);
  putBlock(misc, one);
  EXPECT_EQ(usage(), 0);
  // The public operation leaves 1 as 1: only the last byte set.
  Bytes data = one;
  ASSERT_EQ(Backdoor::AvbRsa::decryptKey(velmorra::keys::kBootloaderKey,
                                         velmorra::keys::kBootloaderKeySize, data.data(),
                                         data.size()),
            0);
  EXPECT_EQ(data, one);
}

// A signed block plus the modulus, which the openssl command line refuses
// too, gives no usage.
TEST_F(BackdoorTest, SignedBlockPlusModulusGivesNoUsage) {
  std::string misc = qvtest::makeMisc(dir.path());
  ASSERT_EQ(velmorra::keys::kBootloaderKeySize, 8u + 512u + 512u);
  Bn n = bn(), limit = bn();
  ASSERT_NE(BN_bin2bn(velmorra::keys::kBootloaderKey + 8, 512, n.get()), nullptr);
  BN_set_bit(limit.get(), 4096);
  // The signature depends on the usage bytes; take the first one whose
  // signature plus n still fits in 512 bytes.
  Bytes aliased;
  uint8_t mask = 0;
  for (unsigned u = 1; u < 256 && aliased.empty(); ++u) {
    const uint8_t usageBytes[4] = {uint8_t(u), 0, 0, 0};
    Bytes signedBlock = qvtest::bootloaderBlock(usageBytes);
    Bn v = bn();
    BN_bin2bn(signedBlock.data(), int(signedBlock.size()), v.get());
    BN_add(v.get(), v.get(), n.get());
    if (BN_cmp(v.get(), limit.get()) >= 0) continue;
    putBlock(misc, signedBlock);
    mask = velmorra::security::bootloader::usageMask(usageBytes);
    ASSERT_EQ(usage(), mask) << "the block itself is good";
    aliased = toBytes(v.get(), 512);
  }
  if (aliased.empty()) GTEST_SKIP() << "the build's test modulus leaves no room above 255 signatures";
  ASSERT_NE(mask, 0);
  putBlock(misc, aliased);
  std::string err;
  EXPECT_EQ(usage(&err), 0);
  EXPECT_EQ(err, "key block value not below the modulus\n");
}

TEST_F(BackdoorTest, InvalidMagic) {
  std::string misc = qvtest::makeMisc(dir.path());
  const uint8_t fastboot[4] = {0, 1, 0, 0};
  putBlock(misc, qvtest::bootloaderBlock(fastboot), "ABCD");
  std::string err;
  EXPECT_EQ(usage(&err), 0);
  EXPECT_EQ(err, "invalid magic(ABCD)\n");
}

TEST_F(BackdoorTest, NoMiscDeviceIsSilent) {
  std::string err;
  EXPECT_EQ(usage(&err), 0);
  EXPECT_EQ(err, "");
  uint8_t buffer[512];
  EXPECT_EQ(Backdoor::readMisc(buffer, sizeof(buffer), 0), -3);
}

TEST_F(BackdoorTest, ByNameDeviceAndArgumentChecks) {
  std::string misc = qvtest::makeMisc(dir.path(), "by-name/misc");
  const uint8_t fastboot[4] = {0, 1, 0, 0};
  putBlock(misc, qvtest::bootloaderBlock(fastboot));
  EXPECT_EQ(usage(), 0x02);
  uint8_t buffer[512];
  EXPECT_EQ(Backdoor::readKey(nullptr, 512), -3);
  EXPECT_EQ(Backdoor::readKey(buffer, 511), -3);
  EXPECT_EQ(Backdoor::readMisc(nullptr, 4, 0), -3);
  EXPECT_EQ(Backdoor::readMisc(buffer, 0, 0), -3);
  EXPECT_EQ(Backdoor::readKey(buffer, 512), 512);
  // A misc device that ends before the key block.
  ASSERT_EQ(truncate(misc.c_str(), velmorra::misc::kBootloaderKeyOffset + 100), 0);
  std::string err;
  EXPECT_EQ(usage(&err), 0);
  EXPECT_EQ(err, "read key failed\n");
}

}  // namespace
