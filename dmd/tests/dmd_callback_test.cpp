// Callback slots, hold-back, release and removal, delivery by type, the LNB
// power watch and callbacks that call back into the driver.
#include "fake_frontend.h"

#include "dmd_internal.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace dmdtest {
namespace {

struct Call {
  char kind;  // 'L' lock, 'P' LNB power, 'B' blind scan
  qv_handle_t handle;
  int a, b;
  std::vector<uint32_t> entries;
  bool operator==(const Call& o) const {
    return kind == o.kind && handle == o.handle && a == o.a && b == o.b && entries == o.entries;
  }
};
std::ostream& operator<<(std::ostream& os, const Call& c) {
  return os << c.kind << "(" << c.a << "," << c.b << ")@" << c.handle << "#" << c.entries.size();
}

std::mutex g_mu;
std::vector<Call> g_calls;
void add(Call c) {
  std::lock_guard<std::mutex> lk(g_mu);
  g_calls.push_back(std::move(c));
}
std::vector<Call> take() {
  std::lock_guard<std::mutex> lk(g_mu);
  std::vector<Call> out;
  out.swap(g_calls);
  return out;
}

void lockA(qv_handle_t h, qv_hdi_dmd_fe_status_e o, qv_hdi_dmd_fe_status_e n) { add({'L', h, int(o), int(n), {}}); }
void lockB(qv_handle_t h, qv_hdi_dmd_fe_status_e o, qv_hdi_dmd_fe_status_e n) { add({'l', h, int(o), int(n), {}}); }
void power(qv_handle_t h, qv_hdi_dmd_lnb_pwr_status_e o, qv_hdi_dmd_lnb_pwr_status_e n) { add({'P', h, o, n, {}}); }
void blind(qv_handle_t h, uint32_t status, qv_hdi_dmd_sat_blindscan_data_s* d) {
  std::vector<uint32_t> e(d->p_entries, d->p_entries + (d->count ? d->count * 4 : 4));
  add({'B', h, int(status), int(d->count), e});
}

template <class F>
qv_hdi_dmd_callback_t cb(F f) {
  return reinterpret_cast<qv_hdi_dmd_callback_t>(f);
}

qv_hdi_dmd_reg_params_s reg(uint32_t type, qv_hdi_dmd_callback_t f, uint32_t hold) { return {type, f, hold}; }

// A second, scripted satellite device (type 2) with an LNB power status and a
// lock check the test sets.
std::atomic<int> g_power{0};
std::atomic<int> g_check{1};
int testOpen(qv_hdi_dmd_device_s*, qv_hdi_dmd_instance_s** pp) {
  *pp = static_cast<qv_hdi_dmd_instance_s*>(dmd_alloc_zeroed(sizeof(qv_hdi_dmd_instance_s)));
  return QV_SUCCESS;
}
int testClose(qv_hdi_dmd_device_s*, qv_hdi_dmd_instance_s* i) {
  qv_hdi_dmd_free(i);
  return QV_SUCCESS;
}
int testTerm(qv_hdi_dmd_device_s*) { return QV_SUCCESS; }
int testCheck(qv_hdi_dmd_device_s*) { return g_check.load(); }
int testPower(qv_hdi_dmd_device_s*, qv_hdi_dmd_lnb_pwr_status_e* p) {
  *p = g_power.load();
  return QV_SUCCESS;
}

class DmdCallbacks : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    take();
    ASSERT_EQ(initDriver(), QV_SUCCESS);
    h = openSat();
    fe.setLockScript({}, true);
  }
  void addTestDevice() {
    memset(&dev, 0, sizeof(dev));
    dev.open = testOpen;
    dev.close = testClose;
    dev.term = testTerm;
    dev.check_lock = testCheck;
    dev.get_lnb_pwr_status = testPower;
    dev.fe_types[0] = 2;
    dev.cc_sem_id = QV_INVALID_ID;
    dev.status.current_fe_type = 2;
    dev.ticks_per_attempt = 6;
    dev.attempts_per_set = 1;
    dev.switches_before_fail = 1;
    strcpy(dev.name, "TEST.SAT");
    qv_hdi_dmd_drv_sem_lock();
    qv_hdi_dmd_drv_add_to_device_list(&s_p_device_list, &dev);
    qv_hdi_dmd_drv_sem_release();
  }
  void scanOnce() {
    qv_hdi_dmd_scan_info_s r = satRequest(11778 + ++n, 27500, 6);
    andWait([&] { ASSERT_EQ(qv_hdi_dmd_start_scan(h, &r, 0, 0), QV_SUCCESS); });
  }
  qv_hdi_dmd_instance_s* instanceOf(qv_handle_t handle) {
    qv_hdi_dmd_instance_s* i = nullptr;
    EXPECT_TRUE(dmd_handle_lookup(handle, &i, nullptr));
    return i;
  }
  qv_handle_t h = 0;
  qv_hdi_dmd_device_s dev;
  uint32_t n = 0;
};

TEST_F(DmdCallbacks, HeldBackCallbackGetsNothingUntilReleasedAndNothingAfterRemoval) {
  auto r = reg(QV_HDI_DMD_CALLBACK_LOCK_STATUS, cb(lockA), 1);
  ASSERT_EQ(qv_hdi_dmd_register_callback(h, &r), QV_SUCCESS);
  tick();  // the open notification
  scanOnce();
  EXPECT_TRUE(take().empty());
  ASSERT_EQ(qv_hdi_dmd_config_callback(h, cb(lockA), QV_HDI_DMD_CB_DELIVER), QV_SUCCESS);
  scanOnce();
  EXPECT_EQ(take(), (std::vector<Call>{{'L', h, 1, 2, {}}, {'L', h, 2, 3, {}}}));
  ASSERT_EQ(qv_hdi_dmd_config_callback(h, nullptr, QV_HDI_DMD_CB_HOLD_BACK), QV_SUCCESS);
  scanOnce();
  EXPECT_TRUE(take().empty());
  ASSERT_EQ(qv_hdi_dmd_config_callback(h, nullptr, QV_HDI_DMD_CB_DELIVER), QV_SUCCESS);
  EXPECT_EQ(qv_hdi_dmd_query_callback(h, cb(lockA)), 0u);
  ASSERT_EQ(qv_hdi_dmd_config_callback(h, cb(lockA), QV_HDI_DMD_CB_REMOVE), QV_SUCCESS);
  EXPECT_EQ(qv_hdi_dmd_query_callback(h, cb(lockA)), 10u);
  EXPECT_EQ(qv_hdi_dmd_config_callback(h, cb(lockA), QV_HDI_DMD_CB_DELIVER), QV_ERROR_BAD_PARAMETER);
  scanOnce();
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(qv_hdi_dmd_config_callback(h, nullptr, 3), QV_ERROR_BAD_PARAMETER);
  EXPECT_EQ(qv_hdi_dmd_config_callback(0, nullptr, 0), QV_ERROR_BAD_PARAMETER);
}

template <int N>
void distinct(qv_handle_t, qv_hdi_dmd_fe_status_e, qv_hdi_dmd_fe_status_e) {}

TEST_F(DmdCallbacks, TenSlotsOneEntryPerCallbackAndRemoveAll) {
  qv_hdi_dmd_callback_t fns[11] = {cb(distinct<0>), cb(distinct<1>), cb(distinct<2>), cb(distinct<3>),
                                   cb(distinct<4>), cb(distinct<5>), cb(distinct<6>), cb(distinct<7>),
                                   cb(distinct<8>), cb(distinct<9>), cb(distinct<10>)};
  auto r0 = reg(0, fns[0], 0);
  ASSERT_EQ(qv_hdi_dmd_register_callback(h, &r0), QV_SUCCESS);
  EXPECT_EQ(qv_hdi_dmd_register_callback(h, &r0), QV_ERROR_BAD_PARAMETER);  // once per instance
  for (int i = 1; i < 10; ++i) {
    auto r = reg(uint32_t(i % 4), fns[i], 0);
    ASSERT_EQ(qv_hdi_dmd_register_callback(h, &r), QV_SUCCESS) << i;
  }
  EXPECT_EQ(qv_hdi_dmd_get_callback_num(h), 10u);
  auto r10 = reg(0, fns[10], 0);
  EXPECT_EQ(qv_hdi_dmd_register_callback(h, &r10), QV_ERROR_BAD_PARAMETER);
  EXPECT_EQ(qv_hdi_dmd_get_callback_num(h), 10u);
  EXPECT_EQ(qv_hdi_dmd_query_callback(h, fns[7]), 7u);
  // The same function on another instance is its own entry.
  qv_handle_t h2 = openSat();
  ASSERT_EQ(qv_hdi_dmd_register_callback(h2, &r0), QV_SUCCESS);

  ASSERT_EQ(qv_hdi_dmd_config_callback(h, nullptr, QV_HDI_DMD_CB_REMOVE), QV_SUCCESS);
  EXPECT_EQ(qv_hdi_dmd_get_callback_num(h), 0u);
  qv_hdi_dmd_drv_sem_lock();
  for (const auto& slot : instanceOf(h)->callbacks) {
    EXPECT_EQ(slot.p_callback, nullptr);
    EXPECT_EQ(slot.hold_back, 1u);
  }
  qv_hdi_dmd_drv_sem_release();
  EXPECT_EQ(qv_hdi_dmd_get_callback_num(h2), 1u);

  qv_hdi_dmd_reg_params_s bad{0, nullptr, 0};
  EXPECT_EQ(qv_hdi_dmd_register_callback(h, &bad), QV_ERROR_BAD_PARAMETER);
  EXPECT_EQ(qv_hdi_dmd_register_callback(h, nullptr), QV_ERROR_BAD_PARAMETER);
  EXPECT_EQ(qv_hdi_dmd_register_callback(0xFFFFFFFFu, &r0), QV_ERROR_BAD_PARAMETER);
  ASSERT_EQ(qv_hdi_dmd_close(h2), QV_SUCCESS);
  EXPECT_EQ(qv_hdi_dmd_register_callback(h2, &r0), QV_ERROR_BAD_PARAMETER);
  EXPECT_EQ(qv_hdi_dmd_get_callback_num(h2), 0u);
  EXPECT_EQ(qv_hdi_dmd_query_callback(h2, fns[0]), 10u);
}

TEST_F(DmdCallbacks, EveryInstanceGetsOneCallWithItsOwnHandle) {
  qv_handle_t h2 = openSat();
  auto ra = reg(0, cb(lockA), 0);
  auto rb = reg(0, cb(lockB), 0);
  ASSERT_EQ(qv_hdi_dmd_register_callback(h, &ra), QV_SUCCESS);
  ASSERT_EQ(qv_hdi_dmd_register_callback(h2, &rb), QV_SUCCESS);
  scanOnce();
  auto calls = take();
  // The open notification went to the first instance only; afterwards the
  // newest instance comes first in the chain.
  EXPECT_EQ(calls, (std::vector<Call>{{'L', h, 0, 6, {}},
                                      {'l', h2, 1, 2, {}}, {'L', h, 1, 2, {}},
                                      {'l', h2, 2, 3, {}}, {'L', h, 2, 3, {}}}));
}

TEST_F(DmdCallbacks, MessagesOfAClosedInstanceAreDropped) {
  qv_handle_t h2 = openSat();
  auto ra = reg(0, cb(lockA), 0);
  ASSERT_EQ(qv_hdi_dmd_register_callback(h2, &ra), QV_SUCCESS);
  tick();
  take();
  qv_hdi_dmd_drv_sem_lock();
  ASSERT_EQ(qv_hdi_dmd_drv_send_status_msg(s_p_device_list, 3, 4, nullptr), QV_SUCCESS);
  qv_hdi_dmd_drv_sem_release();
  ASSERT_EQ(qv_hdi_dmd_close(h2), QV_SUCCESS);
  qv_handle_t h3 = openSat();  // may reuse the slot; the old handle stays dead
  ASSERT_EQ(qv_hdi_dmd_register_callback(h3, &ra), QV_SUCCESS);
  tick();
  EXPECT_TRUE(take().empty());
}

TEST_F(DmdCallbacks, MessageKindsReachOnlyTheirCallbackType) {
  auto rl = reg(QV_HDI_DMD_CALLBACK_LOCK_STATUS, cb(lockA), 0);
  auto rp = reg(QV_HDI_DMD_CALLBACK_LNB_PWR_STATUS, cb(power), 0);
  auto rb = reg(QV_HDI_DMD_CALLBACK_SAT_BLINDSCAN, cb(blind), 0);
  for (auto* r : {&rl, &rp, &rb}) ASSERT_EQ(qv_hdi_dmd_register_callback(h, r), QV_SUCCESS);
  tick();
  take();
  qv_hdi_dmd_lnb_pwr_record_s rec{};
  strcpy(rec.id, "LNB_PWR_STATUS_ID");
  rec.previous = 0;
  rec.current = 1;
  qv_hdi_dmd_lnb_pwr_record_s wrong = rec;
  strcpy(wrong.id, "SOMETHING_ELSE");
  uint32_t entries[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  qv_hdi_dmd_sat_blindscan_data_s two{9, 2, entries};
  qv_hdi_dmd_sat_blindscan_data_s many{9, 300, entries};
  qv_hdi_dmd_drv_call_back(h, 12, 1, nullptr);  // no type
  qv_hdi_dmd_drv_call_back(h, -2, 1, nullptr);
  qv_hdi_dmd_drv_call_back(h, -1, 72, &wrong);
  qv_hdi_dmd_drv_call_back(h, -1, 0, &rec);
  qv_hdi_dmd_drv_call_back(h, 7, 0, nullptr);  // blind scan without data
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_ERROR, "QVHDI", "Pass an invalid params to BLINDSCAN_CALLBACK"));
  qv_hdi_dmd_drv_call_back(h, -1, 72, &rec);
  qv_hdi_dmd_drv_call_back(h, 9, 72, &rec);
  qv_hdi_dmd_drv_call_back(h, 8, 0, &two);
  qv_hdi_dmd_drv_call_back(h, 7, 0, &many);
  qv_hdi_dmd_drv_call_back(h, 4, 2, nullptr);
  EXPECT_EQ(take(), (std::vector<Call>{{'P', h, 0, 1, {}},
                                       {'P', h, 0, 1, {}},
                                       {'B', h, 8, 2, {1, 2, 3, 4, 5, 6, 7, 8}},
                                       {'B', h, 7, 0, {0, 0, 0, 0}},
                                       {'L', h, 4, 2, {}}}));
}

TEST_F(DmdCallbacks, LnbPowerWatchReportsChangesOnly) {
  addTestDevice();
  qv_handle_t t = openSat(2);
  ASSERT_TRUE(QV_HDI_DMD_IS_VALID_HANDLE(t));
  auto rl = reg(QV_HDI_DMD_CALLBACK_LOCK_STATUS, cb(lockA), 0);
  auto rp = reg(QV_HDI_DMD_CALLBACK_LNB_PWR_STATUS, cb(power), 0);
  ASSERT_EQ(qv_hdi_dmd_register_callback(t, &rl), QV_SUCCESS);
  ASSERT_EQ(qv_hdi_dmd_register_callback(t, &rp), QV_SUCCESS);
  tick(2);
  EXPECT_EQ(take(), (std::vector<Call>{{'L', t, 0, 6, {}}}));  // power stays 0: nothing
  g_power = 1;
  tick();
  EXPECT_EQ(take(), (std::vector<Call>{{'P', t, 0, 1, {}}}));
  tick(2);
  EXPECT_TRUE(take().empty());
  g_power = 3;
  tick();
  EXPECT_EQ(take(), (std::vector<Call>{{'P', t, 1, 3, {}}}));
  qv_hdi_dmd_lnb_pwr_status_e p = 0;
  EXPECT_EQ(qv_hdi_dmd_get_lnb_pwr_status(t, &p), QV_SUCCESS);
  EXPECT_EQ(p, 3);
  // A lost lock reported by the device: status 4 at once, (4, 2) after six reports.
  qv_hdi_dmd_drv_sem_lock();
  dmd_set_status(&dev, QV_HDI_DMD_STATUS_LOCKED, QV_HDI_DMD_STATUS_SCANNING);
  qv_hdi_dmd_drv_sem_release();
  g_check = 4;
  tick();
  qv_hdi_dmd_fe_status_e s;
  ASSERT_EQ(qv_hdi_dmd_get_connect_status(t, &s), QV_SUCCESS);
  EXPECT_EQ(s, QV_HDI_DMD_STATUS_LOST);
  tick(5);
  EXPECT_EQ(take(), (std::vector<Call>{{'L', t, 4, 2, {}}}));
  g_check = 1;
  g_power = 0;
}

// A callback that calls back into the driver, including functions that take
// the driver lock and the registration functions.
std::atomic<int> g_reentrant_calls{0};
void reentrant(qv_handle_t h, qv_hdi_dmd_fe_status_e, qv_hdi_dmd_fe_status_e n) {
  ++g_reentrant_calls;
  qv_hdi_dmd_fe_status_e s;
  EXPECT_EQ(qv_hdi_dmd_get_connect_status(h, &s), QV_SUCCESS);
  auto r = reg(0, cb(lockB), 0);
  qv_hdi_dmd_register_callback(h, &r);
  EXPECT_EQ(qv_hdi_dmd_config_callback(h, cb(lockB), QV_HDI_DMD_CB_DELIVER), QV_SUCCESS);
  int32_t q;
  EXPECT_EQ(qv_hdi_dmd_get_signal_quality(h, &q), QV_SUCCESS);
  if (n == QV_HDI_DMD_STATUS_LOCKED) {
    EXPECT_EQ(qv_hdi_dmd_disconnect(h), QV_SUCCESS);
    qv_hdi_dmd_info_s info;
    EXPECT_EQ(qv_hdi_dmd_get_info(h, &info), QV_SUCCESS);
    EXPECT_EQ(info.callback_num, 2u);
  }
}

TEST_F(DmdCallbacks, CallbackMayCallBackIntoTheDriver) {
  auto r = reg(0, cb(reentrant), 0);
  ASSERT_EQ(qv_hdi_dmd_register_callback(h, &r), QV_SUCCESS);
  scanOnce();
  EXPECT_GE(g_reentrant_calls.load(), 3);  // (0,6), (1,2), (2,3)
  tick();  // the disconnect queued from inside the callback
  auto calls = take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), (Call{'l', h, 3, 6, {}}));
  qv_hdi_dmd_fe_status_e s;
  ASSERT_EQ(qv_hdi_dmd_get_connect_status(h, &s), QV_SUCCESS);
  EXPECT_EQ(s, QV_HDI_DMD_STATUS_IDLE);
}

}  // namespace
}  // namespace dmdtest

namespace dmdtest {
namespace {

// A callback that starts a scan and asks to wait for it without a time limit.
std::atomic<bool> g_scan_started{false};
std::atomic<bool> g_scan_returned{false};
std::atomic<int> g_scan_result{-1};
void scanAndWait(qv_handle_t h, qv_hdi_dmd_fe_status_e, qv_hdi_dmd_fe_status_e n) {
  if (n != QV_HDI_DMD_STATUS_LOCKED || g_scan_started.exchange(true)) return;
  qv_hdi_dmd_scan_info_s r = satRequest(12345, 22000, 6);
  g_scan_result = qv_hdi_dmd_start_scan(h, &r, 1, -1);
  g_scan_returned = true;
}

TEST_F(DmdCallbacks, ScanWithWaitFromACallbackQueuesWithoutBlockingTheTask) {
  g_scan_started = false;
  g_scan_returned = false;
  auto r = reg(0, cb(scanAndWait), 0);
  ASSERT_EQ(qv_hdi_dmd_register_callback(h, &r), QV_SUCCESS);
  qv_hdi_dmd_scan_info_s first = satRequest(11778, 27500, 6);
  ASSERT_EQ(qv_hdi_dmd_start_scan(h, &first, 0, 0), QV_SUCCESS);
  // The start posts the tick timer: the task tunes, finds the lock and calls
  // the callback without the clock moving.
  for (int i = 0; i < 20000 && !g_scan_returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!g_scan_returned) {
    // The task waits inside the callback: closing the instance ends that
    // wait, so the fixture can end the driver.
    EXPECT_EQ(qv_hdi_dmd_close(h), QV_SUCCESS);
    while (!g_scan_returned) {
      qv_os_testing_advance_clock(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "a start with the wait flag blocked the driver task inside its callback";
  }
  EXPECT_EQ(g_scan_result.load(), QV_SUCCESS);
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_VERBOSE, "QVHDI", "called on the driver task, not waiting"));
  // The request queued from the callback is tuned by the task.
  tick();
  bool tuned = false;
  for (const auto& c : fe.callsOf(FE_SET_PROPERTY))
    for (const auto& p : c.props) tuned |= p == std::make_pair(uint32_t(DTV_FREQUENCY), 12345000u);
  EXPECT_TRUE(tuned);
  qv_hdi_dmd_scan_info_s now{};
  ASSERT_EQ(qv_hdi_dmd_get_scan_info(h, &now), QV_SUCCESS);
  EXPECT_EQ(now.word[QV_HDI_DMD_SCAN_W_SAT_FREQ_MHZ], 12345u);
}

}  // namespace
}  // namespace dmdtest
