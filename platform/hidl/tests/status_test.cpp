// Status and Return rules, value types and the task runner.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <hidl/TaskRunner.h>

using namespace android;
using namespace android::hardware;

namespace {

Return<int32_t> failed() { return Status::fromStatusT(DEAD_OBJECT); }

TEST(StatusTest, CodesTheSystemReliesOn) {
  EXPECT_EQ(-129, Status::EX_TRANSACTION_FAILED);
  EXPECT_EQ(-4, Status::EX_NULL_POINTER);
  EXPECT_EQ(-32, DEAD_OBJECT);
  EXPECT_EQ(static_cast<int32_t>(0x80000000u), UNKNOWN_ERROR);
  EXPECT_EQ(static_cast<int32_t>(0x80000001u), BAD_TYPE);
  EXPECT_EQ(static_cast<int32_t>(0x80000008u), UNEXPECTED_NULL);
  Status s = Status::fromStatusT(DEAD_OBJECT);
  EXPECT_EQ(Status::EX_TRANSACTION_FAILED, s.exceptionCode());
  EXPECT_EQ(DEAD_OBJECT, s.transactionError());
  Status q = Status::fromExceptionCode(Status::EX_TRANSACTION_FAILED, "queue full");
  EXPECT_EQ(FAILED_TRANSACTION, q.transactionError());
  EXPECT_EQ("queue full", q.exceptionMessage());
  EXPECT_NE(std::string::npos, q.description().find("queue full"));
  EXPECT_TRUE(Status::fromStatusT(OK).isOk());
}

TEST(StatusTest, CheckedFailedReturnIsFine) {
  Return<int32_t> r = failed();
  EXPECT_FALSE(r.isOk());
  EXPECT_TRUE(r.isDeadObject());
  Return<void> v = Status::fromExceptionCode(Status::EX_NULL_POINTER);
  EXPECT_NE(std::string::npos, v.description().find("NullPointer"));
  Return<int32_t> ok = 5;
  EXPECT_EQ(5, static_cast<int32_t>(ok));  // an OK value needs no check
  Return<int32_t> f = failed();
  EXPECT_EQ(9, f.withDefault(9));
}

using StatusDeathTest = ::testing::Test;

TEST(StatusDeathTest, ValueOfFailedReturnEndsProcess) {
  EXPECT_DEATH(
      {
        Return<int32_t> r = failed();
        r.isOk();  // checked, yet the value is still refused
        int32_t v = r;
        (void)v;
      },
      "F\tHidlStatus\tAttempted to retrieve value from failed HIDL call");
}

TEST(StatusDeathTest, UncheckedFailedReturnEndsProcess) {
  EXPECT_DEATH({ failed(); }, "F\tHidlStatus\tFailed HIDL return status not checked");
  EXPECT_DEATH({ Return<void> v = Status::fromStatusT(DEAD_OBJECT); },
               "Failed HIDL return status not checked");
}

TEST(StatusDeathTest, MovedFromReturnDoesNotCount) {
  Return<int32_t> a = failed();
  Return<int32_t> b = std::move(a);
  EXPECT_TRUE(b.isDeadObject());
}

TEST(HidlValueTest, StringKeepsZeroBytesAndTerminates) {
  const char raw[] = {'a', '\0', 'b'};
  hidl_string s(raw, 3);
  EXPECT_EQ(3u, s.size());
  EXPECT_EQ('\0', s.c_str()[3]);
  EXPECT_EQ(std::string(raw, 3), std::string(s));
  hidl_string copy = s;
  EXPECT_EQ(s, copy);
  EXPECT_NE(s.c_str(), copy.c_str());
  hidl_string empty;
  EXPECT_STREQ("", empty.c_str());
  EXPECT_EQ(16u, sizeof(hidl_string));
}

TEST(HidlValueTest, VectorExternalModeDoesNotOwn) {
  std::vector<uint32_t> mine = {1, 2, 3};
  {
    hidl_vec<uint32_t> v;
    v.setToExternal(mine.data(), mine.size());
    EXPECT_EQ(mine.data(), v.data());
    EXPECT_EQ(3u, v.size());
    hidl_vec<uint32_t> copy = v;  // a copy owns its own elements
    EXPECT_NE(mine.data(), copy.data());
    EXPECT_EQ(v, copy);
  }
  EXPECT_EQ(3u, mine[2]);  // untouched by the vector's destruction
  hidl_vec<uint32_t> resized = {7};
  resized.resize(3);
  EXPECT_EQ(7u, resized[0]);
  EXPECT_EQ(0u, resized[2]);
}

TEST(TaskRunnerTest, RunsInOrderAndRefusesPastTheLimit) {
  details::TaskRunner runner;
  EXPECT_FALSE(runner.push([] {}));  // not started
  runner.start(3);
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::vector<int> order;
  ASSERT_TRUE(runner.push([&] {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return release; });
  }));
  // Wait until the worker holds the blocking task, so three may wait.
  for (int i = 0; i < 3; ++i) {
    bool pushed = false;
    for (int tries = 0; !pushed && tries < 2000; ++tries) {
      pushed = runner.push([&, i] {
        std::lock_guard<std::mutex> lock(m);
        order.push_back(i);
      });
      if (!pushed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(pushed);
  }
  EXPECT_FALSE(runner.push([] {}));  // three already wait
  std::atomic<bool> last{false};
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  bool pushed = false;
  for (int tries = 0; !pushed && tries < 2000; ++tries) {
    pushed = runner.push([&] { last = true; });
    if (!pushed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(pushed);
  for (int tries = 0; !last && tries < 2000; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(last);
  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(std::vector<int>({0, 1, 2}), order);
}

TEST(TaskRunnerTest, DestroyedRunnerFinishesQueuedTasksWithoutWaiting) {
  auto done = std::make_shared<std::atomic<int>>(0);
  auto gate = std::make_shared<std::atomic<bool>>(false);
  {
    details::TaskRunner runner;
    runner.start(10);
    ASSERT_TRUE(runner.push([gate] {
      while (!*gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(runner.push([done] { ++*done; }));
    // The runner goes away while its worker is blocked: no wait here.
  }
  EXPECT_EQ(0, done->load());
  *gate = true;
  for (int tries = 0; done->load() < 5 && tries < 5000; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(5, done->load());
}

}  // namespace
