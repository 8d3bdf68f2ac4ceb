// The lock state machine: a table of (status, check result, counters) ->
// (next status, counters, events, notifications) on one device, then the
// whole task on the fake frontend driven tick by tick on the manual clock.
#include "fake_frontend.h"

#include <mutex>
#include <thread>

namespace dmdtest {
namespace {

struct Note {
  qv_handle_t handle;
  int old_status;
  int new_status;
  bool operator==(const Note& o) const {
    return handle == o.handle && old_status == o.old_status && new_status == o.new_status;
  }
};
std::ostream& operator<<(std::ostream& os, const Note& n) {
  return os << "(" << n.old_status << "," << n.new_status << ")@" << n.handle;
}

std::mutex g_mu;
std::vector<Note> g_notes;

void recordLock(qv_handle_t h, qv_hdi_dmd_fe_status_e o, qv_hdi_dmd_fe_status_e n) {
  std::lock_guard<std::mutex> lk(g_mu);
  g_notes.push_back({h, int(o), int(n)});
}

std::vector<Note> takeNotes() {
  std::lock_guard<std::mutex> lk(g_mu);
  std::vector<Note> out;
  out.swap(g_notes);
  return out;
}

// ---- one device, no task ----

struct Row {
  const char* name;
  uint32_t status;
  int32_t check;
  uint32_t ticks, attempts, switches, set;
  uint32_t blindscan;
  // expected
  uint32_t next_status, next_previous;
  uint32_t next_ticks, next_attempts, next_switches, next_set;
  std::vector<uint32_t> events;
  std::vector<std::pair<int, int>> notes;
};

class StatusManageTable : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    android::logtest::setDefaultSinkEnabled(false);
    ASSERT_EQ(qv_hdi_dmd_drv_create_event_msg_queue(), QV_SUCCESS);
    ASSERT_EQ(qv_hdi_dmd_drv_create_status_msg_queue(), QV_SUCCESS);
  }
  void TearDown() override {
    EXPECT_EQ(qv_hdi_dmd_drv_del_event_msg_queue(), QV_SUCCESS);
    EXPECT_EQ(qv_hdi_dmd_drv_del_status_msg_queue(), QV_SUCCESS);
    android::logtest::setDefaultSinkEnabled(true);
  }
};

TEST_P(StatusManageTable, NextStateCountersEventsAndNotifications) {
  const Row& row = GetParam();
  qv_hdi_dmd_device_s dev{};
  qv_hdi_dmd_instance_s inst{};
  inst.fe_type = 1;
  inst.handle = 0x4711;
  dev.p_first_instance = &inst;
  dev.status.current_fe_type = 1;
  dev.ticks_per_attempt = 6;
  dev.attempts_per_set = 1;
  dev.switches_before_fail = 1;
  dev.status.current_status = row.status;
  dev.status.previous_status = 77;
  dev.last_check = row.check;
  dev.tick_count = row.ticks;
  dev.attempts = row.attempts;
  dev.set_switches = row.switches;
  dev.param_set = row.set;
  dev.locked_param_set = 9;
  dev.blindscan_flag = row.blindscan;
  qv_hdi_dmd_drv_status_manage(&dev);
  EXPECT_EQ(dev.status.current_status, row.next_status);
  EXPECT_EQ(dev.status.previous_status, row.next_previous);
  EXPECT_EQ(dev.tick_count, row.next_ticks);
  EXPECT_EQ(dev.attempts, row.next_attempts);
  EXPECT_EQ(dev.set_switches, row.next_switches);
  EXPECT_EQ(dev.param_set, row.next_set);
  if (row.check == 3 && row.next_status == 3 && row.status != 3) {
    EXPECT_EQ(dev.locked_param_set, row.set);
  }
  std::vector<uint32_t> events;
  qv_queue_msg_s m;
  while (qv_queue_receive(s_dmd_event_queue_id, &m, 0) == QV_SUCCESS) {
    EXPECT_EQ(m.word[0], uintptr_t(&dev));
    EXPECT_EQ(m.word[1], uintptr_t(0x4711));
    events.push_back(uint32_t(m.word[2]));
  }
  EXPECT_EQ(events, row.events);
  std::vector<std::pair<int, int>> notes;
  while (qv_queue_receive(s_dmd_status_queue_id, &m, 0) == QV_SUCCESS) {
    EXPECT_EQ(m.word[0], uintptr_t(0x4711));
    notes.push_back({int(intptr_t(m.word[1])), int(intptr_t(m.word[2]))});
  }
  EXPECT_EQ(notes, row.notes);
}

// status, check, ticks, attempts, switches, set, blind -> status, previous, ticks, attempts, switches, set
const Row kRows[] = {
    {"ScanningFindsLock", 2, 3, 3, 0, 0, 1, 0, 3, 2, 3, 0, 0, 1, {4}, {{2, 3}}},
    {"UnlockedFindsLock", 1, 3, 2, 0, 1, 0, 0, 3, 1, 2, 0, 0, 0, {4}, {{1, 3}}},
    {"LostFindsLockAgain", 4, 3, 2, 0, 0, 0, 0, 3, 4, 2, 0, 0, 0, {4}, {{4, 3}}},
    {"LockedStaysLocked", 3, 3, 2, 0, 0, 0, 0, 3, 77, 2, 0, 0, 0, {}, {}},
    {"IdleIgnoresLock", 6, 3, 0, 0, 0, 0, 0, 6, 77, 0, 0, 0, 0, {}, {}},
    {"NoneIgnoresChecks", 0, 1, 0, 0, 0, 0, 0, 0, 77, 0, 0, 0, 0, {}, {}},
    {"ScanningCountsTicks", 2, 1, 2, 0, 0, 0, 0, 2, 77, 3, 0, 0, 0, {}, {}},
    {"ScanningGivesUpAtSixthTick", 2, 1, 5, 0, 0, 0, 0, 1, 2, 0, 0, 1, 1, {3}, {{2, 1}}},
    {"UnlockedRetriesEverySixTicks", 1, 1, 5, 0, 1, 1, 0, 1, 77, 0, 0, 1, 0, {5}, {}},
    {"UnlockedCountsTicks", 1, 0, 1, 0, 1, 1, 0, 1, 77, 2, 0, 1, 1, {}, {}},
    {"LockedCountsFailedChecks", 3, 1, 1, 0, 0, 0, 0, 3, 77, 2, 0, 0, 0, {}, {}},
    {"LockedTriesAgainAtSixthFailedCheck", 3, 1, 5, 0, 0, 1, 0, 2, 3, 0, 0, 0, 1, {3}, {{3, 2}}},
    {"ScanningSeesLoss", 2, 4, 0, 0, 0, 0, 0, 4, 2, 1, 0, 0, 0, {}, {}},
    {"LostRetriesAfterSixLossReports", 4, 4, 5, 1, 1, 0, 0, 2, 4, 0, 0, 0, 0, {3}, {{4, 2}}},
    {"LostWithOtherCheckCountsTicks", 4, 1, 5, 0, 0, 1, 0, 4, 77, 0, 0, 0, 0, {5}, {}},
    {"IdleIgnoresLoss", 6, 4, 0, 0, 0, 0, 0, 6, 77, 0, 0, 0, 0, {}, {}},
    {"BlindScanCountsAsScanning", 6, 3, 0, 0, 0, 0, 1, 2, 77, 0, 0, 0, 0, {}, {}},
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

INSTANTIATE_TEST_SUITE_P(Dmd, StatusManageTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

// ---- the task on the fake frontend ----

class DmdLockFlow : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    takeNotes();
    ASSERT_EQ(initDriver(), QV_SUCCESS);
    h = openSat();
    qv_hdi_dmd_reg_params_s reg{QV_HDI_DMD_CALLBACK_LOCK_STATUS,
                                reinterpret_cast<qv_hdi_dmd_callback_t>(recordLock), 0};
    ASSERT_EQ(qv_hdi_dmd_register_callback(h, &reg), QV_SUCCESS);
    tick();  // delivers the open notification
    EXPECT_EQ(takeNotes(), (std::vector<Note>{{h, 0, 6}}));
  }
  int tunes() { return int(fe.callsOf(FE_SET_PROPERTY).size()); }
  std::vector<Note> notes(std::initializer_list<std::pair<int, int>> l) {
    std::vector<Note> out;
    for (auto& p : l) out.push_back({h, p.first, p.second});
    return out;
  }
  void scan(const qv_hdi_dmd_scan_info_s& r, bool force = false) {
    andWait([&] {
      if (force) {
        EXPECT_EQ(qv_hdi_dmd_force_start_scan(h, &r, 0, 0), QV_SUCCESS);
      } else {
        EXPECT_EQ(qv_hdi_dmd_start_scan(h, &r, 0, 0), QV_SUCCESS);
      }
    });
  }
  // Waits until the waiting caller blocks on the completion semaphore (or
  // has returned), so that a tick's 100 ms always reach its wait.
  void waitCaller(std::atomic<int>& result, uint64_t above) {
    for (;;) {
      if (result.load() != -1) return;
      qv_sem_testing_info_s info{};
      qv_hdi_dmd_drv_sem_lock();
      qv_id_t cc = s_p_device_list->cc_sem_id;
      qv_hdi_dmd_drv_sem_release();
      ASSERT_EQ(qv_sem_testing_info(cc, &info), QV_SUCCESS);
      if (info.waiters == 1 && info.wait_entries > above) return;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  uint64_t ccEntries() {
    qv_sem_testing_info_s info{};
    qv_sem_testing_info(s_p_device_list->cc_sem_id, &info);
    return info.wait_entries;
  }
  // Ticks in step with a caller waiting in start_scan; answers the ticks run.
  int tickWithCaller(std::atomic<int>& result, int limit) {
    int ticks = 0;
    uint64_t seen = 0;
    while (result.load() == -1 && ticks < limit) {
      waitCaller(result, seen);
      seen = ccEntries();
      if (result.load() != -1) break;
      tick();
      ++ticks;
    }
    return ticks;
  }
  qv_handle_t h = 0;
  qv_hdi_dmd_scan_info_s req = satRequest(11778, 27500, 6);
};

struct FlowRow {
  const char* name;
  std::deque<bool> reads;  // lock answers from the tuning tick on
  bool afterwards;
  int ticks;               // ticks after the tuning tick
  std::vector<std::pair<int, int>> notes;
  int tunes;
  uint32_t final_status;
};

class DmdLockFlowTable : public DmdLockFlow, public ::testing::WithParamInterface<FlowRow> {};

TEST_P(DmdLockFlowTable, NotificationsRetuningAndStatus) {
  const FlowRow& row = GetParam();
  fe.setLockScript(row.reads, row.afterwards);
  scan(req);
  tick(row.ticks);
  std::vector<Note> expected;
  for (auto& p : row.notes) expected.push_back({h, p.first, p.second});
  EXPECT_EQ(takeNotes(), expected);
  EXPECT_EQ(tunes(), row.tunes);
  EXPECT_EQ(status(h), row.final_status);
}

const FlowRow kFlows[] = {
    // Lock at the tuning tick's own check.
    {"LockAtOnce", {}, true, 3, {{1, 2}, {2, 3}}, 1, 3},
    // Lock at the third check.
    {"LockAtThirdCheck", {false, false}, true, 3, {{1, 2}, {2, 3}}, 1, 3},
    // No lock: (2,1) at the fifth failed check, re-tune next tick, then every sixth.
    {"NeverLocks", {}, false, 11, {{1, 2}, {2, 1}}, 3, 1},
    {"NeverLocksBeforeTheFifthCheck", {}, false, 3, {{1, 2}}, 1, 2},
    // Locked, then six failed checks: try again, re-tune, lock again.
    {"LossOfLockRetunes", {true, false, false, false, false, false, false}, true, 8,
     {{1, 2}, {2, 3}, {3, 2}, {2, 3}}, 2, 3},
    // Failed checks interleaved with good ones count since the lock.
    {"FailedChecksCountSinceTheLock", {true, false, true, false, true, false, true, false, true, false, true, false, true},
     true, 12, {{1, 2}, {2, 3}, {3, 2}, {2, 3}}, 2, 3},
};

void PrintTo(const FlowRow& r, std::ostream* os) { *os << r.name; }

INSTANTIATE_TEST_SUITE_P(Dmd, DmdLockFlowTable, ::testing::ValuesIn(kFlows),
                         [](const ::testing::TestParamInfo<FlowRow>& i) { return std::string(i.param.name); });

TEST_F(DmdLockFlow, SameRequestWhileScanningIsDroppedAndWhileLockedReadsScanning) {
  fe.neverLock();
  scan(req);
  EXPECT_EQ(status(h), QV_HDI_DMD_STATUS_SCANNING);
  scan(req);  // same request while scanning: event 1 dropped
  EXPECT_EQ(tunes(), 1);
  EXPECT_EQ(takeNotes(), notes({{1, 2}}));
  fe.setLockScript({}, true);
  tick();
  EXPECT_EQ(takeNotes(), notes({{2, 3}}));
  // Same request while locked: answers at once, reads 2 until the next tick.
  ASSERT_EQ(qv_hdi_dmd_start_scan(h, &req, 0, 0), QV_SUCCESS);
  EXPECT_EQ(status(h), QV_HDI_DMD_STATUS_SCANNING);
  settle();
  tick();
  EXPECT_EQ(status(h), QV_HDI_DMD_STATUS_LOCKED);
  EXPECT_EQ(takeNotes(), notes({{2, 3}}));
  EXPECT_EQ(tunes(), 1);
}

TEST_F(DmdLockFlow, ForcedRequestRetunesALockedFrontend) {
  fe.setLockScript({}, true);
  scan(req);
  EXPECT_EQ(takeNotes(), notes({{1, 2}, {2, 3}}));
  scan(req, true);
  tick();
  EXPECT_EQ(takeNotes(), notes({{1, 2}, {2, 3}}));
  EXPECT_EQ(tunes(), 2);
}

TEST_F(DmdLockFlow, ChangedRequestReadsUnlockedAtOnceAndRetunes) {
  fe.setLockScript({}, true);
  scan(req);
  takeNotes();
  qv_hdi_dmd_scan_info_s other = satRequest(12188, 27500, 6);
  // Under the manual clock the task only runs when posted: look before it does.
  qv_sem_testing_info_s info{};
  ASSERT_EQ(qv_sem_testing_info(s_dmd_timer_sem_id, &info), QV_SUCCESS);
  andWait([&] {
    ASSERT_EQ(qv_hdi_dmd_start_scan(h, &other, 0, 0), QV_SUCCESS);
  });
  EXPECT_EQ(takeNotes(), notes({{1, 2}, {2, 3}}));
  auto sets = fe.callsOf(FE_SET_PROPERTY);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[1].props[1].second, 12188000u);
}

TEST_F(DmdLockFlow, DisconnectGoesIdleAndLockRetunes) {
  fe.setLockScript({}, true);
  scan(req);
  takeNotes();
  int reads = fe.reads();
  ASSERT_EQ(qv_hdi_dmd_disconnect(h), QV_SUCCESS);
  tick();  // disconnect does not post the timer
  EXPECT_EQ(takeNotes(), notes({{3, 6}}));
  EXPECT_EQ(status(h), QV_HDI_DMD_STATUS_IDLE);
  tick(3);
  EXPECT_EQ(fe.reads(), reads);  // no lock polling while idle
  andWait([&] { ASSERT_EQ(qv_hdi_dmd_lock(h), QV_SUCCESS); });
  EXPECT_EQ(takeNotes(), notes({{1, 2}, {2, 3}}));
  EXPECT_EQ(tunes(), 2);
  andWait([&] { ASSERT_EQ(qv_hdi_dmd_reconnect(h), QV_SUCCESS); });
  EXPECT_EQ(takeNotes(), notes({{1, 2}, {2, 3}}));
  EXPECT_EQ(tunes(), 3);
}

TEST_F(DmdLockFlow, FailedTuneLeavesUnlockedWithoutNotification) {
  fe.failNext(FE_SET_PROPERTY, EINVAL, 1);
  fe.neverLock();
  scan(req);
  EXPECT_EQ(status(h), QV_HDI_DMD_STATUS_UNLOCKED);
  EXPECT_TRUE(takeNotes().empty());
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_ERROR, "QVHDI", "soc demod tune fail."));
  scan(req);  // the next request tries again
  EXPECT_EQ(takeNotes(), notes({{1, 2}}));
}

TEST_F(DmdLockFlow, ConnectStatusOfAnotherTypeReadsUnlockedAndScanInfoCarriesTheType) {
  fe.setLockScript({}, true);
  scan(req);
  qv_hdi_dmd_scan_info_s info;
  ASSERT_EQ(qv_hdi_dmd_get_scan_info(h, &info), QV_SUCCESS);
  EXPECT_EQ(memcmp(&info, &req, sizeof(info)), 0);
  // The device's current request type differs from the instance's.
  qv_hdi_dmd_drv_sem_lock();
  s_p_device_list->status.current_fe_type = 2;
  qv_hdi_dmd_drv_sem_release();
  EXPECT_EQ(status(h), QV_HDI_DMD_STATUS_UNLOCKED);
  ASSERT_EQ(qv_hdi_dmd_get_scan_info(h, &info), QV_SUCCESS);
  EXPECT_EQ(info.word[1], 1u);
  qv_hdi_dmd_drv_sem_lock();
  s_p_device_list->status.current_fe_type = 1;
  qv_hdi_dmd_drv_sem_release();
}

TEST_F(DmdLockFlow, WaitingScanReturnsOnceTheAttemptEnds) {
  // An earlier request drained the completion semaphore: waits poll.
  fe.neverLock();
  scan(satRequest(10700, 22000, 6));
  takeNotes();
  fe.lockAfterReads(2);
  std::atomic<int> result{-1};
  std::thread caller([&] { result = qv_hdi_dmd_start_scan(h, &req, 1, -1); });
  tickWithCaller(result, 50);
  caller.join();
  EXPECT_EQ(result.load(), QV_SUCCESS);
  EXPECT_EQ(status(h), QV_HDI_DMD_STATUS_LOCKED);
}

TEST_F(DmdLockFlow, WaitingScanTimesOutWhenTheAttemptOutlastsIt) {
  fe.neverLock();
  scan(satRequest(10700, 22000, 6));
  takeNotes();
  std::atomic<int> result{-1};
  std::thread caller([&] { result = qv_hdi_dmd_start_scan(h, &req, 1, 300); });
  int ticks = tickWithCaller(result, 50);
  caller.join();
  EXPECT_EQ(result.load(), QV_ERROR_TIMEOUT);
  EXPECT_EQ(ticks, 3);  // 300 ms of the manual clock, while the front end still scans
  EXPECT_EQ(takeNotes(), notes({{1, 2}}));
}

TEST_F(DmdLockFlow, WaitWithoutTimeAnswersAtOnce) {
  // Nothing handled since the open: the completion semaphore is free.
  qv_os_testing_use_manual_clock(0);
  EXPECT_EQ(qv_hdi_dmd_drv_wait_device_ack(h, &req, 0), QV_SUCCESS);
  // A request drained it and the task has not taken the new one yet.
  fe.neverLock();
  qv_os_testing_use_manual_clock(1);
  scan(req);
  qv_hdi_dmd_scan_info_s other = satRequest(10700, 22000, 6);
  qv_hdi_dmd_drv_sem_lock();  // keeps the task from taking it
  ASSERT_EQ(qv_hdi_dmd_drv_send_event_msg(s_p_device_list, h, 1, 0), QV_SUCCESS);
  qv_hdi_dmd_drv_sem_release();
  qv_os_testing_use_manual_clock(0);
  EXPECT_EQ(qv_hdi_dmd_drv_wait_device_ack(h, &other, 0), QV_ERROR_TIMEOUT);
  qv_os_testing_use_manual_clock(1);
  EXPECT_EQ(qv_hdi_dmd_drv_wait_device_ack(0x12345u, &other, 0), QV_ERROR_BAD_PARAMETER);
}

TEST_F(DmdLockFlow, RetryQueuedBeforeANewRequestIsIgnored) {
  fe.neverLock();
  qv_hdi_dmd_drv_sem_lock();
  ASSERT_EQ(qv_hdi_dmd_drv_send_event_msg(s_p_device_list, h, 3, 0), QV_SUCCESS);
  qv_hdi_dmd_drv_sem_release();
  // The retry runs first (tick counter 0): a search with the empty current
  // parameters answers without tuning. Then the request tunes.
  scan(req);
  EXPECT_EQ(tunes(), 1);
  qv_hdi_dmd_drv_sem_lock();
  ASSERT_EQ(qv_hdi_dmd_drv_send_event_msg(s_p_device_list, h, 3, 0), QV_SUCCESS);
  qv_hdi_dmd_drv_sem_release();
  tick();  // the request set the tick counter: this retry is ignored
  EXPECT_EQ(tunes(), 1);
}

}  // namespace
}  // namespace dmdtest
