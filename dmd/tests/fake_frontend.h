#pragma once
// A scripted Linux DVB frontend behind the driver's device-access seam, and a
// driver fixture that runs libqv_dmd on it with the OS layer's manual clock.
#include <qv_dmd/qv_dmd_fe_io.h>
#include <qv_dmd/qv_dmd_testing.h>
#include <qv_dmd/qv_hdi_dmd_drv.h>
#include <qv_os/qv_os_testing.h>

#include <sys/ioctl.h>
#include <linux/dvb/frontend.h>
#include <android/log.h>
#include <log/log_testing.h>
#include <cutils/properties_testing.h>
#include <stbtest/process.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace dmdtest {

struct IoctlCall {
  unsigned long request = 0;
  uint64_t atMs = 0;  // the fake clock when the call answered
  std::vector<std::pair<uint32_t, uint32_t>> props;  // FE_SET_PROPERTY / FE_GET_PROPERTY commands and data
  uintptr_t value = 0;                               // FE_SET_VOLTAGE, FE_SET_TONE
  std::vector<uint8_t> diseqc;
};

struct Stat {
  uint8_t len = 0;
  uint8_t scale = 0;
  uint64_t value = 0;
};

// Every ioctl costs 50 ms of the fake monotonic clock unless set otherwise;
// a pause of the retry moves the clock by its length.
class FakeFrontend {
 public:
  static FakeFrontend& get();
  void install();    // becomes the driver's device access, state reset
  void uninstall();  // back to the system's

  // Script (any thread).
  void setPresent(bool present);
  void setLockScript(std::deque<bool> reads, bool afterwards);  // FE_READ_STATUS answers
  void lockAfterReads(int n) { setLockScript(std::deque<bool>(size_t(n), false), true); }
  void neverLock() { setLockScript({}, false); }
  // The next `count` calls of `request` fail with `err` (count -1: all).
  void failNext(unsigned long request, int err, int count);
  // Calls of `request` fail with `err` until the fake clock passes `ms`.
  void failUntil(unsigned long request, int err, uint64_t ms);
  // The next call of `request` costs `ms` of the fake clock instead of 50.
  void slowNext(unsigned long request, uint64_t ms);
  void setInfo(const std::string& name, uint32_t caps);
  void setSystem(uint32_t api, uint32_t delsys, std::vector<uint8_t> enumDelsys);
  void setStats(std::map<uint32_t, Stat> stats);  // commands 62 to 69; missing ones len 0
  void setLegacy(uint16_t snr, uint16_t strength, uint32_t ber);
  // The next call of `request` stops inside the fake until releaseHeld().
  void holdNext(unsigned long request);
  // Stops the calling thread here until releaseHeld() (scripted operations).
  void park();
  // Waits until a caller is stopped; false after 30 s without one.
  bool waitUntilHeld();
  void releaseHeld();
  void setMsPerIoctl(uint64_t ms);
  void setNow(uint64_t ms);

  // Observations.
  std::vector<IoctlCall> calls();
  std::vector<IoctlCall> callsOf(unsigned long request);
  void clearCalls();
  std::string openedPath();
  int openFlags();
  int closes();
  int reads();  // FE_READ_STATUS calls so far
  std::vector<uint32_t> pauses();  // retry pauses asked for, in ms

  static constexpr int kFd = 42;

 private:
  static int open(const char* path, int flags);
  static int ioctl(int fd, unsigned long request, void* arg);
  static int close(int fd);
  static void monotonic(struct timespec* ts);
  static void sleepMs(uint32_t ms);
  int doIoctl(unsigned long request, void* arg);
  void parkLocked(std::unique_lock<std::mutex>& lk);
  void reset();

  std::mutex mu_;
  std::condition_variable cv_;
  bool holdArmed_ = false;
  unsigned long holdRequest_ = 0;
  bool held_ = false;
  bool released_ = false;
  bool present_ = true;
  std::string openedPath_;
  int openFlags_ = 0;
  int closes_ = 0;
  int reads_ = 0;
  std::deque<bool> lockReads_;
  bool lockAfter_ = false;
  std::map<unsigned long, std::pair<int, int>> failNext_;  // request -> errno, count
  std::map<unsigned long, std::pair<int, uint64_t>> failUntil_;
  std::map<unsigned long, uint64_t> slowNext_;
  std::string name_ = "Fake DVB-S demod";
  uint32_t caps_ = 0;
  uint32_t api_ = 0x050b;
  uint32_t delsys_ = SYS_DVBS;
  std::vector<uint8_t> enum_;
  std::map<uint32_t, Stat> stats_;
  uint16_t snr_ = 0, strength_ = 0;
  uint32_t ber_ = 0;
  uint64_t nowMs_ = 5000;
  uint64_t msPerIoctl_ = 50;
  std::vector<uint32_t> pauses_;
  std::vector<IoctlCall> calls_;
  qv_dmd_fe_io_s io_{};
};

// A scan record for the satellite front end.
qv_hdi_dmd_scan_info_s satRequest(uint32_t mhz, uint32_t ksym, uint32_t mod, uint32_t type = 1,
                                  uint32_t system = 0);

// Runs the driver on the fake frontend with the manual OS clock. Ticks are
// driven by tick(); settle() waits until the task waits for its next tick.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Initialises the driver; the front end is present unless said otherwise.
  int initDriver();
  qv_handle_t openSat(uint32_t type = 1);
  // Waits until the task is between ticks with nothing posted.
  void settle();
  // One tick: the clock moves 100 ms and the task runs its tick.
  void tick(int n = 1);
  // Runs `action` (which posts the tick timer) and waits for that tick.
  template <class F>
  void andWait(F action) {
    uint64_t e = entries();
    action();
    waitEntriesAbove(e);
  }
  uint64_t entries();
  void waitEntriesAbove(uint64_t e);
  qv_hdi_dmd_fe_status_e status(qv_handle_t h);

  stb::testing::TempDir dir;
  android::logtest::LogCapture logs;
  FakeFrontend& fe = FakeFrontend::get();
  bool initialised = false;
};

}  // namespace dmdtest
