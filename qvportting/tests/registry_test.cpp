// The client registry, its handle ledger and portting_close.
#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "portting_fixture.h"
#include "recording_callback.h"
#include "release_map.h"

namespace porttingtest {
namespace {

namespace sim = qvhdi::sim;
using android::sp;
using portting::CmdHandles;
using sim::Fn;

class PorttingRegistryTest : public PorttingTest {
 protected:
  // A handle the driver knows, opened as `fn` would.
  uint32_t openChannel() {
    uint32_t id = 0;
    qv_hdi_dmx_channel_open_params_s p = {};
    EXPECT_EQ(qv_hdi_dmx_channel_open(0, &id, &p), 0);
    return id;
  }
  uint32_t openDescrambler() {
    uint32_t id = 0;
    EXPECT_EQ(qv_hdi_dmx_descrambler_open(0, &id, 0), 0);
    return id;
  }
  uint32_t openCard() {
    uint32_t h = 0;
    qv_hdi_smc_open_params_s p = {0};
    EXPECT_EQ(qv_hdi_smc_open(&h, &p), 0);
    portting::testing::countSmartCardOpened();
    return h;
  }
};

TEST_F(PorttingRegistryTest, ClientHandlesAreCountersNeverReused) {
  const int64_t a = portting_open();
  const int64_t b = portting_open();
  EXPECT_GT(a, client_);
  EXPECT_GT(b, a);
  EXPECT_LE(b, 0x7FFFFFFF);
  portting_close(a);
  const int64_t c = portting_open();
  EXPECT_GT(c, b) << "a closed id is not handed out again";
  EXPECT_EQ(portting::testing::clients(), (std::vector<int64_t>{client_, b, c}));
}

TEST_F(PorttingRegistryTest, OpenAnswersZeroOnceTheIdsRunOut) {
  const int64_t saved = portting::testing::nextClientId();
  portting::testing::setNextClientId(0x7FFFFFFF);
  const int64_t last = portting_open();
  const int64_t none = portting_open();
  portting::testing::setNextClientId(saved);
  EXPECT_EQ(last, 0x7FFFFFFF);
  EXPECT_EQ(none, 0);
  EXPECT_EQ(countErrorLines("]:client ids used up"), 1u);
  portting_close(none);
  EXPECT_EQ(portting::testing::clients(), (std::vector<int64_t>{client_, last}));
}

TEST_F(PorttingRegistryTest, ClosingUnknownClientsChangesNothing) {
  portting::recoderClientSource(client_, HIDL_COMMAND_DEMUX_CHANNEL_CREAT, 5);
  sim::clearLog();
  for (int64_t unknown : {int64_t(0), int64_t(-1), client_ + 1000, int64_t(1) << 40}) portting_close(unknown);
  EXPECT_TRUE(sim::callLog().empty());
  EXPECT_EQ(portting::testing::clients(), (std::vector<int64_t>{client_}));
  EXPECT_EQ(portting::getClientCmdHandle(client_).size(), 1u);
}

TEST_F(PorttingRegistryTest, LedgerKeepsAHandleOnceAndReleasesItOnce) {
  const uint32_t ch = openChannel();
  portting::recoderClientSource(client_, HIDL_COMMAND_DEMUX_CHANNEL_CREAT, ch);
  portting::recoderClientSource(client_, HIDL_COMMAND_DEMUX_CHANNEL_CREAT, ch);
  EXPECT_TRUE(portting::clientHoldsHandle(client_, HIDL_COMMAND_DEMUX_CHANNEL_CREAT, ch));
  EXPECT_FALSE(portting::clientHoldsHandle(client_, HIDL_COMMAND_DESCRAMBLER_OPEN, ch));
  const int64_t other = portting_open();
  EXPECT_FALSE(portting::clientHoldsHandle(other, HIDL_COMMAND_DEMUX_CHANNEL_CREAT, ch));
  sim::clearLog();
  portting_close(client_);
  EXPECT_EQ(names(sim::callLog()), (std::vector<std::string>{"qv_hdi_dmx_channel_destroy_all_filter",
                                                             "qv_hdi_dmx_channel_close"}));
  EXPECT_EQ(sim::callLog()[1].arg("channel_id").value, ch);
}

TEST_F(PorttingRegistryTest, AnOpenOfAnUnregisteredClientIsNotRecorded) {
  const int64_t gone = portting_open();
  portting_close(gone);
  EXPECT_FALSE(portting::recoderClientSource(gone, HIDL_COMMAND_DEMUX_CHANNEL_CREAT, 7));
  EXPECT_TRUE(portting::recoderClientSource(gone, HIDL_COMMAND_DEMUX_CHANNEL_DESTROY, 7));
  EXPECT_TRUE(portting::recoderClientSource(client_, HIDL_COMMAND_DEMUX_CHANNEL_CREAT, 7));
  EXPECT_TRUE(portting::recoderClientSource(client_, HIDL_COMMAND_DEMUX_SET_SOURCE, 7));
}

// An open whose handle the client's ledger cannot take (its list of the
// command holds 1,024 values, or the client is not registered) closes what it
// opened and answers as a failed driver open does: status 0 and no id.
TEST_F(PorttingRegistryTest, AnOpenTheLedgerCannotTakeAnswersAsAFailedOpen) {
  start();
  struct Row {
    const char* name;
    hidl_command_e cmd;
    std::function<void(Request&)> items;  // after the command number
    std::vector<std::string> closes;  // driver calls that undo the open
  };
  const Row rows[] = {
      {"16 channel", HIDL_COMMAND_DEMUX_CHANNEL_CREAT,
       [](Request& q) { q.i32(0).i32(1).i32(4096).i32(0).i32(0); },
       {"qv_hdi_dmx_channel_destroy_all_filter", "qv_hdi_dmx_channel_close"}},
      {"30 descrambler", HIDL_COMMAND_DESCRAMBLER_OPEN, [](Request& q) { q.i32(0).i32(0); },
       {"qv_hdi_dmx_descrambler_close"}},
      {"62 player", HIDL_COMMAND_AVPLAYER_OPEN, [](Request& q) { q.i32(2); }, {"qv_hdi_av_close"}},
      {"87 fast channel change", HIDL_COMMAND_FCC_START,
       [](Request& q) { q.i32(0).i32(0x100).i32(1).i32(0x101).i32(2).i32(0x102); },
       {"qv_hdi_fcc_device_stop", "qv_hdi_fcc_destroy_device"}},
      {"91 recorder", HIDL_COMMAND_PVR_RECORDER_START,
       [](Request& q) {
         q.i32(0).i32(0).i32(0).i32(0).i64(10).i32(0x100).i32(1).i32(0x101).i32(0);
         q.i32(0).i32(0).i32(0).text("/media/r.ts");
       },
       {"qv_hdi_pvr_rec_close"}},
      {"94 playback", HIDL_COMMAND_PVR_PLAYBACK_OPEN, [](Request& q) { q.i32(1).i32(5).i32(0); },
       {"qv_hdi_pvr_play_close"}},
      {"105 smart card", HIDL_COMMAND_SMC_OPEN, [](Request& q) { q.i32(0).i32(1); },
       {"qv_hdi_smc_close", "qv_hdi_smc_term"}},
  };
  for (const Row& row : rows) {
    for (const bool full : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (full ? ", full ledger" : ", unregistered client"));
      const int64_t c = portting_open();
      if (full) {
        for (uint32_t i = 0; i < portting::kMaxListEntries; ++i) {
          ASSERT_TRUE(portting::recoderClientSource(c, row.cmd, 0x7F000000u + i));
        }
      } else {
        portting_close(c);
      }
      const size_t open_before = sim::openHandleCount();
      Request request(row.cmd);
      row.items(request);
      const Outcome o = run(c, request);
      EXPECT_EQ(o.reply, (std::vector<uint32_t>{0, 0xFFFFFFFFu}));
      std::vector<std::string> tail = names(o.hdi);
      tail.erase(tail.begin(), tail.end() - std::min(tail.size(), row.closes.size()));
      EXPECT_EQ(tail, row.closes);
      EXPECT_EQ(sim::openHandleCount(), open_before) << "what was opened is closed again";
      if (full) {
        const std::vector<CmdHandles> lists = portting::getClientCmdHandle(c);
        ASSERT_EQ(lists.size(), 1u);
        EXPECT_EQ(lists[0].handles.size(), portting::kMaxListEntries);
        EXPECT_EQ(lists[0].handles.back(), 0x7F000000u + portting::kMaxListEntries - 1);
        sim::setHandleChecks(false);  // the made-up handles are released as unknown ones
        portting_close(c);
        sim::setHandleChecks(true);
      }
      EXPECT_EQ(portting::smcCardsOpen(), 0u);
      EXPECT_EQ(avplay_decoder2handle(2), 0xFFFFFFFFu) << "the decoder is free";
    }
  }
}

TEST_F(PorttingRegistryTest, AHandleClosedByItsCommandIsNotReleasedAgain) {
  const uint32_t d = openDescrambler();
  portting::recoderClientSource(client_, HIDL_COMMAND_DESCRAMBLER_OPEN, d);
  portting::recoderClientSource(client_, HIDL_COMMAND_DESCRAMBLER_CLOSE, d);
  EXPECT_TRUE(portting::getClientCmdHandle(client_).empty());
  sim::clearLog();
  portting_close(client_);
  EXPECT_TRUE(sim::callLog().empty());
}

TEST_F(PorttingRegistryTest, CloseReleasesInCommandOrderThenDropsSubscriptions) {
  portting_init();
  const uint32_t ch = openChannel();
  const uint32_t d = openDescrambler();
  const uint32_t card = openCard();
  const uint32_t fe = qv_frontend_type2handle(1);
  portting::recoderClientSource(client_, HIDL_COMMAND_SMC_OPEN, card);
  portting::recoderClientSource(client_, HIDL_COMMAND_DESCRAMBLER_OPEN, d);
  portting::recoderClientSource(client_, HIDL_COMMAND_DEMUX_CHANNEL_CREAT, ch);
  run(Request(HIDL_COMMAND_NOTIFY_DMD_LOCK_STATUS).i32(static_cast<int32_t>(fe)).i32(1));
  // The subscription is a list entry that close does not release.
  const std::vector<CmdHandles> lists = portting::getClientCmdHandle(client_);
  ASSERT_EQ(lists.size(), 4u);
  EXPECT_EQ(lists[0].cmd, HIDL_COMMAND_NOTIFY_DMD_LOCK_STATUS);
  sim::clearLog();
  FakeDmd::get().clearCalls();
  portting::closeClientCmdHandle({lists[0]});
  EXPECT_TRUE(sim::callLog().empty());
  EXPECT_TRUE(FakeDmd::get().calls().empty());

  portting_close(client_);
  EXPECT_EQ(names(sim::callLog()),
            (std::vector<std::string>{"qv_hdi_dmx_channel_destroy_all_filter", "qv_hdi_dmx_channel_close",
                                      "qv_hdi_dmx_descrambler_close", "qv_hdi_smc_close", "qv_hdi_smc_term"}));
  // Then the lock switch of the front end is turned off (held back).
  const auto cfg = FakeDmd::get().callsOf("qv_hdi_dmd_config_callback");
  ASSERT_EQ(cfg.size(), 1u);
  EXPECT_EQ(cfg[0].args[0], fe);
  EXPECT_EQ(cfg[0].args[2], 1u);
}

TEST_F(PorttingRegistryTest, SmartCardModuleEndsWithTheLastCard) {
  const uint32_t c1 = openCard();
  const uint32_t c2 = openCard();
  const int64_t other = portting_open();
  portting::recoderClientSource(client_, HIDL_COMMAND_SMC_OPEN, c1);
  portting::recoderClientSource(other, HIDL_COMMAND_SMC_OPEN, c2);
  sim::clearLog();
  portting_close(client_);
  EXPECT_EQ(names(sim::callLog()), (std::vector<std::string>{"qv_hdi_smc_close"}));
  sim::clearLog();
  portting_close(other);
  EXPECT_EQ(names(sim::callLog()), (std::vector<std::string>{"qv_hdi_smc_close", "qv_hdi_smc_term"}));
}

TEST_F(PorttingRegistryTest, ThirtyThreeClientsTheEventReachesTheFirstThirtyTwo) {
  std::vector<sp<RecordingCallback>> cbs;
  std::vector<int64_t> ids = {client_};
  for (int i = 1; i < 33; ++i) ids.push_back(portting_open());
  for (int64_t id : ids) {
    cbs.push_back(new RecordingCallback);
    portting_set_callback(id, cbs.back());
    portting::configClientCallback(id, HIDL_COMMAND_NOTIFY_VIDEO_EVENT, 0x77, 1);
  }
  log_.clear();
  const uint32_t words[4] = {HIDL_COMMAND_NOTIFY_VIDEO_EVENT, 0x77, 1, 2};
  portting_notify(words, 4);
  portting_notify(words, 4);
  ASSERT_TRUE(eventsDelivered());
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(cbs[i]->events().size(), 2u) << i;
  EXPECT_TRUE(cbs[32]->events().empty());
  EXPECT_EQ(countErrorLines("]:client count too much!"), 2u);
}

TEST_F(PorttingRegistryTest, SubscribersWithoutACallbackAreSkippedAndNotCounted) {
  portting::configClientCallback(client_, HIDL_COMMAND_NOTIFY_SMCARD, 9, 1);  // no callback
  std::vector<sp<RecordingCallback>> cbs;
  for (int i = 0; i < 32; ++i) {
    const int64_t id = portting_open();
    cbs.push_back(new RecordingCallback);
    portting_set_callback(id, cbs.back());
    portting::configClientCallback(id, HIDL_COMMAND_NOTIFY_SMCARD, 9, 1);
  }
  log_.clear();
  const uint32_t words[3] = {HIDL_COMMAND_NOTIFY_SMCARD, 9, 1};
  portting_notify(words, 3);
  ASSERT_TRUE(eventsDelivered());
  for (const auto& cb : cbs) EXPECT_EQ(cb->events(), (std::vector<RecordingCallback::Words>{{12, 9, 1}}));
  EXPECT_EQ(countErrorLines("client count too much!"), 0u);
  // A null callback clears it again.
  portting_set_callback(client_, nullptr);
  portting_set_callback(portting::testing::clients()[1], nullptr);
  portting_notify(words, 3);
  ASSERT_TRUE(eventsDelivered());
  EXPECT_EQ(cbs[0]->events().size(), 1u);
  EXPECT_EQ(cbs[1]->events().size(), 2u);
}

TEST_F(PorttingRegistryTest, AnUnknownClientSwitchesNoDriverOn) {
  const int64_t gone = portting_open();
  portting_close(gone);
  for (int64_t unknown : {gone, int64_t(0)}) {
    Outcome on = run(unknown, Request(HIDL_COMMAND_NOTIFY_SMCARD).i32(0x44).i32(1));
    EXPECT_EQ(on.reply, (std::vector<uint32_t>{1}));
    EXPECT_TRUE(on.hdi.empty()) << unknown;
    EXPECT_TRUE(on.ledger.empty());
  }
}

TEST_F(PorttingRegistryTest, SubscriptionListsAreBounded) {
  int refused = 0;
  for (int i = 0; i < 1100; ++i) {
    Outcome o = run(Request(HIDL_COMMAND_NOTIFY_MIN).i32(i).i32(1));
    if (o.reply == std::vector<uint32_t>{0}) ++refused;
  }
  EXPECT_EQ(refused, 1100 - 1024);
  EXPECT_EQ(portting::getClientCmdHandle(client_)[0].handles.size(), 1024u);
}

class PorttingRegistryConcurrency : public PorttingRegistryTest {};

TEST_F(PorttingRegistryConcurrency, NoEventAfterCloseReturns) {
  sp<RecordingCallback> cb = new RecordingCallback;
  portting_set_callback(client_, cb);
  portting::configClientCallback(client_, HIDL_COMMAND_NOTIFY_SMCARD, 3, 1);
  cb->hold(true);
  const uint32_t words[3] = {HIDL_COMMAND_NOTIFY_SMCARD, 3, 7};
  std::thread driver([&] { portting_notify(words, 3); });
  ASSERT_TRUE(cb->waitEntered(1));
  driver.join();  // the driver thread handed the event off and went on
  const uint32_t queued[3] = {HIDL_COMMAND_NOTIFY_SMCARD, 3, 8};
  portting_notify(queued, 3);  // waits in the client's queue: dropped by the close
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    portting_close(client_);
    closed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(closed.load()) << "close waits for the delivery in progress";
  cb->hold(false);
  closer.join();
  EXPECT_EQ(cb->events(), (std::vector<RecordingCallback::Words>{{12, 3, 7}}));
  portting_notify(words, 3);
  EXPECT_EQ(cb->events().size(), 1u);
}

TEST_F(PorttingRegistryConcurrency, CloseRacingCommandsOfTheSameClient) {
  for (int round = 0; round < 20; ++round) {
    const int64_t id = portting_open();
    sp<RecordingCallback> cb = new RecordingCallback;
    portting_set_callback(id, cb);
    std::atomic<bool> stop{false};
    std::thread commands([&] {
      for (int i = 0; !stop.load() && i < 200; ++i) {
        android::Parcel reply;
        portting_invoke(id, Request(HIDL_COMMAND_NOTIFY_SMCARD).i32(i).i32(1).parcel(), &reply);
        portting::recoderClientSource(id, HIDL_COMMAND_DESCRAMBLER_OPEN, static_cast<uint32_t>(i));
        const uint32_t words[3] = {HIDL_COMMAND_NOTIFY_SMCARD, static_cast<uint32_t>(i), 1};
        portting_notify(words, 3);
      }
    });
    std::thread closer([&] { portting_close(id); });
    closer.join();
    stop = true;
    commands.join();
    EXPECT_TRUE(portting::getClientCmdHandle(id).empty());
    const size_t seen = cb->events().size();
    const uint32_t words[3] = {HIDL_COMMAND_NOTIFY_SMCARD, 0, 1};
    portting_notify(words, 3);
    EXPECT_EQ(cb->events().size(), seen);
  }
}

}  // namespace
}  // namespace porttingtest
