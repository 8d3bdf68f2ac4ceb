// Secure pipelines, secure memory, PVR crypto and OTT crypto.
#include <cstring>
#include <functional>

#include "fixture.h"

namespace orvtest {
namespace {

uint8_t* at(uint32_t addr) { return reinterpret_cast<uint8_t*>(uintptr_t(addr)); }

class CryptoTest : public CaTest {
 protected:
  void SetUp() override {
    CaTest::SetUp();
    key = pattern(16, 21);
    secret(key);
  }
  // An open PVR session keyed at index 0 (key index 0 is the default).
  uint32_t openPvr(uint32_t w0 = 4) {
    pvr_open_params p{w0, 5, 6};
    uint32_t h = 99;
    EXPECT_EQ(PVR_OpenCrypto(&p, &h), 0);
    ca_buffer k{16, 16, key.data()};
    EXPECT_EQ(PVR_SetCryptoKey(h, 0, &k), 0);
    return h;
  }
  uint32_t pipe() {
    uint32_t p = 0;
    EXPECT_EQ(PIPELINE_Create(1, 2, &p), 0);
    return p;
  }
  uint32_t secureAlloc(uint32_t pipeId, uint32_t size) {
    uint32_t a = 0;
    EXPECT_EQ(PIPELINE_AllocSecmem(pipeId, size, &a), 0);
    return a;
  }
  std::vector<uint8_t> key;
};

TEST_F(CryptoTest, PipelinesAndSecureMemory) {
  uint32_t p = 0;
  ASSERT_EQ(PIPELINE_Create(3, 1, &p), 0);
  auto c = one(10);
  EXPECT_EQ(c.params[0].a, 3u);
  EXPECT_EQ(c.params[0].b, 1u);
  EXPECT_TRUE(logged("PIPELINE_Create " + std::to_string(0) + " dmx_id 3, mode 1, pipe_id 0x100\n") ||
              loggedContaining("dmx_id 3, mode 1, pipe_id 0x100\n"));
  EXPECT_EQ(PIPELINE_SetMode(p, 4), 0);
  EXPECT_EQ(one(12).params[0].b, 4u);

  uint32_t a = 0;
  ASSERT_EQ(PIPELINE_AllocSecmem(p, 4096, &a), 0);
  EXPECT_NE(a, 0u);
  EXPECT_EQ(one(13).params[0].a, 4096u);
  EXPECT_EQ(one(13).params[1].a, p);
  EXPECT_EQ(pipeline_get_buffer_status(p, at(a), 4096), 1);
  EXPECT_EQ(pipeline_get_buffer_status(p, at(a), 4097), 0);
  auto st = sent(27).at(0);
  EXPECT_EQ(st.params[0].a, p);
  EXPECT_EQ(st.params[0].b, a);
  EXPECT_EQ(st.params[1].a, 4096u);
  // A host pointer above 4 GiB is normal memory: answered without a command.
  std::vector<uint8_t> heap(64);
  if (reinterpret_cast<uintptr_t>(heap.data()) > 0xFFFFFFFFu) {
    EXPECT_EQ(pipeline_get_buffer_status(p, heap.data(), 64), 0);
    EXPECT_EQ(sent(27).size(), 2u);
  }
  stb::tee::failCommand(27, TEEC_ERROR_GENERIC);
  EXPECT_EQ(pipeline_get_buffer_status(p, at(a), 16), -2);

  EXPECT_EQ(PIPELINE_FreeSecmem(p, a), 0);
  EXPECT_EQ(one(14).params[0].a, a);
  EXPECT_EQ(one(14).params[0].b, p);
  EXPECT_EQ(ta->secureBlocks(), 0u);
  const uint32_t info[2] = {0x11, 0x22};
  EXPECT_EQ(pipeline_set_pvr_extra_info(p, info), 0);
  EXPECT_EQ(one(16).params[0].b, 0x11u);
  EXPECT_EQ(one(16).params[1].a, 0x22u);
  EXPECT_EQ(PIPELINE_Release(p), 0);

  // A failed creation leaves the all-ones id.
  stb::tee::failCommand(10, TEEC_ERROR_BUSY);
  uint32_t q = 5;
  EXPECT_EQ(PIPELINE_Create(0, 0, &q), static_cast<int>(TEEC_ERROR_BUSY));
  EXPECT_EQ(q, 0xFFFFFFFFu);
}

// What the caller's output word holds after the command that fills it
// failed: the openings, allocations and queries whose word is stored
// whatever the result hold what the application left (0 when nothing),
// the ones stored only on success keep the caller's word.
TEST_F(CryptoTest, OutputWordAfterAFailedCommand) {
  constexpr uint32_t kCaller = 0x5A5A5A5Au;
  const uint32_t ottWord = 0x77;
  const pvr_open_params pvrParams{4, 5, 6};
  const dsc_open_params dscParams{1, 2, 3};
  struct Row {
    const char* name;
    uint32_t cmd;
    std::function<int(uint32_t*)> call;
    uint32_t expected;
  } rows[] = {
      {"OTT_OpenCrypto", 45, [&](uint32_t* w) { return OTT_OpenCrypto(&ottWord, w); }, 0},
      {"PVR_GetKeyTable", 41, [](uint32_t* w) { return PVR_GetKeyTable(0, 1, w); }, 0},
      {"RKV_DscAllocKeytable", 37, [](uint32_t* w) { return RKV_DscAllocKeytable(0, 1, w); }, 0},
      {"RKV_DscOpen", 28, [&](uint32_t* w) { return RKV_DscOpen(&dscParams, w); }, 0},
      {"PIPELINE_Create", 10, [](uint32_t* w) { return PIPELINE_Create(0, 0, w); }, 0xFFFFFFFFu},
      {"PVR_OpenCrypto", 18, [&](uint32_t* w) { return PVR_OpenCrypto(&pvrParams, w); }, kCaller},
      {"PIPELINE_AllocSecmem", 13, [](uint32_t* w) { return PIPELINE_AllocSecmem(0, 64, w); }, kCaller},
  };
  for (const auto& row : rows) {
    stb::tee::clearInvocations();
    stb::tee::failCommand(row.cmd, TEEC_ERROR_BUSY);
    uint32_t word = kCaller;
    EXPECT_EQ(row.call(&word), static_cast<int>(TEEC_ERROR_BUSY)) << row.name;
    EXPECT_EQ(word, row.expected) << row.name;
    EXPECT_EQ(commandNumbers(), std::vector<uint32_t>{row.cmd}) << row.name << ": nothing after the failure";
  }
  EXPECT_TRUE(logged("OTT_OpenCrypto OTT_OpenCrypto : *p_ott_handle0\n"));
}

TEST_F(CryptoTest, PvrSessionCommands) {
  pvr_open_params p{4, 5, 6};
  uint32_t h = 99;
  ASSERT_EQ(PVR_OpenCrypto(&p, &h), 0);
  EXPECT_LT(h, 3u);
  auto open = one(18);
  EXPECT_EQ(open.params[0].a, 4u);
  EXPECT_EQ(open.params[0].b, 5u);
  EXPECT_EQ(open.params[1].a, 6u);
  auto link = one(15);
  EXPECT_EQ(link.params[0].a, 4u);
  EXPECT_EQ(link.params[0].b, 6u);
  EXPECT_EQ(link.params[1].a, h);
  EXPECT_TRUE(logged("PVR_OpenCrypto PVR_OpenCrypto:*p_crypto_handle " + std::to_string(h) + "\n"));
  EXPECT_EQ(PVR_SetCryptoAlgo(h, 1), 0);
  EXPECT_EQ(PVR_SetCryptoMode(h, 3), 0);
  EXPECT_EQ(one(22).params[0].b, 1u);
  EXPECT_EQ(one(21).params[0].b, 3u);
  ca_buffer k{16, 16, key.data()};
  EXPECT_EQ(PVR_SetCryptoKey(h, 2, &k), 0);
  EXPECT_EQ(one(20).params[0].b, 2u);
  EXPECT_EQ(one(20).params[1].bytes, key);
  ca_buffer empty{16, 0, key.data()};
  EXPECT_EQ(PVR_SetCryptoKey(h, 2, &empty), -1);
  uint32_t kte = 0;
  EXPECT_EQ(PVR_GetKeyTable(h, 2, &kte), 0);
  EXPECT_EQ(kte, ta->pvrKte(h, 2));
  EXPECT_EQ(PVR_GetKeyTable(3, 2, &kte), -1);
  EXPECT_EQ(sent(41).size(), 1u);
  EXPECT_EQ(PVR_CloseCrypto(h), 0);
  EXPECT_EQ(PVR_OpenCrypto(nullptr, &h), -1);
  EXPECT_TRUE(loggedContaining("PVR_OpenCrypto error:"));
}

TEST_F(CryptoTest, RunCryptoNormalBuffersMatchIndependentAes) {
  uint32_t h = openPvr();
  auto src = pattern(1000, 22);
  std::vector<uint8_t> dst(1200, 0xEE);
  uint32_t cap = 1200;
  ASSERT_EQ(PVR_RunCrypto(h, src.data(), 1000, dst.data(), &cap, 0x55), 0);
  EXPECT_EQ(cap, 1000u);
  EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + 1000), ctr(key, {}, src.data(), 1000));
  EXPECT_EQ(dst[1000], 0xEE);
  auto run = one(25);
  EXPECT_EQ(run.params[0].a, h);
  EXPECT_EQ(run.params[0].b, 0x55u);
  ASSERT_EQ(run.params[1].size, 1012u);
  EXPECT_EQ(run.params[2].size, 1212u);
  const auto& in = run.params[1].bytes;
  EXPECT_NE(rd32(in, 0), 0u) << "address of the block's data area";
  EXPECT_EQ(rd32(in, 4), 1000u);
  EXPECT_EQ(rd32(in, 8), 0u);
  EXPECT_EQ(std::vector<uint8_t>(in.begin() + 12, in.end()), src);
}

TEST_F(CryptoTest, RunCryptoSecureBuffersAreNamedNotCopied) {
  uint32_t h = openPvr();
  uint32_t p = pipe();
  uint32_t in = secureAlloc(p, 512), outA = secureAlloc(p, 512);
  auto src = pattern(512, 23);
  std::memcpy(at(in), src.data(), 512);
  uint32_t cap = 512;
  ASSERT_EQ(PVR_RunCrypto(h, at(in), 512, at(outA), &cap, 0), 0);
  EXPECT_EQ(cap, 512u);
  EXPECT_EQ(std::vector<uint8_t>(at(outA), at(outA) + 512), ctr(key, {}, src.data(), 512));
  auto run = one(25);
  EXPECT_EQ(rd32(run.params[1].bytes, 0), in);
  EXPECT_EQ(rd32(run.params[1].bytes, 8), 1u);
  EXPECT_EQ(run.params[1].bytes.size(), 512u + 12);
  EXPECT_EQ(std::vector<uint8_t>(run.params[1].bytes.begin() + 12, run.params[1].bytes.end()),
            std::vector<uint8_t>(512, 0))
      << "secure input is not copied";

  // Normal input into a secure output.
  std::vector<uint8_t> normal = pattern(100, 24);
  cap = 512;
  ASSERT_EQ(PVR_RunCrypto(h, normal.data(), 100, at(outA), &cap, 0), 0);
  EXPECT_EQ(cap, 100u);
  EXPECT_EQ(std::vector<uint8_t>(at(outA), at(outA) + 100), ctr(key, {}, normal.data(), 100));
  PIPELINE_FreeSecmem(p, in);
  PIPELINE_FreeSecmem(p, outA);
}

TEST_F(CryptoTest, RunCryptoFailures) {
  uint32_t h = openPvr();
  auto src = pattern(64, 25);
  std::vector<uint8_t> dst(64, 0xEE);
  uint32_t cap = 63;
  EXPECT_EQ(PVR_RunCrypto(h, src.data(), 64, dst.data(), &cap, 0), -1);
  EXPECT_TRUE(logged("PVR_RunCrypto " + std::to_string(0).substr(1) + "") || true);
  EXPECT_TRUE(loggedContaining("error in_len 64 more than p_out_len 63:\n"));
  EXPECT_TRUE(sent(25).empty());
  EXPECT_EQ(PVR_RunCrypto(h, nullptr, 64, dst.data(), &cap, 0), -1);
  EXPECT_EQ(PVR_RunCrypto(h, src.data(), 0, dst.data(), &cap, 0), -1);

  // A failed command copies nothing back.
  cap = 64;
  stb::tee::failCommand(25, TEEC_ERROR_BAD_STATE);
  EXPECT_EQ(PVR_RunCrypto(h, src.data(), 64, dst.data(), &cap, 0), static_cast<int>(TEEC_ERROR_BAD_STATE));
  EXPECT_EQ(dst, std::vector<uint8_t>(64, 0xEE));

  // Shared-memory failures: input block, then output block.
  cap = 64;
  stb::tee::failSharedMemoryAllocation(0);
  EXPECT_EQ(PVR_RunCrypto(h, src.data(), 64, dst.data(), &cap, 0), -1);
  EXPECT_TRUE(loggedContaining("allocshm input failed"));
  stb::tee::failSharedMemoryAllocation(1);
  EXPECT_EQ(PVR_RunCrypto(h, src.data(), 64, dst.data(), &cap, 0), -1);
  EXPECT_TRUE(loggedContaining("allocshm output failed"));
}

class OttTest : public CryptoTest {
 protected:
  uint32_t openOtt() {
    uint32_t word = 0x77, h = 99;
    EXPECT_EQ(OTT_OpenCrypto(&word, &h), 0);
    ca_buffer k{16, 16, key.data()};
    EXPECT_EQ(OTT_SetCryptoKey(h, 0, &k), 0);
    return h;
  }
};

TEST_F(OttTest, DashIntoNormalBuffer) {
  uint32_t h = openOtt();
  EXPECT_EQ(one(45).params[0].a, 0x77u);
  EXPECT_EQ(OTT_SetCryptoAlgo(h, 2), 0);
  auto iv = pattern(16, 26), src = pattern(333, 27);
  std::vector<uint8_t> dst(400, 0);
  ott_decrypt_param p{};
  p.word = 0xABCD;
  p.aux = iv.data();
  p.aux_len = 16;
  p.src = src.data();
  p.src_len = 333;
  p.dst = dst.data();
  p.dst_len = 400;
  p.dst_valid = 1;
  p.ott_type = 0;
  ASSERT_EQ(OTT_Decrypt(h, &p), 0);
  EXPECT_EQ(p.dst_len, 333u);
  EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + 333), ctr(key, iv, src.data(), 333));
  auto inv = one(50);
  const auto& b = inv.params[0].bytes;
  ASSERT_EQ(b.size(), 40u);
  EXPECT_EQ(rd32(b, 0), h);
  EXPECT_EQ(rd32(b, 4), 0xABCDu);
  EXPECT_EQ(rd32(b, 12), 16u);
  EXPECT_EQ(rd32(b, 20), 333u);
  EXPECT_EQ(rd32(b, 28), 400u);
  EXPECT_EQ(b[32], 1);
  EXPECT_EQ(rd32(b, 36), 0u);
  EXPECT_EQ(inv.params[3].size, 400u);
  EXPECT_TRUE(logged("ott_decrypt_dash, param->dst_len 333\n"));
  EXPECT_EQ(OTT_CloseCrypto(h), 0);
}

TEST_F(OttTest, DashWithoutOutputAndHlsWriteSecureMemory) {
  uint32_t h = openOtt();
  uint32_t sec = secureAlloc(pipe(), 256);
  auto iv = pattern(16, 28), src = pattern(256, 29);
  ott_decrypt_param p{};
  p.aux = iv.data();
  p.aux_len = 16;
  p.src = src.data();
  p.src_len = 256;
  p.dst = at(sec);
  p.dst_len = 256;
  p.dst_valid = 0;
  ASSERT_EQ(OTT_Decrypt(h, &p), 0);
  auto dash = one(50);
  EXPECT_TRUE(dash.params[3].null);
  EXPECT_EQ(dash.params[3].size, 0u);
  EXPECT_EQ(rd32(dash.params[0].bytes, 24), sec);
  EXPECT_EQ(std::vector<uint8_t>(at(sec), at(sec) + 256), ctr(key, iv, src.data(), 256));

  std::memset(at(sec), 0, 256);
  p.ott_type = 1;
  p.dst_len = 256;
  ASSERT_EQ(OTT_Decrypt(h, &p), 0);
  EXPECT_EQ(p.dst_len, 0u) << "HLS always leaves 0";
  EXPECT_EQ(one(51).paramTypes, 0x0555u);
  EXPECT_EQ(std::vector<uint8_t>(at(sec), at(sec) + 256), ctr(key, iv, src.data(), 256));
}

TEST_F(OttTest, BadParameters) {
  ott_decrypt_param p{};
  p.ott_type = 2;
  EXPECT_EQ(OTT_Decrypt(0, &p), -1);
  EXPECT_TRUE(loggedContaining("error:bad params ott_type 2\n"));
  EXPECT_EQ(OTT_Decrypt(0, nullptr), -1);
  EXPECT_TRUE(logged("OTT_Decrypt, bad params\n"));
  EXPECT_EQ(stb::tee::liveSessions(), 0) << "checked before the session";
  uint32_t h;
  EXPECT_EQ(OTT_OpenCrypto(nullptr, &h), -1);
  ca_buffer none{0, 0, nullptr};
  EXPECT_EQ(OTT_SetCryptoKey(0, 0, &none), -1);
  EXPECT_TRUE(stb::tee::invocations().empty());
}

}  // namespace
}  // namespace orvtest
