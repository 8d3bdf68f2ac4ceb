#include <qv_os/qv_os.h>
#include <qv_os/qv_os_testing.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(QvOsQueue, CopiesFourPointerWordsInOrderAndReportsFullAndEmpty) {
  static_assert(sizeof(qv_queue_msg_s) == 4 * sizeof(void*), "four pointer-sized words");
  qv_id_t q = QV_INVALID_ID;
  ASSERT_EQ(qv_queue_create(&q, "q", 2), QV_SUCCESS);
  ASSERT_NE(q, QV_INVALID_ID);
  int object = 0;
  qv_queue_msg_s a{{uintptr_t(&object), uintptr_t(-1), 2, 3}};
  qv_queue_msg_s b{{4, 5, 6, 7}};
  EXPECT_EQ(qv_queue_send(q, &a, 0), QV_SUCCESS);
  EXPECT_EQ(qv_queue_send(q, &b, 0), QV_SUCCESS);
  EXPECT_EQ(qv_queue_send(q, &b, 0), QV_ERROR_TIMEOUT);
  EXPECT_EQ(qv_queue_testing_count(q), 2);
  qv_queue_msg_s out{};
  ASSERT_EQ(qv_queue_receive(q, &out, 0), QV_SUCCESS);
  EXPECT_EQ(reinterpret_cast<int*>(out.word[0]), &object);
  EXPECT_EQ(intptr_t(out.word[1]), -1);
  ASSERT_EQ(qv_queue_receive(q, &out, 0), QV_SUCCESS);
  EXPECT_EQ(out.word[3], 7u);
  EXPECT_EQ(qv_queue_receive(q, &out, 0), QV_ERROR_TIMEOUT);
  EXPECT_EQ(qv_queue_destroy(q), QV_SUCCESS);
  EXPECT_EQ(qv_queue_send(q, &a, 0), QV_ERROR_INVALID_ID);
  EXPECT_EQ(qv_queue_destroy(q), QV_ERROR_INVALID_ID);
}

TEST(QvOsSem, TimedWaitOnManualClockEndsOnlyWhenTheClockPassesItsTime) {
  qv_os_testing_use_manual_clock(1);
  qv_id_t s = QV_INVALID_ID;
  ASSERT_EQ(qv_sem_create(&s, "s", 0), QV_SUCCESS);
  uint32_t t0 = 0, t1 = 0;
  qv_clock_get_sys_time(&t0);
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = qv_sem_lock_timeout(s, 100); });
  qv_sem_testing_info_s info{};
  do {
    std::this_thread::yield();
    ASSERT_EQ(qv_sem_testing_info(s, &info), QV_SUCCESS);
  } while (info.waiters == 0);
  EXPECT_EQ(info.wait_entries, 1u);
  qv_os_testing_advance_clock(99);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(result.load(), -1);
  qv_os_testing_advance_clock(1);
  waiter.join();
  EXPECT_EQ(result.load(), QV_ERROR_TIMEOUT);
  qv_clock_get_sys_time(&t1);
  EXPECT_EQ(t1 - t0, 100u);
  // A post wakes a waiter without the clock moving.
  std::thread waiter2([&] { result = qv_sem_lock_timeout(s, 100); });
  do {
    std::this_thread::yield();
    qv_sem_testing_info(s, &info);
  } while (info.waiters == 0);
  EXPECT_EQ(qv_sem_unlock(s), QV_SUCCESS);
  waiter2.join();
  EXPECT_EQ(result.load(), QV_SUCCESS);
  EXPECT_EQ(qv_sem_lock_timeout(s, 0), QV_ERROR_TIMEOUT);
  qv_os_testing_use_manual_clock(0);
  EXPECT_EQ(qv_sem_destroy(s), QV_SUCCESS);
}

TEST(QvOsSem, RealClockWaitLastsAtLeastItsTimeout) {
  qv_id_t s = QV_INVALID_ID;
  ASSERT_EQ(qv_sem_create(&s, "s", 1), QV_SUCCESS);
  EXPECT_EQ(qv_sem_lock_timeout(s, 0), QV_SUCCESS);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(qv_sem_lock_timeout(s, 30), QV_ERROR_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_EQ(qv_sem_destroy(s), QV_SUCCESS);
  EXPECT_EQ(qv_sem_lock(s), QV_ERROR_INVALID_ID);
}

qv_id_t g_selfWord = QV_INVALID_ID;

void selfEndingTask(void*) {
  // Published id word, as a driver task polls it: set to none, then end.
  __atomic_store_n(&g_selfWord, QV_INVALID_ID, __ATOMIC_RELEASE);
  qv_task_term(&g_selfWord);
}

void waitingTask(void* arg) {
  auto* stop = static_cast<std::atomic<bool>*>(arg);
  while (!stop->load()) std::this_thread::yield();
}

TEST(QvOsTask, SelfEndingTaskIsFoundByThreadAndDestroyJoinsOthers) {
  int before = qv_task_testing_count();
  qv_id_t id = QV_INVALID_ID;
  ASSERT_EQ(qv_task_create(&id, "self", selfEndingTask, nullptr, nullptr, 32768, 64), QV_SUCCESS);
  __atomic_store_n(&g_selfWord, id, __ATOMIC_RELEASE);
  while (qv_task_testing_count() != before) std::this_thread::yield();
  EXPECT_EQ(qv_task_destroy(id), QV_ERROR_INVALID_ID);

  std::atomic<bool> stop{false};
  qv_id_t other = QV_INVALID_ID;
  ASSERT_EQ(qv_task_create(&other, "wait", waitingTask, &stop, nullptr, 0, 64), QV_SUCCESS);
  EXPECT_EQ(qv_task_testing_count(), before + 1);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
  });
  EXPECT_EQ(qv_task_destroy(other), QV_SUCCESS);  // returns once the thread ended
  EXPECT_TRUE(stop.load());
  stopper.join();
  EXPECT_EQ(qv_task_testing_count(), before);
}

}  // namespace

namespace {

TEST(QvOsTesting, StartUpCallsAreLoggedInOrder) {
  qv_os_testing_clear_init_calls();
  EXPECT_EQ(qv_os_init(), QV_SUCCESS);
  EXPECT_EQ(qv_os_start(), QV_SUCCESS);
  EXPECT_EQ(qv_tick_init(), QV_SUCCESS);
  EXPECT_EQ(qv_os_init(), QV_SUCCESS);
  qv_os_testing_init_call_e calls[8] = {};
  ASSERT_EQ(qv_os_testing_init_calls(calls, 8), 4u);
  EXPECT_EQ(calls[0], QV_OS_TESTING_OS_INIT);
  EXPECT_EQ(calls[1], QV_OS_TESTING_OS_START);
  EXPECT_EQ(calls[2], QV_OS_TESTING_TICK_INIT);
  EXPECT_EQ(calls[3], QV_OS_TESTING_OS_INIT);
  qv_os_testing_init_call_e first[1] = {};
  EXPECT_EQ(qv_os_testing_init_calls(first, 1), 4u);
  EXPECT_EQ(first[0], QV_OS_TESTING_OS_INIT);
  qv_os_testing_clear_init_calls();
  EXPECT_EQ(qv_os_testing_init_calls(nullptr, 0), 0u);
}

TEST(QvOsTesting, LiveQueuesAreCounted) {
  int before = qv_queue_testing_live_count();
  qv_id_t a = QV_INVALID_ID, b = QV_INVALID_ID;
  ASSERT_EQ(qv_queue_create(&a, "a", 1), QV_SUCCESS);
  ASSERT_EQ(qv_queue_create(&b, "b", 3), QV_SUCCESS);
  EXPECT_EQ(qv_queue_testing_live_count(), before + 2);
  EXPECT_EQ(qv_queue_destroy(a), QV_SUCCESS);
  EXPECT_EQ(qv_queue_testing_live_count(), before + 1);
  EXPECT_EQ(qv_queue_destroy(a), QV_ERROR_INVALID_ID);
  EXPECT_EQ(qv_queue_destroy(b), QV_SUCCESS);
  EXPECT_EQ(qv_queue_testing_live_count(), before);
}

void noop(void*) {}

// One case per create call: the switch fails exactly the chosen call, once,
// and creates nothing.
TEST(QvOsTesting, FailSwitchFailsExactlyTheChosenCreateOnce) {
  struct Case {
    const char* what;
    qv_os_testing_create_e which;
  } const cases[] = {{"queue", QV_OS_TESTING_QUEUE_CREATE}, {"task", QV_OS_TESTING_TASK_CREATE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto create = [&](qv_id_t* id) {
      return c.which == QV_OS_TESTING_QUEUE_CREATE ? qv_queue_create(id, "q", 1)
                                                   : qv_task_create(id, "t", noop, nullptr, nullptr, 0, 64);
    };
    auto destroy = [&](qv_id_t id) {
      return c.which == QV_OS_TESTING_QUEUE_CREATE ? qv_queue_destroy(id) : qv_task_destroy(id);
    };
    int queues = qv_queue_testing_live_count(), tasks = qv_task_testing_count();
    qv_os_testing_fail_create(c.which, 1, QV_ERROR_NO_MEMORY);
    qv_id_t first = QV_INVALID_ID, second = 5, third = QV_INVALID_ID;
    ASSERT_EQ(create(&first), QV_SUCCESS);
    EXPECT_EQ(create(&second), QV_ERROR_NO_MEMORY);
    EXPECT_EQ(second, QV_INVALID_ID);
    ASSERT_EQ(create(&third), QV_SUCCESS);
    EXPECT_EQ(qv_queue_testing_live_count() + qv_task_testing_count(), queues + tasks + 2);
    EXPECT_EQ(destroy(first), QV_SUCCESS);
    EXPECT_EQ(destroy(third), QV_SUCCESS);

    qv_os_testing_fail_create(c.which, 0, QV_FAILED);
    qv_os_testing_fail_create(c.which, 0, 0);  // turned off before it fired
    qv_id_t id = QV_INVALID_ID;
    ASSERT_EQ(create(&id), QV_SUCCESS);
    EXPECT_EQ(destroy(id), QV_SUCCESS);
  }
}

TEST(QvOsTesting, QueueSwitchLeavesTasksAlone) {
  qv_os_testing_fail_create(QV_OS_TESTING_QUEUE_CREATE, 0, QV_FAILED);
  qv_id_t t = QV_INVALID_ID, q = QV_INVALID_ID;
  ASSERT_EQ(qv_task_create(&t, "t", noop, nullptr, nullptr, 0, 64), QV_SUCCESS);
  EXPECT_EQ(qv_task_destroy(t), QV_SUCCESS);
  EXPECT_EQ(qv_queue_create(&q, "q", 1), QV_FAILED);
  ASSERT_EQ(qv_queue_create(&q, "q", 1), QV_SUCCESS);
  EXPECT_EQ(qv_queue_destroy(q), QV_SUCCESS);
}

}  // namespace
