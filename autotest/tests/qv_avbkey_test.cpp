// qv_avbkey: one's own RSA-4096 key in PEM to the AVB public-key layout the
// tool embeds, checked field by field against OpenSSL and by the tool's own
// public operation; keys it cannot convert are refused with a reason.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>
#include <stbtest/process.h>

#include <memory>
#include <string>
#include <vector>

#include "qv_security.h"

namespace {

using Bytes = std::vector<uint8_t>;
using velmorra::security::bootloader::Backdoor;

struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

Key readPem(const std::string& path, bool isPrivate) {
  FILE* f = fopen(path.c_str(), "r");
  if (f == nullptr) return nullptr;
  EVP_PKEY* k = isPrivate ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr)
                          : PEM_read_PUBKEY(f, nullptr, nullptr, nullptr);
  fclose(f);
  return Key(k);
}

bool writePublicPem(const std::string& path, EVP_PKEY* key) {
  FILE* f = fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  int ok = PEM_write_PUBKEY(f, key);
  return fclose(f) == 0 && ok == 1;
}

Bn modulus(EVP_PKEY* key) {
  BIGNUM* n = nullptr;
  EXPECT_EQ(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n), 1);
  return Bn(n);
}

// A public RSA key made of the given modulus and exponent.
Key publicKey(const BIGNUM* n, unsigned long e) {
  Bn eb(BN_new());
  BN_set_word(eb.get(), e);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, eb.get());
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  EXPECT_EQ(EVP_PKEY_fromdata_init(ctx), 1);
  EXPECT_EQ(EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params), 1);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  return Key(key);
}

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

class AvbKeyTest : public stb::testing::ProcessTest {
 protected:
  stb::testing::RunResult convert(std::vector<std::string> args) {
    stb::testing::ChildOptions o;
    o.args = std::move(args);
    return stb::testing::run(HELPER_QV_AVBKEY_PATH, o);
  }
  Bytes read(const std::string& path) {
    std::string s = stb::testing::readFile(path);
    return Bytes(s.begin(), s.end());
  }
  std::unique_ptr<BN_CTX, CtxFree> ctx{BN_CTX_new()};
};

TEST_F(AvbKeyTest, PublicAndPrivatePemGiveTheLayoutTheToolVerifiesWith) {
  Key priv = readPem(QV_TEST_PRIVATE_KEY, true);
  ASSERT_TRUE(priv);
  Bn n = modulus(priv.get());
  for (const char* pem : {QV_TEST_PUBLIC_KEY, QV_TEST_PRIVATE_KEY}) {
    SCOPED_TRACE(pem);
    const std::string out = dir.file("avbkey.bin");
    auto r = convert({pem, out});
    ASSERT_TRUE(r.status.exited);
    ASSERT_EQ(r.status.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Bytes blob = read(out);
    ASSERT_EQ(blob.size(), 1032u);

    EXPECT_EQ(be32(blob.data()), 4096u);
    // n0inv * n = -1 modulo 2^32.
    const uint32_t n0 = be32(blob.data() + 8 + 508);
    EXPECT_EQ(uint32_t(be32(blob.data() + 4) * n0), 0xFFFFFFFFu);
    Bn gotN(BN_bin2bn(blob.data() + 8, 512, nullptr));
    EXPECT_EQ(BN_cmp(gotN.get(), n.get()), 0);
    Bn rr(BN_new()), gotRr(BN_bin2bn(blob.data() + 520, 512, nullptr));
    BN_set_bit(rr.get(), 8192);
    ASSERT_EQ(BN_mod(rr.get(), rr.get(), n.get(), ctx.get()), 1);
    EXPECT_EQ(BN_cmp(gotRr.get(), rr.get()), 0);

    // A value signed with the private half comes back through the tool's
    // public operation with the converted key.
    Bytes message(512, 0);
    for (size_t i = 1; i < message.size(); ++i) message[i] = uint8_t(i * 13 + 5);
    Bytes signature(512);
    EVP_PKEY_CTX* sc = EVP_PKEY_CTX_new(priv.get(), nullptr);
    size_t len = signature.size();
    ASSERT_EQ(EVP_PKEY_sign_init(sc), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(sc, RSA_NO_PADDING), 1);
    ASSERT_EQ(EVP_PKEY_sign(sc, signature.data(), &len, message.data(), message.size()), 1);
    EVP_PKEY_CTX_free(sc);
    ASSERT_EQ(Backdoor::AvbRsa::decryptKey(blob.data(), blob.size(), signature.data(), signature.size()), 0);
    EXPECT_EQ(signature, message);
  }
}

TEST_F(AvbKeyTest, RefusesWhatItCannotConvert) {
  Key priv = readPem(QV_TEST_PRIVATE_KEY, true);
  ASSERT_TRUE(priv);
  Bn n = modulus(priv.get());
  Bn small(BN_new());
  ASSERT_EQ(BN_rand(small.get(), 2048, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD), 1);
  ASSERT_TRUE(writePublicPem(dir.file("rsa2048.pem"), publicKey(small.get(), 65537).get()));
  ASSERT_TRUE(writePublicPem(dir.file("e3.pem"), publicKey(n.get(), 3).get()));
  Key ec(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  ASSERT_TRUE(ec);
  ASSERT_TRUE(writePublicPem(dir.file("ec.pem"), ec.get()));
  ASSERT_TRUE(stb::testing::writeFile(dir.file("text.pem"), "not a key\n"));

  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const std::string out = dir.file("out.bin");
  const Case cases[] = {
      {{dir.file("missing.pem"), out}, 1, "qv_avbkey: " + dir.file("missing.pem") + ": no PEM public or private key\n"},
      {{dir.file("text.pem"), out}, 1, "qv_avbkey: " + dir.file("text.pem") + ": no PEM public or private key\n"},
      {{dir.file("ec.pem"), out}, 1, "qv_avbkey: " + dir.file("ec.pem") + ": not an RSA key\n"},
      {{dir.file("rsa2048.pem"), out},
       1,
       "qv_avbkey: " + dir.file("rsa2048.pem") + ": an RSA-4096 key is needed, this one has 2048 bits\n"},
      {{dir.file("e3.pem"), out}, 1, "qv_avbkey: " + dir.file("e3.pem") + ": the public exponent must be 65537\n"},
      {{QV_TEST_PUBLIC_KEY, dir.file("no/such/dir/out.bin")},
       1,
       "qv_avbkey: " + dir.file("no/such/dir/out.bin") + ": cannot create\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    auto r = convert(c.args);
    ASSERT_TRUE(r.status.exited);
    EXPECT_EQ(r.status.code, c.code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(access(out.c_str(), F_OK), -1) << "nothing written";
  }
  auto usage = convert({QV_TEST_PUBLIC_KEY});
  EXPECT_EQ(usage.status.code, 2);
  EXPECT_NE(usage.err.find("usage: "), std::string::npos);
}

}  // namespace
