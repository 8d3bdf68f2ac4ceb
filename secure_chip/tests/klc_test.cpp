// Key-ladder command packing, long responses and the TREL flow.
#include <cstring>

#include "fixture.h"

namespace orvtest {
namespace {

uint32_t ptrWord(const void* p) {
  uintptr_t v = reinterpret_cast<uintptr_t>(p);
  return v <= 0xFFFFFFFFu ? uint32_t(v) : 0;
}

class KlcTest : public CaTest {
 protected:
  void SetUp() override {
    CaTest::SetUp();
    payload = pattern(16, 11);
    extra = pattern(8, 12);
    appData = pattern(5, 13);
    secret(payload);
    secret(extra);
    info.header[0] = 0xA1;
    info.header[1] = 0xB2;
    info.header[2] = 0xC3;
    info.extra_data_control_byte = 0x40;
    info.key_payload = {32, 16, payload.data()};
    for (int i = 0; i < 12; ++i) info.app_control.app_header[i] = uint8_t(0x70 + i);
    out.kl_response = {8, 99, klBuf, 99};
    out.app_control_response = {8, 99, appBuf, 99};
  }
  std::vector<uint8_t> payload, extra, appData;
  kl_info info{};
  kl_output out{};
  uint8_t klBuf[8] = {}, appBuf[8] = {};
};

TEST_F(KlcTest, CommandBufferWithoutExtraOrBlock) {
  uint8_t resp[12];
  EXPECT_EQ(TQVR_SendKLC(0x40C3B2A1, 0, 0, nullptr, 32, 16, payload.data(), nullptr, 2, 7, resp), 0);
  auto inv = one(5);
  const auto& c = inv.params[0].bytes;
  ASSERT_EQ(c.size(), 44u);
  EXPECT_EQ(rd32(c, 0), 0x40C3B2A1u);
  EXPECT_EQ(rd32(c, 4), 0u);
  EXPECT_EQ(rd32(c, 8), 0u);
  EXPECT_EQ(rd32(c, 12), 0u);
  EXPECT_EQ(rd32(c, 16), 32u);
  EXPECT_EQ(rd32(c, 20), 16u);
  EXPECT_EQ(rd32(c, 24), ptrWord(payload.data()));
  EXPECT_EQ(std::vector<uint8_t>(c.begin() + 28, c.end()), payload);
  EXPECT_TRUE(inv.params[1].null);
  EXPECT_EQ(inv.params[1].size, 0u);
  EXPECT_EQ(inv.params[2].a, 2u);
  EXPECT_EQ(inv.params[2].b, 7u);
  EXPECT_EQ(inv.params[3].size, 12u);
  EXPECT_TRUE(logged("@==============extra len:0======================\n"));
  EXPECT_TRUE(logged("=== klc_keypayload (size=16) ===\n"));
  EXPECT_FALSE(logged("=== klc_extra (size=0) ===\n"));
}

TEST_F(KlcTest, CommandBufferWithExtraAndApplicationBlock) {
  app_control block{};
  std::memcpy(block.app_header, info.app_control.app_header, 12);
  block.app_data = {9, 5, appData.data()};
  uint8_t resp[12];
  ta->setKlcResult(0x30);
  EXPECT_EQ(TQVR_SendKLC(0x01C3B2A1, 10, 8, extra.data(), 32, 16, payload.data(), &block, 0, 3, resp), 0x30);
  auto inv = one(5);
  const auto& c = inv.params[0].bytes;
  ASSERT_EQ(c.size(), 28u + 8 + 16);
  EXPECT_EQ(rd32(c, 4), 10u);
  EXPECT_EQ(rd32(c, 8), 8u);
  EXPECT_EQ(rd32(c, 12), ptrWord(extra.data()));
  EXPECT_EQ(std::vector<uint8_t>(c.begin() + 28, c.begin() + 36), extra);
  EXPECT_EQ(std::vector<uint8_t>(c.begin() + 36, c.end()), payload);
  const auto& a = inv.params[1].bytes;
  ASSERT_EQ(a.size(), 24u + 5);
  EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.begin() + 12), std::vector<uint8_t>(block.app_header, block.app_header + 12));
  EXPECT_EQ(rd32(a, 12), 9u);
  EXPECT_EQ(rd32(a, 16), 5u);
  EXPECT_EQ(rd32(a, 20), ptrWord(appData.data()));
  EXPECT_EQ(std::vector<uint8_t>(a.begin() + 24, a.end()), appData);
  // Header, control byte and application header are dumped with their bytes.
  EXPECT_TRUE(loggedContaining(": a1 b2 c3 \n"));
  EXPECT_TRUE(loggedContaining(": 01 \n"));
  EXPECT_TRUE(logged("=== klc_extra (size=8) ===\n"));
  EXPECT_TRUE(logged("=== app_data (size=5) ===\n"));
  EXPECT_FALSE(loggedContaining("TEEC_InvokeCommand failed")) << "0x30 is not a failure";
}

TEST_F(KlcTest, LengthsWithoutBytesAreRefusedAndFailuresLogged) {
  uint8_t resp[12];
  EXPECT_EQ(TQVR_SendKLC(0, 0, 8, nullptr, 32, 16, payload.data(), nullptr, 1, 0, resp), -1);
  EXPECT_TRUE(logged("TQVR_SendKLC, bad parameters\n"));
  EXPECT_TRUE(sent(5).empty());
  ta->setKlcResult(0x606);
  EXPECT_EQ(TQVR_SendKLC(0, 0, 0, nullptr, 32, 16, payload.data(), nullptr, 1, 0, resp), 0x606);
  EXPECT_TRUE(logged("TEEC_InvokeCommand failed with code 0x606 origin 0x4"));
}

TEST_F(KlcTest, LongResponseRetrieval) {
  auto resp = pattern(20, 14);
  ta->setPendingResponse(resp);
  uint8_t buf[32] = {};
  uint32_t len = sizeof buf;
  EXPECT_EQ(TQVR_GetResponse(buf, &len), 0);
  EXPECT_EQ(len, 20u);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 20), resp);
  auto inv = one(4);
  EXPECT_EQ(inv.params[0].size, 32u);
  // A failed retrieval still answers 0, with the length the TEE gave (none).
  ta->setPendingResponse({});
  len = sizeof buf;
  EXPECT_EQ(TQVR_GetResponse(buf, &len), 0);
  EXPECT_EQ(len, 0u);
  EXPECT_TRUE(logged("TEEC_InvokeCommand failed with code 0xffff000b origin 0x4"));
}

TEST_F(KlcTest, TrelInlineResponseGoesToTheKeyLadderSlot) {
  ta->setKlcResult(0x30);
  ta->setKlcAnswer(0, {{1, 2, 3, 4}});
  out.kl_response.size = 2;
  EXPECT_EQ(TQVR_LoadTrelData(&info, &out), 0);
  auto inv = one(5);
  EXPECT_EQ(inv.params[2].a, 1u);
  EXPECT_EQ(inv.params[2].b, 0xFFFFFFFFu);
  EXPECT_TRUE(inv.params[1].null) << "no application block";
  EXPECT_EQ(std::vector<uint8_t>(klBuf, klBuf + 4), bytes({1, 2, 3, 4}));
  EXPECT_EQ(out.kl_response.response_len, 4u);
  EXPECT_EQ(out.kl_response.length, 2u) << "min(4, size)";
  EXPECT_EQ(out.app_control_response.length, 0u);
  EXPECT_EQ(out.app_control_response.response_len, 0u);
  EXPECT_TRUE(logged("=== response2 (size=4) ===\n"));
  EXPECT_TRUE(logged("TQVR_LoadTrelData, TREL KLC result:0x30"));
}

TEST_F(KlcTest, TrelWithBlockFetchesPendingResponseIntoApplicationSlot) {
  info.app_control.app_data = {5, 5, appData.data()};
  info.extra_data = {8, 8, extra.data()};
  ta->setKlcResult(0x30);
  ta->setKlcAnswer(1, {{9, 9, 9, 9}});
  ta->setPendingResponse(bytes({0x10, 0x20, 0x30, 0x40, 0x50, 0x60}));
  EXPECT_EQ(TQVR_LoadTrelData(&info, &out), 0);
  EXPECT_TRUE(logged("TQVR_LoadTrelData, OXA has extra data , Todo ...\n"));
  EXPECT_EQ(one(5).params[1].size, 24u + 5);
  EXPECT_EQ(one(4).params[0].size, 8u);
  EXPECT_EQ(std::vector<uint8_t>(appBuf, appBuf + 6), bytes({0x10, 0x20, 0x30, 0x40, 0x50, 0x60}));
  EXPECT_EQ(out.app_control_response.response_len, 6u);
  EXPECT_EQ(out.app_control_response.length, 6u);
  EXPECT_EQ(out.kl_response.length, 0u);
}

TEST_F(KlcTest, TrelResultsOtherThanReady) {
  struct Case {
    uint32_t result;
    int expected;
  } cases[] = {{0x0EADBEEF, -1}, {0xFFFF0006, 0}, {0, 0}, {0xCC, 0}};
  for (auto& c : cases) {
    ta->setKlcResult(c.result);
    out.kl_response.length = out.kl_response.response_len = 99;
    out.app_control_response.length = out.app_control_response.response_len = 99;
    EXPECT_EQ(TQVR_LoadTrelData(&info, &out), c.expected) << std::hex << c.result;
    EXPECT_EQ(out.kl_response.length + out.kl_response.response_len + out.app_control_response.length +
                  out.app_control_response.response_len,
              0u);
  }
  info.key_payload.length = 0;
  EXPECT_EQ(TQVR_LoadTrelData(&info, &out), -1);
  EXPECT_TRUE(logged("TQVR_LoadTrelData, bad parameters\n"));
}

}  // namespace
}  // namespace orvtest
