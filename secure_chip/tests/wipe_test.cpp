// Key material does not outlive the library's buffers: no heap block freed
// during a key-carrying call still holds the key bytes, the caller's extra
// data or application data.
#include <openssl/rand.h>
#include <stbroot/root_testing.h>
#include <stbtest/process.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "fixture.h"
#include "free_scan.h"

namespace orvtest {
namespace {

class WipeTest : public CaTest {
 protected:
  void SetUp() override {
    CaTest::SetUp();
    stb_root_set_for_testing(dir.path().c_str());
    // Fresh bytes each run: a block freed unwiped before this run (by a
    // test, not the library) cannot match.
    payload = fresh(16);
    extra = fresh(8);
    appData = fresh(12);
    secret(payload);
    secret(extra);
    needles = {payload, extra, appData};
    info.header[0] = 1;
    info.header[1] = 2;
    info.header[2] = 3;
    info.extra_data_control_byte = 0x80;
    info.extra_data = {8, 8, extra.data()};
    info.key_payload = {16, 16, payload.data()};
    info.app_control.app_data = {12, 12, appData.data()};
    out.kl_response = {8, 0, klBuf, 0};
    out.app_control_response = {8, 0, appBuf, 0};
  }
  void TearDown() override {
    freescan::disarm();
    CaTest::TearDown();
    stb_root_set_for_testing(nullptr);
  }
  static std::vector<uint8_t> fresh(size_t n) {
    std::vector<uint8_t> b(n);
    EXPECT_EQ(RAND_bytes(b.data(), int(n)), 1);
    return b;
  }
  // Runs call with the scanner armed: the number of freed blocks that held
  // any secret of this test.
  size_t leftBehind(const std::function<void()>& call) {
    freescan::arm(needles);
    call();
    return freescan::disarm();
  }

  stb::testing::TempDir dir;
  std::vector<uint8_t> payload, extra, appData;
  std::vector<std::vector<uint8_t>> needles;  // built before arming
  kl_info info{};
  kl_output out{};
  uint8_t klBuf[8] = {}, appBuf[8] = {};
};

// The scanner itself: a block freed with the key still in it is seen.
TEST_F(WipeTest, ScannerSeesAnUnwipedBlock) {
  void (*volatile release)(void*) = std::free;
  EXPECT_EQ(leftBehind([&] {
              void* p = std::malloc(40);
              ASSERT_NE(p, nullptr);
              std::memcpy(static_cast<uint8_t*>(p) + 7, payload.data(), payload.size());
              release(p);
            }),
            1u);
  EXPECT_EQ(leftBehind([&] {
              void* p = std::calloc(1, 40);
              ASSERT_NE(p, nullptr);
              std::memcpy(p, payload.data(), payload.size());
              explicit_bzero(p, 40);
              release(p);
            }),
            0u);
}

TEST_F(WipeTest, KeyCarryingCallsLeaveNoKeyBytesInFreedBlocks) {
  pvr_open_params pvr{6, 0, 0};
  uint32_t pvrHandle = 0;
  ASSERT_EQ(PVR_OpenCrypto(&pvr, &pvrHandle), 0);
  ASSERT_EQ(PVR_SetCryptoMode(pvrHandle, 3), 0);
  uint32_t ottWord = 1, ottHandle = 0;
  ASSERT_EQ(OTT_OpenCrypto(&ottWord, &ottHandle), 0);
  dsc_open_params dscParams{0, 0, 0x100};
  uint32_t dsc = 0;
  ASSERT_EQ(RKV_DscOpen(&dscParams, &dsc), 0);
  ta->setDscKteSlots({{5, 0xFFFFFFFF, 7, 0xFFFFFFFF}});
  ta->setDscAlgo(dsc, 2);
  TEEC_Context ctx{};
  TEEC_Session session{};
  ASSERT_EQ(TEEC_InitializeContext(nullptr, &ctx), TEEC_SUCCESS);
  ASSERT_EQ(TEEC_OpenSession(&ctx, &session, &SimCaTa::kUuid, TEEC_LOGIN_PUBLIC, nullptr, nullptr, nullptr),
            TEEC_SUCCESS);
  ta->setMboxAnswer(bytes({0, 0, 0, 0x0A, 7}));

  struct Flow {
    const char* name;
    std::function<int()> call;
    int result;
  };
  const Flow flows[] = {
      {"key-ladder command with application block",
       [&] {
         uint8_t resp[12];
         return TQVR_SendKLC(0x80030201, 8, 8, extra.data(), 16, 16, payload.data(), &info.app_control, 1,
                             2, resp);
       },
       0},
      {"TREL data", [&] { return TQVR_LoadTrelData(&info, &out); }, 0},
      {"PVR session key", [&] { return TQVR_SetPVRSessionKeyData(6, 1, 1, &info, &out); }, 0},
      {"OTT session key", [&] { return TQVR_SetOTTSessionKeyData(ottHandle, 1, 2, &info, &out); }, 0},
      {"descrambler key", [&] { return TQVR_SetDescramblingKeyData(dsc, 1, nullptr, &info, &out); }, 0},
      {"secure road command",
       [&] {
         uint8_t answer[16];
         uint32_t len = sizeof answer;
         return secure_send_command(&session, 0x1301, payload.data(), uint32_t(payload.size()), answer,
                                    &len);
       },
       0},
  };
  for (const Flow& f : flows) {
    int r = -100;
    EXPECT_EQ(leftBehind([&] { r = f.call(); }), 0u) << f.name;
    EXPECT_EQ(r, f.result) << f.name;
  }
  TEEC_CloseSession(&session);
  TEEC_FinalizeContext(&ctx);
}

}  // namespace
}  // namespace orvtest
