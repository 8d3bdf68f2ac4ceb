#include "fixtures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace qvtest {

namespace {

EVP_PKEY* privateKey() {
  static EVP_PKEY* key = [] {
    FILE* f = fopen(QV_TEST_PRIVATE_KEY, "r");
    if (!f) throw std::runtime_error("no test private key at " QV_TEST_PRIVATE_KEY);
    EVP_PKEY* k = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    fclose(f);
    if (!k) throw std::runtime_error("unreadable test private key");
    return k;
  }();
  return key;
}

Bytes privateOp(const Bytes& in, int padding) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(privateKey(), nullptr);
  Bytes out(512);
  size_t outLength = out.size();
  bool ok = ctx != nullptr;
  if (padding == RSA_NO_PADDING) {
    ok = ok && EVP_PKEY_decrypt_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, padding) > 0 &&
         EVP_PKEY_decrypt(ctx, out.data(), &outLength, in.data(), in.size()) > 0;
  } else {
    ok = ok && EVP_PKEY_sign_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, padding) > 0 &&
         EVP_PKEY_sign(ctx, out.data(), &outLength, in.data(), in.size()) > 0;
  }
  EVP_PKEY_CTX_free(ctx);
  if (!ok || outLength != 512) throw std::runtime_error("RSA private operation failed");
  return out;
}

void putLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t crc(const Bytes& bytes) {
  return uint32_t(crc32(0L, bytes.data(), uInt(bytes.size())));
}

Bytes bootloaderPlaintext(const uint8_t usage[4], bool padded) {
  Bytes p(512, 0);
  if (padded) {
    p[1] = 0x01;
    memset(p.data() + 2, 0xFF, 477);
    p[479] = 0x00;
  } else {
    RAND_bytes(p.data(), 480);
    p[0] = 0x00;  // below the modulus
    p[1] = 0x5A;  // and never the padding
  }
  memcpy(p.data() + 480, usage, 4);
  for (int i = 0; i < 16; ++i) p[484 + i] = uint8_t(0xC0 + i);
  return p;
}

Bytes signRaw(const Bytes& plaintext) { return privateOp(plaintext, RSA_NO_PADDING); }

Bytes bootloaderBlock(const uint8_t usage[4], bool padded) {
  return signRaw(bootloaderPlaintext(usage, padded));
}

Bytes wrapKeyText(const std::string& text, size_t perBlock) {
  Bytes out;
  for (size_t off = 0; off < text.size(); off += perBlock) {
    std::string part = text.substr(off, perBlock);
    Bytes block = privateOp(Bytes(part.begin(), part.end()), RSA_PKCS1_PADDING);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

Bytes keyImage(uint32_t minimum, const Bytes& wrapped, const Bytes& trailer) {
  Bytes image(8 + wrapped.size() + 4, 0);
  putLe32(image.data(), uint32_t(image.size()));
  putLe32(image.data() + 4, minimum);
  std::copy(wrapped.begin(), wrapped.end(), image.begin() + 8);
  fixCrc(image);
  image.insert(image.end(), trailer.begin(), trailer.end());
  return image;
}

void fixCrc(Bytes& image) {
  uint32_t length = le32(image.data());
  uint32_t c = uint32_t(crc32(0L, image.data(), length - 4));
  putLe32(image.data() + length - 4, c);
}

void forceCrc(Bytes& bytes, uint32_t target) {
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  const size_t n = bytes.size() - 4;
  uint32_t reg = uint32_t(crc32(0L, bytes.data(), uInt(n))) ^ 0xFFFFFFFFu;
  // Walk back from the wanted register to the four table indices, then forward
  // from the real register to the bytes that select them.
  uint32_t want = target ^ 0xFFFFFFFFu;
  uint8_t index[4];
  for (int k = 3; k >= 0; --k) {
    uint32_t i = 0;
    while ((table[i] >> 24) != (want >> 24)) ++i;
    index[k] = uint8_t(i);
    want = (want ^ table[i]) << 8;
  }
  for (int k = 0; k < 4; ++k) {
    bytes[n + k] = uint8_t((reg ^ index[k]) & 0xFF);
    reg = (reg >> 8) ^ table[index[k]];
  }
}

std::string makeMisc(const std::string& root, const std::string& name) {
  std::string dir = root + "/dev/block";
  if (name.find('/') != std::string::npos) dir += "/" + name.substr(0, name.rfind('/'));
  std::string cmd = "mkdir -p '" + dir + "'";
  if (system(cmd.c_str()) != 0) throw std::runtime_error("mkdir failed");
  std::string path = root + "/dev/block/" + name;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ftruncate(fd, 2 << 20) != 0) throw std::runtime_error("misc file failed");
  close(fd);
  return path;
}

void writeAt(const std::string& path, off_t offset, const Bytes& bytes) {
  int fd = open(path.c_str(), O_WRONLY);
  if (fd < 0 || pwrite(fd, bytes.data(), bytes.size(), offset) != ssize_t(bytes.size())) {
    throw std::runtime_error("pwrite failed");
  }
  close(fd);
}

Bytes readAt(const std::string& path, off_t offset, size_t size) {
  Bytes out(size);
  int fd = open(path.c_str(), O_RDONLY);
  ssize_t n = fd < 0 ? -1 : pread(fd, out.data(), size, offset);
  if (fd >= 0) close(fd);
  out.resize(n < 0 ? 0 : size_t(n));
  return out;
}

}  // namespace qvtest
