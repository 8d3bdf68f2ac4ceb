// Build-time generator of the throwaway test key pair of qv_autotest_tool:
// writes <dir>/private.pem (PKCS #8) and <dir>/public.pem
// (SubjectPublicKeyInfo); qv_avbkey turns the public half into the AVB
// layout. The pair exists only in the build tree; no build uses it unless
// asked to.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <string>

namespace {

bool writePem(const std::string& path, EVP_PKEY* key, bool isPrivate) {
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return false;
  int ok = isPrivate ? PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr)
                     : PEM_write_PUBKEY(f, key);
  return fclose(f) == 0 && ok == 1;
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
  bool ok = writePem(dir + "/private.pem", key, true) && writePem(dir + "/public.pem", key, false);
  EVP_PKEY_free(key);
  if (!ok) {
    fprintf(stderr, "writing the keys to %s failed\n", dir.c_str());
    return 1;
  }
  return 0;
}
