// Event subscriptions, the driver switches and the event words.
#include <string.h>

#include <string>
#include <vector>

#include "driver_callbacks.h"
#include "portting_fixture.h"
#include "recording_callback.h"

namespace porttingtest {
namespace {

namespace sim = qvhdi::sim;
using android::sp;
using sim::Fn;
using Words = RecordingCallback::Words;

class PorttingEventsTest : public PorttingTest {
 protected:
  void SetUp() override {
    PorttingTest::SetUp();
    start();
    cb_ = new RecordingCallback;
    portting_set_callback(client_, cb_);
  }
  Outcome subscribe(int32_t cmd, uint32_t id, int32_t is_add = 1, int64_t client = 0) {
    return run(client != 0 ? client : client_, Request(cmd).i32(static_cast<int32_t>(id)).i32(is_add));
  }
  static uint32_t deliver(sim::Event e) {
    EXPECT_EQ(e.wait(), sim::Event::State::Delivered);
    return static_cast<uint32_t>(e.calls());
  }
  sp<RecordingCallback> cb_;
};

// An AV status record whose word i (counted from its start) is 1000 + i and
// whose 16-bit values at bytes 76 and 78 of the video block are 0x7676, 0x7878.
qv_hdi_av_status_s statusRecord() {
  qv_hdi_av_status_s s;
  uint8_t* b = reinterpret_cast<uint8_t*>(&s);
  for (size_t i = 0; i < sizeof(s) / 4; ++i) {
    const uint32_t w = static_cast<uint32_t>(1000 + i);
    memcpy(b + 4 * i, &w, 4);
  }
  const uint16_t h76 = 0x7676, h78 = 0x7878;
  memcpy(b + 188 + 76, &h76, 2);
  memcpy(b + 188 + 78, &h78, 2);
  return s;
}

// Words of the video block at 188 (word 47 of the record): video words 0, 1,
// 4, 5, 6, 7, 14 to 18, then the two 16-bit values.
const Words kVideoWords = {1047, 1048, 1051, 1052, 1053, 1054, 1061, 1062, 1063, 1064, 1065, 0x7676, 0x7878};
const Words kAudioWords = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009,
                           1015, 1016, 1017, 1018, 1019};

template <class T>
std::vector<T> cat(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(PorttingEventsTest, EventWordsOfEachDriverReport) {
  const uint32_t fe = qv_frontend_type2handle(1);
  const uint32_t av = open_avplay(1);
  ASSERT_NE(av, 0xFFFFFFFFu);
  subscribe(HIDL_COMMAND_NOTIFY_DMD_LOCK_STATUS, fe);
  subscribe(HIDL_COMMAND_NOTIFY_DMD_SAT_BLINDSCAN, fe);
  subscribe(HIDL_COMMAND_NOTIFY_DMD_LNB_PWR_STATUS, fe);
  subscribe(HIDL_COMMAND_NOTIFY_VIDEO_EVENT, av);
  subscribe(HIDL_COMMAND_NOTIFY_AUDIO_EVENT, av);
  subscribe(HIDL_COMMAND_NOTIFY_RECORDER, 0x51);
  subscribe(HIDL_COMMAND_NOTIFY_SMCARD, 0x61);

  qv_hdi_av_status_s st = statusRecord();
  const uint8_t* rec = reinterpret_cast<const uint8_t*>(&st);
  const std::vector<uint8_t> video(rec + 188, rec + sizeof(st));
  const std::vector<uint8_t> audio(rec, rec + 188);
  uint32_t entries[4] = {41, 42, 43, 44};
  qv_hdi_dmd_sat_blindscan_data_s scan = {0x5C, 1, entries};

  FakeDmd::get().raiseLock(fe, 2, 3);
  FakeDmd::get().raiseBlindScan(fe, 7, &scan);
  FakeDmd::get().raiseLnb(fe, 0, 1);
  EXPECT_EQ(deliver(sim::raiseAvEvent(av, 1, video)), 1u);
  EXPECT_EQ(deliver(sim::raiseAvEvent(av, 16, audio)), 1u);
  sim::setOutput(Fn::qv_hdi_av_get_status, "p_status", sim::bytesOf(st));
  EXPECT_EQ(deliver(sim::raisePvrEvent(0x99, 2)), 1u);
  EXPECT_EQ(deliver(sim::raisePvrEvent(0x98, 18)), 1u);

  ASSERT_TRUE(eventsDelivered());
  const std::vector<Words> expected = {
      {5, fe, 2, 3},
      {6, fe, 7, 0x5C, 1, 41, 42, 43, 44},
      {7, fe, 0, 1},
      cat<uint32_t>({9, av, 1}, kVideoWords),
      cat<uint32_t>({10, av, 16}, kAudioWords),
      cat<uint32_t>({9, av, 102}, kVideoWords),
      {11, 0x51, 18},
  };
  EXPECT_EQ(cb_->events(), expected);
  // The direct forms of the smart-card and injecter events.
  smc_callback(0x61, 2);
  qv_inject_callback_event(fe, 1, 3);
  ASSERT_TRUE(eventsDelivered());
  EXPECT_EQ(cb_->events().back(), (Words{5, fe, 1, 3}));
  EXPECT_EQ(cb_->events()[cb_->events().size() - 2], (Words{12, 0x61, 2}));
}

TEST_F(PorttingEventsTest, DemultiplexerDataHeaderAndBytes) {
  uint32_t ch = 0;
  qv_hdi_dmx_channel_open_params_s p = {};
  ASSERT_EQ(qv_hdi_dmx_channel_open(0, &ch, &p), 0);
  dmx_callback_control(ch, 1);
  // Registered with {callback, 1, 0}.
  const auto reg = sim::callsOf(Fn::qv_hdi_dmx_channel_register_callback);
  ASSERT_EQ(reg.size(), 1u);
  EXPECT_EQ(recordWords(reg[0].arg("p_params").bytes)[1], 1u);
  subscribe(HIDL_COMMAND_NOTIFY_DMX_CHANNEL_DATA, ch);
  sim::Event e = sim::raiseDmxChannelData(ch, {1, 2, 3, 4, 5}, 0x22, 0x33, 0x44);
  ASSERT_EQ(e.wait(), sim::Event::State::Delivered);
  EXPECT_EQ(e.result(), 0);
  ASSERT_TRUE(eventsDelivered());
  ASSERT_EQ(cb_->dmx().size(), 1u);
  EXPECT_EQ(cb_->dmx()[0].header, (Words{8, 0x33, ch, 0x44, 0x22}));
  EXPECT_EQ(cb_->dmx()[0].data, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  // Nothing to deliver: answers 1.
  sim::Event empty = sim::raiseDmxChannelData(ch, {}, 0, 0, 0);
  ASSERT_EQ(empty.wait(), sim::Event::State::Delivered);
  EXPECT_EQ(empty.result(), 1);
  sim::Event null = sim::raiseDmxChannelData(ch, {1}, 0, 0, 0, true);
  ASSERT_EQ(null.wait(), sim::Event::State::Delivered);
  EXPECT_EQ(null.result(), 1);
  EXPECT_EQ(dmx_channel_data_callback(nullptr), 1);
  ASSERT_TRUE(eventsDelivered());
  EXPECT_EQ(cb_->dmx().size(), 1u);
  dmx_callback_control(ch, 0);
  EXPECT_EQ(sim::dmxCallbackState(ch), sim::CallbackState::None);
}

TEST_F(PorttingEventsTest, EventsThatPostNothing) {
  const uint32_t av = open_avplay(2);
  subscribe(HIDL_COMMAND_NOTIFY_VIDEO_EVENT, av);
  subscribe(HIDL_COMMAND_NOTIFY_AUDIO_EVENT, av);
  std::vector<uint8_t> block(188);
  avplay_evt_callback(av, 2, block.data());
  avplay_evt_callback(av, 19, block.data());
  avplay_evt_callback(av, 1, nullptr);
  pvr_playback_callback(1, 5, av, nullptr);
  pvr_rec_callback(1, 21, av, nullptr);
  dmd_callback_sat_blindscan(qv_frontend_type2handle(1), 7, nullptr);
  qv_hdi_dmd_sat_blindscan_data_s scan = {0, 0, nullptr};
  dmd_callback_sat_blindscan(qv_frontend_type2handle(1), 7, &scan);
  ASSERT_TRUE(eventsDelivered());
  EXPECT_TRUE(cb_->events().empty());
  avplay_evt_callback(av, 18, block.data());  // never enabled, still posted
  ASSERT_TRUE(eventsDelivered());
  ASSERT_EQ(cb_->events().size(), 1u);
  EXPECT_EQ(cb_->events()[0][2], 18u);
}

TEST_F(PorttingEventsTest, AFailedPlaybackStatusSendsZeroWords) {
  const uint32_t av = open_avplay(2);
  subscribe(HIDL_COMMAND_NOTIFY_VIDEO_EVENT, av);
  sim::setResult(Fn::qv_hdi_av_get_status, QV_FAILED);
  log_.clear();
  pvr_playback_callback(7, 4, av, nullptr);
  ASSERT_TRUE(eventsDelivered());
  EXPECT_EQ(cb_->events(), (std::vector<Words>{cat<uint32_t>({9, av, 104}, Words(13, 0))}));
  EXPECT_EQ(countErrorLines("]:CHECK_PRINT(QV_SUCCESS == qv_hdi_av_get_status(av_handle, &av_state))"), 1u);
}

struct SwitchCase {
  int32_t cmd;
  std::vector<std::string> hdi_on, hdi_off;  // driver calls of the platform interface
  size_t dmd_on, dmd_off;                    // demodulator configuration calls
};

TEST_F(PorttingEventsTest, DriverCallOfEachSubscriptionCommand) {
  const uint32_t fe = qv_frontend_type2handle(17);
  const std::vector<std::string> evt3(3, "qv_hdi_av_evt_config"), evt2(2, "qv_hdi_av_evt_config");
  const std::vector<std::string> reg4(4, "qv_hdi_pvr_register_callbackfun"),
      unreg4(4, "qv_hdi_pvr_unregister_callbackfun");
  const SwitchCase cases[] = {
      {HIDL_COMMAND_NOTIFY_MIN, {}, {}, 0, 0},
      {HIDL_COMMAND_NOTIFY_MAX, {}, {}, 0, 0},
      {HIDL_COMMAND_NOTIFY_DMD_LOCK_STATUS, {}, {}, 1, 1},
      {HIDL_COMMAND_NOTIFY_DMD_SAT_BLINDSCAN, {}, {}, 1, 1},
      {HIDL_COMMAND_NOTIFY_DMD_LNB_PWR_STATUS, {}, {}, 1, 1},
      {HIDL_COMMAND_NOTIFY_DMX_CHANNEL_DATA, {"qv_hdi_dmx_channel_config_callback"},
       {"qv_hdi_dmx_channel_config_callback"}, 0, 0},
      {HIDL_COMMAND_NOTIFY_VIDEO_EVENT, cat(evt3, reg4), cat(evt3, unreg4), 0, 0},
      {HIDL_COMMAND_NOTIFY_AUDIO_EVENT, evt2, evt2, 0, 0},
      {HIDL_COMMAND_NOTIFY_RECORDER, reg4, unreg4, 0, 0},
      {HIDL_COMMAND_NOTIFY_SMCARD, {"qv_hdi_smc_status_register_callback"},
       {"qv_hdi_smc_status_register_callback"}, 0, 0},
  };
  for (const SwitchCase& c : cases) {
    Outcome on = subscribe(c.cmd, fe, 1);
    EXPECT_EQ(on.reply, (Words{1})) << c.cmd;
    EXPECT_EQ(names(on.hdi), c.hdi_on) << c.cmd;
    EXPECT_EQ(on.dmd.size(), c.dmd_on) << c.cmd;
    if (c.dmd_on != 0) {
      EXPECT_EQ(on.dmd[0].args[0], fe);
      EXPECT_EQ(on.dmd[0].args[2], 0u) << "deliver";
    }
    Outcome off = subscribe(c.cmd, fe, 0);
    EXPECT_EQ(off.reply, (Words{1})) << c.cmd;
    EXPECT_EQ(names(off.hdi), c.hdi_off) << c.cmd;
    EXPECT_EQ(off.dmd.size(), c.dmd_off) << c.cmd;
    if (c.dmd_off != 0) {
      EXPECT_EQ(off.dmd[0].args[2], 1u) << "held back";
    }
  }
  // Audio events 16 and 17 are the ones switched, with the enable word.
  Outcome audio = subscribe(HIDL_COMMAND_NOTIFY_AUDIO_EVENT, 0x55);
  EXPECT_EQ(recordWords(audio.hdi[0].arg("p_config").bytes)[0], 16u);
  EXPECT_EQ(recordWords(audio.hdi[1].arg("p_config").bytes)[0], 17u);
  EXPECT_EQ(recordWords(audio.hdi[1].arg("p_config").bytes)[2], 1u);
  // The PVR registrations carry the data id as the user value.
  Outcome rec = subscribe(HIDL_COMMAND_NOTIFY_RECORDER, 0x66);
  EXPECT_EQ(rec.hdi[0].arg("event").value, 17u);
  EXPECT_EQ(rec.hdi[3].arg("event").value, 20u);
  EXPECT_EQ(rec.hdi[3].arg("user_value").value, 0x66u);
}

TEST_F(PorttingEventsTest, SubscriptionLogLinesAndUnsubscribingWithoutASubscription) {
  Outcome o = subscribe(HIDL_COMMAND_NOTIFY_SMCARD, 0x2A, 0);
  EXPECT_EQ(o.reply, (Words{1}));
  EXPECT_EQ(countLines("D[Callback.cpp,CallbackExcelCmd,", "]:data_id=42-0x2a"), 1u);
  EXPECT_EQ(countLines("D[Callback.cpp,set_callback,", "]:cmd=12,hw_id=0x2a,is_add=0"), 1u);
}

TEST_F(PorttingEventsTest, InjecterLockEventsOnlySwitchTheInjecter) {
  const uint32_t inj = qv_frontend_type2handle(103);
  Outcome on = subscribe(HIDL_COMMAND_NOTIFY_DMD_LOCK_STATUS, inj);
  EXPECT_TRUE(on.dmd.empty());
  EXPECT_EQ(countLines("D[Callback.cpp,switchObject,", "]:fe_type=103"), 1u);
  EXPECT_EQ(__atomic_load_n(&arr_cb_enable[3], __ATOMIC_ACQUIRE), 1u);
  EXPECT_EQ(__atomic_load_n(&arr_cb_enable[2], __ATOMIC_ACQUIRE), 0u);
  Outcome off = subscribe(HIDL_COMMAND_NOTIFY_DMD_LOCK_STATUS, inj, 0);
  EXPECT_TRUE(off.dmd.empty());
  EXPECT_EQ(__atomic_load_n(&arr_cb_enable[3], __ATOMIC_ACQUIRE), 0u);
}

TEST_F(PorttingEventsTest, ADeadClientIsSkippedWithOneErrorLine) {
  const int64_t second = portting_open();
  sp<RecordingCallback> cb2 = new RecordingCallback;
  portting_set_callback(second, cb2);
  const uint32_t av = open_avplay(32);
  subscribe(HIDL_COMMAND_NOTIFY_VIDEO_EVENT, av);
  subscribe(HIDL_COMMAND_NOTIFY_VIDEO_EVENT, av, 1, second);
  cb_->setDead(true);
  log_.clear();
  std::vector<uint8_t> block(160);
  avplay_evt_callback(av, 0, block.data());
  ASSERT_TRUE(eventsDelivered());
  EXPECT_EQ(cb2->events().size(), 1u);
  EXPECT_EQ(countErrorLines("]:Notify callback error,please check Tvloom is die?"), 1u);
}

TEST_F(PorttingEventsTest, TwoClientsOnOneFrontEndOneUnsubscribes) {
  const uint32_t fe = qv_frontend_type2handle(2);
  const int64_t second = portting_open();
  sp<RecordingCallback> cb2 = new RecordingCallback;
  portting_set_callback(second, cb2);
  subscribe(HIDL_COMMAND_NOTIFY_DMD_LOCK_STATUS, fe);
  subscribe(HIDL_COMMAND_NOTIFY_DMD_LOCK_STATUS, fe, 1, second);
  Outcome off = subscribe(HIDL_COMMAND_NOTIFY_DMD_LOCK_STATUS, fe, 0);
  EXPECT_TRUE(off.dmd.empty()) << "the other client still needs the switch";
  FakeDmd::get().raiseLock(fe, 2, 3);
  ASSERT_TRUE(eventsDelivered());
  EXPECT_TRUE(cb_->events().empty());
  EXPECT_EQ(cb2->events(), (std::vector<Words>{{5, fe, 2, 3}}));
  // The last subscriber going (closed) turns it off.
  FakeDmd::get().clearCalls();
  portting_close(second);
  const auto cfg = FakeDmd::get().callsOf("qv_hdi_dmd_config_callback");
  ASSERT_EQ(cfg.size(), 1u);
  EXPECT_EQ(cfg[0].args[2], 1u);
  FakeDmd::get().raiseLock(fe, 3, 4);
  ASSERT_TRUE(eventsDelivered());
  EXPECT_EQ(cb2->events().size(), 1u);
}

TEST_F(PorttingEventsTest, TwoPlayersKeepThePlaybackEventsWhileEitherSubscribes) {
  const int64_t second = portting_open();
  sp<RecordingCallback> cb2 = new RecordingCallback;
  portting_set_callback(second, cb2);
  const uint32_t av1 = open_avplay(1), av2 = open_avplay(2);
  subscribe(HIDL_COMMAND_NOTIFY_VIDEO_EVENT, av1);
  subscribe(HIDL_COMMAND_NOTIFY_VIDEO_EVENT, av2, 1, second);
  subscribe(HIDL_COMMAND_NOTIFY_RECORDER, 0x71);
  subscribe(HIDL_COMMAND_NOTIFY_RECORDER, 0x72, 1, second);
  Outcome off = subscribe(HIDL_COMMAND_NOTIFY_VIDEO_EVENT, av1, 0);
  EXPECT_EQ(names(off.hdi), std::vector<std::string>(3, "qv_hdi_av_evt_config")) << "no PVR unregister";
  Outcome roff = subscribe(HIDL_COMMAND_NOTIFY_RECORDER, 0x71, 0);
  EXPECT_TRUE(roff.hdi.empty());
  EXPECT_EQ(sim::pvrRegistrations(2), 2u);
  EXPECT_EQ(deliver(sim::raisePvrEvent(0x10, 2)), 2u);
  EXPECT_EQ(deliver(sim::raisePvrEvent(0x10, 19)), 2u);
  ASSERT_TRUE(eventsDelivered());
  EXPECT_TRUE(cb_->events().empty());
  ASSERT_EQ(cb2->events().size(), 2u);
  EXPECT_EQ(cb2->events()[0][1], av2);
  EXPECT_EQ(cb2->events()[1], (Words{11, 0x72, 19}));
  // The second client unsubscribing is the last: the PVR switches go off.
  Outcome last = subscribe(HIDL_COMMAND_NOTIFY_VIDEO_EVENT, av2, 0, second);
  EXPECT_EQ(callsNamed(last.hdi, "qv_hdi_pvr_unregister_callbackfun").size(), 4u);
  EXPECT_EQ(sim::pvrRegistrations(2), 0u);
}

}  // namespace
}  // namespace porttingtest
