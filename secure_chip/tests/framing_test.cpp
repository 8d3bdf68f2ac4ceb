// Value words of the commands whose framing the flow tests do not already
// check word by word: each call against the words the command index gives.
#include <set>

#include "command_table.h"
#include "fixture.h"

namespace orvtest {
namespace {

using FramingTest = CaTest;

// The library's names of the commands and results carry the numbers of the
// hand-written index, one name per number.
TEST(ProtocolNames, MatchTheCommandIndex) {
  std::set<uint32_t> names;
  for (const CommandRow& row : kCommandIndex) {
    EXPECT_EQ(static_cast<uint32_t>(row.name), row.cmd) << "command " << row.cmd;
    EXPECT_TRUE(names.insert(static_cast<uint32_t>(row.name)).second) << "command " << row.cmd;
  }
  for (const ResultRow& row : kKlcResults) EXPECT_EQ(uint32_t(row.name), row.value) << row.value;
}

struct Words {
  uint32_t cmd;
  uint32_t p0a, p0b;
};

TEST_F(FramingTest, ValueWordsOfSessionAndTableCommands) {
  uint32_t pipe = 0, pvr = 0, ott = 0, dsc = 0, w = 0, word = 0x66;
  ASSERT_EQ(PIPELINE_Create(2, 0, &pipe), 0);
  pvr_open_params pp{8, 0, 0};
  ASSERT_EQ(PVR_OpenCrypto(&pp, &pvr), 0);
  ASSERT_EQ(OTT_OpenCrypto(&word, &ott), 0);
  dsc_open_params dp{1, 2, 3};
  ASSERT_EQ(RKV_DscOpen(&dp, &dsc), 0);
  stb::tee::clearInvocations();

  EXPECT_EQ(PIPELINE_Release(pipe), 0);
  EXPECT_EQ(PVR_CloseCrypto(pvr), 0);
  EXPECT_EQ(OTT_SetCryptoAlgo(ott, 5), 0);
  EXPECT_EQ(OTT_CloseCrypto(ott), 0);
  EXPECT_EQ(RKV_DscClose(dsc), 0);
  const Words expected[] = {
      {11, pipe, 0}, {19, pvr, 0}, {48, ott, 5}, {46, ott, 0}, {35, dsc, 0},
  };
  auto log = stb::tee::invocations();
  ASSERT_EQ(log.size(), std::size(expected));
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].cmd, expected[i].cmd);
    EXPECT_EQ(log[i].params[0].a, expected[i].p0a) << "command " << log[i].cmd;
    EXPECT_EQ(log[i].params[0].b, expected[i].p0b) << "command " << log[i].cmd;
  }
  (void)w;
}

TEST_F(FramingTest, ValueWordsOfTheSessionKeySteps) {
  uint32_t pvr = 0, ott = 0, dsc = 0, word = 1;
  pvr_open_params pp{21, 0, 0};
  ASSERT_EQ(PVR_OpenCrypto(&pp, &pvr), 0);
  ASSERT_EQ(OTT_OpenCrypto(&word, &ott), 0);
  dsc_open_params dp{0, 1, 0};
  ASSERT_EQ(RKV_DscOpen(&dp, &dsc), 0);
  ta->setDscKteSlots({{4, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}});
  auto payload = pattern(16, 91);
  secret(payload);
  kl_info info{};
  info.key_payload = {16, 16, payload.data()};
  uint8_t r1[8], r2[8];
  kl_output out{{8, 0, r1, 0}, {8, 0, r2, 0}};
  stb::tee::clearInvocations();
  ASSERT_EQ(TQVR_SetPVRSessionKeyData(21, 3, 0, &info, &out), 0);
  ASSERT_EQ(TQVR_SetOTTSessionKeyData(ott, 2, 0, &info, &out), 0);
  ASSERT_EQ(TQVR_SetDescramblingKeyData(dsc, 1, nullptr, &info, &out), 0);
  const Words expected[] = {
      {24, 21, 0}, {41, pvr, 3}, {43, pvr, 0}, {44, pvr, 0}, {22, pvr, 0}, {23, pvr, 3}, {5, 0, 0},
      {47, ott, 2}, {52, ott, 2}, {5, 0, 0},
      {39, dsc, 1}, {40, dsc, 0}, {40, dsc, 0}, {5, 0, 0},
  };
  auto log = stb::tee::invocations();
  ASSERT_EQ(log.size(), std::size(expected));
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].cmd, expected[i].cmd) << i;
    if (log[i].cmd == 5) continue;
    EXPECT_EQ(log[i].params[0].a, expected[i].p0a) << "command " << log[i].cmd;
    EXPECT_EQ(log[i].params[0].b, expected[i].p0b) << "command " << log[i].cmd;
  }
  EXPECT_EQ(log[10].params[1].size, 16u) << "four entry slots";
}

}  // namespace
}  // namespace orvtest
