// The driver task and its queues under concurrent callers on the real clock:
// every request gives exactly its notifications to every instance, callers
// and callbacks run side by side, and term stops the task cleanly.
#include "fake_frontend.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace dmdtest {
namespace {

std::mutex g_mu;
std::map<qv_handle_t, std::vector<std::pair<int, int>>> g_seen;
std::atomic<int> g_inside{0};

void record(qv_handle_t h, qv_hdi_dmd_fe_status_e o, qv_hdi_dmd_fe_status_e n) {
  ++g_inside;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    g_seen[h].push_back({int(o), int(n)});
  }
  qv_hdi_dmd_fe_status_e s;
  qv_hdi_dmd_get_connect_status(h, &s);  // back into the driver from the task
  --g_inside;
}

class DmdTaskConcurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    android::logtest::setDefaultSinkEnabled(false);
    property_set_dir_for_testing(dir.file("props").c_str());
    fe.install();
    fe.setLockScript({}, true);
    std::lock_guard<std::mutex> lk(g_mu);
    g_seen.clear();
  }
  void TearDown() override {
    fe.uninstall();
    property_set_dir_for_testing(nullptr);
    android::logtest::setDefaultSinkEnabled(true);
  }
  stb::testing::TempDir dir;
  FakeFrontend& fe = FakeFrontend::get();
};

TEST_F(DmdTaskConcurrency, ConcurrentRequestsLoseAndDuplicateNoNotification) {
  int tasksBefore = qv_task_testing_count();
  qv_hdi_dmd_init_paras_s p{nullptr, nullptr, 64};
  ASSERT_EQ(qv_hdi_dmd_init(&p), QV_SUCCESS);
  EXPECT_EQ(qv_task_testing_count(), tasksBefore + 1);
  constexpr int kCallers = 3;
  constexpr int kRequests = 20;
  qv_handle_t handles[kCallers];
  for (auto& h : handles) {
    qv_hdi_dmd_open_paras_s op{1, 0};
    ASSERT_EQ(qv_hdi_dmd_open(&h, &op), QV_SUCCESS);
    qv_hdi_dmd_reg_params_s reg{0, reinterpret_cast<qv_hdi_dmd_callback_t>(record), 0};
    ASSERT_EQ(qv_hdi_dmd_register_callback(h, &reg), QV_SUCCESS);
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < kCallers; ++c) {
    threads.emplace_back([&, c] {
      for (int i = 0; i < kRequests; ++i) {
        EXPECT_EQ(qv_hdi_dmd_reconnect(handles[c]), QV_SUCCESS);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
  }
  // Readers beside the task: statistics, status, scan information, slots.
  threads.emplace_back([&] {
    while (!stop.load()) {
      int32_t q;
      float b;
      qv_hdi_dmd_fe_status_e s;
      qv_hdi_dmd_scan_info_s info;
      qv_hdi_dmd_get_signal_quality(handles[0], &q);
      qv_hdi_dmd_get_bert(handles[1], &b);
      qv_hdi_dmd_get_connect_status(handles[2], &s);
      qv_hdi_dmd_get_scan_info(handles[0], &info);
      qv_hdi_dmd_config_callback(handles[1], nullptr, QV_HDI_DMD_CB_DELIVER);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (int c = 0; c < kCallers; ++c) threads[c].join();
  // Let the task deliver what the last requests produced: every instance
  // has seen every request and the lock that followed the last one.
  auto complete = [&] {
    std::lock_guard<std::mutex> lk(g_mu);
    for (qv_handle_t h : handles) {
      const auto& seq = g_seen[h];
      int tunes = 0;
      for (auto& e : seq) tunes += e == std::make_pair(1, 2);
      if (tunes < kCallers * kRequests || seq.empty() || seq.back() != std::make_pair(2, 3)) return false;
    }
    return true;
  };
  for (int i = 0; i < 2000 && !complete(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stop = true;
  threads.back().join();
  int dummy = 0;
  ASSERT_EQ(qv_hdi_dmd_term(&dummy), QV_SUCCESS);
  EXPECT_EQ(g_inside.load(), 0);
  EXPECT_EQ(s_dmd_process_task_id, QV_INVALID_ID);
  EXPECT_EQ(s_dmd_event_queue_id, QV_INVALID_ID);
  EXPECT_EQ(s_dmd_status_queue_id, QV_INVALID_ID);
  EXPECT_EQ(qv_task_testing_count(), tasksBefore);

  std::lock_guard<std::mutex> lk(g_mu);
  ASSERT_EQ(g_seen.size(), size_t(kCallers));
  // Every forced request tells (1, 2) once to every instance.
  const auto& reference = g_seen[handles[0]];
  for (qv_handle_t h : handles) {
    const auto& seq = g_seen[h];
    int tunes = 0;
    for (auto& e : seq) tunes += e == std::make_pair(1, 2);
    EXPECT_EQ(tunes, kCallers * kRequests) << h;
    // Instances opened later missed the open notification; the rest is alike.
    auto from = [](const std::vector<std::pair<int, int>>& v) {
      auto it = v.begin();
      while (it != v.end() && *it == std::make_pair(0, 6)) ++it;
      return std::vector<std::pair<int, int>>(it, v.end());
    };
    EXPECT_EQ(from(seq), from(reference)) << h;
    ASSERT_FALSE(seq.empty());
    EXPECT_EQ(seq.back(), std::make_pair(2, 3));
  }
}

TEST_F(DmdTaskConcurrency, TermWhileCallersAndTicksRunStopsCleanly) {
  for (int round = 0; round < 3; ++round) {
    int tasksBefore = qv_task_testing_count();
    qv_hdi_dmd_init_paras_s p{nullptr, nullptr, 64};
    ASSERT_EQ(qv_hdi_dmd_init(&p), QV_SUCCESS);
    qv_handle_t h = 0;
    qv_hdi_dmd_open_paras_s op{1, 0};
    ASSERT_EQ(qv_hdi_dmd_open(&h, &op), QV_SUCCESS);
    qv_hdi_dmd_reg_params_s reg{0, reinterpret_cast<qv_hdi_dmd_callback_t>(record), 0};
    ASSERT_EQ(qv_hdi_dmd_register_callback(h, &reg), QV_SUCCESS);
    for (int i = 0; i < 10; ++i) {
      qv_hdi_dmd_scan_info_s r = satRequest(11000 + uint32_t(i), 27500, 6);
      ASSERT_EQ(qv_hdi_dmd_start_scan(h, &r, 0, 0), QV_SUCCESS);
    }
    // Term with events and status messages still queued for the instance.
    int dummy = 0;
    ASSERT_EQ(qv_hdi_dmd_term(&dummy), QV_SUCCESS);
    EXPECT_EQ(s_p_device_list, nullptr);
    EXPECT_EQ(g_inside.load(), 0);
    EXPECT_EQ(qv_task_testing_count(), tasksBefore);
    EXPECT_EQ(fe.closes(), round + 1);
    qv_hdi_dmd_fe_status_e s;
    EXPECT_EQ(qv_hdi_dmd_get_connect_status(h, &s), QV_ERROR_BAD_PARAMETER);
  }
}

std::atomic<int> g_term_result{-1};
void termFromCallback(qv_handle_t, qv_hdi_dmd_fe_status_e, qv_hdi_dmd_fe_status_e n) {
  if (n != QV_HDI_DMD_STATUS_SCANNING) return;
  int dummy = 0;
  g_term_result = qv_hdi_dmd_term(&dummy);
}

TEST_F(DmdTaskConcurrency, TermFromInsideACallbackEndsTheTaskWithoutWaitingForItself) {
  int tasksBefore = qv_task_testing_count();
  qv_hdi_dmd_init_paras_s p{nullptr, nullptr, 64};
  ASSERT_EQ(qv_hdi_dmd_init(&p), QV_SUCCESS);
  qv_handle_t h = 0;
  qv_hdi_dmd_open_paras_s op{1, 0};
  ASSERT_EQ(qv_hdi_dmd_open(&h, &op), QV_SUCCESS);
  qv_handle_t other = 0;
  ASSERT_EQ(qv_hdi_dmd_open(&other, &op), QV_SUCCESS);
  qv_hdi_dmd_reg_params_s reg{0, reinterpret_cast<qv_hdi_dmd_callback_t>(termFromCallback), 0};
  ASSERT_EQ(qv_hdi_dmd_register_callback(h, &reg), QV_SUCCESS);
  qv_hdi_dmd_reg_params_s reg2{0, reinterpret_cast<qv_hdi_dmd_callback_t>(record), 0};
  ASSERT_EQ(qv_hdi_dmd_register_callback(other, &reg2), QV_SUCCESS);
  qv_hdi_dmd_scan_info_s r = satRequest(11778, 27500, 6);
  ASSERT_EQ(qv_hdi_dmd_start_scan(h, &r, 0, 0), QV_SUCCESS);
  for (int i = 0; i < 500 && qv_task_testing_count() != tasksBefore; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(g_term_result.load(), QV_SUCCESS);
  EXPECT_EQ(qv_task_testing_count(), tasksBefore);
  EXPECT_EQ(s_p_device_list, nullptr);
  EXPECT_EQ(s_dmd_process_task_id, QV_INVALID_ID);
}

}  // namespace
}  // namespace dmdtest

namespace dmdtest {
namespace {

// A callback that ends the driver and is still returning when another thread
// initialises it again.
std::atomic<int> g_stage{0};  // 1 term called, 2 the test initialises
void termAndLinger(qv_handle_t, qv_hdi_dmd_fe_status_e, qv_hdi_dmd_fe_status_e n) {
  if (n != QV_HDI_DMD_STATUS_SCANNING || g_stage.load() != 0) return;
  int dummy = 0;
  g_term_result = qv_hdi_dmd_term(&dummy);
  g_stage = 1;
  while (g_stage.load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST_F(DmdTaskConcurrency, InitWhileATermFromACallbackReturnsGetsATaskThatTunes) {
  g_stage = 0;
  g_term_result = -1;
  int tasksBefore = qv_task_testing_count();
  qv_hdi_dmd_init_paras_s p{nullptr, nullptr, 64};
  ASSERT_EQ(qv_hdi_dmd_init(&p), QV_SUCCESS);
  qv_handle_t h = 0;
  qv_hdi_dmd_open_paras_s op{1, 0};
  ASSERT_EQ(qv_hdi_dmd_open(&h, &op), QV_SUCCESS);
  qv_hdi_dmd_reg_params_s reg{0, reinterpret_cast<qv_hdi_dmd_callback_t>(termAndLinger), 0};
  ASSERT_EQ(qv_hdi_dmd_register_callback(h, &reg), QV_SUCCESS);
  qv_hdi_dmd_scan_info_s r = satRequest(11778, 27500, 6);
  ASSERT_EQ(qv_hdi_dmd_start_scan(h, &r, 0, 0), QV_SUCCESS);
  for (int i = 0; i < 2000 && g_stage.load() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(g_stage.load(), 1);
  EXPECT_EQ(g_term_result.load(), QV_SUCCESS);

  g_stage = 2;  // the callback returns a little later
  EXPECT_EQ(qv_hdi_dmd_init(&p), QV_SUCCESS);
  EXPECT_NE(s_dmd_process_task_id, QV_INVALID_ID);
  EXPECT_EQ(qv_task_testing_count(), tasksBefore + 1);
  qv_handle_t again = 0;
  ASSERT_EQ(qv_hdi_dmd_open(&again, &op), QV_SUCCESS);
  fe.clearCalls();
  qv_hdi_dmd_scan_info_s next = satRequest(12100, 27500, 6);
  EXPECT_EQ(qv_hdi_dmd_start_scan(again, &next, 0, 0), QV_SUCCESS);
  auto tuned = [&] {
    for (const auto& c : fe.callsOf(FE_SET_PROPERTY))
      for (const auto& prop : c.props)
        if (prop == std::make_pair(uint32_t(DTV_FREQUENCY), 12100000u)) return true;
    return false;
  };
  for (int i = 0; i < 2000 && !tuned(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(tuned());
  int dummy = 0;
  ASSERT_EQ(qv_hdi_dmd_term(&dummy), QV_SUCCESS);
  EXPECT_EQ(qv_task_testing_count(), tasksBefore);
  EXPECT_EQ(s_dmd_process_task_id, QV_INVALID_ID);
}

}  // namespace
}  // namespace dmdtest

namespace dmdtest {
namespace {

std::atomic<int> g_reinit_result{-1};
void termAndInit(qv_handle_t, qv_hdi_dmd_fe_status_e, qv_hdi_dmd_fe_status_e n) {
  if (n != QV_HDI_DMD_STATUS_SCANNING || g_reinit_result.load() != -1) return;
  int dummy = 0;
  g_term_result = qv_hdi_dmd_term(&dummy);
  qv_hdi_dmd_init_paras_s p{nullptr, nullptr, 64};
  g_reinit_result = qv_hdi_dmd_init(&p);
}

TEST_F(DmdTaskConcurrency, TermAndInitFromOneCallbackKeepTheTaskRunning) {
  g_reinit_result = -1;
  g_term_result = -1;
  int tasksBefore = qv_task_testing_count();
  qv_hdi_dmd_init_paras_s p{nullptr, nullptr, 64};
  ASSERT_EQ(qv_hdi_dmd_init(&p), QV_SUCCESS);
  qv_handle_t h = 0;
  qv_hdi_dmd_open_paras_s op{1, 0};
  ASSERT_EQ(qv_hdi_dmd_open(&h, &op), QV_SUCCESS);
  qv_hdi_dmd_reg_params_s reg{0, reinterpret_cast<qv_hdi_dmd_callback_t>(termAndInit), 0};
  ASSERT_EQ(qv_hdi_dmd_register_callback(h, &reg), QV_SUCCESS);
  qv_hdi_dmd_scan_info_s r = satRequest(11778, 27500, 6);
  ASSERT_EQ(qv_hdi_dmd_start_scan(h, &r, 0, 0), QV_SUCCESS);
  for (int i = 0; i < 2000 && g_reinit_result.load() == -1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(g_term_result.load(), QV_SUCCESS);
  EXPECT_EQ(g_reinit_result.load(), QV_SUCCESS);
  qv_handle_t again = 0;
  ASSERT_EQ(qv_hdi_dmd_open(&again, &op), QV_SUCCESS);
  qv_hdi_dmd_scan_info_s next = satRequest(12200, 27500, 6);
  ASSERT_EQ(qv_hdi_dmd_start_scan(again, &next, 0, 0), QV_SUCCESS);
  qv_hdi_dmd_fe_status_e s = QV_HDI_DMD_STATUS_NONE;
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(qv_hdi_dmd_get_connect_status(again, &s), QV_SUCCESS);
    if (s == QV_HDI_DMD_STATUS_LOCKED) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(s, QV_HDI_DMD_STATUS_LOCKED);
  EXPECT_EQ(qv_task_testing_count(), tasksBefore + 1);
  int dummy = 0;
  ASSERT_EQ(qv_hdi_dmd_term(&dummy), QV_SUCCESS);
  EXPECT_EQ(qv_task_testing_count(), tasksBefore);
}

}  // namespace
}  // namespace dmdtest
