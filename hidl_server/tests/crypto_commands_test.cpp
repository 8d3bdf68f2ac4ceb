// Every command of the crypto module, one unserved number and -1.
#include <hidloxa/serverfe_crypto.h>

#include "module_test_support.h"

#include <android/log.h>

namespace {

using namespace modtest;
using F = sim::Fn;
using Log = std::vector<sim::CallRecord>;

class CryptoCommands : public ModuleTest {
 protected:
  CryptoCommands() : ModuleTest("CRYPTO") {}
};

const char* const kTag = "hidloxa_serverfe_crypto";
const char* const kAlloc = "CRYPTO_Memory_Alloc(buffer_len, (void **)&p_buffer)";
const char* const kEncrypt = "CRYPTO_Encrypt(handle, p_buffer, buffer_len, NULL)";
const char* const kDecrypt = "CRYPTO_Decrypt(handle, p_buffer, buffer_len, NULL)";
const char* const kFree = "CRYPTO_Memory_Free(p_buffer)";

void noSecureBufferLeft(const Log&) { EXPECT_EQ(sim::secureBuffersHeld(), 0u); }

TEST_F(CryptoCommands, EveryCommand) {
  const Bytes key16{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const std::vector<CmdCase> cases = {
      {"0 capabilities", w({0}), {{F::CRYPTO_Get_Capabilities, "CRYPTO_Get_Capabilities(&capability)"}}, 0,
       w({0x15}), 0, "", [] { sim::setOutput(F::CRYPTO_Get_Capabilities, "capability", sim::le32(0x15)); }},
      {"0 capabilities failing still answer", w({0}),
       {{F::CRYPTO_Get_Capabilities, "CRYPTO_Get_Capabilities(&capability)"}}, 9, w({0}), 0, "",
       [] { sim::setResult(F::CRYPTO_Get_Capabilities, 9); }},
      {"1 refused", w({1}), {}, 1, {}, ANDROID_LOG_ERROR,
       "process()] The client is not supposed to call it (for the moment)"},
      {"2 refused", w({2}), {}, 1, {}, ANDROID_LOG_ERROR,
       "process()] The client is not supposed to call it (for the moment)"},
      {"3 DMA constraints", w({3}),
       {{F::CRYPTO_Get_DMA_Constraints, "CRYPTO_Get_DMA_Constraints(&dma_alignment, &dma_size)"}}, 0, w({16, 4096}),
       0, "",
       [] {
         sim::setOutput(F::CRYPTO_Get_DMA_Constraints, "dma_alignment", sim::le32(16));
         sim::setOutput(F::CRYPTO_Get_DMA_Constraints, "dma_size", sim::le32(4096));
       }},
      {"3 DMA constraints failing: no reply", w({3}),
       {{F::CRYPTO_Get_DMA_Constraints, "CRYPTO_Get_DMA_Constraints(&dma_alignment, &dma_size)"}}, 2, {},
       ANDROID_LOG_ERROR, "process()] CRYPTO_Get_DMA_Constraints failed!",
       [] { sim::setResult(F::CRYPTO_Get_DMA_Constraints, 2); }},
      {"4 encrypt open", w({4}), {{F::CRYPTO_Encrypt_Open, "CRYPTO_Encrypt_Open(&handle)"}}, 0, w({0x77}), 0, "",
       [] { sim::setOutput(F::CRYPTO_Encrypt_Open, "handle", sim::le32(0x77)); }},
      {"4 encrypt open failing", w({4}), {{F::CRYPTO_Encrypt_Open, "CRYPTO_Encrypt_Open(&handle)"}}, 3, {},
       ANDROID_LOG_ERROR, "process()] CRYPTO_Encrypt_Open failed!",
       [] { sim::setResult(F::CRYPTO_Encrypt_Open, 3); }},
      {"5 encrypt key 16 bytes, no iv", cat({w({5, 0x77, 2, 16, 0}), key16}),
       {{F::CRYPTO_Encrypt_Set_Key, "CRYPTO_Encrypt_Set_Key(handle, algo, p_key, key_len, p_iv, iv_len)"}}, 0, {},
       0, "", nullptr,
       [key16](const Log& l) {
         EXPECT_EQ(l[0].arg("handle").value, 0x77u);
         EXPECT_EQ(l[0].arg("algo").value, 2u);
         EXPECT_EQ(l[0].arg("p_key").bytes, key16);
         EXPECT_EQ(l[0].arg("key_len").value, 16u);
         EXPECT_TRUE(l[0].arg("p_iv").null);
       }},
      {"5 key longer than the request", w({5, 0x77, 2, 16, 0, 1, 2}), {}, 1, {}, ANDROID_LOG_ERROR,
       "process()] can't allocate 16 bytes for p_key!"},
      {"5 iv longer than the request", cat({w({5, 0x77, 2, 4, 8}), {1, 2, 3, 4}}), {}, 1, {}, ANDROID_LOG_ERROR,
       "process()] can't allocate 8 bytes for p_iv!"},
      {"5 HAL refusal", w({5, 1, 1, 0, 0}),
       {{F::CRYPTO_Encrypt_Set_Key, "CRYPTO_Encrypt_Set_Key(handle, algo, p_key, key_len, p_iv, iv_len)"}}, 4, {},
       ANDROID_LOG_ERROR, "process()] CRYPTO_Encrypt_Set_Key failed!",
       [] { sim::setResult(F::CRYPTO_Encrypt_Set_Key, 4); }},
      {"6 encrypt 5 bytes", cat({w({6, 0x77, 5}), {1, 2, 3, 4, 5, 0, 0, 0}}),
       {{F::CRYPTO_Memory_Alloc, kAlloc}, {F::CRYPTO_Encrypt, kEncrypt}, {F::CRYPTO_Memory_Free, kFree}}, 0,
       {9, 8, 7, 6, 5, 0, 0, 0}, 0, "",
       [] { sim::setOutput(F::CRYPTO_Encrypt, "p_buffer", {9, 8, 7, 6, 5}); },
       [](const Log& l) {
         EXPECT_EQ(l[0].arg("buffer_len").value, 5u);
         EXPECT_EQ(l[1].arg("handle").value, 0x77u);
         EXPECT_EQ(l[1].arg("p_buffer").bytes, (Bytes{1, 2, 3, 4, 5}));
         EXPECT_TRUE(l[1].arg("p_output").null);
         noSecureBufferLeft(l);
       }},
      {"6 encrypt failing with 7: freed, no reply", cat({w({6, 0x77, 4}), {1, 2, 3, 4}}),
       {{F::CRYPTO_Memory_Alloc, kAlloc}, {F::CRYPTO_Encrypt, kEncrypt}, {F::CRYPTO_Memory_Free, kFree}}, 7, {},
       ANDROID_LOG_ERROR, "process()] CRYPTO_Encrypt failed!", [] { sim::setResult(F::CRYPTO_Encrypt, 7); },
       noSecureBufferLeft},
      {"6 nothing to encrypt", w({6, 0x77, 0}), {}, 0, {}, ANDROID_LOG_WARN,
       "process()] buffer_len=0: nothing to encrypt!"},
      {"6 more bytes announced than sent", cat({w({6, 0x77, 64}), {1, 2, 3, 4}}), {}, 1, {}, ANDROID_LOG_ERROR,
       "process()] buffer_len=64 exceeds the request (4 bytes left)!"},
      {"6 secure memory refused", cat({w({6, 0x77, 4}), {1, 2, 3, 4}}), {{F::CRYPTO_Memory_Alloc, kAlloc}}, 5, {},
       ANDROID_LOG_ERROR, "process()] CRYPTO_Memory_Alloc (len=4) failed!",
       [] { sim::setResult(F::CRYPTO_Memory_Alloc, 5); }},
      {"7 encrypt close", w({7, 0x77}), {{F::CRYPTO_Encrypt_Close, "CRYPTO_Encrypt_Close(handle)"}}, 6, {},
       ANDROID_LOG_ERROR, "process()] CRYPTO_Encrypt_Close failed!",
       [] { sim::setResult(F::CRYPTO_Encrypt_Close, 6); },
       [](const Log& l) { EXPECT_EQ(l[0].arg("handle").value, 0x77u); }},
      {"8 decrypt open", w({8}), {{F::CRYPTO_Decrypt_Open, "CRYPTO_Decrypt_Open(&handle)"}}, 0, w({0x88}), 0, "",
       [] { sim::setOutput(F::CRYPTO_Decrypt_Open, "handle", sim::le32(0x88)); }},
      {"9 decrypt key and iv", cat({w({9, 0x88, 1, 4, 4}), {0xA, 0xB, 0xC, 0xD}, {1, 2, 3, 4}}),
       {{F::CRYPTO_Decrypt_Set_Key, "CRYPTO_Decrypt_Set_Key(handle, algo, p_key, key_len, p_iv, iv_len)"}}, 0, {},
       0, "", nullptr,
       [](const Log& l) {
         EXPECT_EQ(l[0].arg("p_key").bytes, (Bytes{0xA, 0xB, 0xC, 0xD}));
         EXPECT_EQ(l[0].arg("p_iv").bytes, (Bytes{1, 2, 3, 4}));
         EXPECT_EQ(l[0].arg("iv_len").value, 4u);
       }},
      {"10 decrypt: the free runs without a watchdog client", cat({w({10, 0x88, 8}), {1, 2, 3, 4, 5, 6, 7, 8}}),
       {{F::CRYPTO_Memory_Alloc, kAlloc}, {F::CRYPTO_Decrypt, kDecrypt}, {F::CRYPTO_Memory_Free, nullptr}}, 0,
       {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}, 0, "",
       [] { sim::setOutput(F::CRYPTO_Decrypt, "p_buffer", {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}); },
       noSecureBufferLeft},
      {"10 more bytes announced than sent", cat({w({10, 0x88, 16}), {1, 2, 3, 4, 5, 6, 7, 8}}), {}, 1, {},
       ANDROID_LOG_ERROR, "process()] buffer_len=16 exceeds the request (8 bytes left)!"},
      {"10 nothing to decrypt", w({10, 0x88, 0}), {}, 0, {}, ANDROID_LOG_WARN,
       "process()] buffer_len=0: nothing to decrypt!"},
      {"10 free refused", cat({w({10, 0x88, 4}), {1, 2, 3, 4}}),
       {{F::CRYPTO_Memory_Alloc, kAlloc}, {F::CRYPTO_Decrypt, kDecrypt}, {F::CRYPTO_Memory_Free, nullptr}}, 3,
       {1, 2, 3, 4}, ANDROID_LOG_ERROR, "process()] CRYPTO_Memory_Free failed!",
       [] { sim::setResult(F::CRYPTO_Memory_Free, 3); }},
      {"11 decrypt close", w({11, 0x88}), {{F::CRYPTO_Decrypt_Close, "CRYPTO_Decrypt_Close(handle)"}}, 0, {}, 0, "",
       nullptr, [](const Log& l) { EXPECT_EQ(l[0].arg("handle").value, 0x88u); }},
      {"12 hmac open", cat({w({12, 3}), dki(8, {0x51, 0x52, 0x53})}),
       {{F::CRYPTO_Hmac_Open, "CRYPTO_Hmac_Open(hash_algo, &key, &hmac_handle)"}}, 0, w({0x99}), 0, "",
       [] { sim::setOutput(F::CRYPTO_Hmac_Open, "hmac_handle", sim::le32(0x99)); },
       [](const Log& l) {
         EXPECT_EQ(l[0].arg("hash_algo").value, 3u);
         EXPECT_EQ(l[0].arg("key").bytes, cat({w({8, 3, 0}), {0x51, 0x52, 0x53}}));
       }},
      {"12 hmac open with a bad key", cat({w({12, 3}), dki(2, {1, 2, 3})}), {}, 1, {}, ANDROID_LOG_ERROR,
       "_crypto_hmac_open()] deserialize key failed!"},
      {"12 hmac open failing", cat({w({12, 3}), dki(0, {})}),
       {{F::CRYPTO_Hmac_Open, "CRYPTO_Hmac_Open(hash_algo, &key, &hmac_handle)"}}, 2, {}, ANDROID_LOG_ERROR,
       "process()] _crypto_hmac_open failed!", [] { sim::setResult(F::CRYPTO_Hmac_Open, 2); }},
      {"13 hmac update with only the command number", w({13}),
       {{F::CRYPTO_Hmac_Update, "CRYPTO_Hmac_Update(hmac_handle, &update_buf)"}}, 0, {}, 0, "", nullptr,
       [](const Log& l) {
         EXPECT_EQ(l[0].arg("hmac_handle").value, 0xFFFFFFFFu);
         EXPECT_EQ(l[0].arg("update_buf").bytes, w({0, 0, 0}));
       }},
      {"13 hmac update with a bad buffer", cat({w({13, 0x99}), dki(4, {}, 8)}), {}, 1, {}, ANDROID_LOG_ERROR,
       "_crypto_hmac_update()] deserialize update_buf failed!"},
      {"14 hmac finalize into 32 bytes", w({14, 0x99, 32, 0, 0xDEADBEEF}),
       {{F::CRYPTO_Hmac_Finalize, "CRYPTO_Hmac_Finalize(hmac_handle, &digest)"}}, 0,
       cat({w({32, 20, 0}), Bytes(20, 0xD1)}), 0, "",
       [] { sim::setOutput(F::CRYPTO_Hmac_Finalize, "digest", cat({w({32, 20, 0}), Bytes(20, 0xD1)})); },
       [](const Log& l) {
         EXPECT_EQ(l[0].arg("hmac_handle").value, 0x99u);
         EXPECT_EQ(l[0].arg("digest").bytes, w({32, 0, 0}));
       }},
      {"14 digest overflow: status 1, no reply", w({14, 0x99, 32, 0, 0}),
       {{F::CRYPTO_Hmac_Finalize, "CRYPTO_Hmac_Finalize(hmac_handle, &digest)"}}, 1, {}, ANDROID_LOG_ERROR,
       "_crypto_hmac_finalize()] Buffer overflow! input buffer max size (32) is smaller than output data size (40)!",
       [] { sim::setOutput(F::CRYPTO_Hmac_Finalize, "digest", w({32, 40, 0})); }},
      {"14 digest beyond the output cap", w({14, 0x99, 0x7FFFFFFF, 0, 0}), {}, 1, {}, ANDROID_LOG_ERROR,
       "_crypto_hmac_finalize()] can't allocate 2147483647 bytes!"},
      {"14 hmac finalize failing", w({14, 0x99, 16, 0, 0}),
       {{F::CRYPTO_Hmac_Finalize, "CRYPTO_Hmac_Finalize(hmac_handle, &digest)"}}, 8, {}, ANDROID_LOG_ERROR,
       "process()] _crypto_hmac_finalize failed!", [] { sim::setResult(F::CRYPTO_Hmac_Finalize, 8); }},
      {"15 hmac close", w({15, 0x99}), {{F::CRYPTO_Hmac_Close, "CRYPTO_Hmac_Close(hmac_handle)"}}, 5, {},
       ANDROID_LOG_ERROR, "process()] CRYPTO_Hmac_Close failed!", [] { sim::setResult(F::CRYPTO_Hmac_Close, 5); }},
      {"16 unserved", w({16}), {}, 1, {}, ANDROID_LOG_ERROR, "process()] received unknown cmd (16)!"},
      {"-1 unserved", w({0xFFFFFFFF}), {}, 1, {}, ANDROID_LOG_ERROR, "process()] received unknown cmd (-1)!"},
  };
  runCases(hidloxa::kCryptoTable, kTag, cases);
}

}  // namespace
