#pragma once
// Common fixture of the library's tests: a fresh simulated CA trusted
// application and system-information application, an empty command log, a
// log capture, and at the end the checks every test shares (no shared memory
// left, no secret in the log).
#include <gtest/gtest.h>
#include <android/log.h>
#include <log/log_testing.h>
#include <orvaneca/orvaneca.h>
#include <tee/tee_testing.h>

#include <memory>
#include <string>
#include <vector>

namespace orvtest {

using stb::tee::Invocation;
using stb::tee::SimCaTa;

class CaTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Recorded commands with this number (in order).
  std::vector<Invocation> sent(uint32_t cmd) const;
  // The one recorded command with this number (fails the test otherwise).
  Invocation one(uint32_t cmd) const;
  // Every recorded command number, in order.
  std::vector<uint32_t> commandNumbers() const;
  // Bytes that must never reach the log.
  void secret(const std::vector<uint8_t>& bytes) { secrets_.push_back(bytes); }
  // Log entries of the library (tag "caclient") whose text equals / contains.
  bool logged(const std::string& text) const;
  bool loggedContaining(const std::string& part) const;
  size_t countLogged(const std::string& text) const;

  std::shared_ptr<SimCaTa> ta;
  std::shared_ptr<stb::tee::SimSysInfoTa> sysinfo;
  android::logtest::LogCapture logs;

 private:
  std::vector<std::vector<uint8_t>> secrets_;
};

std::vector<uint8_t> bytes(std::initializer_list<int> v);
std::vector<uint8_t> pattern(size_t n, uint8_t seed);
uint32_t rd32(const std::vector<uint8_t>& b, size_t at);

}  // namespace orvtest

#include <openssl/evp.h>

namespace orvtest {
// Independent AES-128 computations for the checks.
inline std::vector<uint8_t> ecb(const std::vector<uint8_t>& key, const std::vector<uint8_t>& in, bool enc) {
  std::vector<uint8_t> out(in.size() + 16);
  int n = 0, m = 0;
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(c, EVP_aes_128_ecb(), nullptr, key.data(), nullptr, enc);
  EVP_CIPHER_CTX_set_padding(c, 0);
  EVP_CipherUpdate(c, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(c, out.data() + n, &m);
  EVP_CIPHER_CTX_free(c);
  out.resize(size_t(n + m));
  return out;
}
inline std::vector<uint8_t> ctr(const std::vector<uint8_t>& key, std::vector<uint8_t> iv,
                                const uint8_t* in, size_t len) {
  iv.resize(16, 0);
  std::vector<uint8_t> out(len);
  int n = 0, m = 0;
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(c, EVP_aes_128_ctr(), nullptr, key.data(), iv.data());
  EVP_EncryptUpdate(c, out.data(), &n, in, static_cast<int>(len));
  EVP_EncryptFinal_ex(c, out.data() + n, &m);
  EVP_CIPHER_CTX_free(c);
  return out;
}
}  // namespace orvtest
