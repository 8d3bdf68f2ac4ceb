#include "qv_security.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <map>
#include <new>

#include "builtin_keys.h"
#include "qv_misc.h"

namespace velmorra::security {

namespace {
std::map<std::string, android::sp<Module>>& registry() {
  static std::map<std::string, android::sp<Module>> modules;
  return modules;
}
}  // namespace

int Module::addModule(const android::sp<Module>& module) {
  if (module == nullptr) return BAD_ARGUMENT;
  registry()[module->name] = module;
  return OK;
}

namespace bootloader {

namespace {

constexpr uint32_t kPublicExponentSquarings = 16;  // 65537 = 2^16 + 1

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// a -= n (mod 2^(32*len))
void subM(const IAvbKey* key, uint32_t* a) {
  int64_t A = 0;
  for (uint32_t i = 0; i < key->len; ++i) {
    A += int64_t(a[i]) - int64_t(key->n[i]);
    a[i] = uint32_t(A);
    A >>= 32;
  }
}

// a >= n
bool geM(const IAvbKey* key, const uint32_t* a) {
  for (uint32_t i = key->len; i;) {
    --i;
    if (a[i] < key->n[i]) return false;
    if (a[i] > key->n[i]) return true;
  }
  return true;
}

// c = (c + a*b + d*n) / 2^32 with d chosen so that the division is exact.
void montMulAdd(const IAvbKey* key, uint32_t* c, uint32_t a, const uint32_t* b) {
  uint64_t A = uint64_t(a) * b[0] + c[0];
  uint32_t d0 = uint32_t(A) * key->n0inv;
  uint64_t B = uint64_t(d0) * key->n[0] + uint32_t(A);
  uint32_t i = 1;
  for (; i < key->len; ++i) {
    A = (A >> 32) + uint64_t(a) * b[i] + c[i];
    B = (B >> 32) + uint64_t(d0) * key->n[i] + uint32_t(A);
    c[i - 1] = uint32_t(B);
  }
  A = (A >> 32) + (B >> 32);
  c[i - 1] = uint32_t(A);
  if (A >> 32) subM(key, c);
}

// Parses the AVB layout; false (with the messages) when it does not fit.
bool parseKey(const uint8_t* data, size_t length, IAvbKey* key) {
  bool ok = length >= 8;
  uint32_t bits = ok ? be32(data) : 0;
  if (!ok || (bits != 2048 && bits != 4096 && bits != 8192)) {
    std::cout << "Unexpected key length." << std::endl;
    ok = false;
  } else if (length != 8 + 2 * size_t(bits / 8)) {
    std::cout << "Key does not match expected length." << std::endl;
    ok = false;
  }
  if (!ok) {
    std::cerr << "iavb_parse_key_data failed" << std::endl;
    return false;
  }
  key->len = bits / 32;
  key->n0inv = be32(data + 4);
  key->n.resize(key->len);
  key->rr.resize(key->len);
  const uint8_t* n = data + 8;
  const uint8_t* rr = n + bits / 8;
  for (uint32_t i = 0; i < key->len; ++i) {
    key->n[i] = be32(n + (key->len - 1 - i) * 4);
    key->rr[i] = be32(rr + (key->len - 1 - i) * 4);
  }
  return true;
}

}  // namespace

void montMul(const IAvbKey* key, uint32_t* c, const uint32_t* a, const uint32_t* b) {
  for (uint32_t i = 0; i < key->len; ++i) c[i] = 0;
  for (uint32_t i = 0; i < key->len; ++i) montMulAdd(key, c, a[i], b);
}

uint8_t usageMask(const uint8_t* b) {
  return uint8_t(b[0] | (b[1] << 1) | (b[2] << 2) | (b[3] << 3));
}

bool hasSignaturePadding(const uint8_t* plaintext) {
  if (plaintext[0] != 0x00 || plaintext[1] != 0x01) return false;
  for (size_t i = 2; i < kUsageOffset - 1; ++i) {
    if (plaintext[i] != 0xFF) return false;
  }
  return plaintext[kUsageOffset - 1] == 0x00;
}

Backdoor::Backdoor() : security::Module("qv_authkey") {
  int rc = addModule(this);
  if (rc != 0) {
    std::cerr << "add Backdoor failed" << std::endl;
    throw Module::Error(rc);
  }
}

int Backdoor::runCommand(int, char**) { return BAD_ARGUMENT; }

void Backdoor::help() {}

int Backdoor::readMisc(void* buffer, size_t size, off_t offset) {
  if (buffer == nullptr || size == 0) return -3;
  std::string device = misc::devicePath();
  if (device.empty()) return -3;
  int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd <= 0) {
    if (fd == 0) close(fd);
    return -3;
  }
  int result;
  if (lseek(fd, offset, SEEK_SET) != offset) {
    std::cerr << "lseek failed" << std::endl;
    result = -1;
  } else {
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (done < size) {
      ssize_t n = read(fd, out + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
    result = int(done);
  }
  close(fd);
  return result;
}

int Backdoor::readKey(uint8_t* buffer, size_t size) {
  if (buffer == nullptr || size < kKeyBlockSize) return -3;
  memset(buffer, 0, size);
  if (readMisc(buffer, 4, misc::kBootloaderKeyMagicOffset) < 4) {
    std::cerr << "read key magic failed" << std::endl;
    return -1;
  }
  if (memcmp(buffer, "_KEY", 4) != 0) {
    char magic[5] = {};
    memcpy(magic, buffer, 4);
    std::cerr << "invalid magic(" << magic << ")" << std::endl;
    return -1;
  }
  if (readMisc(buffer, kKeyBlockSize, misc::kBootloaderKeyOffset) == int(kKeyBlockSize)) {
    return int(kKeyBlockSize);
  }
  std::cerr << "read key failed" << std::endl;
  return -1;
}

int Backdoor::usage() {
  // A device without a misc partition simply has no key.
  if (misc::devicePath().empty()) return 0;
  uint8_t block[kKeyBlockSize] = {};
  if (readKey(block, sizeof(block)) != int(kKeyBlockSize)) return 0;
  if (AvbRsa::decryptKey(keys::kBootloaderKey, keys::kBootloaderKeySize, block, sizeof(block)) != 0) {
    return 0;
  }
  // Only a block the maker signed carries the signature padding; anything
  // else decrypts to noise whose usage bytes mean nothing.
  if (!hasSignaturePadding(block)) {
    std::cerr << "invalid key block padding" << std::endl;
    return 0;
  }
  return usageMask(block + kUsageOffset);
}

int Backdoor::AvbRsa::decryptKey(const uint8_t* keyData, size_t keyLength, uint8_t* data,
                                 size_t dataLength) {
  if (keyData == nullptr || data == nullptr || keyLength == 0 || dataLength == 0) return -3;
  try {
    IAvbKey key;
    if (!parseKey(keyData, keyLength, &key)) return -1;
    const size_t bytes = size_t(key.len) * 4;
    if (dataLength < bytes) return -3;

    std::vector<uint32_t> a(key.len), aR(key.len), aaR(key.len);
    for (uint32_t i = 0; i < key.len; ++i) a[i] = be32(data + (key.len - 1 - i) * 4);
    // The public operation is defined on values below the modulus only; a
    // value at or above it would stand in for another (s + n for s).
    if (geM(&key, a.data())) {
      std::cerr << "key block value not below the modulus" << std::endl;
      return -1;
    }

    montMul(&key, aR.data(), a.data(), key.rr.data());  // aR = a*R mod n
    for (uint32_t i = 0; i < kPublicExponentSquarings; i += 2) {
      montMul(&key, aaR.data(), aR.data(), aR.data());
      montMul(&key, aR.data(), aaR.data(), aaR.data());
    }
    montMul(&key, aaR.data(), aR.data(), a.data());  // a^65537 in normal form
    if (geM(&key, aaR.data())) subM(&key, aaR.data());

    for (uint32_t i = 0; i < key.len; ++i) {
      uint32_t w = aaR[key.len - 1 - i];
      data[i * 4] = uint8_t(w >> 24);
      data[i * 4 + 1] = uint8_t(w >> 16);
      data[i * 4 + 2] = uint8_t(w >> 8);
      data[i * 4 + 3] = uint8_t(w);
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace bootloader
}  // namespace velmorra::security
