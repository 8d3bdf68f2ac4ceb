#include "qv_adb_key.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "builtin_keys.h"
#include "qv_adb.h"
#include "qv_log.h"
#include "qv_misc.h"

namespace velmorra::autotest::adb {

namespace {

using logger::debug;
using logger::error;
using logger::info;
using logger::verbose;

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t crc32Of(const uint8_t* data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    uInt chunk = size > 0x40000000 ? 0x40000000 : uInt(size);
    crc = crc32(crc, data, chunk);
    data += chunk;
    size -= chunk;
  }
  return uint32_t(crc);
}

}  // namespace

int AdbKey::read(std::vector<uint8_t>& out, bool decrypt) {
  out.clear();
  std::vector<uint8_t> buffer(misc::kAdbKeyImageArea, 0);
  int n = Adb::readMisc(buffer.data(), buffer.size(), misc::kAdbKeyImageOffset);
  if (n < int(misc::kAdbKeyImageArea)) {
    error << "read key image failed" << Log::endl;
    return -2;
  }
  std::vector<uint8_t> copy = buffer;
  int rc = parse(copy);
  if (rc != 0) return rc;
  if (decrypt) {
    out = std::move(copy);
  } else {
    buffer.back() = 0;
    uint32_t length = le32(buffer.data());  // below 4096: parse checked it
    size_t text = strlen(reinterpret_cast<const char*>(buffer.data() + length));
    out.assign(buffer.begin(), buffer.begin() + length + text + 1);
  }
  return 0;
}

int AdbKey::parse(std::vector<uint8_t>& image) {
  if (image.size() < 5) {
    debug << "invlaid key image length " << image.size() << ",expect more than 4" << Log::endl;
    return -1;
  }
  uint32_t length = le32(image.data());
  if (!(length > 12 && length < image.size())) {
    debug << "invlaid key image length parsed(" << length << "),expect (12,"
          << int(misc::kAdbKeyImageArea) << ")" << Log::endl;
    return -1;
  }
  image.resize(length);
  uint32_t computed = crc32Of(image.data(), length - 4);
  uint32_t stored = le32(image.data() + length - 4);
  if (computed != stored) {
    error << std::hex << "invalid crc " << computed << ",expect " << stored << Log::endl;
    return -1;
  }
  uint32_t minimum = le32(image.data() + 4);
  std::vector<uint8_t> key(image.begin() + 8, image.begin() + (length - 4));
  if (decrypt(key) != 0) return -1;
  if (key.size() < minimum) {
    error << "invalid adb key size,expect " << minimum << ",real " << key.size() << Log::endl;
    return -1;
  }
  image = std::move(key);
  return 0;
}

int AdbKey::decrypt(std::vector<uint8_t>& data) {
  BIO* bio = BIO_new_mem_buf(keys::kAdbUnwrapKeyPem, int(keys::kAdbUnwrapKeyPemSize));
  if (bio == nullptr) {
    error << "BIO_new_mem_buf() failed" << Log::endl;
    return -1;
  }
  EVP_PKEY* pkey = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  if (pkey != nullptr && EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA) {
    EVP_PKEY_free(pkey);
    pkey = nullptr;
  }
  if (pkey == nullptr) {
    error << "PEM_read_bio_RSA_PUBKEY() failed" << Log::endl;
    BIO_free(bio);
    return -1;
  }
  const size_t k = size_t(EVP_PKEY_get_size(pkey));
  verbose << "rsaKeySize=" << k << Log::endl;

  int rc = 0;
  std::vector<uint8_t> plain;
  EVP_PKEY_CTX* ctx = nullptr;
  if (k == 0 || data.size() % k != 0) {
    error << "invalid key size " << data.size() << ",must be " << k << "-byte aligned" << Log::endl;
    rc = -1;
  } else {
    ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    if (ctx == nullptr || EVP_PKEY_verify_recover_init(ctx) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) <= 0) {
      error << "RSA_public_decrypt() failed" << Log::endl;
      rc = -1;
    }
    std::vector<uint8_t> block(k);
    for (size_t off = 0; rc == 0 && off < data.size(); off += k) {
      size_t outLength = k;
      if (EVP_PKEY_verify_recover(ctx, block.data(), &outLength, data.data() + off, k) <= 0 ||
          outLength < 1) {
        error << "RSA_public_decrypt() failed" << Log::endl;
        rc = -1;
        break;
      }
      plain.insert(plain.end(), block.begin(), block.begin() + outLength);
    }
  }
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  BIO_free(bio);
  if (rc == 0) data = std::move(plain);
  return rc;
}

int AdbKey::write(const std::vector<uint8_t>& image) {
  std::vector<uint8_t> copy = image;
  int rc = parse(copy);
  if (rc != 0) {
    error << "invalid key image" << Log::endl;
    return rc;
  }
  int n = Adb::writeMisc(image.data(), image.size(), misc::kAdbKeyImageOffset);
  if (n < 0 || size_t(n) < image.size()) {
    error << "write key image failed" << Log::endl;
    return -2;
  }
  return 0;
}

int AdbKey::erase() {
  std::vector<uint8_t> zeros(misc::kAdbKeyImageArea, 0);
  int n = Adb::writeMisc(zeros.data(), zeros.size(), misc::kAdbKeyImageOffset);
  return n == int(zeros.size()) ? 0 : -2;
}

int AdbKey::dump() {
  std::vector<uint8_t> key;
  int rc = read(key, true);
  if (rc != 0) return rc;
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < key.size(); ++i) {
    text += kDigits[key[i] >> 4];
    text += kDigits[key[i] & 0xF];
    text += ' ';
    if ((i + 1) % 16 == 0) text += '\n';
  }
  info << "dump adb key(" << key.size() << "bytes):\n" << text << Log::endl;
  return 0;
}

}  // namespace velmorra::autotest::adb
