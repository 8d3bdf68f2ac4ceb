#pragma once
// Shared inside libqv_dmd: log forms, the handle table and status writes.
#include <qv_dmd/qv_hdi_dmd_drv.h>

#include <android/log.h>

#define DMD_TAG "QVHDI"
#define DMD_RED "\033[0;31m"
#define DMD_RESET "\033[0m"
#define DMD_LOGV(fmt, ...) __android_log_print(ANDROID_LOG_VERBOSE, DMD_TAG, fmt, ##__VA_ARGS__)
#define DMD_LOGI(fmt, ...) __android_log_print(ANDROID_LOG_INFO, DMD_TAG, fmt, ##__VA_ARGS__)
#define DMD_LOGE(fmt, ...) \
  __android_log_print(ANDROID_LOG_ERROR, DMD_TAG, DMD_RED fmt DMD_RESET, ##__VA_ARGS__)
// A failed check is logged with its condition text and then acted on.
#define DMD_CHECK(cond, text)                                             \
  do {                                                                    \
    if (!(cond)) DMD_LOGE("[%s,%d]:assert failed %s", __func__, __LINE__, text); \
  } while (0)
#define DMD_TRACE_IN() DMD_LOGV("HDI_DMD:[%s %d] ==> \n", __func__, __LINE__)
#define DMD_TRACE_OUT() DMD_LOGV("HDI_DMD:[%s %d] <== \n", __func__, __LINE__)
// "[func,line]: func = TEXT. " for a failed handle function.
#define DMD_LOG_FAILED(code) \
  DMD_LOGE("[%s,%d]: %s = %s. ", __func__, __LINE__, __func__, qv_hdi_get_error_text(code))

// Handle table: a handle is (generation << 8) | (slot + 1), never 0 or all
// ones. Entries are made and removed under the driver lock together with the
// instance chains; lookups take only the table's own mutex, so functions that
// run without the driver lock can resolve handles.
qv_handle_t dmd_handle_alloc(qv_hdi_dmd_instance_s* p_instance, qv_hdi_dmd_device_s* p_device);
void dmd_handle_release(qv_handle_t handle);
// Releases every entry that names the device (term).
void dmd_handle_release_device(const qv_hdi_dmd_device_s* p_device);
// 1 with the instance and device of a live handle, else 0.
int dmd_handle_lookup(qv_handle_t handle, qv_hdi_dmd_instance_s** pp_instance,
                      qv_hdi_dmd_device_s** pp_device);

// The current status word is also read without the driver lock (front-end
// statistics); every write goes through here, under the driver lock.
static inline void dmd_set_status(qv_hdi_dmd_device_s* d, uint32_t current, uint32_t previous) {
  __atomic_store_n(&d->status.current_status, current, __ATOMIC_RELAXED);
  d->status.previous_status = previous;
}
static inline void dmd_set_current(qv_hdi_dmd_device_s* d, uint32_t current) {
  __atomic_store_n(&d->status.current_status, current, __ATOMIC_RELAXED);
}
static inline uint32_t dmd_current(const qv_hdi_dmd_device_s* d) {
  return __atomic_load_n(&d->status.current_status, __ATOMIC_RELAXED);
}

int dmd_is_sat_type(uint32_t type);
int dmd_is_cab_type(uint32_t type);
int dmd_is_ter_type(uint32_t type);

// Allocation through the installed allocator.
void* dmd_alloc_zeroed(size_t size);

// A term called from a callback returns before the driver task has left; a
// later init first waits for it to leave (not on the task itself).
void dmd_task_await_stopped(void);

// Holds: a caller that uses a device without the driver lock holds it, and
// term frees a device only after every hold on it is released. A hold is
// taken only on a device still on the device list.
// The listed device of a live handle, held; null when there is none.
qv_hdi_dmd_device_s* dmd_device_hold(qv_handle_t handle);
// The first listed device offering the type, held; null when there is none.
qv_hdi_dmd_device_s* dmd_device_hold_by_type(uint32_t type);
void dmd_device_release(const qv_hdi_dmd_device_s* p_device);
// Waits until nobody holds the device (term, without the driver lock).
void dmd_device_await_unheld(const qv_hdi_dmd_device_s* p_device);

// One hold, released when it leaves scope or by reset().
class DmdDeviceHold {
 public:
  explicit DmdDeviceHold(qv_hdi_dmd_device_s* dev) : dev_(dev) {}
  ~DmdDeviceHold() { reset(); }
  DmdDeviceHold(const DmdDeviceHold&) = delete;
  DmdDeviceHold& operator=(const DmdDeviceHold&) = delete;
  qv_hdi_dmd_device_s* get() const { return dev_; }
  void reset() {
    if (dev_ != nullptr) dmd_device_release(dev_);
    dev_ = nullptr;
  }

 private:
  qv_hdi_dmd_device_s* dev_;
};
