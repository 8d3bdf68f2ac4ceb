// Tests of the libqv_hdi stand-in itself: handles, scripts, the call log,
// callbacks (also calls made from inside them) and the injection sink.
#include <qv_hdi/qv_hdi.h>
#include <qv_hdi/qv_hdi_testing.h>

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>
#include <vector>

using namespace qvhdi::sim;
using std::chrono::milliseconds;

extern "C" int qv_hdi_c_check_status_size(void);

namespace {

using Bytes = std::vector<uint8_t>;

class QvHdi : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
};

uint64_t tid() { return uint64_t(syscall(SYS_gettid)); }

uint32_t openChannel() {
  uint32_t id = QV_INVALID_ID;
  qv_hdi_dmx_channel_open_params_s params{};
  EXPECT_EQ(qv_hdi_dmx_channel_open(0, &id, &params), QV_SUCCESS);
  return id;
}

uint32_t openAv() {
  uint32_t h = QV_INVALID_ID;
  qv_hdi_av_open_params_s params{1};
  EXPECT_EQ(qv_hdi_av_open(&h, 1, &params), QV_SUCCESS);
  return h;
}

// ---- handles ---------------------------------------------------------------------

TEST_F(QvHdi, HandlesOfEveryKindAreDistinctValidAndCheckedByKind) {
  struct Opener {
    const char* what;
    std::function<int(uint32_t*)> open;
  };
  qv_hdi_pio_open_params_s pio{0, 3, 1};
  qv_hdi_dmx_channel_open_params_s ch{};
  qv_hdi_av_open_params_s av{1};
  qv_hdi_av_injecter_open_params_s inj{{1, 0, 2, 0, 0}};
  qv_hdi_fcc_device_params_s fcc{};
  qv_hdi_pvr_rec_open_params_s rec{};
  qv_hdi_pvr_play_open_params_s play{};
  qv_hdi_smc_open_params_s smc{0};
  uint32_t dmx = 0;
  const Opener openers[] = {
      {"pin", [&](uint32_t* h) { return qv_hdi_pio_bit_open(h, &pio); }},
      {"channel", [&](uint32_t* h) { return qv_hdi_dmx_channel_open(0, h, &ch); }},
      {"descrambler", [&](uint32_t* h) { return qv_hdi_dmx_descrambler_open(0, h, 1); }},
      {"player", [&](uint32_t* h) { return qv_hdi_av_open(h, 2, &av); }},
      {"injecter", [&](uint32_t* h) { return qv_hdi_av_injecter_open(h, &inj); }},
      {"fcc device", [&](uint32_t* h) { return qv_hdi_fcc_create_device(h, &fcc); }},
      {"recorder", [&](uint32_t* h) { return qv_hdi_pvr_rec_open(h, &dmx, &rec); }},
      {"playback", [&](uint32_t* h) { return qv_hdi_pvr_play_open(h, &play); }},
      {"card", [&](uint32_t* h) { return qv_hdi_smc_open(h, &smc); }},
  };
  std::set<uint32_t> seen;
  for (const auto& o : openers) {
    SCOPED_TRACE(o.what);
    uint32_t h = QV_INVALID_ID;
    ASSERT_EQ(o.open(&h), QV_SUCCESS);
    EXPECT_NE(h, 0u);
    EXPECT_NE(h, QV_INVALID_ID);
    EXPECT_TRUE(seen.insert(h).second);
    EXPECT_TRUE(isOpen(h));
  }
  EXPECT_EQ(openHandleCount(), seen.size());

  uint32_t channel = openChannel();
  uint32_t player = openAv();
  EXPECT_EQ(qv_hdi_dmx_channel_enable(channel), QV_SUCCESS);
  EXPECT_EQ(qv_hdi_dmx_channel_enable(player), QV_ERROR_INVALID_HANDLE) << "a handle of another kind";
  EXPECT_EQ(qv_hdi_dmx_channel_enable(0x7777), QV_ERROR_INVALID_HANDLE) << "never opened";
  EXPECT_EQ(qv_hdi_av_start(player), QV_SUCCESS);
  qv_hdi_close_params_s close{};
  EXPECT_EQ(qv_hdi_dmx_channel_close(channel, &close), QV_SUCCESS);
  EXPECT_FALSE(isOpen(channel));
  EXPECT_EQ(qv_hdi_dmx_channel_enable(channel), QV_ERROR_INVALID_HANDLE) << "closed";
  EXPECT_EQ(qv_hdi_dmx_channel_close(channel, &close), QV_ERROR_INVALID_HANDLE);
  setHandleChecks(false);
  EXPECT_EQ(qv_hdi_dmx_channel_enable(0x7777), QV_SUCCESS);
}

TEST_F(QvHdi, TheHandleCounterWrapsPastZeroAndAllOnesAndSkipsOpenHandles) {
  setNextHandle(1);
  uint32_t first = openChannel();
  EXPECT_EQ(first, 1u);
  setNextHandle(0xFFFFFFFEu);
  EXPECT_EQ(openChannel(), 0xFFFFFFFEu);
  EXPECT_EQ(openChannel(), 2u) << "past all ones and 0, and 1 is still open";
  setNextHandle(0);
  EXPECT_EQ(openChannel(), 3u);
  setNextHandle(QV_INVALID_ID);
  EXPECT_EQ(openChannel(), 4u);
}

TEST_F(QvHdi, FiltersBelongToTheirChannelAndGoWithIt) {
  uint32_t a = openChannel(), b = openChannel();
  uint8_t zeros[16] = {};
  qv_hdi_dmx_filter_data_s data{0, 16, zeros, zeros, zeros};
  uint32_t fa = 0, fb = 0;
  ASSERT_EQ(qv_hdi_dmx_channel_add_filter(a, &fa, &data), QV_SUCCESS);
  ASSERT_EQ(qv_hdi_dmx_channel_add_filter(b, &fb, &data), QV_SUCCESS);
  EXPECT_EQ(qv_hdi_dmx_channel_enable_filter(a, fa), QV_SUCCESS);
  EXPECT_EQ(qv_hdi_dmx_channel_destroy_filter(b, fa), QV_ERROR_INVALID_HANDLE) << "filter of another channel";
  EXPECT_EQ(qv_hdi_dmx_channel_destroy_all_filter(a), QV_SUCCESS);
  EXPECT_FALSE(isOpen(fa));
  EXPECT_TRUE(isOpen(fb));
  qv_hdi_close_params_s close{};
  EXPECT_EQ(qv_hdi_dmx_channel_close(b, &close), QV_SUCCESS);
  EXPECT_FALSE(isOpen(fb)) << "closing a channel drops its filters";
}

TEST_F(QvHdi, PositionNeedsAPlaybackOrARecorderWithTheOtherIdInvalid) {
  uint32_t play = 0, rec = 0, dmx = 0;
  qv_hdi_pvr_play_open_params_s pp{};
  qv_hdi_pvr_rec_open_params_s rp{};
  ASSERT_EQ(qv_hdi_pvr_play_open(&play, &pp), QV_SUCCESS);
  ASSERT_EQ(qv_hdi_pvr_rec_open(&rec, &dmx, &rp), QV_SUCCESS);
  qv_hdi_pvr_position_s pos{};
  EXPECT_EQ(qv_hdi_pvr_play_timeposition(play, QV_INVALID_ID, &pos), QV_SUCCESS);
  EXPECT_EQ(qv_hdi_pvr_play_timeposition(QV_INVALID_ID, rec, &pos), QV_SUCCESS);
  EXPECT_EQ(qv_hdi_pvr_play_timeposition(rec, QV_INVALID_ID, &pos), QV_ERROR_INVALID_HANDLE);
  EXPECT_EQ(qv_hdi_pvr_play_timeposition(QV_INVALID_ID, play, &pos), QV_ERROR_INVALID_HANDLE);
}

// ---- scripts ---------------------------------------------------------------------

TEST_F(QvHdi, QueuedResultsComeFirstThenTheDefault) {
  queueResults(Fn::qv_hdi_adv_init, {QV_FAILED, QV_ERROR_TIMEOUT});
  setResult(Fn::qv_hdi_adv_init, QV_ERROR_NO_INIT);
  EXPECT_EQ(qv_hdi_adv_init(), QV_FAILED);
  EXPECT_EQ(qv_hdi_adv_init(), QV_ERROR_TIMEOUT);
  EXPECT_EQ(qv_hdi_adv_init(), QV_ERROR_NO_INIT);
  EXPECT_EQ(qv_hdi_adv_init(), QV_ERROR_NO_INIT);
  EXPECT_EQ(qv_hdi_adv_term(), QV_SUCCESS);
}

TEST_F(QvHdi, AFailedOpenWritesNoHandleAndStatusZeroWithIdMinusOneIsScriptable) {
  qv_hdi_dmx_channel_open_params_s params{};
  setResult(Fn::qv_hdi_dmx_channel_open, QV_FAILED);
  uint32_t id = QV_INVALID_ID;
  EXPECT_EQ(qv_hdi_dmx_channel_open(0, &id, &params), QV_FAILED);
  EXPECT_EQ(id, QV_INVALID_ID);
  EXPECT_EQ(openHandleCount(), 0u);

  setResult(Fn::qv_hdi_dmx_channel_open, QV_SUCCESS);
  answerInvalidId(Fn::qv_hdi_dmx_channel_open);
  id = 12;
  EXPECT_EQ(qv_hdi_dmx_channel_open(0, &id, &params), QV_SUCCESS);
  EXPECT_EQ(id, QV_INVALID_ID);
  clearOutputs(Fn::qv_hdi_dmx_channel_open);
  EXPECT_EQ(qv_hdi_dmx_channel_open(0, &id, &params), QV_SUCCESS);
  EXPECT_TRUE(isOpen(id));
  EXPECT_THROW(answerInvalidId(Fn::qv_hdi_adv_init), std::invalid_argument);
}

TEST_F(QvHdi, OutputsAreWrittenThroughTheirParametersWithinTheirBounds) {
  setOutput(Fn::qv_hdi_adv_get_chip_id, "p_chip_id", le32(0xC0FFEE));
  uint32_t chip = 0;
  EXPECT_EQ(qv_hdi_adv_get_chip_id(&chip), QV_SUCCESS);
  EXPECT_EQ(chip, 0xC0FFEEu);

  uint32_t player = openAv();
  qv_hdi_av_status_s status{};
  status.m_audio.m_pts = 90000;
  status.m_video.m_value78 = 0x1234;
  setOutput(Fn::qv_hdi_av_get_status, "p_status", bytesOf(status));
  qv_hdi_av_status_s out{};
  EXPECT_EQ(qv_hdi_av_get_status(player, &out), QV_SUCCESS);
  EXPECT_EQ(out.m_audio.m_pts, 90000u);
  EXPECT_EQ(out.m_video.m_value78, 0x1234);

  // A byte buffer gets no more than the length the call names.
  uint32_t card = 0;
  qv_hdi_smc_open_params_s open{1};
  ASSERT_EQ(qv_hdi_smc_open(&card, &open), QV_SUCCESS);
  setOutput(Fn::qv_hdi_smc_receive, "p_buf", {1, 2, 3, 4});
  setOutput(Fn::qv_hdi_smc_receive, "p_len", le32(700));
  uint8_t buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  uint32_t len = 2;
  EXPECT_EQ(qv_hdi_smc_receive(card, 2, buf, &len, 10), QV_SUCCESS);
  EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{1, 2, 0xEE, 0xEE}));
  EXPECT_EQ(len, 700u);
  // The transfer's receive bound is the length behind its pointer on entry.
  setOutput(Fn::qv_hdi_smc_transfer, "p_buf_rx", {9, 8, 7, 6});
  uint8_t rx[4] = {};
  uint32_t lenRx = 3;
  EXPECT_EQ(qv_hdi_smc_transfer(card, 1, buf, &lenRx, rx, 10), QV_SUCCESS);
  EXPECT_EQ(Bytes(rx, rx + 4), (Bytes{9, 8, 7, 0}));
  EXPECT_THROW(setOutput(Fn::qv_hdi_smc_receive, "nope", {}), std::invalid_argument);
}

TEST_F(QvHdi, HungCallsWaitForRelease) {
  hang(Fn::qv_hdi_av_enable);
  std::atomic<int> result{-1};
  std::thread caller([&] { result = qv_hdi_av_enable(); });
  ASSERT_TRUE(waitHung(Fn::qv_hdi_av_enable, 1, milliseconds(10000)));
  EXPECT_EQ(result.load(), -1);
  EXPECT_EQ(callsOf(Fn::qv_hdi_av_enable).size(), 1u) << "logged before it parks";
  EXPECT_EQ(qv_hdi_av_disable(), QV_SUCCESS) << "other functions go on";
  release(Fn::qv_hdi_av_enable);
  caller.join();
  EXPECT_EQ(result.load(), QV_SUCCESS);
  EXPECT_EQ(hungCount(Fn::qv_hdi_av_enable), 0u);
}

// ---- call log --------------------------------------------------------------------

void* testMalloc(size_t n) { return malloc(n); }

TEST_F(QvHdi, RecordsAreLoggedByValueWithTheBytesBehindTheirPointers) {
  qv_hdi_av_init_params_s init{testMalloc, free, {}};
  for (uint32_t i = 0; i < 28; ++i) init.word[i] = i + 64;
  ASSERT_EQ(qv_hdi_av_init(&init), QV_SUCCESS);

  uint32_t channel = openChannel();
  uint8_t match[16], mask[16], notMask[16];
  for (int i = 0; i < 16; ++i) match[i] = uint8_t(i), mask[i] = uint8_t(0xF0 | i), notMask[i] = 0;
  qv_hdi_dmx_filter_data_s data{0, 4, match, mask, notMask};
  uint32_t filter = 0;
  ASSERT_EQ(qv_hdi_dmx_channel_add_filter(channel, &filter, &data), QV_SUCCESS);
  match[0] = 0xAA;  // the log keeps what the call saw

  auto log = callLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].fn, Fn::qv_hdi_av_init);
  EXPECT_LT(log[0].seq, log[1].seq);
  EXPECT_LT(log[1].seq, log[2].seq);
  const Arg& a = log[0].arg("p_init_params");
  ASSERT_EQ(a.bytes.size(), 120u);
  EXPECT_EQ(Bytes(a.bytes.begin(), a.bytes.begin() + 12), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0}));
  EXPECT_EQ(a.bytes[116], 91);
  ASSERT_EQ(a.ptrs.size(), 2u);
  EXPECT_EQ(a.ptrs[0], uint64_t(reinterpret_cast<uintptr_t>(&testMalloc)));
  EXPECT_EQ(a.ptrs[1], uint64_t(reinterpret_cast<uintptr_t>(&free)));

  const CallRecord& add = log[2];
  EXPECT_TRUE(add.returned);
  EXPECT_EQ(add.result, QV_SUCCESS);
  EXPECT_EQ(add.arg("channel_id").value, channel);
  const Arg& f = add.arg("p_filter_data");
  EXPECT_EQ(f.kind, "in:record");
  EXPECT_EQ(f.bytes, (Bytes{0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(f.pointees.size(), 3u);
  Bytes seenMatch(16);
  for (int i = 0; i < 16; ++i) seenMatch[size_t(i)] = uint8_t(i);
  EXPECT_EQ(f.pointees[0], seenMatch);
  EXPECT_EQ(f.pointees[1], Bytes(mask, mask + 16));
  EXPECT_EQ(f.pointees[2], Bytes(16, 0));

  // Raw byte arguments and a null record.
  uint32_t desc = 0;
  ASSERT_EQ(qv_hdi_dmx_descrambler_open(0, &desc, 1), QV_SUCCESS);
  const uint8_t key[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(qv_hdi_dmx_descrambler_set_even_key(desc, key, 5, 0), QV_SUCCESS);
  EXPECT_EQ(qv_hdi_dmx_init(nullptr), QV_SUCCESS);
  log = callLog();
  EXPECT_EQ(log[4].arg("p_key").bytes, Bytes(key, key + 5));
  EXPECT_TRUE(log[5].arg("p_init_params").null);
}

TEST_F(QvHdi, TheLogIsBoundedAndCanBeSwitchedOff) {
  setLogCapacity(3);
  for (int i = 0; i < 5; ++i) qv_hdi_av_enable();
  auto log = callLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].seq + 2, log[2].seq);
  clearLog();
  setLogEnabled(false);
  qv_hdi_av_enable();
  EXPECT_TRUE(callLog().empty());
  EXPECT_FALSE(waitForCalls(Fn::qv_hdi_av_enable, 1, milliseconds(1)));
}

TEST_F(QvHdi, RevisionTextAndNoErrorTextFunction) {
  EXPECT_STRNE(qv_hdi_bsp_get_hdi_revision(), "");
  setRevisionText("QV_HDI_TEST_REV");
  EXPECT_STREQ(qv_hdi_bsp_get_hdi_revision(), "QV_HDI_TEST_REV");
  // The error texts belong to the demodulator driver, which this test does
  // not link.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "qv_hdi_get_error_text"), nullptr);
  EXPECT_EQ(qv_hdi_c_check_status_size(), 348);
}

TEST_F(QvHdi, SnapshotAnswersThePictureSet) {
  uint32_t player = openAv();
  qv_hdi_av_snapshot_params_s params{};
  qv_hdi_av_pic_s* pic = nullptr;
  ASSERT_EQ(qv_hdi_av_vid_snapshot_pic(player, &params, &pic), QV_SUCCESS);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->m_p_data, nullptr);
  EXPECT_EQ(pic->m_len, 0u);
  setSnapshotPicture(Bytes{1, 2, 3}, 3);
  ASSERT_EQ(qv_hdi_av_vid_snapshot_pic(player, &params, &pic), QV_SUCCESS);
  ASSERT_NE(pic->m_p_data, nullptr);
  EXPECT_EQ(Bytes(pic->m_p_data, pic->m_p_data + pic->m_len), (Bytes{1, 2, 3}));
}

// ---- callbacks ---------------------------------------------------------------------

struct Seen {
  std::atomic<int> calls{0};
  std::atomic<uint64_t> tid{0};
  std::atomic<int> nestedResult{-1};
  std::vector<uint8_t> data;
  uint32_t header[4] = {};
};
Seen* g_seen = nullptr;

int dataCallback(qv_hdi_dmx_callback_data_s* p) {
  g_seen->tid = tid();
  if (p->p_block != nullptr) {
    g_seen->data.assign(p->p_block->p_data, p->p_block->p_data + p->p_block->length);
  }
  g_seen->header[0] = p->channel_id;
  g_seen->header[1] = p->word2;
  g_seen->header[2] = p->word3;
  g_seen->header[3] = p->word4;
  // A call from inside the callback: holds it back for the next delivery.
  g_seen->nestedResult = qv_hdi_dmx_channel_config_callback(p->channel_id, dataCallback, 1);
  ++g_seen->calls;
  return 5;
}

TEST_F(QvHdi, ChannelDataArrivesOnTheStandInsThreadAndCallbacksMayCallIn) {
  Seen seen;
  g_seen = &seen;
  uint32_t channel = openChannel();
  EXPECT_EQ(raiseDmxChannelData(channel, {1}).wait(), Event::State::Dropped) << "nothing registered";
  qv_hdi_dmx_channel_callback_params_s reg{dataCallback, 1, 0};
  ASSERT_EQ(qv_hdi_dmx_channel_register_callback(channel, &reg), QV_SUCCESS);
  EXPECT_EQ(dmxCallbackState(channel), CallbackState::HeldBack) << "registered held back";
  EXPECT_EQ(raiseDmxChannelData(channel, {1}).wait(), Event::State::Dropped);
  ASSERT_EQ(qv_hdi_dmx_channel_config_callback(channel, dataCallback, 0), QV_SUCCESS);
  EXPECT_EQ(dmxCallbackState(channel), CallbackState::Deliver);

  Event ev = raiseDmxChannelData(channel, {0x47, 1, 2}, 7, 8, 9);
  ASSERT_EQ(ev.wait(), Event::State::Delivered);
  EXPECT_EQ(ev.result(), 5);
  EXPECT_EQ(seen.data, (Bytes{0x47, 1, 2}));
  EXPECT_EQ(seen.header[0], channel);
  EXPECT_EQ(seen.header[3], 9u);
  EXPECT_NE(seen.tid.load(), tid());
  EXPECT_EQ(ev.threadId(), seen.tid.load());
  EXPECT_EQ(seen.nestedResult.load(), QV_SUCCESS);
  EXPECT_EQ(dmxCallbackState(channel), CallbackState::HeldBack);
  EXPECT_EQ(raiseDmxChannelData(channel, {1}).wait(), Event::State::Dropped) << "held back";

  EXPECT_EQ(qv_hdi_dmx_channel_config_callback(channel, dataCallback, 0), QV_SUCCESS);
  EXPECT_EQ(raiseDmxChannelData(channel, {}, 0, 0, 0, true).wait(), Event::State::Delivered);
  EXPECT_EQ(qv_hdi_dmx_channel_config_callback(channel, dataCallback, 3), QV_ERROR_BAD_PARAMETER);
  EXPECT_EQ(qv_hdi_dmx_channel_config_callback(channel, nullptr, 2), QV_SUCCESS);
  EXPECT_EQ(dmxCallbackState(channel), CallbackState::None);
  EXPECT_EQ(seen.calls.load(), 2);
  g_seen = nullptr;
}

std::atomic<int> g_avCalls{0};
std::atomic<uint32_t> g_avFirstWord{0};
void avCallback(uint32_t, uint32_t, void* p) {
  ++g_avCalls;
  if (p) g_avFirstWord = static_cast<uint32_t*>(p)[0];
}

TEST_F(QvHdi, AvEventsFollowTheirConfigurationAndGoWithThePlayer) {
  g_avCalls = 0;
  uint32_t player = openAv();
  qv_hdi_av_evt_config_s on{16, avCallback, 1, 0};
  qv_hdi_av_evt_config_s off{1, avCallback, 0, 0};
  ASSERT_EQ(qv_hdi_av_evt_config(player, &on), QV_SUCCESS);
  ASSERT_EQ(qv_hdi_av_evt_config(player, &off), QV_SUCCESS);
  EXPECT_EQ(avEventState(player, 16), CallbackState::Deliver);
  EXPECT_EQ(avEventState(player, 1), CallbackState::HeldBack);
  EXPECT_EQ(raiseAvEvent(player, 16, le32(77)).wait(), Event::State::Delivered);
  EXPECT_EQ(g_avFirstWord.load(), 77u);
  EXPECT_EQ(raiseAvEvent(player, 1, {}).wait(), Event::State::Dropped);
  EXPECT_EQ(raiseAvEvent(player, 17, {}).wait(), Event::State::Dropped);
  qv_hdi_term_params_s close{};
  ASSERT_EQ(qv_hdi_av_close(player, &close), QV_SUCCESS);
  EXPECT_EQ(avEventState(player, 16), CallbackState::None);
  EXPECT_EQ(g_avCalls.load(), 1);
}

std::vector<uint32_t>* g_pvrUsers = nullptr;
void pvrCallback(uint32_t, uint32_t, uint32_t user, void*) { g_pvrUsers->push_back(user); }
void otherPvrCallback(uint32_t, uint32_t, uint32_t user, void*) { g_pvrUsers->push_back(user + 1000); }

TEST_F(QvHdi, PvrRegistrationsKeepPairsAndUnregisterRemovesEveryUserValue) {
  std::vector<uint32_t> users;
  g_pvrUsers = &users;
  EXPECT_EQ(qv_hdi_pvr_register_callbackfun(1, pvrCallback, 10), QV_SUCCESS);
  EXPECT_EQ(qv_hdi_pvr_register_callbackfun(1, pvrCallback, 10), QV_SUCCESS);
  EXPECT_EQ(qv_hdi_pvr_register_callbackfun(1, pvrCallback, 11), QV_SUCCESS);
  EXPECT_EQ(qv_hdi_pvr_register_callbackfun(1, otherPvrCallback, 12), QV_SUCCESS);
  EXPECT_EQ(pvrRegistrations(1), 3u);
  Event ev = raisePvrEvent(5, 1);
  ASSERT_EQ(ev.wait(), Event::State::Delivered);
  EXPECT_EQ(ev.calls(), 3u);
  EXPECT_EQ(users, (std::vector<uint32_t>{10, 11, 1012}));
  EXPECT_EQ(qv_hdi_pvr_unregister_callbackfun(1, pvrCallback), QV_SUCCESS);
  EXPECT_EQ(pvrRegistrations(1), 1u);
  EXPECT_EQ(raisePvrEvent(5, 2).wait(), Event::State::Dropped);
  g_pvrUsers = nullptr;
}

std::atomic<uint32_t> g_smcStatus{0};
void smcCallback(uint32_t, uint32_t status) { g_smcStatus = status; }

TEST_F(QvHdi, SmartCardCallbackIsSetClearedAndDroppedOnClose) {
  uint32_t card = 0;
  qv_hdi_smc_open_params_s open{2};
  ASSERT_EQ(qv_hdi_smc_open(&card, &open), QV_SUCCESS);
  uint32_t active = 0;
  EXPECT_EQ(qv_hdi_smc_get_active(&active, 2), QV_SUCCESS);
  EXPECT_EQ(active, card);
  EXPECT_EQ(qv_hdi_smc_get_active(&active, 3), QV_FAILED);
  ASSERT_EQ(qv_hdi_smc_status_register_callback(card, smcCallback), QV_SUCCESS);
  EXPECT_EQ(raiseSmcStatus(card, 4).wait(), Event::State::Delivered);
  EXPECT_EQ(g_smcStatus.load(), 4u);
  ASSERT_EQ(qv_hdi_smc_status_register_callback(card, nullptr), QV_SUCCESS);
  EXPECT_FALSE(smcCallbackSet(card));
  ASSERT_EQ(qv_hdi_smc_status_register_callback(card, smcCallback), QV_SUCCESS);
  ASSERT_EQ(qv_hdi_smc_close(card), QV_SUCCESS);
  EXPECT_EQ(raiseSmcStatus(card, 5).wait(), Event::State::Dropped);
}

// A callback runs while another thread is parked inside a hung function and
// while the test thread calls in: the stand-in holds no lock across either.
std::atomic<int> g_nested{-1};
int callingCallback(qv_hdi_dmx_callback_data_s* p) {
  g_nested = qv_hdi_dmx_channel_enable(p->channel_id);
  return 0;
}

TEST_F(QvHdi, CallbacksRunWhileOtherCallsAreParked) {
  uint32_t channel = openChannel();
  qv_hdi_dmx_channel_callback_params_s reg{callingCallback, 0, 0};
  ASSERT_EQ(qv_hdi_dmx_channel_register_callback(channel, &reg), QV_SUCCESS);
  hang(Fn::qv_hdi_dmx_channel_reset);
  std::thread parked([&] { qv_hdi_dmx_channel_reset(channel); });
  ASSERT_TRUE(waitHung(Fn::qv_hdi_dmx_channel_reset, 1, milliseconds(10000)));
  EXPECT_EQ(raiseDmxChannelData(channel, {1, 2}).wait(), Event::State::Delivered);
  EXPECT_EQ(g_nested.load(), QV_SUCCESS);
  release(Fn::qv_hdi_dmx_channel_reset);
  parked.join();
}

// ---- injection sink ------------------------------------------------------------------

uint32_t openInjecter() {
  uint32_t h = 0;
  qv_hdi_av_injecter_open_params_s params{{1, 0, 2, 0, 0}};
  EXPECT_EQ(qv_hdi_av_injecter_open(&h, &params), QV_SUCCESS);
  return h;
}

TEST_F(QvHdi, KeepingSinkHoldsBytesInOrderUpToItsCapacity) {
  setSinkMode(SinkMode::Keep, 6);
  uint32_t a = openInjecter(), b = openInjecter();
  const uint8_t one[4] = {1, 2, 3, 4}, two[4] = {5, 6, 7, 8};
  EXPECT_EQ(qv_hdi_av_inject_data(a, one, 4, -1), QV_SUCCESS);
  EXPECT_EQ(qv_hdi_av_inject_data(b, two, 2, -1), QV_SUCCESS);
  EXPECT_EQ(qv_hdi_av_inject_data(a, two, 4, -1), QV_SUCCESS);
  setResult(Fn::qv_hdi_av_inject_data, QV_FAILED);
  EXPECT_EQ(qv_hdi_av_inject_data(a, one, 4, -1), QV_FAILED);
  EXPECT_EQ(injected(a), (Bytes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(injected(b), (Bytes{5, 6}));
  SinkCounts c = sinkCounts(a);
  EXPECT_EQ(c.calls, 2u);
  EXPECT_EQ(c.bytes, 8u);
  EXPECT_EQ(c.droppedBytes, 2u);
  setResult(Fn::qv_hdi_av_inject_data, QV_SUCCESS);
  uint32_t player = openAv();
  EXPECT_EQ(qv_hdi_av_inject_data(player, one, 4, -1), QV_ERROR_INVALID_HANDLE);
  EXPECT_TRUE(waitInjected(a, 8, milliseconds(1)));
  EXPECT_FALSE(waitInjected(a, 9, milliseconds(1)));
  auto rec = callsOf(Fn::qv_hdi_av_inject_data).front();
  EXPECT_TRUE(rec.arg("p_data").bytes.empty()) << "the sink holds the bytes, not the log";
  EXPECT_EQ(rec.arg("len").value, 4u);
}

TEST_F(QvHdi, SinkWaitEndsWhenAnotherThreadInjects) {
  uint32_t h = openInjecter();
  Bytes chunk(4700, 0x47);
  std::thread feeder([&] {
    for (int i = 0; i < 3; ++i) qv_hdi_av_inject_data(h, chunk.data(), uint32_t(chunk.size()), -1);
  });
  EXPECT_TRUE(waitInjected(h, 3 * 4700, milliseconds(10000)));
  feeder.join();
  EXPECT_EQ(sinkCounts(h).calls, 3u);
}

TEST_F(QvHdi, CountingSinkChecksTheSequenceOfPacketsAcrossCalls) {
  setSinkMode(SinkMode::Count);
  uint32_t h = openInjecter();
  Bytes stream;
  for (uint32_t seq : {100u, 101u, 102u, 104u, 105u}) {
    Bytes p = sequencedPacket(seq);
    stream.insert(stream.end(), p.begin(), p.end());
  }
  stream[3 * 188] = 0x00;  // the packet after the gap also loses its sync byte
  // Chunks that cut packets apart.
  size_t cuts[] = {0, 100, 376, 377, stream.size()};
  for (size_t i = 0; i + 1 < std::size(cuts); ++i)
    ASSERT_EQ(qv_hdi_av_inject_data(h, stream.data() + cuts[i], uint32_t(cuts[i + 1] - cuts[i]), -1), QV_SUCCESS);
  SinkCounts c = sinkCounts(h);
  EXPECT_EQ(c.packets, 5u);
  EXPECT_EQ(c.badPackets, 1u);
  EXPECT_EQ(c.nextSequence, 106u);
  EXPECT_EQ(c.bytes, stream.size());
  EXPECT_TRUE(injected(h).empty());
}

}  // namespace
