// Result texts, handles, devices, instances and the life cycle on the fake
// frontend; the real device access under the settable root.
#include "fake_frontend.h"

#include "soc_sat_internal.h"

#include <cutils/properties.h>
#include <cutils/properties_testing.h>
#include <stbroot/root_testing.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <set>
#include <thread>

namespace dmdtest {
namespace {

TEST(DmdErrorText, EveryCodeHasItsNameAndOthersAreUnknown) {
  const std::pair<int, const char*> table[] = {
      {0, "QV_SUCCESS"},           {1, "QV_ERROR_BAD_PARAMETER"},       {2, "QV_ERROR_NO_MEMORY"},
      {3, "QV_ERROR_UNKNOWN_DEVICE"}, {4, "QV_ERROR_ALREADY_INITIALIZED"}, {5, "QV_ERROR_NO_FREE_HANDLES"},
      {6, "QV_ERROR_INVALID_HANDLE"}, {7, "QV_ERROR_INVALID_ID"},       {8, "QV_ERROR_FEATURE_NOT_SUPPORTED"},
      {9, "QV_ERROR_INTERRUPT_INSTALL"}, {10, "QV_ERROR_INTERRUPT_UNINSTALL"}, {11, "QV_ERROR_TIMEOUT"},
      {12, "QV_ERROR_DEVICE_BUSY"},  {13, "QV_ERROR_NO_INIT"},          {14, "QV_ERROR_MAX_COUNT"},
      {15, "Unknown QV Error"},      {16, "QV_FAILED"},                 {17, "QV_STATUS_ENABLE"},
      {18, "QV_STATUS_DISABLE"},     {19, "Unknown QV Error"},          {1000, "Unknown QV Error"},
      {-1, "Unknown QV Error"},
  };
  for (const auto& [code, text] : table) EXPECT_STREQ(qv_hdi_get_error_text(code), text) << code;
  EXPECT_STREQ(qv_hdi_dmd_get_revision(), "QV_HDI_DMD_V01.05.00-Oct 21 2024");
}

TEST(DmdRecords, NativeRecordsKeepTheirWordsInOrder) {
  static_assert(sizeof(qv_hdi_dmd_scan_info_s) == 60, "15 words");
  static_assert(sizeof(qv_hdi_dmd_info_s) == 152, "info record");
  static_assert(sizeof(qv_hdi_dmd_capability_s) == 16, "capability record");
  static_assert(offsetof(qv_hdi_dmd_info_s, callback_num) == 36, "callback count");
  static_assert(offsetof(qv_hdi_dmd_info_s, demux_group) == 52, "demux groups");
  static_assert(offsetof(qv_hdi_dmd_info_s, info_a) == 148, "info word A");
  static_assert(offsetof(qv_hdi_dmd_lnb_info_s, diseqc_len) == 28, "message length");
  static_assert(offsetof(qv_hdi_dmd_function_s, i2c_release) == 8 * sizeof(void*), "ninth member");
  static_assert(offsetof(qv_hdi_dmd_function_s, gpio_write) == 11 * sizeof(void*), "twelfth member");
  SUCCEED();
}

TEST(DmdRecords, ValidHandleAndTypeClasses) {
  EXPECT_FALSE(QV_HDI_DMD_IS_VALID_HANDLE(0u));
  EXPECT_FALSE(QV_HDI_DMD_IS_VALID_HANDLE(0xFFFFFFFFu));
  EXPECT_TRUE(QV_HDI_DMD_IS_VALID_HANDLE(0x101u));
  std::set<uint32_t> valid;
  for (uint32_t t = 0; t < 120; ++t)
    if (QV_HDI_DMD_IS_VALID_FE_TYPE(t)) valid.insert(t);
  std::set<uint32_t> expected;
  for (uint32_t base : {0u, 16u, 32u, 48u})
    for (uint32_t k = 1; k <= 6; ++k) expected.insert(base + k);
  EXPECT_EQ(valid, expected);
}

class DmdLifecycle : public DriverTest {};

TEST_F(DmdLifecycle, InitCreatesTheSatelliteDeviceOnceAndOpensItsFrontend) {
  ASSERT_EQ(initDriver(), QV_SUCCESS);
  ASSERT_NE(s_p_device_list, nullptr);
  EXPECT_EQ(s_p_device_list, qv_hdi_dmd_get_device_list());
  EXPECT_STREQ(s_p_device_list->name, "QVYDMD.SOC_INTERNAL_SAT00");
  EXPECT_EQ(s_p_device_list->p_next, nullptr);
  EXPECT_EQ(fe.openedPath(), SOC_FRONTEND_PATH);
  EXPECT_EQ(fe.openFlags(), O_RDWR | O_NONBLOCK);
  EXPECT_NE(s_dmd_process_task_id, QV_INVALID_ID);
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_INFO, "QVHDI", "qvy_DEMOD_initialize: OK; DeviceCnt:0x1"));

  qv_hdi_dmd_device_s* first = s_p_device_list;
  qv_hdi_dmd_init_paras_s p{nullptr, nullptr, 64};
  EXPECT_EQ(qv_hdi_dmd_init(&p), QV_SUCCESS);
  EXPECT_EQ(s_p_device_list, first);
  EXPECT_EQ(s_p_device_list->p_next, nullptr);
  EXPECT_EQ(qv_hdi_dmd_init(nullptr), QV_ERROR_BAD_PARAMETER);
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_ERROR, "QVHDI", "assert failed p_init_paras != NULL"));
  EXPECT_EQ(qv_hdi_dmd_term(nullptr), QV_ERROR_BAD_PARAMETER);
}

TEST_F(DmdLifecycle, TwoOpensShareTheDeviceAndTheLastCloseClearsItsStatus) {
  ASSERT_EQ(initDriver(), QV_SUCCESS);
  qv_hdi_dmd_device_s* dev = s_p_device_list;
  EXPECT_EQ(dev->status.current_status, QV_HDI_DMD_STATUS_NONE);
  qv_handle_t a = openSat();
  qv_handle_t b = openSat();
  EXPECT_TRUE(QV_HDI_DMD_IS_VALID_HANDLE(a));
  EXPECT_TRUE(QV_HDI_DMD_IS_VALID_HANDLE(b));
  EXPECT_NE(a, b);
  EXPECT_EQ(dev->status.current_status, QV_HDI_DMD_STATUS_IDLE);
  EXPECT_EQ(status(a), QV_HDI_DMD_STATUS_IDLE);
  EXPECT_EQ(qv_hdi_dmd_drv_get_instance_cnt(dev->p_first_instance), 2u);
  qv_id_t cc = dev->cc_sem_id;
  EXPECT_NE(cc, QV_INVALID_ID);

  EXPECT_EQ(qv_hdi_dmd_close(a), QV_SUCCESS);
  EXPECT_EQ(dev->cc_sem_id, cc);
  EXPECT_EQ(dev->status.current_status, QV_HDI_DMD_STATUS_IDLE);
  EXPECT_EQ(qv_hdi_dmd_close(a), QV_ERROR_BAD_PARAMETER);  // closed handle
  qv_hdi_dmd_fe_status_e s = QV_HDI_DMD_STATUS_LOCKED;
  EXPECT_EQ(qv_hdi_dmd_get_connect_status(a, &s), QV_ERROR_BAD_PARAMETER);
  EXPECT_EQ(s, QV_HDI_DMD_STATUS_LOCKED);

  EXPECT_EQ(qv_hdi_dmd_close(b), QV_SUCCESS);
  EXPECT_EQ(dev->cc_sem_id, QV_INVALID_ID);
  EXPECT_EQ(dev->status.current_status, QV_HDI_DMD_STATUS_NONE);
  EXPECT_EQ(dev->status.previous_status, QV_HDI_DMD_STATUS_NONE);

  // A new instance may take the same slot; the old handle stays dead.
  qv_handle_t c = openSat();
  EXPECT_NE(c, a);
  EXPECT_EQ(qv_hdi_dmd_close(a), QV_ERROR_BAD_PARAMETER);
  EXPECT_EQ(qv_hdi_dmd_close(0), QV_ERROR_BAD_PARAMETER);
  EXPECT_EQ(qv_hdi_dmd_close(0xFFFFFFFFu), QV_ERROR_BAD_PARAMETER);
}

TEST_F(DmdLifecycle, OpenOfATypeNoDeviceOffersAnswersOneWithHandleZero) {
  ASSERT_EQ(initDriver(), QV_SUCCESS);
  for (uint32_t type : {3u, 5u, 2u, 17u}) {
    qv_handle_t h = 77;
    qv_hdi_dmd_open_paras_s op{type, 0};
    EXPECT_EQ(qv_hdi_dmd_open(&h, &op), QV_ERROR_BAD_PARAMETER) << type;
    EXPECT_EQ(h, 0u);
  }
  qv_hdi_dmd_open_paras_s op{1, 0};
  EXPECT_EQ(qv_hdi_dmd_open(nullptr, &op), QV_ERROR_BAD_PARAMETER);
}

TEST_F(DmdLifecycle, HandleTableRunsOutCleanly) {
  ASSERT_EQ(initDriver(), QV_SUCCESS);
  std::vector<qv_handle_t> handles;
  for (;;) {
    qv_handle_t h = 0;
    qv_hdi_dmd_open_paras_s op{1, 0};
    int r = qv_hdi_dmd_open(&h, &op);
    if (r != QV_SUCCESS) {
      EXPECT_EQ(r, QV_ERROR_NO_FREE_HANDLES);
      EXPECT_EQ(h, 0u);
      break;
    }
    handles.push_back(h);
    ASSERT_LT(handles.size(), 1000u);
  }
  EXPECT_EQ(handles.size(), 255u);
  EXPECT_EQ(std::set<qv_handle_t>(handles.begin(), handles.end()).size(), handles.size());
  for (qv_handle_t h : handles) EXPECT_TRUE(QV_HDI_DMD_IS_VALID_HANDLE(h));
  EXPECT_EQ(qv_hdi_dmd_close(handles[7]), QV_SUCCESS);
  qv_handle_t again = openSat();
  EXPECT_TRUE(QV_HDI_DMD_IS_VALID_HANDLE(again)) << again;
}

TEST_F(DmdLifecycle, MissingFrontendLeavesNoDeviceAndOpenFails) {
  fe.setPresent(false);
  ASSERT_EQ(initDriver(), QV_SUCCESS);
  EXPECT_EQ(s_p_device_list, nullptr);
  EXPECT_EQ(s_dmd_process_task_id, QV_INVALID_ID);
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_ERROR, "QVHDI", "CHECK_BREAK(-1!=fd)"));
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_ERROR, "QVHDI", "Init soc demod failed! ret = 16"));
  qv_handle_t h = 5;
  qv_hdi_dmd_open_paras_s op{1, 0};
  EXPECT_EQ(qv_hdi_dmd_open(&h, &op), QV_ERROR_BAD_PARAMETER);
  qv_hdi_dmd_capability_s cap;
  EXPECT_EQ(qv_hdi_dmd_get_capability(&cap), QV_ERROR_NO_INIT);
}

TEST_F(DmdLifecycle, CapabilityActiveAndInformation) {
  ASSERT_EQ(initDriver(), QV_SUCCESS);
  qv_hdi_dmd_capability_s cap;
  ASSERT_EQ(qv_hdi_dmd_get_capability(&cap), QV_SUCCESS);
  EXPECT_EQ(cap.word[0], 1u);
  EXPECT_EQ(cap.word[1] | cap.word[2] | cap.word[3], 0u);
  EXPECT_EQ(qv_hdi_dmd_get_capability(nullptr), QV_ERROR_BAD_PARAMETER);

  qv_handle_t active = 0;
  EXPECT_EQ(qv_hdi_dmd_get_active(&active, 1), QV_ERROR_BAD_PARAMETER);  // no instance yet
  qv_handle_t h = openSat();
  for (uint32_t bad : {7u, 56u, 0u}) EXPECT_EQ(qv_hdi_dmd_get_active(&active, bad), QV_ERROR_BAD_PARAMETER);
  ASSERT_EQ(qv_hdi_dmd_get_active(&active, 1), QV_SUCCESS);
  EXPECT_EQ(active, h);
  EXPECT_EQ(qv_hdi_dmd_get_active(&active, 3), QV_ERROR_BAD_PARAMETER);

  qv_hdi_dmd_reg_params_s reg{QV_HDI_DMD_CALLBACK_LOCK_STATUS, reinterpret_cast<qv_hdi_dmd_callback_t>(+[] {}), 1};
  ASSERT_EQ(qv_hdi_dmd_register_callback(h, &reg), QV_SUCCESS);
  qv_hdi_dmd_info_s info;
  memset(&info, 0xAB, sizeof(info));
  ASSERT_EQ(qv_hdi_dmd_get_info(h, &info), QV_SUCCESS);
  EXPECT_STREQ(info.name, "QVYDMD.SOC_INTERNAL_SAT00");
  EXPECT_EQ(info.zero, 0u);
  EXPECT_EQ(info.callback_num, 1u);
  EXPECT_EQ(info.source_id, 1u);
  EXPECT_EQ(info.info_value, 0u);
  EXPECT_EQ(info.info_a | info.info_b, 0u);
  for (uint32_t g : info.demux_group) EXPECT_EQ(g, 15u);
  qv_hdi_dmd_info_s fe_info;
  qv_handle_t h2 = openSat();
  qv_hdi_dmd_reg_params_s reg2{QV_HDI_DMD_CALLBACK_LOCK_STATUS, reinterpret_cast<qv_hdi_dmd_callback_t>(+[] {}), 1};
  reg2.p_callback = reinterpret_cast<qv_hdi_dmd_callback_t>(+[](qv_handle_t, qv_hdi_dmd_fe_status_e, qv_hdi_dmd_fe_status_e) {});
  ASSERT_EQ(qv_hdi_dmd_register_callback(h2, &reg2), QV_SUCCESS);
  ASSERT_EQ(qv_hdi_dmd_get_fe_info(1, &fe_info), QV_SUCCESS);
  EXPECT_EQ(fe_info.callback_num, 2u);
  EXPECT_EQ(qv_hdi_dmd_get_fe_info(3, &fe_info), QV_ERROR_BAD_PARAMETER);
  EXPECT_EQ(dmd_get_info(0xDEAD01u, &info), QV_ERROR_BAD_PARAMETER);
}

TEST_F(DmdLifecycle, HandleOfNoDeviceOrMissingOperationLeavesValuesUntouched) {
  ASSERT_EQ(initDriver(), QV_SUCCESS);
  qv_handle_t h = openSat();
  qv_handle_t stale = openSat();
  ASSERT_EQ(qv_hdi_dmd_close(stale), QV_SUCCESS);
  int32_t v = 1234;
  float f = 2.5f;
  uint32_t u = 99;
  // No device behind the handle: 1, value untouched.
  EXPECT_EQ(qv_hdi_dmd_get_signal_quality(stale, &v), QV_ERROR_BAD_PARAMETER);
  EXPECT_EQ(qv_hdi_dmd_get_signal_strength(stale, &v), QV_ERROR_BAD_PARAMETER);
  EXPECT_EQ(qv_hdi_dmd_get_bert(stale, &f), QV_ERROR_BAD_PARAMETER);
  EXPECT_EQ(qv_hdi_dmd_get_tuner_index_by_dmdhandle(stale, &u), QV_ERROR_BAD_PARAMETER);
  EXPECT_EQ(qv_hdi_dmd_drv_is_tune_on_chip(stale, &u), QV_ERROR_BAD_PARAMETER);
  EXPECT_EQ(v, 1234);
  EXPECT_EQ(f, 2.5f);
  EXPECT_EQ(u, 99u);
  // Operations the satellite front end does not offer: 8, value untouched.
  EXPECT_EQ(qv_hdi_dmd_get_signal_quality_percent(h, &v), QV_ERROR_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(qv_hdi_dmd_get_signal_strength_percent(h, &v), QV_ERROR_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(v, 1234);
  // The LNB power status and the channel queries are not statistics: 1.
  qv_hdi_dmd_lnb_pwr_status_e p = 7;
  EXPECT_EQ(qv_hdi_dmd_get_lnb_pwr_status(h, &p), QV_ERROR_BAD_PARAMETER);
  EXPECT_EQ(p, 7);
  EXPECT_EQ(qv_hdi_dmd_get_channel_num(h, &v), QV_ERROR_BAD_PARAMETER);
  // Bad arguments.
  EXPECT_EQ(qv_hdi_dmd_get_bert(h, nullptr), QV_ERROR_BAD_PARAMETER);
  EXPECT_EQ(qv_hdi_dmd_get_bert(0, &f), QV_ERROR_BAD_PARAMETER);
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_ERROR, "QVHDI",
                                 "assert failed ( QV_HDI_DMD_IS_VALID_HANDLE ( dmd_handle ) ) && ( p_bert != NULL )"));
  // Plain words.
  EXPECT_EQ(qv_hdi_dmd_get_tuner_index_by_dmdhandle(h, &u), QV_SUCCESS);
  EXPECT_EQ(u, 0u);
  qv_hdi_dmd_source_params_s sp{{5, 6}};
  EXPECT_EQ(qv_hdi_dmd_get_source_params(h, &sp), QV_SUCCESS);
  EXPECT_EQ(sp.word[0] | sp.word[1], 0u);
  EXPECT_EQ(qv_hdi_dmd_get_source_params(stale, &sp), QV_ERROR_BAD_PARAMETER);
  EXPECT_EQ(qv_hdi_dmd_set_source_params(h, &sp), QV_ERROR_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(qv_hdi_dmd_set_source_params(0, nullptr), QV_ERROR_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(qv_hdi_dmd_abort(0), QV_SUCCESS);
}

TEST_F(DmdLifecycle, TunerPropertyIsExportedOnceAndNotRewritten) {
  ASSERT_EQ(initDriver(), QV_SUCCESS);
  char v[PROP_VALUE_MAX];
  property_get("ro.vendor.velmorradigital.tuner0", v, "");
  EXPECT_STREQ(v, "rda:rda5815m/avl:DVB-S dtv demod soc");
  EXPECT_FALSE(logs.hasContaining(0, "QVHDI", "failed to export tuner property"));
  int dummy = 0;
  ASSERT_EQ(qv_hdi_dmd_term(&dummy), QV_SUCCESS);
  initialised = false;
  // Already holding the value: not written again (a read-only property
  // could not be written twice).
  ASSERT_EQ(initDriver(), QV_SUCCESS);
  EXPECT_FALSE(logs.hasContaining(0, "QVHDI", "failed to export tuner property"));
}

TEST_F(DmdLifecycle, AnotherTunerValueThatCannotBeReplacedIsLogged) {
  ASSERT_EQ(property_set("ro.vendor.velmorradigital.tuner0", "other"), 0);
  ASSERT_EQ(initDriver(), QV_SUCCESS);
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_ERROR, "QVHDI", "failed to export tuner property"));
  ASSERT_NE(s_p_device_list, nullptr);
}

TEST_F(DmdLifecycle, FrontendReportNamesCapabilitiesAndDeliverySystems) {
  fe.setInfo("Fake SoC demod", FE_CAN_QPSK | FE_CAN_2G_MODULATION | FE_CAN_FEC_AUTO | FE_CAN_8VSB);
  fe.setSystem(0x050b, SYS_UNDEFINED, {SYS_DVBS, SYS_DVBS2, SYS_DVBC_ANNEX_C});
  ASSERT_EQ(initDriver(), QV_SUCCESS);
  std::vector<std::string> lines;
  for (const auto& r : logs.withTag("QVHDI"))
    if (r.text.rfind("[dump_fe,", 0) == 0) lines.push_back(r.text.substr(r.text.find("]: ") + 3));
  std::vector<std::string> expected = {
      "frontend name:Fake SoC demod,handle:42",
      "capacity support CAN_2G_MODULATION",
      "capacity support CAN_8VSB",
      "capacity support CAN_FEC_AUTO",
      "capacity support CAN_QPSK",
      "delivey cnt:3",
      "support delivery:DVBS",
      "support delivery:DVBS2",
      "support delivery:DVBC/ANNEX_C",
      "API version:0x50b",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(DmdLifecycle, FailingReportEndsTheReportButKeepsTheDevice) {
  fe.failNext(FE_GET_INFO, EINVAL, 1);
  ASSERT_EQ(initDriver(), QV_SUCCESS);
  ASSERT_NE(s_p_device_list, nullptr);
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_ERROR, "QVHDI",
                                 "CHECK_BREAK(0==xioctl(p_hal->fd, FE_GET_INFO, &p_hal->info))"));
  EXPECT_FALSE(logs.hasContaining(0, "QVHDI", "API version"));
}

// The system's device access: the frontend path under the settable root.
TEST(DmdRealDevice, FrontendIsOpenedUnderTheSettableRoot) {
  stb::testing::TempDir dir;
  android::logtest::LogCapture logs;
  android::logtest::setDefaultSinkEnabled(false);
  property_set_dir_for_testing(dir.file("props").c_str());
  stb_root_set_for_testing(dir.path().c_str());
  qv_hdi_dmd_init_paras_s p{nullptr, nullptr, 64};
  int dummy = 0;
  ASSERT_EQ(qv_hdi_dmd_init(&p), QV_SUCCESS);
  EXPECT_EQ(s_p_device_list, nullptr);  // nothing at the frontend path under the root
  ASSERT_EQ(qv_hdi_dmd_term(&dummy), QV_SUCCESS);

  ASSERT_TRUE(stb::testing::writeFile(dir.path() + SOC_FRONTEND_PATH, ""));
  ASSERT_EQ(qv_hdi_dmd_init(&p), QV_SUCCESS);
  ASSERT_NE(s_p_device_list, nullptr);  // a plain file answers no ioctl, the device stays
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_ERROR, "QVHDI", "CHECK_BREAK(0==xioctl(p_hal->fd, FE_GET_INFO"));
  ASSERT_EQ(qv_hdi_dmd_term(&dummy), QV_SUCCESS);
  EXPECT_EQ(s_p_device_list, nullptr);
  stb_root_set_for_testing(nullptr);
  property_set_dir_for_testing(nullptr);
  android::logtest::setDefaultSinkEnabled(true);
}

}  // namespace
}  // namespace dmdtest

namespace dmdtest {
namespace {

std::atomic<int> g_allocs{0};
std::atomic<int> g_frees{0};
void* countingAlloc(size_t n) {
  ++g_allocs;
  return malloc(n);
}
void countingFree(void* p) {
  ++g_frees;
  free(p);
}

TEST_F(DmdLifecycle, InstalledAllocatorCarriesDevicesAndInstancesAndBalances) {
  qv_hdi_dmd_init_paras_s p{countingAlloc, countingFree, 64};
  ASSERT_EQ(qv_hdi_dmd_init(&p), QV_SUCCESS);
  initialised = true;
  settle();
  EXPECT_GE(g_allocs.load(), 2);  // device and private record
  qv_handle_t a = openSat();
  qv_handle_t b = openSat();
  EXPECT_EQ(qv_hdi_dmd_close(a), QV_SUCCESS);
  (void)b;
  EXPECT_EQ(qv_hdi_dmd_malloc(0), nullptr);
  qv_hdi_dmd_free(nullptr);
  int dummy = 0;
  ASSERT_EQ(qv_hdi_dmd_term(&dummy), QV_SUCCESS);
  initialised = false;
  EXPECT_EQ(g_allocs.load(), g_frees.load());
  EXPECT_EQ(fe.closes(), 1);
}

std::atomic<bool> g_fail_next_alloc{false};
void* failingAlloc(size_t n) {
  if (g_fail_next_alloc.exchange(false)) return nullptr;
  return malloc(n);
}

// A first open whose instance cannot be made creates a completion semaphore;
// a later first open creates another, so the failed one must not stay.
TEST_F(DmdLifecycle, FailedFirstOpenLeavesNoSemaphoreBehind) {
  qv_hdi_dmd_init_paras_s p{failingAlloc, free, 64};
  ASSERT_EQ(qv_hdi_dmd_init(&p), QV_SUCCESS);
  initialised = true;
  settle();
  qv_hdi_dmd_device_s* dev = s_p_device_list;
  ASSERT_NE(dev, nullptr);
  const int sems = qv_sem_testing_count();
  for (int round = 0; round < 2; ++round) {
    g_fail_next_alloc = true;
    qv_handle_t h = 77;
    qv_hdi_dmd_open_paras_s op{1, 0};
    EXPECT_NE(qv_hdi_dmd_open(&h, &op), QV_SUCCESS);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(dev->cc_sem_id, QV_INVALID_ID);
    EXPECT_EQ(qv_sem_testing_count(), sems) << round;
  }
  qv_handle_t h = openSat();
  EXPECT_EQ(qv_sem_testing_count(), sems + 1);
  EXPECT_EQ(qv_hdi_dmd_close(h), QV_SUCCESS);
  EXPECT_EQ(qv_sem_testing_count(), sems);
}

// The completion semaphore's creation fails on request (the test binary
// wraps the OS layer's semaphore creation).
std::atomic<bool> g_fail_completion_sem{false};

}  // namespace
}  // namespace dmdtest

extern "C" int __real_qv_sem_create(qv_id_t* p_id, const char* name, uint32_t initial_count);
extern "C" int __wrap_qv_sem_create(qv_id_t* p_id, const char* name, uint32_t initial_count) {
  if (dmdtest::g_fail_completion_sem.load() && name != nullptr &&
      strcmp(name, "qv_hdi_dmd_cc_sem_driverlock") == 0) {
    if (p_id != nullptr) *p_id = QV_INVALID_ID;
    return QV_ERROR_NO_MEMORY;
  }
  return __real_qv_sem_create(p_id, name, initial_count);
}

namespace dmdtest {
namespace {

TEST_F(DmdLifecycle, FailedCompletionSemaphoreFailsTheOpenWithHandleZeroAndNoInstance) {
  ASSERT_EQ(initDriver(), QV_SUCCESS);
  qv_hdi_dmd_device_s* dev = s_p_device_list;
  ASSERT_NE(dev, nullptr);
  const int sems = qv_sem_testing_count();
  g_fail_completion_sem = true;
  qv_handle_t h = 77;
  qv_hdi_dmd_open_paras_s op{1, 0};
  int r = qv_hdi_dmd_open(&h, &op);
  g_fail_completion_sem = false;
  EXPECT_EQ(r, QV_ERROR_NO_MEMORY);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(dev->p_first_instance, nullptr);
  EXPECT_EQ(dev->cc_sem_id, QV_INVALID_ID);
  EXPECT_EQ(qv_sem_testing_count(), sems);
  EXPECT_TRUE(logs.hasContaining(ANDROID_LOG_ERROR, "QVHDI", "qv_hdi_dmd_open = QV_ERROR_NO_MEMORY. "));
  // The next open creates it and works.
  qv_handle_t again = openSat();
  EXPECT_TRUE(QV_HDI_DMD_IS_VALID_HANDLE(again));
  EXPECT_NE(dev->cc_sem_id, QV_INVALID_ID);
  EXPECT_EQ(qv_hdi_dmd_close(again), QV_SUCCESS);
}

TEST_F(DmdLifecycle, TermFreesEveryHandleTableSlot) {
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(initDriver(), QV_SUCCESS);
    std::vector<qv_handle_t> handles;
    for (;;) {
      qv_handle_t h = 0;
      qv_hdi_dmd_open_paras_s op{1, 0};
      if (qv_hdi_dmd_open(&h, &op) != QV_SUCCESS) break;
      handles.push_back(h);
      ASSERT_LT(handles.size(), 1000u);
    }
    EXPECT_EQ(handles.size(), 255u) << round;
    int dummy = 0;
    ASSERT_EQ(qv_hdi_dmd_term(&dummy), QV_SUCCESS);
    for (qv_handle_t h : handles) {
      qv_hdi_dmd_fe_status_e s;
      EXPECT_EQ(qv_hdi_dmd_get_connect_status(h, &s), QV_ERROR_BAD_PARAMETER);
    }
  }
}

// Callers that use the device without the driver lock, stopped inside the
// front end while term runs beside them: term frees the device only after
// they return.
int parkedSourceId(qv_hdi_dmd_device_s*, uint32_t* p_id) {
  FakeFrontend::get().park();
  *p_id = 1;
  return QV_SUCCESS;
}

struct BesideTermRow {
  const char* name;
  unsigned long request;  // the ioctl that stops; 0: the source-id operation stops
  std::function<int(qv_handle_t)> call;
};

TEST_F(DmdLifecycle, CallersBesideTermKeepTheDeviceUntilTheyReturn) {
  const BesideTermRow rows[] = {
      {"quality", FE_GET_PROPERTY, [](qv_handle_t h) { int32_t v; return qv_hdi_dmd_get_signal_quality(h, &v); }},
      {"strength", FE_GET_PROPERTY, [](qv_handle_t h) { int32_t v; return qv_hdi_dmd_get_signal_strength(h, &v); }},
      {"bert", FE_GET_PROPERTY, [](qv_handle_t h) { float v; return qv_hdi_dmd_get_bert(h, &v); }},
      {"lnb", FE_SET_VOLTAGE,
       [](qv_handle_t h) {
         qv_hdi_dmd_lnb_info_s lnb{2, 0, 1, 0, 0, 0, 0, 0, nullptr};
         return qv_hdi_dmd_sat_config_lnb(h, &lnb);
       }},
      {"info", 0, [](qv_handle_t h) { qv_hdi_dmd_info_s i; return qv_hdi_dmd_get_info(h, &i); }},
      {"fe info", 0, [](qv_handle_t) { qv_hdi_dmd_info_s i; return qv_hdi_dmd_get_fe_info(1, &i); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(initDriver(), QV_SUCCESS);
    ASSERT_NE(s_p_device_list, nullptr);
    qv_handle_t h = openSat();
    const int closes = fe.closes();
    if (row.request != 0)
      fe.holdNext(row.request);
    else
      s_p_device_list->get_source_id = parkedSourceId;
    logs.clear();
    std::atomic<int> answer{-1};
    std::thread reader([&] { answer = row.call(h); });
    ASSERT_TRUE(fe.waitUntilHeld());
    std::atomic<bool> termed{false};
    std::thread terminator([&] {
      int dummy = 0;
      EXPECT_EQ(qv_hdi_dmd_term(&dummy), QV_SUCCESS);
      termed = true;
    });
    bool waiting = false;
    for (int i = 0; i < 20000 && !termed.load(); ++i) {
      waiting = logs.hasContaining(ANDROID_LOG_INFO, "QVHDI", "wait for callers of QVYDMD.SOC_INTERNAL_SAT00");
      if (waiting) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(waiting);
    EXPECT_FALSE(termed.load()) << "term ended while a caller was inside the device";
    EXPECT_EQ(fe.closes(), closes);
    fe.releaseHeld();
    reader.join();
    terminator.join();
    EXPECT_EQ(answer.load(), QV_SUCCESS);
    EXPECT_EQ(fe.closes(), closes + 1);
    EXPECT_EQ(s_p_device_list, nullptr);
  }
}

TEST(DmdLists, ChainsLookupsAndNames) {
  qv_hdi_dmd_device_s d1{}, d2{}, d3{};
  d1.fe_types[0] = 3;
  d2.fe_types[2] = 1;
  d3.fe_types[1] = 1;
  qv_hdi_dmd_device_s* head = nullptr;
  qv_hdi_dmd_drv_add_to_device_list(&head, &d1);
  qv_hdi_dmd_drv_add_to_device_list(&head, &d2);
  qv_hdi_dmd_drv_add_to_device_list(&head, &d3);
  qv_hdi_dmd_drv_add_to_device_list(&head, nullptr);
  EXPECT_EQ(qv_hdi_dmd_drv_get_device_cnt(head), 3u);
  EXPECT_EQ(qv_hdi_dmd_drv_find_device_by_fe_type(head, 1), &d2);
  EXPECT_EQ(qv_hdi_dmd_drv_get_active_device(head, 3), &d1);
  EXPECT_EQ(qv_hdi_dmd_drv_get_device_free_handle(head, 5), nullptr);
  EXPECT_EQ(qv_hdi_dmd_drv_find_device_by_fe_type(head, 0), nullptr);  // empty slots offer nothing
  EXPECT_EQ(qv_hdi_dmd_drv_del_from_device_list(&head, &d2), &d2);
  EXPECT_EQ(qv_hdi_dmd_drv_del_from_device_list(&head, &d2), nullptr);
  EXPECT_EQ(qv_hdi_dmd_drv_find_device_by_fe_type(head, 1), &d3);

  qv_hdi_dmd_instance_s i1{}, i2{};
  i1.fe_type = 1;
  i2.fe_type = 2;
  qv_hdi_dmd_drv_add_instance(&d1.p_first_instance, &i1);
  qv_hdi_dmd_drv_add_instance(&d1.p_first_instance, &i2);
  EXPECT_EQ(d1.p_first_instance, &i2);  // new instances go to the head
  EXPECT_EQ(qv_hdi_dmd_drv_get_instance_cnt(d1.p_first_instance), 2u);
  EXPECT_EQ(qv_hdi_dmd_drv_find_instance_by_fe_type(d1.p_first_instance, 1), &i1);
  EXPECT_EQ(qv_hdi_dmd_drv_is_valid_instance(&d1, &i1), 1);
  EXPECT_EQ(qv_hdi_dmd_drv_del_instance(&d1.p_first_instance, &i1), &i1);
  EXPECT_EQ(qv_hdi_dmd_drv_is_valid_instance(&d1, &i1), 0);
  EXPECT_EQ(qv_hdi_dmd_drv_del_instance(&d1.p_first_instance, &i1), nullptr);
  EXPECT_EQ(qv_hdi_dmd_drv_find_dvice(head, 0x101u), nullptr);

  char name[QV_HDI_DMD_NAME_LEN];
  qv_hdi_dmd_drv_get_def_drv_name(head, name, "QVYDMD.SOC_INTERNAL_SAT");
  EXPECT_STREQ(name, "QVYDMD.SOC_INTERNAL_SAT02");
  qv_hdi_dmd_drv_get_def_drv_name(nullptr, name, "0123456789012345678901234567890123456789");
  EXPECT_STREQ(name, "01234567890123456789012345678900");
  EXPECT_EQ(qv_hdi_dmd_drv_common_init(nullptr), QV_FAILED);
  EXPECT_EQ(qv_hdi_dmd_drv_common_init(&d1), QV_SUCCESS);
  EXPECT_EQ(d1.p_first_instance, nullptr);
  EXPECT_EQ(qv_hdi_dmd_drv_print_statue(42), 42);
}

TEST(DmdLists, LockAbortRecordAndSemaphoreHelpers) {
  uint32_t params[QV_HDI_DMD_LOCK_ABORT_WORDS] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(qv_hdi_dmd_drv_set_lock_abort(1, params), QV_SUCCESS);
  uint32_t flag = 0, out[QV_HDI_DMD_LOCK_ABORT_WORDS] = {};
  ASSERT_EQ(qv_hdi_dmd_drv_get_lock_abort(&flag, out), QV_SUCCESS);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(memcmp(out, params, sizeof(out)), 0);
  EXPECT_EQ(qv_hdi_dmd_drv_get_lock_abort(nullptr, out), QV_ERROR_BAD_PARAMETER);
  EXPECT_EQ(qv_hdi_dmd_drv_check_lock_abort(nullptr), 0);
  EXPECT_EQ(qv_hdi_dmd_drv_check_lock_abort(params), 0);
  uint32_t other[QV_HDI_DMD_LOCK_ABORT_WORDS];
  memcpy(other, params, sizeof(other));
  other[2] = 99;  // not one of the compared words
  EXPECT_EQ(qv_hdi_dmd_drv_check_lock_abort(other), 0);
  other[6] = 99;
  EXPECT_EQ(qv_hdi_dmd_drv_check_lock_abort(other), 1);

  qv_id_t cc = QV_INVALID_ID;
  ASSERT_EQ(qv_hdi_dmd_drv_open_cc_sem(&cc), QV_SUCCESS);
  EXPECT_EQ(qv_hdi_dmd_drv_open_cc_sem(nullptr), QV_ERROR_BAD_PARAMETER);
  EXPECT_EQ(qv_hdi_dmd_drv_delay(cc, 10), 0);  // obtained and given back
  EXPECT_EQ(qv_hdi_dmd_drv_clear_msg(cc), QV_ERROR_TIMEOUT);
  EXPECT_EQ(qv_hdi_dmd_drv_delay(cc, 10), 1);  // timed out
  EXPECT_EQ(qv_hdi_dmd_drv_stop_lock(cc), QV_SUCCESS);
  EXPECT_EQ(qv_hdi_dmd_drv_delay(cc, 0), 0);
  EXPECT_EQ(qv_hdi_dmd_drv_close_cc_sem(cc), QV_SUCCESS);
  EXPECT_EQ(qv_hdi_dmd_drv_close_cc_sem(QV_INVALID_ID), QV_ERROR_BAD_PARAMETER);
  // The driver lock does nothing while it does not exist.
  EXPECT_EQ(s_dmd_driver_sem_id, QV_INVALID_ID);
  EXPECT_EQ(qv_hdi_dmd_drv_sem_lock(), QV_SUCCESS);
  EXPECT_EQ(qv_hdi_dmd_drv_sem_release(), QV_SUCCESS);
  EXPECT_EQ(qv_hdi_dmd_drv_sem_destroy(), QV_SUCCESS);
}

}  // namespace
}  // namespace dmdtest
