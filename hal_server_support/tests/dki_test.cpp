#include <tuoxahal/dki.h>

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include <android/log.h>
#include <gtest/gtest.h>
#include <log/log_testing.h>
#include <stbroot/root_testing.h>
#include <stbtest/process.h>
#include <tuoxahal/chrono.h>
#include <tuoxahal/tuoxahal_testing.h>

namespace {

using android::logtest::LogCapture;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int E = ANDROID_LOG_ERROR;
constexpr int W = ANDROID_LOG_WARN;

long long elapsedMs(Clock::time_point since) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - since).count();
}

// A fixed test clock.
struct timespec g_fakeNow;
void fakeClock(struct timespec* now) { *now = g_fakeNow; }

class FakeClockTest : public ::testing::Test {
 protected:
  void SetUp() override { tuoxahal_set_clock_for_testing(fakeClock); }
  void TearDown() override { tuoxahal_set_clock_for_testing(nullptr); }
  static void at(time_t sec, long nsec) { g_fakeNow = {sec, nsec}; }
};

// ---- Time ---------------------------------------------------------------------------

TEST_F(FakeClockTest, ChronometerCountsMillisecondsAcrossTheWrap) {
  at(10, 600000000);
  EXPECT_EQ(DKI_StartChrono(), 10600u);
  at(10, 999999);
  EXPECT_EQ(DKI_StartChrono(), 10000u);  // sub-millisecond rest dropped
  // 2^32 ms + 0x10 ms: the 32-bit count has wrapped.
  at(4294967, 312000000);
  EXPECT_EQ(DKI_StartChrono(), 0x10u);
  EXPECT_EQ(DKI_ReadChrono(0xFFFFFFF0u), 0x20u);
  EXPECT_EQ(DKI_ReadChrono(0x10u), 0u);
}

TEST(DkiTime, DeadlinesCarryNanosecondsIntoSeconds) {
  struct Case {
    struct timespec now;
    uint32_t ms;
    struct timespec want;
  } cases[] = {
      {{10, 600000000}, 1500, {12, 100000000}},
      {{10, 600000000}, 399, {10, 999000000}},
      {{10, 600000000}, 400, {11, 0}},
      {{0, 999999999}, 1, {1, 999999}},
      {{7, 0}, 0, {7, 0}},
      {{0, 0}, 0xFFFFFFFEu, {4294967, 294000000}},
  };
  for (const Case& c : cases) {
    struct timespec d = tuoxahal_deadline_for_testing(&c.now, c.ms);
    EXPECT_EQ(d.tv_sec, c.want.tv_sec) << c.ms;
    EXPECT_EQ(d.tv_nsec, c.want.tv_nsec) << c.ms;
    EXPECT_LT(d.tv_nsec, 1000000000L);
  }
}

TEST(DkiTime, SleepLastsAtLeastItsTime) {
  auto t0 = Clock::now();
  DKI_Sleep(60);
  EXPECT_GE(elapsedMs(t0), 60);
  uint32_t start = DKI_StartChrono();
  DKI_Sleep(20);
  EXPECT_GE(DKI_ReadChrono(start), 19u);  // millisecond truncation of both readings
}

void onSignal(int) {}

TEST(DkiTime, AnInterruptedSleepIsReportedAndNotResumed) {
  struct sigaction sa = {}, old = {};
  sa.sa_handler = onSignal;  // no SA_RESTART
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  LogCapture log;
  std::atomic<bool> done{false};
  long long slept = 0;
  std::thread sleeper([&] {
    auto t0 = Clock::now();
    DKI_Sleep(30000);
    slept = elapsedMs(t0);
    done = true;
  });
  // Signal until the sleep ends: a signal that lands before the thread is
  // asleep is simply lost.
  for (int i = 0; i < 250 && !done.load(); ++i) {
    pthread_kill(sleeper.native_handle(), SIGUSR1);
    DKI_Sleep(20);
  }
  sleeper.join();
  EXPECT_LT(slept, 20000);  // a resumed sleep would last its full 30 s
  EXPECT_TRUE(log.hasContaining(E, "tuoxahal_dki_timermgt", "DKI_Sleep: nanosleep failed! remaining time is "));
  EXPECT_TRUE(log.hasContaining(E, "tuoxahal_dki_timermgt", " secs..."));
  sigaction(SIGUSR1, &old, nullptr);
}

// ---- Critical section ------------------------------------------------------------------

TEST(DkiCritical, StopWithNonZeroStateLogsAndKeepsTheSectionLocked) {
  LogCapture log;
  ASSERT_EQ(DKI_CriticalStart(), 0);
  EXPECT_EQ(DKI_CriticalStop(1), 1);
  EXPECT_TRUE(log.has(E, "tuoxahal_dki_critical", "DKI_CriticalStop: Critical lock failed on state 1"));

  std::atomic<bool> entered{false};
  std::thread other([&] {
    DKI_CriticalStart();
    entered = true;
    DKI_CriticalStop(0);
  });
  DKI_Sleep(50);
  EXPECT_FALSE(entered.load());  // still held by this thread
  EXPECT_EQ(DKI_CriticalStop(0), 0);
  other.join();
  EXPECT_TRUE(entered.load());
}

TEST(DkiProcess, ExitLogsItsCodeAndEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(DKI_Exit(3), ::testing::ExitedWithCode(3), "tuoxahal_dki_exit\tDKI_Exit: exit with code 3");
  EXPECT_EQ(DKI_Init(), 0);
}

// ---- Locks -----------------------------------------------------------------------------

TEST(DkiLock, LockUnlockAndZeroTimeoutOnAHeldLock) {
  DKI_LockId lock = DKI_CreateLock();
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(DKI_SetLockWithTimeout(lock, 0), 1);
  auto t0 = Clock::now();
  EXPECT_EQ(DKI_SetLockWithTimeout(lock, 0), 0);  // held: one attempt, no wait
  EXPECT_LT(elapsedMs(t0), 1000);
  EXPECT_EQ(DKI_UnLock(lock), 0);
  EXPECT_NE(DKI_UnLock(lock), 0);  // not locked any more
  EXPECT_EQ(DKI_SetLock(lock), 0);
  EXPECT_EQ(DKI_UnLock(lock), 0);
  DKI_DeleteLock(lock);
}

TEST(DkiLock, TimedLockExpiresWhileHeldElsewhere) {
  DKI_LockId lock = DKI_CreateLock();
  ASSERT_EQ(DKI_SetLock(lock), 0);
  std::atomic<int> got{-1};
  long long waited = 0;
  std::thread other([&] {
    auto t0 = Clock::now();
    got = DKI_SetLockWithTimeout(lock, 120);
    waited = elapsedMs(t0);
  });
  other.join();
  EXPECT_EQ(got.load(), 0);
  EXPECT_GE(waited, 120);
  DKI_UnLock(lock);
  DKI_DeleteLock(lock);
}

TEST(DkiLock, TimedAndEndlessWaitsSucceedWhenTheLockIsReleased) {
  for (uint32_t ms : {5000u, DKI_WAIT_FOREVER}) {
    DKI_LockId lock = DKI_CreateLock();
    ASSERT_EQ(DKI_SetLock(lock), 0);
    std::atomic<int> got{-1};
    std::thread other([&] {
      got = DKI_SetLockWithTimeout(lock, ms);
      if (got == 1) DKI_UnLock(lock);
    });
    DKI_Sleep(50);
    EXPECT_EQ(got.load(), -1) << ms;  // still waiting
    DKI_UnLock(lock);
    other.join();
    EXPECT_EQ(got.load(), 1) << ms;
    DKI_DeleteLock(lock);
  }
}

TEST(DkiLock, LockExcludesOtherThreads) {
  DKI_LockId lock = DKI_CreateLock();
  long counter = 0;
  std::thread threads[4];
  for (auto& t : threads)
    t = std::thread([&] {
      for (int i = 0; i < 2000; ++i) {
        DKI_SetLock(lock);
        ++counter;
        DKI_UnLock(lock);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8000);
  DKI_DeleteLock(lock);
}

// ---- Semaphores ----------------------------------------------------------------------

TEST(DkiSemaphore, CountsPostsAndTakes) {
  DKI_SemaphoreId sem = DKI_CreateSemaphore(2);
  ASSERT_NE(sem, nullptr);
  EXPECT_EQ(DKI_WaitSemaphoreTimeout(sem, 0), 1);
  EXPECT_EQ(DKI_WaitSemaphore(sem), 0);
  EXPECT_EQ(DKI_WaitSemaphoreTimeout(sem, 0), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(DKI_SignalSemaphore(sem), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(DKI_WaitSemaphoreTimeout(sem, 0), 1);
  EXPECT_EQ(DKI_WaitSemaphoreTimeout(sem, 0), 0);
  DKI_DeleteSemaphore(sem);
}

TEST(DkiSemaphore, TimedWaitOnAnEmptySemaphoreExpiresSilently) {
  DKI_SemaphoreId sem = DKI_CreateSemaphore(0);
  LogCapture log;
  auto t0 = Clock::now();
  EXPECT_EQ(DKI_WaitSemaphoreTimeout(sem, 100), 0);
  EXPECT_GE(elapsedMs(t0), 100);
  EXPECT_TRUE(log.withTag("tuoxahal_dki_tasksync").empty());
  DKI_DeleteSemaphore(sem);
}

TEST(DkiSemaphore, WaitsWakeOnASignalFromAnotherThread) {
  for (uint32_t ms : {5000u, DKI_WAIT_FOREVER}) {
    DKI_SemaphoreId sem = DKI_CreateSemaphore(0);
    std::atomic<int> got{-1};
    std::thread other([&] { got = DKI_WaitSemaphoreTimeout(sem, ms); });
    DKI_Sleep(50);
    EXPECT_EQ(got.load(), -1) << ms;
    EXPECT_EQ(DKI_SignalSemaphore(sem), 0);
    other.join();
    EXPECT_EQ(got.load(), 1) << ms;
    EXPECT_EQ(DKI_WaitSemaphoreTimeout(sem, 0), 0);  // the one post was consumed
    DKI_DeleteSemaphore(sem);
  }
}

TEST(DkiSemaphore, CountAboveTheSemaphoreLimitIsRefusedWithoutMessage) {
  LogCapture log;
  unsigned long before = tuoxahal_allocation_calls_for_testing();
  EXPECT_EQ(DKI_CreateSemaphore(0x80000000u), nullptr);
  EXPECT_EQ(tuoxahal_allocation_calls_for_testing(), before + 1);  // storage taken and freed
  EXPECT_TRUE(log.records().empty());
}

// ---- Null handles ---------------------------------------------------------------------

TEST(DkiNullHandles, AreReportedAndIgnored) {
  struct Case {
    const char* tag;
    const char* text;
    std::function<int()> call;
    int want;  // -2: any non-zero
  } cases[] = {
      {"tuoxahal_dki_lock", "DKI_DeleteLock: Parameter is NULL !", [] { DKI_DeleteLock(nullptr); return 0; }, 0},
      {"tuoxahal_dki_lock", "DKI_SetLock: Parameter is NULL !", [] { return DKI_SetLock(nullptr); }, -2},
      {"tuoxahal_dki_lock", "DKI_UnLock: Parameter is NULL !", [] { return DKI_UnLock(nullptr); }, -2},
      {"tuoxahal_dki_lock", "DKI_SetLockWithTimeout: lockId is NULL !", [] { return DKI_SetLockWithTimeout(nullptr, 10); }, 0},
      {"tuoxahal_dki_tasksync", "DKI_DeleteSemaphore: id is NULL", [] { DKI_DeleteSemaphore(nullptr); return 0; }, 0},
      {"tuoxahal_dki_tasksync", "DKI_WaitSemaphore: parameter is NULL", [] { return DKI_WaitSemaphore(nullptr); }, -2},
      {"tuoxahal_dki_tasksync", "DKI_SignalSemaphore: parameter is NULL", [] { return DKI_SignalSemaphore(nullptr); }, -2},
      {"tuoxahal_dki_tasksync", "DKI_WaitSemaphoreTimeout: parameter is NULL", [] { return DKI_WaitSemaphoreTimeout(nullptr, 10); }, 0},
      {"tuoxahal_dki_memmgt", "DKI_ReleaseMalloc: NULL parameter ppBuffer !", [] { return DKI_ReleaseMalloc(10, nullptr); }, DKI_ERR_NO_MEMORY},
      {"tuoxahal_dki_memmgt", "DKI_ReleaseRealloc: NULL parameter pp1Buffer !", [] { return DKI_ReleaseRealloc(10, nullptr, nullptr); }, DKI_ERR_NO_MEMORY},
      {"tuoxahal_dki_taskmgt", "DKI_GetCurrentTaskId: Parameter is NULL!", [] { return DKI_GetCurrentTaskId(nullptr); }, 1},
      {"tuoxahal_dki_taskmgt", "DKI_GetTaskPriority: Parameter is NULL!", [] { return DKI_GetTaskPriority(0, nullptr); }, 1},
  };
  for (const Case& c : cases) {
    LogCapture log;
    int rc = c.call();
    if (c.want == -2)
      EXPECT_NE(rc, 0) << c.text;
    else
      EXPECT_EQ(rc, c.want) << c.text;
    EXPECT_TRUE(log.has(E, c.tag, c.text)) << c.text;
    EXPECT_EQ(log.records().size(), 1u) << c.text;
  }
}

// ---- Memory -------------------------------------------------------------------------

TEST(DkiMemory, ReleaseMallocIsPageAligned) {
  for (uint32_t size : {1u, 100u, 4096u, 70000u}) {
    void* p = nullptr;
    ASSERT_EQ(DKI_ReleaseMalloc(size, &p), 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u) << size;
    memset(p, 0xA5, size);
    EXPECT_EQ(DKI_ReleaseFree(p), 0);
  }
  EXPECT_EQ(DKI_ReleaseFree(nullptr), 0);
}

TEST(DkiMemory, ReallocKeepsTheContentAndFreesCHeapBlocks) {
  void* p = nullptr;
  ASSERT_EQ(DKI_ReleaseMalloc(16, &p), 0);
  memcpy(p, "0123456789abcdef", 16);
  void* q = nullptr;
  ASSERT_EQ(DKI_ReleaseRealloc(100000, p, &q), 0);
  EXPECT_EQ(memcmp(q, "0123456789abcdef", 16), 0);
  void* r = nullptr;
  ASSERT_EQ(DKI_ReleaseRealloc(0, q, &r), 0);  // a usable minimal block, not a failure
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(DKI_ReleaseFree(r), 0);
  EXPECT_EQ(DKI_ReleaseFree(malloc(10)), 0);  // any C-heap block
}

TEST(DkiMemory, AllocationFailuresGiveTheirCodesAndMessages) {
  struct Case {
    const char* tag;
    const char* text;
    std::function<bool()> failed;
  } cases[] = {
      {"tuoxahal_dki_memmgt", "DKI_ReleaseMalloc : Malloc failed",
       [] {
         void* p = reinterpret_cast<void*>(1);
         return DKI_ReleaseMalloc(64, &p) == DKI_ERR_NO_MEMORY && p == reinterpret_cast<void*>(1);
       }},
      {"tuoxahal_dki_memmgt", "DKI_ReleaseRealloc: unable to reallocate 128 bytes",
       [] {
         void* old = malloc(8);
         memcpy(old, "keepme!", 8);
         void* p = old;
         tuoxahal_fail_next_allocations_for_testing(1);
         bool ok = DKI_ReleaseRealloc(128, old, &p) == DKI_ERR_NO_MEMORY && p == nullptr &&
                   memcmp(old, "keepme!", 8) == 0;  // the old block is still valid
         free(old);
         return ok;
       }},
      {"tuoxahal_dki_lock", "DKI_CreateLock: malloc failed", [] { return DKI_CreateLock() == nullptr; }},
      {"tuoxahal_dki_tasksync", "DKI_CreateSemaphore: allocation failed",
       [] { return DKI_CreateSemaphore(1) == nullptr; }},
  };
  for (const Case& c : cases) {
    LogCapture log;
    tuoxahal_fail_next_allocations_for_testing(1);
    EXPECT_TRUE(c.failed()) << c.text;
    tuoxahal_fail_next_allocations_for_testing(0);
    EXPECT_TRUE(log.has(E, c.tag, c.text)) << c.text;
  }
  // Only the next call fails.
  tuoxahal_fail_next_allocations_for_testing(1);
  void* p = nullptr;
  EXPECT_EQ(DKI_ReleaseMalloc(8, &p), DKI_ERR_NO_MEMORY);
  EXPECT_EQ(DKI_ReleaseMalloc(8, &p), 0);
  DKI_ReleaseFree(p);
}

TEST(DkiMemory, MemoryStatusDumpsTheProcessStatusFileInPieces) {
  stb::testing::TempDir root;
  stb_root_set_for_testing(root.path().c_str());
  std::string path = "/proc/" + std::to_string(getpid()) + "/status";
  {
    LogCapture log;
    EXPECT_EQ(DKI_MemoryStatus(), 1);
    EXPECT_TRUE(log.has(E, "tuoxahal_dki_memmgt", "DKI_MemoryStatus: " + path + " - fopen failed!"));
  }
  // A line longer than a piece, an empty line, a line of exactly one piece.
  std::string longLine(70, 'x'), fullPiece(63, 'y');
  ASSERT_TRUE(stb::testing::writeFile(
      root.file(path), "Name:\tfoo\n" + longLine + "\n\n" + fullPiece + "\nVmRSS:\t1 kB\n"));
  LogCapture log;
  EXPECT_EQ(DKI_MemoryStatus(), 0);
  stb_root_set_for_testing(nullptr);
  auto recs = log.withTag("tuoxahal_dki_memmgt");
  const std::string want[] = {"DKI_MemoryStatus: dump of '" + path + "'",
                              "  Name:\tfoo",
                              "  " + std::string(63, 'x'),
                              "  " + std::string(7, 'x'),
                              "  ",
                              "  " + fullPiece,
                              "  VmRSS:\t1 kB"};
  ASSERT_EQ(recs.size(), std::size(want));
  for (size_t i = 0; i < recs.size(); ++i) EXPECT_EQ(recs[i].text, want[i]) << i;
  for (const auto& r : recs) EXPECT_EQ(r.priority, ANDROID_LOG_DEBUG);
}

// ---- Tasks -----------------------------------------------------------------------------

// Signals a semaphore when the thread that armed it ends (after DKI_ExitTask
// has marked its record).
struct ExitNotifier {
  DKI_SemaphoreId sem = nullptr;
  ~ExitNotifier() {
    if (sem != nullptr) DKI_SignalSemaphore(sem);
  }
};
thread_local ExitNotifier t_exitNotifier;

struct TaskProbe {
  DKI_SemaphoreId started = DKI_CreateSemaphore(0);
  DKI_SemaphoreId release = DKI_CreateSemaphore(0);
  DKI_SemaphoreId ended = DKI_CreateSemaphore(0);
  DKI_TaskId seenId = 0;
  size_t stackSize = 0;
  int detachState = -1;
  bool park = false;        // wait for `release` before ending
  bool exitTask = true;     // end with DKI_ExitTask, else return
  ~TaskProbe() {
    DKI_DeleteSemaphore(started);
    DKI_DeleteSemaphore(release);
    DKI_DeleteSemaphore(ended);
  }
  bool waitEnded() { return DKI_WaitSemaphoreTimeout(ended, 10000) == 1; }
};

void* probeTask(void* arg) {
  auto* p = static_cast<TaskProbe*>(arg);
  t_exitNotifier.sem = p->ended;
  DKI_GetCurrentTaskId(&p->seenId);
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &p->stackSize);
    pthread_attr_getdetachstate(&attr, &p->detachState);
    pthread_attr_destroy(&attr);
  }
  DKI_SignalSemaphore(p->started);
  if (p->park) DKI_WaitSemaphore(p->release);
  if (p->exitTask) DKI_ExitTask(0);
  return nullptr;
}

// Thread start seam. This program's pthread_create comes before the C
// library's for every library it loads (DKI_CreateTask's included); when a
// test arms it, the call returns only after the test's hook has run, after
// the new thread was started.
std::atomic<std::function<void()>*> g_afterThreadStart{nullptr};

class AfterThreadStart {
 public:
  explicit AfterThreadStart(std::function<void()> hook) : hook_(std::move(hook)) {
    g_afterThreadStart.store(&hook_);
  }
  ~AfterThreadStart() { g_afterThreadStart.store(nullptr); }
  AfterThreadStart(const AfterThreadStart&) = delete;
  AfterThreadStart& operator=(const AfterThreadStart&) = delete;

 private:
  std::function<void()> hook_;
};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*entry)(void*),
                              void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  int rc = next(thread, attr, entry, arg);
  std::function<void()>* hook = g_afterThreadStart.load();
  if (rc == 0 && hook != nullptr) (*hook)();
  return rc;
}

namespace {

size_t defaultStackSize() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

TEST(DkiTask, LifeCycleOfATaskThatExits) {
  TaskProbe probe;
  probe.park = true;
  DKI_TaskId id = DKI_CreateTask(probeTask, &probe, nullptr, 0, 42, "probe-task");
  ASSERT_NE(id, DKI_INVALID_TASK_ID);
  EXPECT_NE(id, 0u);
  ASSERT_EQ(DKI_WaitSemaphoreTimeout(probe.started, 10000), 1);
  EXPECT_EQ(probe.seenId, id);
  EXPECT_EQ(probe.detachState, PTHREAD_CREATE_DETACHED);  // nobody joins a task
  ASSERT_NE(DKI_GetTaskName(id), nullptr);
  EXPECT_STREQ(DKI_GetTaskName(id), "probe-task");
  int32_t prio = 0;
  EXPECT_EQ(DKI_GetTaskPriority(id, &prio), 0);
  EXPECT_EQ(prio, 42);
  EXPECT_EQ(DKI_SetTaskPriority(id, -3), 0);
  EXPECT_EQ(DKI_GetTaskPriority(id, &prio), 0);
  EXPECT_EQ(prio, -3);
  {
    LogCapture log;  // still running: the record stays
    EXPECT_EQ(DKI_DeleteTask(id), 0);
    EXPECT_TRUE(log.has(E, "tuoxahal_dki_taskmgt", "DKI_DeleteTask: failed "));
    EXPECT_STREQ(DKI_GetTaskName(id), "probe-task");
  }
  DKI_SignalSemaphore(probe.release);
  ASSERT_TRUE(probe.waitEnded());
  LogCapture log;
  EXPECT_EQ(DKI_DeleteTask(id), 0);
  EXPECT_TRUE(log.records().empty());
  EXPECT_EQ(DKI_GetTaskName(id), nullptr);
  EXPECT_EQ(DKI_GetTaskPriority(id, &prio), 1);
  EXPECT_TRUE(log.has(E, "tuoxahal_dki_taskmgt",
                      "DKI_GetTaskPriority: No context for task id " + std::to_string(id)));
  EXPECT_EQ(DKI_SetTaskPriority(id, 1), 1);
  EXPECT_TRUE(log.has(E, "tuoxahal_dki_taskmgt",
                      "DKI_SetTaskPriority: no context for taskid " + std::to_string(id)));
}

TEST(DkiTask, ATaskThatExitsAtOnceKeepsItsExitMark) {
  // Several tasks that end at once; every record is found and freed, first,
  // middle and last of the list.
  TaskProbe probes[3];
  DKI_TaskId ids[3];
  for (int i = 0; i < 3; ++i) {
    ids[i] = DKI_CreateTask(probeTask, &probes[i], nullptr, 0, i, "quick");
    ASSERT_NE(ids[i], DKI_INVALID_TASK_ID);
    ASSERT_TRUE(probes[i].waitEnded());
  }
  for (int i : {1, 0, 2}) {
    LogCapture log;
    EXPECT_EQ(DKI_DeleteTask(ids[i]), 0);
    EXPECT_TRUE(log.records().empty()) << i;
    EXPECT_EQ(DKI_GetTaskName(ids[i]), nullptr) << i;
  }
}

// A task may end before DKI_CreateTask returns: it still finds its record and
// leaves its exit mark. The seam holds the creator until the task has ended.
TEST(DkiTask, ATaskThatEndsBeforeItsCreationReturnsKeepsItsExitMark) {
  TaskProbe probe;
  DKI_TaskId id;
  {
    AfterThreadStart hold([&] { EXPECT_TRUE(probe.waitEnded()); });
    id = DKI_CreateTask(probeTask, &probe, nullptr, 0, 0, "ends-first");
  }
  ASSERT_NE(id, DKI_INVALID_TASK_ID);
  EXPECT_EQ(probe.seenId, id);
  LogCapture log;
  EXPECT_EQ(DKI_DeleteTask(id), 0);
  EXPECT_TRUE(log.records().empty());
  EXPECT_EQ(DKI_GetTaskName(id), nullptr);
}

TEST(DkiTask, ATaskThatReturnsKeepsItsRecord) {
  TaskProbe probe;
  probe.exitTask = false;
  DKI_TaskId id = DKI_CreateTask(probeTask, &probe, nullptr, 0, 0, "returns");
  ASSERT_TRUE(probe.waitEnded());
  LogCapture log;
  DKI_DeleteTask(id);
  EXPECT_TRUE(log.has(E, "tuoxahal_dki_taskmgt", "DKI_DeleteTask: failed "));
  EXPECT_STREQ(DKI_GetTaskName(id), "returns");
}

TEST(DkiTask, RefusedArgumentsAndIgnoredStack) {
  LogCapture log;
  unsigned long before = tuoxahal_allocation_calls_for_testing();
  EXPECT_EQ(DKI_CreateTask(probeTask, nullptr, nullptr, 0, 0, nullptr), DKI_INVALID_TASK_ID);
  EXPECT_TRUE(log.has(E, "tuoxahal_dki_taskmgt", "DKI_CreateTask: taskname is null !"));
  EXPECT_EQ(tuoxahal_allocation_calls_for_testing(), before);  // no record, no thread

  TaskProbe probe;
  char stack[64];
  DKI_TaskId id = DKI_CreateTask(probeTask, &probe, stack, 0, 0, "with-stack");
  ASSERT_NE(id, DKI_INVALID_TASK_ID);
  EXPECT_TRUE(log.has(W, "tuoxahal_dki_taskmgt", "DKI_CreateTask: 'pStack' is ignored !"));
  ASSERT_TRUE(probe.waitEnded());
  DKI_DeleteTask(id);
}

TEST(DkiTask, StackSizeRule) {
  const size_t def = defaultStackSize();
  struct Case {
    uint32_t requested;
    bool set;         // a size of its own, else the default stack
    size_t atLeast;   // usable stack the thread sees (the C library keeps its
                      // thread data at the top of the requested size)
  } cases[] = {{10000, true, 10000}, {16384, false, 0}, {20000, true, 16384 + 1},
               {8000, false, 0},     {8192, false, 0},  {0, false, 0}};
  for (const Case& c : cases) {
    TaskProbe probe;
    DKI_TaskId id = DKI_CreateTask(probeTask, &probe, nullptr, c.requested, 0, "stack");
    ASSERT_NE(id, DKI_INVALID_TASK_ID) << c.requested;
    ASSERT_TRUE(probe.waitEnded());
    if (c.set) {
      EXPECT_GE(probe.stackSize, c.atLeast) << c.requested;
      EXPECT_LT(probe.stackSize, def) << c.requested;
    } else {
      EXPECT_EQ(probe.stackSize, def) << c.requested;
    }
    DKI_DeleteTask(id);
  }
}

TEST(DkiTask, RecordAllocationFailureLeavesTheTaskRunningWithoutRecord) {
  LogCapture log;
  TaskProbe probe;
  tuoxahal_fail_next_allocations_for_testing(1);
  DKI_TaskId id = DKI_CreateTask(probeTask, &probe, nullptr, 0, 0, "no-record");
  tuoxahal_fail_next_allocations_for_testing(0);
  ASSERT_NE(id, DKI_INVALID_TASK_ID);
  ASSERT_TRUE(probe.waitEnded());
  EXPECT_EQ(probe.seenId, id);
  EXPECT_TRUE(log.has(E, "tuoxahal_dki_taskmgt", "_task_insert: could not allocate memory for new_task"));
  EXPECT_EQ(DKI_GetTaskName(id), nullptr);
}

TEST(DkiTask, IdsOfOtherThreadsAreStableAndDistinct) {
  DKI_TaskId mine = 0, again = 0;
  ASSERT_EQ(DKI_GetCurrentTaskId(&mine), 0);
  ASSERT_EQ(DKI_GetCurrentTaskId(&again), 0);
  EXPECT_EQ(mine, again);
  EXPECT_NE(mine, 0u);
  EXPECT_NE(mine, DKI_INVALID_TASK_ID);
  DKI_TaskId theirs[4] = {};
  std::thread threads[4];
  for (int i = 0; i < 4; ++i)
    threads[i] = std::thread([&, i] {
      DKI_GetCurrentTaskId(&theirs[i]);
      EXPECT_EQ(DKI_GetTaskName(0), nullptr);  // not created by DKI_CreateTask
    });
  for (auto& t : threads) t.join();
  std::set<DKI_TaskId> all(theirs, theirs + 4);
  all.insert(mine);
  EXPECT_EQ(all.size(), 5u);
  EXPECT_EQ(all.count(0u), 0u);
}

TEST(DkiTask, IdsSkipReservedValuesAndIdsHeldByRecords) {
  TaskProbe held;
  held.park = true;
  DKI_TaskId heldId = DKI_CreateTask(probeTask, &held, nullptr, 0, 0, "held");
  ASSERT_EQ(DKI_WaitSemaphoreTimeout(held.started, 10000), 1);

  // The counter comes round to the held id: it is skipped.
  tuoxahal_set_last_task_id_for_testing(heldId - 1);
  TaskProbe next;
  DKI_TaskId nextId = DKI_CreateTask(probeTask, &next, nullptr, 0, 0, "next");
  EXPECT_EQ(nextId, heldId + 1);
  ASSERT_TRUE(next.waitEnded());
  DKI_DeleteTask(nextId);

  // Across the wrap: neither 0xFFFFFFFF nor 0.
  tuoxahal_set_last_task_id_for_testing(0xFFFFFFFEu);
  TaskProbe wrapped;
  DKI_TaskId wrappedId = DKI_CreateTask(probeTask, &wrapped, nullptr, 0, 0, "wrapped");
  EXPECT_EQ(wrappedId, heldId == 1 ? 2u : 1u);
  ASSERT_TRUE(wrapped.waitEnded());
  EXPECT_EQ(wrapped.seenId, wrappedId);
  DKI_DeleteTask(wrappedId);

  tuoxahal_set_last_task_id_for_testing(heldId + 100);  // away from the ids in use
  DKI_SignalSemaphore(held.release);
  ASSERT_TRUE(held.waitEnded());
  DKI_DeleteTask(heldId);
}

TEST(DkiTask, CleanTasksIsNotImplemented) {
  LogCapture log;
  DKI_CleanTasks();
  EXPECT_TRUE(log.has(E, "tuoxahal_dki_taskmgt", "DKI_CleanTasks: not implemented!"));
}

}  // namespace
