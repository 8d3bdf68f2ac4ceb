// Build-time generator of the throwaway test key pair of qv_autotest_tool:
// writes <dir>/private.pem (PKCS #8), <dir>/public.pem (SubjectPublicKeyInfo)
// and <dir>/avbkey.bin (the public half in the AVB public-key layout).
// The pair exists only in the build tree; no build uses it unless asked to.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool writePem(const std::string& path, EVP_PKEY* key, bool isPrivate) {
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return false;
  int ok = isPrivate ? PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr)
                     : PEM_write_PUBKEY(f, key);
  return fclose(f) == 0 && ok == 1;
}

// 32-bit big-endian bits, n0inv = -1/n mod 2^32, n, rr = (2^bits)^2 mod n.
bool avbBlob(EVP_PKEY* key, std::vector<unsigned char>* out) {
  BIGNUM* n = nullptr;
  if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) != 1) return false;
  const int bits = BN_num_bits(n);
  const int bytes = bits / 8;
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* r32 = BN_new();
  BIGNUM* n0 = BN_new();
  BIGNUM* rr = BN_new();
  bool ok = ctx && r32 && n0 && rr && BN_set_bit(r32, 32) &&
            BN_mod_inverse(n0, n, r32, ctx) != nullptr && BN_sub(n0, r32, n0) &&
            BN_set_bit(rr, 2 * bits) && BN_mod(rr, rr, n, ctx);
  if (ok) {
    out->assign(8 + 2 * bytes, 0);
    unsigned long n0inv = BN_get_word(n0);
    for (int i = 0; i < 4; ++i) {
      (*out)[i] = (unsigned char)(unsigned(bits) >> (24 - 8 * i));
      (*out)[4 + i] = (unsigned char)(n0inv >> (24 - 8 * i));
    }
    ok = BN_bn2binpad(n, out->data() + 8, bytes) == bytes &&
         BN_bn2binpad(rr, out->data() + 8 + bytes, bytes) == bytes;
  }
  BN_free(rr);
  BN_free(n0);
  BN_free(r32);
  BN_CTX_free(ctx);
  BN_free(n);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(4096));
  if (!key) {
    fprintf(stderr, "key generation failed\n");
    return 1;
  }
  std::vector<unsigned char> blob;
  bool ok = writePem(dir + "/private.pem", key, true) && writePem(dir + "/public.pem", key, false) &&
            avbBlob(key, &blob);
  if (ok) {
    FILE* f = fopen((dir + "/avbkey.bin").c_str(), "wb");
    ok = f && fwrite(blob.data(), 1, blob.size(), f) == blob.size();
    if (f) ok = fclose(f) == 0 && ok;
  }
  EVP_PKEY_free(key);
  if (!ok) {
    fprintf(stderr, "writing the keys to %s failed\n", dir.c_str());
    return 1;
  }
  return 0;
}
