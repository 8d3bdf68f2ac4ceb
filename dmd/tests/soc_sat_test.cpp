// The satellite front end's ioctl sequences on the fake frontend: tuning,
// LNB voltage, 22 kHz tone, DiSEqC, the retry rule, and the statistics
// conversions from tables of kernel values.
#include "fake_frontend.h"

#include "soc_sat_internal.h"

#include <cmath>
#include <functional>

namespace dmdtest {
namespace {

class SocSat : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    ASSERT_EQ(initDriver(), QV_SUCCESS);
    h = openSat();
    fe.clearCalls();
  }
  void tuneAndWait(const qv_hdi_dmd_scan_info_s& r) {
    andWait([&] { ASSERT_EQ(qv_hdi_dmd_start_scan(h, &r, 0, 0), QV_SUCCESS); });
  }
  qv_handle_t h = 0;
};

using Props = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(SocSat, TuneSendsFivePropertiesInOrder) {
  fe.setLockScript({}, true);
  tuneAndWait(satRequest(11778, 27500, 6));
  auto calls = fe.calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].request, FE_SET_PROPERTY);
  EXPECT_EQ(calls[0].props, (Props{{DTV_DELIVERY_SYSTEM, SYS_DVBS},
                                   {DTV_FREQUENCY, 11778000u},
                                   {DTV_MODULATION, QPSK},
                                   {DTV_SYMBOL_RATE, 27500000u},
                                   {DTV_TUNE, 0}}));
  EXPECT_EQ(calls[1].request, FE_READ_STATUS);
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_ERROR, "QVHDI", "DEMOD freq[11778000] sym[27500000] qam[0]"));
}

struct ModRow {
  uint32_t code;
  uint32_t kernel;
};

TEST_F(SocSat, ModulationCodesMapToKernelValues) {
  const ModRow rows[] = {{1, QAM_16},    {2, QAM_32},   {3, QAM_64},   {4, QAM_128},  {5, QAM_256},
                         {6, QPSK},      {7, PSK_8},    {8, QAM_AUTO}, {9, QAM_AUTO}, {10, QAM_AUTO},
                         {11, QAM_AUTO}, {12, APSK_16}, {13, APSK_32}, {14, VSB_8},   {15, VSB_16},
                         {16, QAM_AUTO}, {0, QAM_AUTO}, {99, QAM_AUTO}};
  fe.neverLock();
  uint32_t mhz = 10000;
  for (const auto& row : rows) {
    fe.clearCalls();
    // A DVB-S2 request (system code 4) still tunes with SYS_DVBS.
    tuneAndWait(satRequest(++mhz, 22000, row.code, 1, 4));
    auto sets = fe.callsOf(FE_SET_PROPERTY);
    ASSERT_EQ(sets.size(), 1u) << row.code;
    EXPECT_EQ(sets[0].props[0], (std::pair<uint32_t, uint32_t>{DTV_DELIVERY_SYSTEM, SYS_DVBS}));
    EXPECT_EQ(sets[0].props[2], (std::pair<uint32_t, uint32_t>{DTV_MODULATION, row.kernel})) << row.code;
  }
}

TEST_F(SocSat, EmptyRequestAnswersWithoutTuning) {
  fe.neverLock();
  tuneAndWait(satRequest(0, 0, 0));
  EXPECT_TRUE(fe.callsOf(FE_SET_PROPERTY).empty());
  EXPECT_EQ(status(h), QV_HDI_DMD_STATUS_SCANNING);
}

TEST_F(SocSat, TuneRetriesEagainForAboutOneSecond) {
  // Every ioctl costs 50 ms of the fake clock: 1.5 s of EAGAIN outlasts the
  // retry, 0.5 s does not.
  fe.neverLock();
  fe.failUntil(FE_SET_PROPERTY, EAGAIN, 5000 + 1500 + 100000);
  struct dtv_properties none = {0, nullptr};
  EXPECT_EQ(soc_xioctl(FakeFrontend::kFd, FE_SET_PROPERTY, &none), -1);
  EXPECT_EQ(errno, EAGAIN);
  size_t attempts = fe.callsOf(FE_SET_PROPERTY).size();
  EXPECT_GE(attempts, 19u);
  EXPECT_LE(attempts, 23u);

  fe.clearCalls();
  fe.failUntil(FE_SET_PROPERTY, EAGAIN, 0);
  tuneAndWait(satRequest(11778, 27500, 6));
  EXPECT_EQ(status(h), QV_HDI_DMD_STATUS_SCANNING);

  fe.clearCalls();
  fe.failNext(FE_SET_PROPERTY, EAGAIN, 10);  // 0.5 s
  tuneAndWait(satRequest(12000, 27500, 6));
  EXPECT_EQ(fe.callsOf(FE_SET_PROPERTY).size(), 11u);
  EXPECT_EQ(status(h), QV_HDI_DMD_STATUS_SCANNING);

  fe.clearCalls();
  fe.failNext(FE_SET_PROPERTY, EAGAIN, 30);  // 1.5 s
  tuneAndWait(satRequest(12100, 27500, 6));
  EXPECT_LE(fe.callsOf(FE_SET_PROPERTY).size(), 23u);
  EXPECT_EQ(status(h), QV_HDI_DMD_STATUS_UNLOCKED);
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_ERROR, "QVHDI", "soc demod tune fail."));

  // The second of retries starts at the first refusal, however long the
  // refused call itself took.
  fe.clearCalls();
  fe.slowNext(FE_SET_PROPERTY, 2000);
  fe.failNext(FE_SET_PROPERTY, EAGAIN, 10);
  tuneAndWait(satRequest(12150, 27500, 6));
  EXPECT_EQ(fe.callsOf(FE_SET_PROPERTY).size(), 11u);
  EXPECT_EQ(status(h), QV_HDI_DMD_STATUS_SCANNING);

  fe.clearCalls();
  fe.failNext(FE_SET_PROPERTY, EINVAL, 1);  // no retry for other errors
  tuneAndWait(satRequest(12200, 27500, 6));
  EXPECT_EQ(fe.callsOf(FE_SET_PROPERTY).size(), 1u);
}

// The retry on the scripted clock: a pause of a few milliseconds between two
// tries, and the end exactly at the first reading past the start tenth + 10.
TEST_F(SocSat, RetryPausesBetweenTriesAndEndsPastTheTenthsLimit) {
  fe.setMsPerIoctl(1);
  struct dtv_properties none = {0, nullptr};
  auto tenths = [](uint64_t ms) { return ms / 100; };

  fe.setNow(5000);
  fe.clearCalls();
  fe.failUntil(FE_SET_PROPERTY, EAGAIN, ~0ull);
  EXPECT_EQ(soc_xioctl(FakeFrontend::kFd, FE_SET_PROPERTY, &none), -1);
  EXPECT_EQ(errno, EAGAIN);
  auto tries = fe.callsOf(FE_SET_PROPERTY);
  ASSERT_GE(tries.size(), 2u);
  auto pauses = fe.pauses();
  ASSERT_EQ(pauses.size(), tries.size() - 1);
  for (uint32_t p : pauses) {
    EXPECT_GE(p, 1u);
    EXPECT_LE(p, 10u);
  }
  const uint64_t limit = tenths(tries.front().atMs) + 10;
  for (size_t i = 0; i + 1 < tries.size(); ++i) EXPECT_LE(tenths(tries[i].atMs), limit) << i;
  EXPECT_EQ(tenths(tries.back().atMs), limit + 1);
  EXPECT_GE(tries.back().atMs - tries.front().atMs, 1000u);
  EXPECT_LE(tries.back().atMs - tries.front().atMs, 1100u + pauses.back() + 1);

  // Refusals up to the last try within the limit still end in success; one
  // more refusal is a failure.
  const uint64_t lastWithin = tries[tries.size() - 2].atMs;
  const uint64_t firstPast = tries.back().atMs;
  struct Row {
    uint64_t refuseUntil;
    int answer;
  };
  for (const Row& row : {Row{lastWithin, 0}, Row{firstPast, -1}}) {
    fe.setNow(5000);
    fe.clearCalls();
    fe.failUntil(FE_SET_PROPERTY, EAGAIN, row.refuseUntil);
    EXPECT_EQ(soc_xioctl(FakeFrontend::kFd, FE_SET_PROPERTY, &none), row.answer) << row.refuseUntil;
    EXPECT_EQ(fe.callsOf(FE_SET_PROPERTY).size(), tries.size()) << row.refuseUntil;
  }
  fe.failUntil(FE_SET_PROPERTY, EAGAIN, 0);
}

TEST_F(SocSat, LockCheckFailureCountsAsNotLocked) {
  fe.failNext(FE_READ_STATUS, EIO, -1);
  tuneAndWait(satRequest(11778, 27500, 6));
  tick(2);
  EXPECT_EQ(status(h), QV_HDI_DMD_STATUS_SCANNING);
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_ERROR, "QVHDI", "Get fe status fail"));
}

struct LnbRow {
  const char* name;
  qv_hdi_dmd_lnb_info_s lnb;
  std::vector<std::pair<unsigned long, uintptr_t>> calls;  // request, value
  int result;
};

TEST_F(SocSat, LnbCommandsSendVoltageThenToneInOrder) {
  const LnbRow rows[] = {
      {"voltage18+toneOn", {2 | 4, 0, 1, 0, 1, 5, 0, 0, nullptr}, {{FE_SET_VOLTAGE, SEC_VOLTAGE_18}, {FE_SET_TONE, SEC_TONE_ON}}, 0},
      {"voltage13+toneOff", {2 | 4, 0, 2, 0, 0, 6, 0, 0, nullptr}, {{FE_SET_VOLTAGE, SEC_VOLTAGE_13}, {FE_SET_TONE, SEC_TONE_OFF}}, 0},
      {"badVoltage", {2, 0, 3, 0, 0, 0, 0, 0, nullptr}, {}, 0},
      {"toneOnly", {4, 0, 0, 0, 7, 0, 0, 0, nullptr}, {{FE_SET_TONE, SEC_TONE_OFF}}, 0},
      {"12V", {8, 0, 0, 0, 0, 0, 0, 0, nullptr}, {}, 8},
      {"powerWithoutTable", {1, 1, 0, 0, 0, 0, 0, 0, nullptr}, {}, 0},
  };
  for (const auto& row : rows) {
    fe.clearCalls();
    EXPECT_EQ(qv_hdi_dmd_sat_config_lnb(h, &row.lnb), row.result) << row.name;
    std::vector<std::pair<unsigned long, uintptr_t>> got;
    for (auto& c : fe.calls()) got.push_back({c.request, c.value});
    EXPECT_EQ(got, row.calls) << row.name;
  }
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_INFO, "QVHDI", "lnb config:bad param!!"));
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_ERROR, "QVHDI", "soc_demod_sat_config_lnb: 2(0:13,1:18,2:off)"));
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_INFO, "QVHDI", "0/12v: Not support!!"));
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_INFO, "QVHDI", "Enable LNB power supply!!"));
}

TEST_F(SocSat, FailedStepsReplaceEarlierCodes) {
  fe.failNext(FE_SET_VOLTAGE, EIO, 1);
  qv_hdi_dmd_lnb_info_s lnb{2 | 4, 0, 1, 0, 1, 0, 0, 0, nullptr};
  EXPECT_EQ(qv_hdi_dmd_sat_config_lnb(h, &lnb), QV_FAILED);
  EXPECT_EQ(fe.callsOf(FE_SET_TONE).size(), 1u);  // later steps still run
  fe.failNext(FE_SET_VOLTAGE, EIO, 1);
  lnb.cmd = 2 | 8;
  EXPECT_EQ(qv_hdi_dmd_sat_config_lnb(h, &lnb), QV_ERROR_FEATURE_NOT_SUPPORTED);
  fe.failNext(FE_SET_TONE, EIO, 1);
  lnb.cmd = 4;
  EXPECT_EQ(qv_hdi_dmd_sat_config_lnb(h, &lnb), QV_FAILED);
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_ERROR, "QVHDI", "SET 22K ON failed"));
}

std::mutex g_gpio_mu;
std::vector<std::pair<uint32_t, uint32_t>> g_gpio;
int gpioWrite(uint32_t line, uint32_t level) {
  std::lock_guard<std::mutex> lk(g_gpio_mu);
  g_gpio.push_back({line, level});
  return 0;
}
std::vector<uint32_t> g_released;
int i2cRelease(uint32_t handle, uint8_t* result) {
  g_released.push_back(handle);
  *result = 0;
  return handle == 3 ? 1 : 0;
}

TEST_F(SocSat, LnbPowerAndI2cGoThroughTheInstalledPlatformTable) {
  {
    std::lock_guard<std::mutex> lk(g_gpio_mu);
    g_gpio.clear();
  }
  g_released.clear();
  qv_hdi_dmd_function_s table{};
  table.gpio_write = gpioWrite;
  table.i2c_release = i2cRelease;
  EXPECT_EQ(qv_hdi_dmd_set_function(&table), &table);
  EXPECT_EQ(qv_func(), &table);
  qv_hdi_dmd_lnb_info_s on{1, 1, 0, 0, 0, 0, 0, 0, nullptr};
  qv_hdi_dmd_lnb_info_s off{1, 0, 0, 0, 0, 0, 0, 0, nullptr};
  EXPECT_EQ(qv_hdi_dmd_sat_config_lnb(h, &on), QV_SUCCESS);
  EXPECT_EQ(qv_hdi_dmd_sat_config_lnb(h, &off), QV_SUCCESS);
  EXPECT_EQ(g_gpio, (std::vector<std::pair<uint32_t, uint32_t>>{{505, 1}, {505, 0}}));
  EXPECT_EQ(qv_hdi_dmd_drv_i2c_handle_clean(0, 3), QV_SUCCESS);
  EXPECT_EQ(g_released, (std::vector<uint32_t>{3}));
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_ERROR, "QVHDI", "assert failed error_status == QV_SUCCESS"));
  qv_hdi_dmd_set_function(nullptr);
  EXPECT_EQ(qv_hdi_dmd_drv_i2c_handle_clean(4, 5), QV_SUCCESS);  // no table: nothing released
  EXPECT_EQ(g_released.size(), 1u);
}

TEST_F(SocSat, DiseqcMessageIsSentWithItsLength) {
  const uint8_t msg[7] = {0xE0, 0x10, 0x38, 0xF0, 0x11, 0x22, 0x33};
  qv_hdi_dmd_lnb_info_s lnb{16, 0, 0, 0, 0, 0, 0, 4, msg};
  EXPECT_EQ(qv_hdi_dmd_sat_config_lnb(h, &lnb), QV_SUCCESS);
  auto sent = fe.callsOf(FE_DISEQC_SEND_MASTER_CMD);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].diseqc, (std::vector<uint8_t>{0xE0, 0x10, 0x38, 0xF0}));
  lnb.diseqc_len = 7;
  EXPECT_EQ(qv_hdi_dmd_sat_config_lnb(h, &lnb), QV_ERROR_BAD_PARAMETER);
  EXPECT_EQ(fe.callsOf(FE_DISEQC_SEND_MASTER_CMD).size(), 1u);
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_ERROR, "QVHDI", "diseqc data_len error!!"));
  lnb.diseqc_len = 3;
  lnb.p_diseqc = nullptr;
  EXPECT_EQ(qv_hdi_dmd_sat_config_lnb(h, &lnb), QV_ERROR_BAD_PARAMETER);
  fe.failNext(FE_DISEQC_SEND_MASTER_CMD, EIO, 1);
  lnb = {16 | 8, 0, 0, 0, 0, 0, 0, 6, msg};
  EXPECT_EQ(qv_hdi_dmd_sat_config_lnb(h, &lnb), QV_FAILED);
  EXPECT_EQ(qv_hdi_dmd_sat_config_lnb(h, nullptr), QV_ERROR_BAD_PARAMETER);
}

// Every operation of the front end marks its entry and exit at info priority
// under its own name.
TEST_F(SocSat, EveryOperationLogsItsEntryAndExit) {
  fe.neverLock();
  qv_hdi_dmd_device_s* dev = s_p_device_list;
  ASSERT_NE(dev, nullptr);
  int32_t i32 = 0;
  float f = 0;
  uint32_t word = 0, groups[QV_HDI_DMD_DEMUX_GROUPS];
  qv_hdi_dmd_scan_info_s info;
  qv_hdi_dmd_lnb_info_s lnb{};
  qv_hdi_dmd_instance_s* inst = nullptr;
  struct OpRow {
    const char* name;
    std::function<void()> call;
  };
  const OpRow rows[] = {
      {"soc_demod_check_lock", [&] { dev->check_lock(dev); }},
      {"soc_demod_new_req", [&] { dev->new_request(dev); }},
      {"soc_demod_search", [&] { dev->search(dev); }},
      {"soc_demod_get_quality", [&] { dev->get_quality(dev, &i32); }},
      {"soc_demod_get_strength", [&] { dev->get_strength(dev, &i32); }},
      {"soc_demod_get_bert", [&] { dev->get_bert(dev, &f); }},
      {"soc_demod_sat_config_lnb", [&] { dev->config_lnb(dev, &lnb); }},
      {"soc_demod_get_source_id", [&] { dev->get_source_id(dev, &word); }},
      {"soc_demod_get_demux_group", [&] { dev->get_demux_group(dev, groups, QV_HDI_DMD_DEMUX_GROUPS); }},
      {"soc_demod_get_scan_info", [&] { dev->get_scan_info(dev, &info); }},
      {"soc_demod_open", [&] { dev->open(dev, &inst); }},
      {"soc_demod_close", [&] { dev->close(dev, inst); }},
  };
  for (const auto& row : rows) {
    logs.clear();
    qv_hdi_dmd_drv_sem_lock();  // as the task would call them
    row.call();
    qv_hdi_dmd_drv_sem_release();
    const std::string prefix = std::string("[") + row.name + ",";
    int in = 0, out = 0;
    for (const auto& r : logs.withTag("QVHDI")) {
      if (r.priority != ANDROID_LOG_INFO || r.text.rfind(prefix, 0) != 0) continue;
      auto endsWith = [&](const std::string& tail) {
        return r.text.size() >= tail.size() && r.text.compare(r.text.size() - tail.size(), tail.size(), tail) == 0;
      };
      in += endsWith("]: ===>");
      out += endsWith("]: <===");
    }
    EXPECT_EQ(in, 1) << row.name;
    EXPECT_EQ(out, 1) << row.name;
  }
}

// ---- statistics ----

class SocStats : public SocSat {
 protected:
  void lock() {
    fe.setLockScript({}, true);
    tuneAndWait(satRequest(11778, 27500, 6));
    ASSERT_EQ(status(h), QV_HDI_DMD_STATUS_LOCKED);
  }
};

TEST_F(SocStats, FallbackQualityFromSnrTable) {
  lock();
  const std::pair<uint16_t, int32_t> rows[] = {
      {0, 40},   {9, 40},   {10, 41},  {199, 59}, {200, 58}, {299, 67}, {300, 67},
      {429, 79}, {430, 81}, {449, 82}, {450, 84}, {459, 84}, {460, 85}, {65535, 85},
  };
  for (const auto& [raw, answer] : rows) {
    fe.setLegacy(raw, 0, 0);
    int32_t q = -1;
    ASSERT_EQ(qv_hdi_dmd_get_signal_quality(h, &q), QV_SUCCESS) << raw;
    EXPECT_EQ(q, answer) << raw;
  }
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_INFO, "QVHDI", "cmd:DTV_STAT_CNR scale:0, value:65535"));
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_INFO, "QVHDI", "SNR:85"));
}

TEST_F(SocStats, FallbackStrengthTable) {
  lock();
  const std::pair<uint16_t, int32_t> rows[] = {
      {35, 34}, {30, 29}, {37, 36}, {38, 38}, {29, 29}, {uint16_t(-20), -20}, {0, 0},
  };
  for (const auto& [raw, answer] : rows) {
    fe.setLegacy(0, raw, 0);
    int32_t s = 12345;
    ASSERT_EQ(qv_hdi_dmd_get_signal_strength(h, &s), QV_SUCCESS) << raw;
    EXPECT_EQ(s, answer) << raw;
  }
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_INFO, "QVHDI", "cmd:DTV_STAT_SIGNAL_STRENGTH scale:0, value:-20"));
}

TEST_F(SocStats, FallbackValuesAreZeroWhileNotLockedButBerIsNot) {
  fe.neverLock();
  tuneAndWait(satRequest(11778, 27500, 6));
  fe.setLegacy(450, 35, 1500);
  int32_t q = -1, s = -1;
  float b = -1;
  ASSERT_EQ(qv_hdi_dmd_get_signal_quality(h, &q), QV_SUCCESS);
  ASSERT_EQ(qv_hdi_dmd_get_signal_strength(h, &s), QV_SUCCESS);
  ASSERT_EQ(qv_hdi_dmd_get_bert(h, &b), QV_SUCCESS);
  EXPECT_EQ(q, 0);
  EXPECT_EQ(s, 0);
  EXPECT_FLOAT_EQ(b, 0.0000015f);
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_INFO, "QVHDI", "BER:0.000001500"));
}

TEST_F(SocStats, V5StatisticsTable) {
  lock();
  struct V5Row {
    const char* name;
    std::map<uint32_t, Stat> stats;
    int qResult;
    int32_t quality;
    int sResult;
    int32_t strength;
    int bResult;
    float ber;
  };
  const V5Row rows[] = {
      {"decibels",
       {{DTV_STAT_CNR, {1, FE_SCALE_DECIBEL, 12345}},
        {DTV_STAT_SIGNAL_STRENGTH, {1, FE_SCALE_DECIBEL, uint64_t(int64_t(-45000))}},
        {DTV_STAT_POST_ERROR_BIT_COUNT, {1, FE_SCALE_COUNTER, 5}},
        {DTV_STAT_POST_TOTAL_BIT_COUNT, {1, FE_SCALE_COUNTER, 1000000}}},
       0, 12345, 0, -45000, 0, 0.000005f},
      {"otherScales",
       {{DTV_STAT_CNR, {1, FE_SCALE_RELATIVE, 100}},
        {DTV_STAT_SIGNAL_STRENGTH, {2, FE_SCALE_DECIBEL, 1}},
        {DTV_STAT_POST_ERROR_BIT_COUNT, {1, FE_SCALE_NOT_AVAILABLE, 5}},
        {DTV_STAT_POST_TOTAL_BIT_COUNT, {1, FE_SCALE_COUNTER, 10}}},
       8, -1, 8, -1, 8, -1.0f},
      {"zeroTotal",
       {{DTV_STAT_PRE_ERROR_BIT_COUNT, {1, FE_SCALE_COUNTER, 1}},
        {DTV_STAT_POST_ERROR_BIT_COUNT, {1, FE_SCALE_COUNTER, 5}},
        {DTV_STAT_POST_TOTAL_BIT_COUNT, {1, FE_SCALE_COUNTER, 0}}},
       8, -1, 8, -1, 16, -1.0f},
  };
  for (const auto& row : rows) {
    fe.setStats(row.stats);
    fe.setLegacy(300, 35, 1000);  // never read while v5 answers
    int32_t q = -1, s = -1;
    float b = -1.0f;
    EXPECT_EQ(qv_hdi_dmd_get_signal_quality(h, &q), row.qResult) << row.name;
    EXPECT_EQ(qv_hdi_dmd_get_signal_strength(h, &s), row.sResult) << row.name;
    EXPECT_EQ(qv_hdi_dmd_get_bert(h, &b), row.bResult) << row.name;
    EXPECT_EQ(q, row.quality) << row.name;
    EXPECT_EQ(s, row.strength) << row.name;
    EXPECT_FLOAT_EQ(b, row.ber) << row.name;
  }
  EXPECT_TRUE(fe.callsOf(FE_READ_SNR).empty());
  EXPECT_TRUE(fe.callsOf(FE_READ_BER).empty());
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_INFO, "QVHDI", "post total bit:1000000"));
}

TEST_F(SocStats, FailingV5QueryAndFailingFallbackAnswerSixteen) {
  lock();
  fe.failNext(FE_GET_PROPERTY, EINVAL, -1);
  fe.setLegacy(200, 40, 0);
  int32_t q = -1;
  ASSERT_EQ(qv_hdi_dmd_get_signal_quality(h, &q), QV_SUCCESS);
  EXPECT_EQ(q, 58);
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_ERROR, "QVHDI", "dtv v5 Get frontend statistics fail, try v3"));
  fe.failNext(FE_READ_SNR, EIO, 1);
  fe.failNext(FE_READ_SIGNAL_STRENGTH, EIO, 1);
  fe.failNext(FE_READ_BER, EIO, 1);
  int32_t s = -1;
  float b = -1;
  EXPECT_EQ(qv_hdi_dmd_get_signal_quality(h, &q), QV_FAILED);
  EXPECT_EQ(qv_hdi_dmd_get_signal_strength(h, &s), QV_FAILED);
  EXPECT_EQ(qv_hdi_dmd_get_bert(h, &b), QV_FAILED);
  EXPECT_EQ(q, 58);
  EXPECT_EQ(s, -1);
  EXPECT_EQ(b, -1.0f);
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_ERROR, "QVHDI", "v5 Get ber fail, try v3"));
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_ERROR, "QVHDI", "FE_READ_BER fail"));
}

TEST_F(SocStats, TunerStatusTableTakesTheThreeReadings) {
  lock();
  fe.setLegacy(450, 20, 2000);
  ASSERT_EQ(qv_hdi_dmd_drv_update_tuner_status(s_p_device_list), QV_SUCCESS);
  qv_hdi_dmd_tuner_status_s* e = qv_hdi_dmd_drv_get_tuner_status(0);
  ASSERT_NE(e, nullptr);
  float ber;
  memcpy(&ber, &e->word[5], sizeof(ber));
  EXPECT_FLOAT_EQ(ber, 0.000002f);
  EXPECT_EQ(e->word[6], 84u);
  EXPECT_EQ(e->word[7], 20u);
  EXPECT_EQ(qv_hdi_dmd_drv_get_tuner_status(2), nullptr);
  EXPECT_EQ(qv_hdi_dmd_drv_update_tuner_status(nullptr), QV_FAILED);
}

TEST(SocStatsList, UpdateStoresIntoTheNamedEntryOnly) {
  struct dtv_property list[SOC_STAT_COUNT];
  memset(list, 0, sizeof(list));
  for (int i = 0; i < SOC_STAT_COUNT; ++i) list[i].cmd = stmap[i].cmd;
  EXPECT_EQ(stmap[8].cmd, 70u);
  EXPECT_STREQ(stmap[8].name, "DTV_STAT_BER");
  EXPECT_EQ(fe_update_stats(list, 70, 1500), 0);
  EXPECT_EQ(list[8].u.st.len, 1);
  EXPECT_EQ(list[8].u.st.stat[0].scale, 0);
  EXPECT_EQ(list[8].u.st.stat[0].uvalue, 1500u);
  EXPECT_EQ(list[0].u.st.len, 0);
  EXPECT_EQ(fe_update_stats(list, 71, 1), -1);
}

}  // namespace
}  // namespace dmdtest
