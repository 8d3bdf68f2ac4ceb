// qv_avbkey: turns an RSA-4096 key (PEM, public or private; only the public
// half is read) into the AVB public-key layout that qv_autotest_tool embeds as
// its bootloader key (QV_AUTOTEST_BOOTLOADER_KEY), 1032 bytes:
//   bits (32-bit big-endian) | n0inv = -1/n mod 2^32 (32-bit big-endian) |
//   n (512 bytes, big-endian) | rr = (2^4096)^2 mod n (512 bytes, big-endian)
// The tool's public operation uses the exponent 65537; another exponent is
// refused rather than converted into a key that never verifies.
//   usage: qv_avbkey <key.pem> <output file>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kBits = 4096;

struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

int fail(const std::string& text) {
  fprintf(stderr, "qv_avbkey: %s\n", text.c_str());
  return 1;
}

// Reads a PEM public key, or the public half of a PEM private key.
EVP_PKEY* readKey(const char* path) {
  FILE* f = fopen(path, "r");
  if (f == nullptr) return nullptr;
  EVP_PKEY* key = PEM_read_PUBKEY(f, nullptr, nullptr, nullptr);
  if (key == nullptr) {
    rewind(f);
    // No pass phrase prompt: an encrypted key is refused.
    key = PEM_read_PrivateKey(f, nullptr, [](char*, int, int, void*) { return 0; }, nullptr);
  }
  fclose(f);
  return key;
}

bool layout(const BIGNUM* n, std::vector<unsigned char>* out) {
  const int bytes = kBits / 8;
  BN_CTX* ctx = BN_CTX_new();
  Bn r32(BN_new()), n0(BN_new()), rr(BN_new());
  bool ok = ctx && r32 && n0 && rr && BN_set_bit(r32.get(), 32) &&
            BN_mod_inverse(n0.get(), n, r32.get(), ctx) != nullptr && BN_sub(n0.get(), r32.get(), n0.get()) &&
            BN_set_bit(rr.get(), 2 * kBits) && BN_mod(rr.get(), rr.get(), n, ctx);
  BN_CTX_free(ctx);
  if (!ok) return false;
  out->assign(8 + 2 * bytes, 0);
  const unsigned long n0inv = BN_get_word(n0.get());
  for (int i = 0; i < 4; ++i) {
    (*out)[size_t(i)] = (unsigned char)(unsigned(kBits) >> (24 - 8 * i));
    (*out)[size_t(4 + i)] = (unsigned char)(n0inv >> (24 - 8 * i));
  }
  return BN_bn2binpad(n, out->data() + 8, bytes) == bytes &&
         BN_bn2binpad(rr.get(), out->data() + 8 + bytes, bytes) == bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <key.pem> <output file>\n", argv[0]);
    return 2;
  }
  EVP_PKEY* key = readKey(argv[1]);
  if (key == nullptr) return fail(std::string(argv[1]) + ": no PEM public or private key");
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> owner(key, EVP_PKEY_free);
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return fail(std::string(argv[1]) + ": not an RSA key");
  BIGNUM* rawN = nullptr;
  BIGNUM* rawE = nullptr;
  if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &rawN) != 1 ||
      EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &rawE) != 1) {
    BN_free(rawN);
    return fail(std::string(argv[1]) + ": no RSA modulus and exponent");
  }
  Bn n(rawN), e(rawE);
  if (BN_num_bits(n.get()) != kBits)
    return fail(std::string(argv[1]) + ": an RSA-4096 key is needed, this one has " +
                std::to_string(BN_num_bits(n.get())) + " bits");
  if (!BN_is_word(e.get(), 65537)) return fail(std::string(argv[1]) + ": the public exponent must be 65537");
  std::vector<unsigned char> blob;
  if (!layout(n.get(), &blob)) return fail("computing the key layout failed");
  FILE* f = fopen(argv[2], "wb");
  if (f == nullptr) return fail(std::string(argv[2]) + ": cannot create");
  bool ok = fwrite(blob.data(), 1, blob.size(), f) == blob.size();
  ok = fclose(f) == 0 && ok;
  if (!ok) {
    remove(argv[2]);
    return fail(std::string(argv[2]) + ": write failed");
  }
  return 0;
}
