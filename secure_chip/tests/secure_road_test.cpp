// The secure road to the secure processor (command 3 on the caller's
// session) and the mailbox primitives' device handling.
#include <stbroot/root_testing.h>
#include <stbtest/process.h>

#include "fixture.h"

namespace orvtest {
namespace {

class SecureRoadTest : public CaTest {
 protected:
  void SetUp() override {
    CaTest::SetUp();
    stb_root_set_for_testing(dir.path().c_str());
    ASSERT_EQ(TEEC_InitializeContext(nullptr, &ctx), TEEC_SUCCESS);
    ASSERT_EQ(TEEC_OpenSession(&ctx, &session, &SimCaTa::kUuid, TEEC_LOGIN_PUBLIC, nullptr, nullptr, nullptr),
              TEEC_SUCCESS);
  }
  void TearDown() override {
    TEEC_CloseSession(&session);
    TEEC_FinalizeContext(&ctx);
    CaTest::TearDown();
    stb_root_set_for_testing(nullptr);
  }
  stb::testing::TempDir dir;
  TEEC_Context ctx{};
  TEEC_Session session{};
};

TEST_F(SecureRoadTest, CommandsAndFraming) {
  ta->setMboxAnswer(bytes({0, 0, 0, 0x0A, 7}));
  uint8_t out[16] = {};
  uint32_t len = sizeof out;
  auto data = pattern(5, 51);
  EXPECT_EQ(secure_send_command(&session, 0x1302, data.data(), 5, out, &len), 0);
  EXPECT_EQ(len, 5u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), bytes({0, 0, 0, 0x0A, 7}));
  auto inv = one(3);
  EXPECT_EQ(inv.params[0].a, 12u);
  auto expect = bytes({0, 0, 0x13, 0x02});
  expect.insert(expect.end(), data.begin(), data.end());
  expect.insert(expect.end(), 3, 0);
  EXPECT_EQ(inv.params[1].bytes, expect);
  EXPECT_EQ(inv.params[2].size, 16u);

  std::vector<uint8_t> big(600);
  len = sizeof out;
  EXPECT_EQ(secure_send_command(&session, 0x1302, big.data(), 600, out, &len), -5);
  EXPECT_EQ(secure_send_command(&session, 0x1301, big.data(), 509, out, &len), -5);
  EXPECT_EQ(secure_send_command(&session, 0x1234, big.data(), 4, out, &len), -5);
  EXPECT_EQ(sent(3).size(), 1u);

  len = sizeof out;
  EXPECT_EQ(secure_send_command(&session, 0x120A, nullptr, 0, out, &len), 0);
  EXPECT_EQ(sent(3).back().params[1].bytes, bytes({0x0A, 0x12, 0, 0})) << "host byte order";

  auto stream = pattern(300, 52);
  len = sizeof out;
  EXPECT_EQ(secure_send_command(&session, 0x0FFFFFFF, stream.data(), 300, out, &len), 0);
  auto all = sent(3);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[2].params[1].size, 128u);
  EXPECT_EQ(all[3].params[1].size, 128u);
  EXPECT_EQ(all[4].params[1].size, 44u);
  EXPECT_EQ(secure_send_command(&session, 0x0FFFFFFF, nullptr, 0, out, &len), 0);

  // A short output answers the TEE's error, with no length.
  len = 2;
  EXPECT_EQ(secure_send_command(&session, 5, data.data(), 5, out, &len),
            static_cast<int>(TEEC_ERROR_SHORT_BUFFER));
  EXPECT_EQ(len, 0u);
  EXPECT_TRUE(logged("TEEC_InvokeCommand failed with code 0xffff0010 origin 0x4"));
}

TEST_F(SecureRoadTest, ReceiveDeviceFallsBackToTheSendDevice) {
  ASSERT_TRUE(stb::testing::writeFile(dir.file("dev/nee2scpu"), ""));
  uint32_t len = 0;
  secure_send_command(&session, 0x1234, nullptr, 0, nullptr, &len);
  EXPECT_GE(mb_send_fd, 0);
  EXPECT_EQ(mb_recv_fd, mb_send_fd);
  EXPECT_EQ(mailbox_release(), 0);
  EXPECT_EQ(mb_send_fd, -1);
  EXPECT_EQ(mb_recv_fd, -1);
  EXPECT_EQ(mailbox_release(), 0) << "nothing open";
}

TEST_F(SecureRoadTest, RamappState) {
  uint32_t s = 0;
  EXPECT_EQ(TQVR_Ramapp_state(&s), 0);
  EXPECT_EQ(s, 0u);
  s = 1;
  EXPECT_EQ(TQVR_Ramapp_state(&s), 0);
  EXPECT_EQ(s, 1u);
  stb::tee::failCommand(53, TEEC_ERROR_GENERIC);
  s = 1;
  EXPECT_EQ(TQVR_Ramapp_state(&s), -1);
  EXPECT_EQ(s, 0u);
  EXPECT_TRUE(logged("TEEC_InvokeCommand failed with code 0xffff0000 origin 0x4"));
}

}  // namespace
}  // namespace orvtest
