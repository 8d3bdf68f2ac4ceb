// Session-key flows (PVR, OTT, descrambler) and the key-ladder info word.
#include <cstring>

#include "fixture.h"

namespace orvtest {
namespace {

uint32_t field(uint32_t w, int shift, uint32_t mask) { return (w >> shift) & mask; }

class SessionKeyTest : public CaTest {
 protected:
  void SetUp() override {
    CaTest::SetUp();
    soc_data = 0x02090000u;
    payload = pattern(16, 31);
    extra = pattern(6, 32);
    secret(payload);
    info.header[0] = 1;
    info.header[1] = 2;
    info.header[2] = 3;
    info.extra_data_control_byte = 0x80;
    info.extra_data = {6, 6, extra.data()};
    info.key_payload = {16, 16, payload.data()};
    out.kl_response = {8, 0, klBuf, 0};
    out.app_control_response = {8, 0, appBuf, 0};
  }
  // The key a key-ladder command loads: AES-128-ECB(root key, payload).
  std::vector<uint8_t> derived() {
    auto root = ta->rootKey();
    return ecb(std::vector<uint8_t>(root.begin(), root.end()), payload, true);
  }
  uint32_t openPvr(uint32_t pvrId, uint32_t mode, uint32_t playback) {
    pvr_open_params p{pvrId, 0, 0};
    uint32_t h = 0;
    EXPECT_EQ(PVR_OpenCrypto(&p, &h), 0);
    EXPECT_EQ(PVR_SetCryptoMode(h, mode), 0);
    ta->setPvrPlayback(h, playback);
    stb::tee::clearInvocations();
    return h;
  }
  std::vector<uint8_t> payload, extra;
  kl_info info{};
  kl_output out{};
  uint8_t klBuf[8] = {}, appBuf[8] = {};
};

TEST_F(SessionKeyTest, PvrFlowNamesEntryUserAndAlgorithmAndLoadsTheKey) {
  uint32_t h = openPvr(12, 3, 1);
  ASSERT_EQ(TQVR_SetPVRSessionKeyData(12, 1, 1, &info, &out), 0);
  EXPECT_EQ(commandNumbers(), (std::vector<uint32_t>{24, 41, 43, 44, 22, 23, 5}));
  uint32_t entry = ta->pvrKte(h, 1);
  ASSERT_NE(entry, 0u);
  EXPECT_EQ(field(soc_data, 8, 0xFF), entry);
  EXPECT_EQ(field(soc_data, 16, 0xF), 9u) << "KT_USER_TSN while playing back";
  EXPECT_EQ(field(soc_data, 20, 0xF), 1u);
  EXPECT_EQ(field(soc_data, 24, 0x3), 3u);
  EXPECT_EQ(soc_data & 0xFC0000FFu, 0u);
  auto klc = one(5);
  const auto& c = klc.params[0].bytes;
  EXPECT_EQ(c[3], 0x81) << "control bit 0 set";
  EXPECT_EQ(rd32(c, 4), 10u);
  EXPECT_EQ(rd32(c, 8), 10u);
  EXPECT_EQ(rd32(c, 28), soc_data);
  EXPECT_EQ(std::vector<uint8_t>(c.begin() + 32, c.begin() + 38), extra);
  EXPECT_EQ(std::vector<uint8_t>(c.begin() + 38, c.end()), payload);
  EXPECT_TRUE(klc.params[1].null);
  EXPECT_EQ(klc.params[2].a, 2u);
  EXPECT_EQ(klc.params[2].b, 12u);
  EXPECT_EQ(ta->pvrAlgo(h), 1u);
  EXPECT_EQ(ta->pvrKeyIndex(h), 1u);
  EXPECT_TRUE(logged("TQVR_SetPVRSessionKeyData, KT_USER_TSN soc_data.info.user 9\n"));

  // The derived key now drives PVR crypto.
  auto src = pattern(256, 33);
  std::vector<uint8_t> dst(256);
  uint32_t cap = 256;
  ASSERT_EQ(PVR_RunCrypto(h, src.data(), 256, dst.data(), &cap, 0), 0);
  EXPECT_EQ(dst, ctr(derived(), {}, src.data(), 256));
}

TEST_F(SessionKeyTest, PvrUserByCryptoModeAndAlgorithmKeptForOtherValues) {
  struct Case {
    uint32_t mode, playback, algo;
    uint32_t user, algoField;
  } cases[] = {
      {0, 0, 0, 3, 0}, {2, 1, 1, 3, 1}, {3, 0, 1, 10, 1}, {3, 1, 0, 9, 0}, {5, 0, 7, 9, 0},
  };
  uint32_t h = openPvr(4, 0, 0);
  for (auto& c : cases) {
    ASSERT_EQ(PVR_SetCryptoMode(h, c.mode), 0);
    ta->setPvrPlayback(h, c.playback);
    ASSERT_EQ(TQVR_SetPVRSessionKeyData(4, 0, c.algo, &info, &out), 0);
    EXPECT_EQ(field(soc_data, 16, 0xF), c.user) << "mode " << c.mode;
    EXPECT_EQ(field(soc_data, 20, 0xF), c.algoField) << "algo " << c.algo;
  }
}

TEST_F(SessionKeyTest, PvrFailureLoadsTheCleanKey) {
  uint32_t h = openPvr(4, 0, 0);
  ta->setKlcResult(0xFFFF0006);
  out.kl_response.length = 5;
  EXPECT_EQ(TQVR_SetPVRSessionKeyData(4, 2, 0, &info, &out), static_cast<int>(0xFFFF0006u));
  EXPECT_EQ(out.kl_response.length, 0u);
  EXPECT_EQ(out.app_control_response.response_len, 0u);
  auto clean = sent(20);
  ASSERT_EQ(clean.size(), 1u);
  EXPECT_EQ(clean[0].params[0].b, 2u);
  EXPECT_EQ(clean[0].params[1].bytes, std::vector<uint8_t>(16, 0));
  EXPECT_TRUE(logged("TQVR_SetPVRSessionKeyData, PVR_SetCryptoKey clean RK \n"));
  SimCaTa::Key k{};
  ASSERT_TRUE(ta->kteKey(ta->pvrKte(h, 2), &k));
  EXPECT_EQ(k, SimCaTa::Key{});
}

TEST_F(SessionKeyTest, PvrReadyResultFetchesTheResponse) {
  openPvr(4, 0, 0);
  ta->setKlcResult(0x30);
  ta->setPendingResponse(bytes({5, 6, 7}));
  EXPECT_EQ(TQVR_SetPVRSessionKeyData(4, 0, 0, &info, &out), 0);
  EXPECT_EQ(std::vector<uint8_t>(klBuf, klBuf + 3), bytes({5, 6, 7}));
  EXPECT_EQ(out.kl_response.response_len, 3u);
  EXPECT_EQ(out.kl_response.length, 3u);
  EXPECT_TRUE(sent(20).empty()) << "no clean key";
}

TEST_F(SessionKeyTest, PvrStepFailuresAreReturned) {
  EXPECT_EQ(TQVR_SetPVRSessionKeyData(99, 0, 0, &info, &out), static_cast<int>(TEEC_ERROR_ITEM_NOT_FOUND));
  EXPECT_TRUE(logged("[TQVR_SetPVRSessionKeyData]: get crypto handle failed with ret = 0xffff0008\n"));
  openPvr(4, 0, 0);
  stb::tee::failCommand(44, TEEC_ERROR_GENERIC);
  EXPECT_EQ(TQVR_SetPVRSessionKeyData(4, 0, 0, &info, &out), static_cast<int>(TEEC_ERROR_GENERIC));
  EXPECT_TRUE(logged("[TQVR_SetPVRSessionKeyData]: getPvrCryptoMode failed with ret = 0xffff0000\n"));
  EXPECT_TRUE(sent(5).empty());
  kl_info noPayload = info;
  noPayload.key_payload.length = 0;
  EXPECT_EQ(TQVR_SetPVRSessionKeyData(4, 0, 0, &noPayload, &out), -1);
  kl_info extraWithoutBytes = info;
  extraWithoutBytes.extra_data.p_data = nullptr;
  EXPECT_EQ(TQVR_SetPVRSessionKeyData(4, 0, 0, &extraWithoutBytes, &out), -1);
  EXPECT_EQ(countLogged("TQVR_SetPVRSessionKeyData, bad parameters\n"), 2u);
}

TEST_F(SessionKeyTest, OttFlowSendsPaddedApplicationCopy) {
  uint32_t word = 1, h = 0;
  ASSERT_EQ(OTT_OpenCrypto(&word, &h), 0);
  auto app = bytes({0xA, 0xB, 0xC, 0xD, 0xE});
  info.app_control.app_data = {5, 5, app.data()};
  soc_data = 0x02F90000u;
  stb::tee::clearInvocations();
  ASSERT_EQ(TQVR_SetOTTSessionKeyData(h, 1, 2, &info, &out), 0);
  EXPECT_EQ(commandNumbers(), (std::vector<uint32_t>{47, 52, 5}));
  EXPECT_EQ(field(soc_data, 20, 0xF), 0u) << "algorithm 2 gives 0";
  EXPECT_EQ(field(soc_data, 16, 0xF), 3u);
  EXPECT_EQ(field(soc_data, 8, 0xFF), ta->ottKte(h, 1));
  auto klc = one(5);
  EXPECT_EQ(klc.params[2].a, 4u);
  EXPECT_EQ(klc.params[2].b, h);
  const auto& a = klc.params[1].bytes;
  ASSERT_EQ(a.size(), 24u + 8);
  EXPECT_EQ(rd32(a, 12), 8u);
  EXPECT_EQ(rd32(a, 16), 8u);
  EXPECT_EQ(std::vector<uint8_t>(a.begin() + 24, a.end()), bytes({0xA, 0xB, 0xC, 0xD, 0xE, 0, 0, 0}));

  // The derived key decrypts OTT data.
  auto iv = pattern(16, 34), src = pattern(100, 35);
  std::vector<uint8_t> dst(100);
  ott_decrypt_param p{};
  p.aux = iv.data();
  p.aux_len = 16;
  p.src = src.data();
  p.src_len = 100;
  p.dst = dst.data();
  p.dst_len = 100;
  p.dst_valid = 1;
  ASSERT_EQ(OTT_Decrypt(h, &p), 0);
  EXPECT_EQ(dst, ctr(derived(), iv, src.data(), 100));

  // A larger algorithm keeps the field; a failure loads the clean key.
  ta->setKlcResult(0x607);
  EXPECT_EQ(TQVR_SetOTTSessionKeyData(h, 1, 3, &info, &out), 0x607);
  EXPECT_EQ(field(soc_data, 20, 0xF), 0u);
  EXPECT_EQ(sent(49).size(), 1u);
  EXPECT_EQ(TQVR_SetOTTSessionKeyData(3, 1, 0, &info, &out), -1) << "handle above 2";
}

class DescramblerKeyTest : public SessionKeyTest {
 protected:
  void SetUp() override {
    SessionKeyTest::SetUp();
    dsc_open_params p{0, 0, 0x100};
    ASSERT_EQ(RKV_DscOpen(&p, &dsc), 0);
    stb::tee::clearInvocations();
  }
  uint32_t dsc = 0;
};

TEST_F(DescramblerKeyTest, OneCommandPerUsableSlot) {
  ta->setDscKteSlots({{5, 0xFFFFFFFF, 7, 0xFFFFFFFF}});
  ta->setDscAlgo(dsc, 2);
  auto iv = pattern(16, 36);
  ca_buffer ivb{16, 16, iv.data()};
  ta->setKlcResult(0xCC);
  ASSERT_EQ(TQVR_SetDescramblingKeyData(dsc, 1, &ivb, &info, &out), 0);
  EXPECT_EQ(ta->dscKey(dsc, 3), iv);
  auto klcs = sent(5);
  ASSERT_EQ(klcs.size(), 2u);
  uint32_t expectedKte[] = {5, 7};
  for (int i = 0; i < 2; ++i) {
    const auto& c = klcs[i].params[0].bytes;
    uint32_t w = rd32(c, 28);
    EXPECT_EQ(field(w, 8, 0xFF), expectedKte[i]);
    EXPECT_EQ(field(w, 16, 0xF), 9u);
    EXPECT_EQ(field(w, 20, 0xF), 9u) << "descrambler algorithm 2";
    EXPECT_EQ(c[3], 0x81);
    // No application data: only the info word travels as extra data.
    EXPECT_EQ(rd32(c, 4), 4u);
    EXPECT_EQ(rd32(c, 8), 4u);
    EXPECT_EQ(std::vector<uint8_t>(c.begin() + 32, c.end()), payload);
    EXPECT_EQ(klcs[i].params[2].a, 0u);
    EXPECT_EQ(klcs[i].params[2].b, dsc);
  }
  EXPECT_TRUE(ta->klcRecords()[1].loaded);
  EXPECT_EQ(ta->klcRecords()[1].kte, 7u);
  SimCaTa::Key k{};
  ASSERT_TRUE(ta->kteKey(7, &k));
  EXPECT_EQ(std::vector<uint8_t>(k.begin(), k.end()), derived());
}

TEST_F(DescramblerKeyTest, AlgorithmMapping) {
  ta->setDscKteSlots({{5, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}});
  struct Case {
    uint32_t dscAlgo;
    uint32_t field;
  } cases[] = {{0, 0xA}, {1, 0}, {2, 9}};
  for (auto& c : cases) {
    ta->setDscAlgo(dsc, c.dscAlgo);
    ASSERT_EQ(TQVR_SetDescramblingKeyData(dsc, 0, nullptr, &info, &out), 0);
    EXPECT_EQ(field(soc_data, 20, 0xF), c.field);
  }
  stb::tee::clearInvocations();
  ta->setDscAlgo(dsc, 3);
  EXPECT_EQ(TQVR_SetDescramblingKeyData(dsc, 0, nullptr, &info, &out), -1);
  EXPECT_TRUE(logged("[TQVR_SetDescramblingKeyData]: Unsupport algo: 3\n"));
  EXPECT_TRUE(sent(5).empty());
}

// The response table of the descrambler flow, row by row: which slot gets
// what for each result, with and without an application block, and when
// the clean key follows. Buffers start as 0xEE so "not written" shows.
TEST_F(DescramblerKeyTest, ResponseTableRows) {
  ta->setDscKteSlots({{5, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}});
  const auto fetched = bytes({0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
  ta->setPendingResponse(fetched);
  auto app = pattern(5, 37);
  using B = std::vector<uint8_t>;
  const B untouched(4, 0xEE), err{6, 0, 0, 0}, zero(4, 0), inl{1, 2, 3, 4};
  struct Slot {
    B bytes;
    uint32_t length, response_len;
  };
  struct Row {
    uint32_t result;
    bool block;
    uint32_t slotSize;  // capacity of the slot the result addresses
    uint16_t pending;
    Slot kl, ap;
    int ret;
    bool clean;
  } rows[] = {
      // 0x30 / 0x603 with a block: the application slot answers, the
      // key-ladder slot reports 4 without being written.
      {0x30, true, 8, 1, {untouched, 4, 4}, {fetched, 6, 6}, 0, false},
      {0x603, true, 8, 0, {untouched, 4, 4}, {inl, 4, 4}, 0, false},
      {0x30, true, 0, 0, {untouched, 99, 99}, {zero, 4, 4}, 0, false},
      // 0x30 / 0x603 without a block: the key-ladder slot answers.
      {0x30, false, 8, 1, {fetched, 6, 6}, {untouched, 0, 0}, 0, false},
      {0x603, false, 8, 0, {inl, 4, 4}, {untouched, 0, 0}, 0, false},
      {0x603, false, 0, 0, {err, 4, 4}, {untouched, 99, 99}, 0, false},
      // 0xCC: nothing delivered.
      {0xCC, true, 8, 0, {untouched, 0, 0}, {untouched, 0, 0}, 0, false},
      // Anything else, 0 included: the error responses; the clean key
      // outside the accepted set; -1 only for 0x0EADBEEF.
      {0, false, 8, 0, {err, 4, 4}, {zero, 4, 4}, 0, false},
      {0x606, true, 8, 0, {err, 4, 4}, {zero, 4, 4}, 0, true},
      {0x0EADBEEF, false, 8, 0, {err, 4, 4}, {zero, 4, 4}, -1, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << "result 0x" << row.result << (row.block ? " block" : "")
                                    << " size " << row.slotSize);
    info.app_control.app_data = row.block ? ca_buffer{5, 5, app.data()} : ca_buffer{0, 0, nullptr};
    std::memset(klBuf, 0xEE, sizeof klBuf);
    std::memset(appBuf, 0xEE, sizeof appBuf);
    out.kl_response = {row.block ? 8u : row.slotSize, 99, klBuf, 99};
    out.app_control_response = {row.block ? row.slotSize : 8u, 99, appBuf, 99};
    ta->setKlcResult(row.result);
    ta->setKlcAnswer(row.pending, {{1, 2, 3, 4}});
    stb::tee::clearInvocations();
    EXPECT_EQ(TQVR_SetDescramblingKeyData(dsc, 1, nullptr, &info, &out), row.ret);
    const size_t klN = row.kl.bytes.size(), apN = row.ap.bytes.size();
    EXPECT_EQ(B(klBuf, klBuf + klN), row.kl.bytes);
    EXPECT_EQ(out.kl_response.length, row.kl.length);
    EXPECT_EQ(out.kl_response.response_len, row.kl.response_len);
    EXPECT_EQ(B(appBuf, appBuf + apN), row.ap.bytes);
    EXPECT_EQ(out.app_control_response.length, row.ap.length);
    EXPECT_EQ(out.app_control_response.response_len, row.ap.response_len);
    auto keys = sent(30);
    ASSERT_EQ(keys.size(), row.clean ? 1u : 0u);
    if (row.clean) {
      EXPECT_EQ(keys[0].params[0].b, 1u) << "the key version's slot";
      EXPECT_EQ(keys[0].params[1].bytes, B(16, 0));
    }
  }
}

TEST_F(DescramblerKeyTest, ResponsesByResult) {
  ta->setDscKteSlots({{5, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}});
  // Result 0: error responses, no clean key, 0.
  ta->setKlcResult(0);
  EXPECT_EQ(TQVR_SetDescramblingKeyData(dsc, 0, nullptr, &info, &out), 0);
  EXPECT_EQ(std::vector<uint8_t>(klBuf, klBuf + 4), bytes({6, 0, 0, 0}));
  EXPECT_EQ(out.kl_response.length, 4u);
  EXPECT_EQ(out.app_control_response.length, 4u);
  EXPECT_EQ(std::vector<uint8_t>(appBuf, appBuf + 4), bytes({0, 0, 0, 0}));
  EXPECT_TRUE(sent(30).empty());

  // 0x30 without a block, inline answer: the key-ladder slot, result 0xCC.
  ta->setKlcResult(0x30);
  ta->setKlcAnswer(0, {{1, 2, 3, 4}});
  EXPECT_EQ(TQVR_SetDescramblingKeyData(dsc, 0, nullptr, &info, &out), 0);
  EXPECT_EQ(std::vector<uint8_t>(klBuf, klBuf + 4), bytes({1, 2, 3, 4}));
  EXPECT_EQ(out.kl_response.response_len, 4u);
  EXPECT_EQ(out.app_control_response.length, 0u);

  // 0x603 with a block and a zero-size application slot.
  auto app = bytes({1, 2, 3, 4, 5, 6, 7, 8});
  info.app_control.app_data = {8, 8, app.data()};
  std::memset(appBuf, 0xEE, sizeof appBuf);
  out.app_control_response.size = 0;
  ta->setKlcResult(0x603);
  EXPECT_EQ(TQVR_SetDescramblingKeyData(dsc, 0, nullptr, &info, &out), 0);
  EXPECT_EQ(std::vector<uint8_t>(appBuf, appBuf + 4), bytes({0, 0, 0, 0}));
  EXPECT_EQ(out.app_control_response.length, 4u);
  EXPECT_EQ(out.app_control_response.response_len, 4u);
  auto klc = sent(5).back();
  EXPECT_EQ(rd32(klc.params[0].bytes, 8), 10u) << "with application data the extra bytes travel";

  // 0x0EADBEEF: -1 and the clean key.
  ta->setKlcResult(0x0EADBEEF);
  EXPECT_EQ(TQVR_SetDescramblingKeyData(dsc, 1, nullptr, &info, &out), -1);
  auto clean = sent(30);
  ASSERT_EQ(clean.size(), 1u);
  EXPECT_EQ(clean[0].params[0].b, 1u);
  EXPECT_EQ(clean[0].params[1].bytes, std::vector<uint8_t>(16, 0));

  // No usable slot: nothing sent, 0.
  ta->setDscKteSlots({{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}});
  stb::tee::clearInvocations();
  EXPECT_EQ(TQVR_SetDescramblingKeyData(dsc, 0, nullptr, &info, &out), 0);
  EXPECT_TRUE(sent(5).empty());
  EXPECT_EQ(TQVR_SetDescramblingKeyData(32, 0, nullptr, &info, &out), -1);
  EXPECT_EQ(TQVR_SetDescramblingKeyData(dsc, 2, nullptr, &info, &out), -1);
}

}  // namespace
}  // namespace orvtest
