#include "fake_frontend.h"

#include <cutils/properties_testing.h>
#include <stbroot/root_testing.h>

#include <errno.h>
#include <string.h>

#include <chrono>
#include <thread>

namespace dmdtest {

FakeFrontend& FakeFrontend::get() {
  static FakeFrontend f;
  return f;
}

void FakeFrontend::reset() {
  present_ = true;
  openedPath_.clear();
  openFlags_ = 0;
  closes_ = 0;
  reads_ = 0;
  lockReads_.clear();
  lockAfter_ = false;
  failNext_.clear();
  failUntil_.clear();
  slowNext_.clear();
  name_ = "Fake DVB-S demod";
  caps_ = 0;
  api_ = 0x050b;
  delsys_ = SYS_DVBS;
  enum_.clear();
  stats_.clear();
  snr_ = strength_ = 0;
  ber_ = 0;
  calls_.clear();
  msPerIoctl_ = 50;
  pauses_.clear();
  holdArmed_ = false;
  held_ = false;
  released_ = false;
}

void FakeFrontend::install() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    reset();
    io_ = qv_dmd_fe_io_s{&FakeFrontend::open, &FakeFrontend::ioctl, &FakeFrontend::close,
                         &FakeFrontend::monotonic, &FakeFrontend::sleepMs};
  }
  qv_dmd_set_fe_io_for_testing(&io_);
}

void FakeFrontend::uninstall() { qv_dmd_set_fe_io_for_testing(nullptr); }

void FakeFrontend::setPresent(bool present) {
  std::lock_guard<std::mutex> lk(mu_);
  present_ = present;
}
void FakeFrontend::setLockScript(std::deque<bool> reads, bool afterwards) {
  std::lock_guard<std::mutex> lk(mu_);
  lockReads_ = std::move(reads);
  lockAfter_ = afterwards;
}
void FakeFrontend::failNext(unsigned long request, int err, int count) {
  std::lock_guard<std::mutex> lk(mu_);
  failNext_[request] = {err, count};
}
void FakeFrontend::failUntil(unsigned long request, int err, uint64_t ms) {
  std::lock_guard<std::mutex> lk(mu_);
  failUntil_[request] = {err, ms};
}
void FakeFrontend::slowNext(unsigned long request, uint64_t ms) {
  std::lock_guard<std::mutex> lk(mu_);
  slowNext_[request] = ms;
}
void FakeFrontend::setInfo(const std::string& name, uint32_t caps) {
  std::lock_guard<std::mutex> lk(mu_);
  name_ = name;
  caps_ = caps;
}
void FakeFrontend::setSystem(uint32_t api, uint32_t delsys, std::vector<uint8_t> enumDelsys) {
  std::lock_guard<std::mutex> lk(mu_);
  api_ = api;
  delsys_ = delsys;
  enum_ = std::move(enumDelsys);
}
void FakeFrontend::setStats(std::map<uint32_t, Stat> stats) {
  std::lock_guard<std::mutex> lk(mu_);
  stats_ = std::move(stats);
}
void FakeFrontend::setLegacy(uint16_t snr, uint16_t strength, uint32_t ber) {
  std::lock_guard<std::mutex> lk(mu_);
  snr_ = snr;
  strength_ = strength;
  ber_ = ber;
}
void FakeFrontend::holdNext(unsigned long request) {
  std::lock_guard<std::mutex> lk(mu_);
  holdArmed_ = true;
  holdRequest_ = request;
}
void FakeFrontend::park() {
  std::unique_lock<std::mutex> lk(mu_);
  parkLocked(lk);
}
void FakeFrontend::parkLocked(std::unique_lock<std::mutex>& lk) {
  held_ = true;
  released_ = false;
  cv_.notify_all();
  cv_.wait(lk, [&] { return released_; });
  held_ = false;
}
bool FakeFrontend::waitUntilHeld() {
  std::unique_lock<std::mutex> lk(mu_);
  return cv_.wait_for(lk, std::chrono::seconds(30), [&] { return held_; });
}
void FakeFrontend::releaseHeld() {
  std::lock_guard<std::mutex> lk(mu_);
  released_ = true;
  cv_.notify_all();
}
void FakeFrontend::setMsPerIoctl(uint64_t ms) {
  std::lock_guard<std::mutex> lk(mu_);
  msPerIoctl_ = ms;
}
void FakeFrontend::setNow(uint64_t ms) {
  std::lock_guard<std::mutex> lk(mu_);
  nowMs_ = ms;
}
std::vector<uint32_t> FakeFrontend::pauses() {
  std::lock_guard<std::mutex> lk(mu_);
  return pauses_;
}
std::vector<IoctlCall> FakeFrontend::calls() {
  std::lock_guard<std::mutex> lk(mu_);
  return calls_;
}
std::vector<IoctlCall> FakeFrontend::callsOf(unsigned long request) {
  std::vector<IoctlCall> out;
  for (auto& c : calls())
    if (c.request == request) out.push_back(c);
  return out;
}
void FakeFrontend::clearCalls() {
  std::lock_guard<std::mutex> lk(mu_);
  calls_.clear();
}
std::string FakeFrontend::openedPath() {
  std::lock_guard<std::mutex> lk(mu_);
  return openedPath_;
}
int FakeFrontend::openFlags() {
  std::lock_guard<std::mutex> lk(mu_);
  return openFlags_;
}
int FakeFrontend::closes() {
  std::lock_guard<std::mutex> lk(mu_);
  return closes_;
}
int FakeFrontend::reads() {
  std::lock_guard<std::mutex> lk(mu_);
  return reads_;
}

int FakeFrontend::open(const char* path, int flags) {
  FakeFrontend& f = get();
  std::lock_guard<std::mutex> lk(f.mu_);
  f.openedPath_ = path;
  f.openFlags_ = flags;
  if (!f.present_) {
    errno = ENOENT;
    return -1;
  }
  return kFd;
}

int FakeFrontend::close(int fd) {
  FakeFrontend& f = get();
  std::lock_guard<std::mutex> lk(f.mu_);
  if (fd == kFd) ++f.closes_;
  return 0;
}

void FakeFrontend::monotonic(struct timespec* ts) {
  FakeFrontend& f = get();
  std::lock_guard<std::mutex> lk(f.mu_);
  ts->tv_sec = time_t(f.nowMs_ / 1000);
  ts->tv_nsec = long(f.nowMs_ % 1000) * 1000000L;
}

void FakeFrontend::sleepMs(uint32_t ms) {
  FakeFrontend& f = get();
  std::lock_guard<std::mutex> lk(f.mu_);
  f.pauses_.push_back(ms);
  f.nowMs_ += ms;
}

int FakeFrontend::ioctl(int fd, unsigned long request, void* arg) {
  FakeFrontend& f = get();
  std::unique_lock<std::mutex> lk(f.mu_);
  if (fd != kFd) {
    errno = EBADF;
    return -1;
  }
  if (f.holdArmed_ && f.holdRequest_ == request) {
    f.holdArmed_ = false;
    f.parkLocked(lk);
  }
  return f.doIoctl(request, arg);
}

int FakeFrontend::doIoctl(unsigned long request, void* arg) {
  auto slow = slowNext_.find(request);
  if (slow != slowNext_.end()) {
    nowMs_ += slow->second;
    slowNext_.erase(slow);
  } else {
    nowMs_ += msPerIoctl_;
  }
  IoctlCall call;
  call.request = request;
  call.atMs = nowMs_;
  if (request == FE_SET_PROPERTY || request == FE_GET_PROPERTY) {
    auto* p = static_cast<dtv_properties*>(arg);
    for (uint32_t i = 0; i < p->num; ++i) call.props.push_back({uint32_t(p->props[i].cmd), uint32_t(p->props[i].u.data)});
  } else if (request == FE_SET_VOLTAGE || request == FE_SET_TONE) {
    call.value = reinterpret_cast<uintptr_t>(arg);
  } else if (request == FE_DISEQC_SEND_MASTER_CMD) {
    auto* m = static_cast<dvb_diseqc_master_cmd*>(arg);
    call.diseqc.assign(m->msg, m->msg + m->msg_len);
  }
  calls_.push_back(call);
  if (request == FE_READ_STATUS) ++reads_;
  auto until = failUntil_.find(request);
  if (until != failUntil_.end() && nowMs_ <= until->second.second) {
    errno = until->second.first;
    return -1;
  }
  auto next = failNext_.find(request);
  if (next != failNext_.end() && next->second.second != 0) {
    if (next->second.second > 0) --next->second.second;
    errno = next->second.first;
    return -1;
  }
  switch (request) {
    case FE_GET_INFO: {
      auto* info = static_cast<dvb_frontend_info*>(arg);
      memset(info, 0, sizeof(*info));
      strncpy(info->name, name_.c_str(), sizeof(info->name) - 1);
      info->caps = fe_caps(caps_);
      return 0;
    }
    case FE_GET_PROPERTY: {
      auto* p = static_cast<dtv_properties*>(arg);
      for (uint32_t i = 0; i < p->num; ++i) {
        dtv_property& prop = p->props[i];
        if (prop.cmd == DTV_API_VERSION) {
          prop.u.data = api_;
        } else if (prop.cmd == DTV_DELIVERY_SYSTEM) {
          prop.u.data = delsys_;
        } else if (prop.cmd == DTV_ENUM_DELSYS) {
          prop.u.buffer.len = uint32_t(enum_.size());
          for (size_t k = 0; k < enum_.size() && k < sizeof(prop.u.buffer.data); ++k) prop.u.buffer.data[k] = enum_[k];
        } else if (prop.cmd >= DTV_STAT_SIGNAL_STRENGTH && prop.cmd <= DTV_STAT_TOTAL_BLOCK_COUNT) {
          memset(&prop.u.st, 0, sizeof(prop.u.st));
          auto it = stats_.find(prop.cmd);
          if (it != stats_.end()) {
            prop.u.st.len = it->second.len;
            prop.u.st.stat[0].scale = it->second.scale;
            prop.u.st.stat[0].uvalue = it->second.value;
          }
        } else {
          errno = EINVAL;
          return -1;
        }
      }
      return 0;
    }
    case FE_SET_PROPERTY:
    case FE_SET_VOLTAGE:
    case FE_DISEQC_SEND_MASTER_CMD:
      return 0;
    case FE_SET_TONE:
      return 0;
    case FE_READ_STATUS: {
      bool locked = lockAfter_;
      if (!lockReads_.empty()) {
        locked = lockReads_.front();
        lockReads_.pop_front();
      }
      *static_cast<fe_status_t*>(arg) =
          locked ? fe_status_t(FE_HAS_SIGNAL | FE_HAS_CARRIER | FE_HAS_VITERBI | FE_HAS_SYNC | FE_HAS_LOCK)
                 : fe_status_t(FE_HAS_SIGNAL);
      return 0;
    }
    case FE_READ_SNR:
      *static_cast<uint16_t*>(arg) = snr_;
      return 0;
    case FE_READ_SIGNAL_STRENGTH:
      *static_cast<uint16_t*>(arg) = strength_;
      return 0;
    case FE_READ_BER:
      *static_cast<uint32_t*>(arg) = ber_;
      return 0;
    default:
      errno = ENOTTY;
      return -1;
  }
}

qv_hdi_dmd_scan_info_s satRequest(uint32_t mhz, uint32_t ksym, uint32_t mod, uint32_t type, uint32_t system) {
  qv_hdi_dmd_scan_info_s r{};
  r.word[QV_HDI_DMD_SCAN_W_FE_TYPE] = type;
  r.word[QV_HDI_DMD_SCAN_W_SYSTEM] = system;
  r.word[QV_HDI_DMD_SCAN_W_SAT_FREQ_MHZ] = mhz;
  r.word[QV_HDI_DMD_SCAN_W_SAT_SYMRATE_KSYM] = ksym;
  r.word[QV_HDI_DMD_SCAN_W_SAT_MODULATION] = mod;
  return r;
}

void DriverTest::SetUp() {
  android::logtest::setDefaultSinkEnabled(false);
  property_set_dir_for_testing(dir.file("props").c_str());
  stb_root_set_for_testing(dir.path().c_str());
  fe.install();
  qv_os_testing_use_manual_clock(1);
}

void DriverTest::TearDown() {
  if (initialised) {
    int dummy = 0;
    EXPECT_EQ(qv_hdi_dmd_term(&dummy), QV_SUCCESS);
    EXPECT_EQ(s_p_device_list, nullptr);
    EXPECT_EQ(s_dmd_process_task_id, QV_INVALID_ID);
  }
  qv_os_testing_use_manual_clock(0);
  fe.uninstall();
  stb_root_set_for_testing(nullptr);
  property_set_dir_for_testing(nullptr);
  android::logtest::setDefaultSinkEnabled(true);
}

int DriverTest::initDriver() {
  qv_hdi_dmd_init_paras_s p{nullptr, nullptr, 64};
  int r = qv_hdi_dmd_init(&p);
  initialised = true;
  if (s_p_device_list != nullptr) settle();
  return r;
}

qv_handle_t DriverTest::openSat(uint32_t type) {
  qv_handle_t h = 0;
  qv_hdi_dmd_open_paras_s op{type, 0};
  EXPECT_EQ(qv_hdi_dmd_open(&h, &op), QV_SUCCESS);
  return h;
}

uint64_t DriverTest::entries() {
  qv_sem_testing_info_s info{};
  EXPECT_EQ(qv_sem_testing_info(s_dmd_timer_sem_id, &info), QV_SUCCESS);
  return info.wait_entries;
}

void DriverTest::settle() {
  for (;;) {
    qv_sem_testing_info_s info{};
    ASSERT_EQ(qv_sem_testing_info(s_dmd_timer_sem_id, &info), QV_SUCCESS);
    if (info.waiters == 1 && info.count == 0) return;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void DriverTest::waitEntriesAbove(uint64_t e) {
  for (;;) {
    qv_sem_testing_info_s info{};
    ASSERT_EQ(qv_sem_testing_info(s_dmd_timer_sem_id, &info), QV_SUCCESS);
    if (info.wait_entries > e && info.waiters == 1 && info.count == 0) return;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void DriverTest::tick(int n) {
  for (int i = 0; i < n; ++i) {
    settle();
    uint64_t e = entries();
    qv_os_testing_advance_clock(100);
    waitEntriesAbove(e);
  }
}

qv_hdi_dmd_fe_status_e DriverTest::status(qv_handle_t h) {
  qv_hdi_dmd_fe_status_e s = QV_HDI_DMD_STATUS_NONE;
  EXPECT_EQ(qv_hdi_dmd_get_connect_status(h, &s), QV_SUCCESS);
  return s;
}

}  // namespace dmdtest
