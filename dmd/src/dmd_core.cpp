// Result texts, allocator, handle table, device and instance lists, the driver
// lock and completion semaphores, the life cycle and the functions that reach
// a device through a handle.
#include "dmd_internal.h"

#include <stdlib.h>
#include <string.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

extern "C" {
qv_hdi_dmd_device_s* s_p_device_list = nullptr;
qv_id_t s_dmd_driver_sem_id = QV_INVALID_ID;
}

namespace {

const char* const kErrorText[] = {
    "QV_SUCCESS",
    "QV_ERROR_BAD_PARAMETER",
    "QV_ERROR_NO_MEMORY",
    "QV_ERROR_UNKNOWN_DEVICE",
    "QV_ERROR_ALREADY_INITIALIZED",
    "QV_ERROR_NO_FREE_HANDLES",
    "QV_ERROR_INVALID_HANDLE",
    "QV_ERROR_INVALID_ID",
    "QV_ERROR_FEATURE_NOT_SUPPORTED",
    "QV_ERROR_INTERRUPT_INSTALL",
    "QV_ERROR_INTERRUPT_UNINSTALL",
    "QV_ERROR_TIMEOUT",
    "QV_ERROR_DEVICE_BUSY",
    "QV_ERROR_NO_INIT",
    "QV_ERROR_MAX_COUNT",
    "Unknown QV Error",
    "QV_FAILED",
    "QV_STATUS_ENABLE",
    "QV_STATUS_DISABLE",
};

void* builtinAlloc(size_t size) { return malloc(size); }
void builtinFree(void* p) { free(p); }

qv_hdi_dmd_alloc_fn g_alloc = builtinAlloc;
qv_hdi_dmd_release_fn g_free = builtinFree;
qv_hdi_dmd_function_s* g_function_table = nullptr;

// Handle table.
constexpr uint32_t kHandleSlots = 255;
constexpr uint32_t kMaxGeneration = 0xFFFFFEu;
struct HandleEntry {
  uint32_t generation = 1;
  qv_hdi_dmd_instance_s* instance = nullptr;
  qv_hdi_dmd_device_s* device = nullptr;
};
// g_handle_mu guards the handle table, the device holds and the links of the
// device list: the list changes under the driver lock and this mutex (taken
// in that order), so callers without the driver lock walk it under this
// mutex alone. Nothing blocks and nothing is called out under it.
std::mutex g_handle_mu;
HandleEntry g_handles[kHandleSlots];
// Holds on devices that callers use without the driver lock; term frees a
// device only when its count is gone.
std::map<const qv_hdi_dmd_device_s*, uint32_t> g_holds;
std::condition_variable g_unheld_cv;

bool listedLocked(const qv_hdi_dmd_device_s* dev) {
  for (const qv_hdi_dmd_device_s* d = s_p_device_list; d != nullptr; d = d->p_next)
    if (d == dev) return true;
  return false;
}

qv_hdi_dmd_device_s* holdLocked(qv_hdi_dmd_device_s* dev) {
  if (dev != nullptr) ++g_holds[dev];
  return dev;
}

// Lock-abort record: a flag and words 3 to 14 of the last request.
std::mutex g_abort_mu;
uint32_t g_abort_flag = 0;
uint32_t g_abort_params[QV_HDI_DMD_LOCK_ABORT_WORDS];

qv_hdi_dmd_tuner_status_s g_tuner_status[2];

const char* const kRevision = "QV_HDI_DMD_V01.05.00-Oct 21 2024";

// A first open that produced no instance gives back the completion semaphore
// it created: the next first open creates its own, and the old one would
// otherwise stay behind for good.
void dropFirstOpenSemaphore(qv_hdi_dmd_device_s* dev, bool first) {
  if (!first || dev->cc_sem_id == QV_INVALID_ID) return;
  qv_hdi_dmd_drv_close_cc_sem(dev->cc_sem_id);
  dev->cc_sem_id = QV_INVALID_ID;
}

}  // namespace

qv_handle_t dmd_handle_alloc(qv_hdi_dmd_instance_s* p_instance, qv_hdi_dmd_device_s* p_device) {
  std::lock_guard<std::mutex> lk(g_handle_mu);
  for (uint32_t i = 0; i < kHandleSlots; ++i) {
    HandleEntry& e = g_handles[i];
    if (e.instance != nullptr) continue;
    e.instance = p_instance;
    e.device = p_device;
    return (e.generation << 8) | (i + 1);
  }
  return 0;
}

void dmd_handle_release(qv_handle_t handle) {
  std::lock_guard<std::mutex> lk(g_handle_mu);
  uint32_t slot = (handle & 0xFFu);
  if (slot == 0 || slot > kHandleSlots) return;
  HandleEntry& e = g_handles[slot - 1];
  if (e.instance == nullptr || e.generation != (handle >> 8)) return;
  e.instance = nullptr;
  e.device = nullptr;
  e.generation = e.generation >= kMaxGeneration ? 1 : e.generation + 1;
}

int dmd_handle_lookup(qv_handle_t handle, qv_hdi_dmd_instance_s** pp_instance,
                      qv_hdi_dmd_device_s** pp_device) {
  std::lock_guard<std::mutex> lk(g_handle_mu);
  uint32_t slot = (handle & 0xFFu);
  if (slot == 0 || slot > kHandleSlots) return 0;
  HandleEntry& e = g_handles[slot - 1];
  if (e.instance == nullptr || e.generation != (handle >> 8)) return 0;
  if (pp_instance) *pp_instance = e.instance;
  if (pp_device) *pp_device = e.device;
  return 1;
}

void dmd_handle_release_device(const qv_hdi_dmd_device_s* p_device) {
  std::lock_guard<std::mutex> lk(g_handle_mu);
  for (HandleEntry& e : g_handles) {
    if (e.instance == nullptr || e.device != p_device) continue;
    e.instance = nullptr;
    e.device = nullptr;
    e.generation = e.generation >= kMaxGeneration ? 1 : e.generation + 1;
  }
}

qv_hdi_dmd_device_s* dmd_device_hold(qv_handle_t handle) {
  std::lock_guard<std::mutex> lk(g_handle_mu);
  uint32_t slot = (handle & 0xFFu);
  if (slot == 0 || slot > kHandleSlots) return nullptr;
  HandleEntry& e = g_handles[slot - 1];
  if (e.instance == nullptr || e.generation != (handle >> 8) || !listedLocked(e.device)) return nullptr;
  return holdLocked(e.device);
}

qv_hdi_dmd_device_s* dmd_device_hold_by_type(uint32_t type) {
  std::lock_guard<std::mutex> lk(g_handle_mu);
  return holdLocked(qv_hdi_dmd_drv_find_device_by_fe_type(s_p_device_list, type));
}

void dmd_device_release(const qv_hdi_dmd_device_s* p_device) {
  if (p_device == nullptr) return;
  bool last = false;
  {
    std::lock_guard<std::mutex> lk(g_handle_mu);
    auto it = g_holds.find(p_device);
    if (it == g_holds.end()) return;
    if (--it->second == 0) {
      g_holds.erase(it);
      last = true;
    }
  }
  if (last) g_unheld_cv.notify_all();
}

void dmd_device_await_unheld(const qv_hdi_dmd_device_s* p_device) {
  std::unique_lock<std::mutex> lk(g_handle_mu);
  if (g_holds.count(p_device) == 0) return;
  lk.unlock();
  DMD_LOGI("[%s,%d]: wait for callers of %s", __func__, __LINE__, p_device->name);
  lk.lock();
  g_unheld_cv.wait(lk, [&] { return g_holds.count(p_device) == 0; });
}

int dmd_is_sat_type(uint32_t t) { return QV_HDI_DMD_IS_VALID_FE_TYPE(t) && ((t & 0xF) == 1 || (t & 0xF) == 2); }
int dmd_is_cab_type(uint32_t t) { return QV_HDI_DMD_IS_VALID_FE_TYPE(t) && ((t & 0xF) == 3 || (t & 0xF) == 4); }
int dmd_is_ter_type(uint32_t t) { return QV_HDI_DMD_IS_VALID_FE_TYPE(t) && ((t & 0xF) == 5 || (t & 0xF) == 6); }

void* dmd_alloc_zeroed(size_t size) {
  void* p = qv_hdi_dmd_malloc(size);
  if (p != nullptr) memset(p, 0, size);
  return p;
}

extern "C" {

const char* qv_hdi_get_error_text(int code) {
  if (code < 0 || code >= int(sizeof(kErrorText) / sizeof(kErrorText[0]))) return "Unknown QV Error";
  return kErrorText[code];
}

const char* qv_hdi_dmd_get_revision(void) { return kRevision; }

void* qv_hdi_dmd_malloc(size_t size) {
  if (size == 0) return nullptr;
  return g_alloc(size);
}

void qv_hdi_dmd_free(void* p) {
  if (p != nullptr) g_free(p);
}

qv_hdi_dmd_function_s* qv_hdi_dmd_set_function(qv_hdi_dmd_function_s* p_function) {
  __atomic_store_n(&g_function_table, p_function, __ATOMIC_RELEASE);
  return p_function;
}

qv_hdi_dmd_function_s* qv_func(void) { return __atomic_load_n(&g_function_table, __ATOMIC_ACQUIRE); }

// ---- lists ----

qv_hdi_dmd_device_s* qv_hdi_dmd_drv_find_dvice(qv_hdi_dmd_device_s* p_first, qv_handle_t handle) {
  qv_hdi_dmd_device_s* owner = nullptr;
  if (!dmd_handle_lookup(handle, nullptr, &owner)) return nullptr;
  for (qv_hdi_dmd_device_s* d = p_first; d != nullptr; d = d->p_next)
    if (d == owner) return d;
  return nullptr;
}

qv_hdi_dmd_device_s* qv_hdi_dmd_drv_find_device_by_fe_type(qv_hdi_dmd_device_s* p_first, uint32_t type) {
  for (qv_hdi_dmd_device_s* d = p_first; d != nullptr; d = d->p_next)
    for (uint32_t t : d->fe_types)
      if (t != 0 && t == type) return d;
  return nullptr;
}

qv_hdi_dmd_device_s* qv_hdi_dmd_drv_get_device_free_handle(qv_hdi_dmd_device_s* p_first, uint32_t type) {
  return qv_hdi_dmd_drv_find_device_by_fe_type(p_first, type);
}

qv_hdi_dmd_device_s* qv_hdi_dmd_drv_get_active_device(qv_hdi_dmd_device_s* p_first, uint32_t type) {
  return qv_hdi_dmd_drv_find_device_by_fe_type(p_first, type);
}

uint32_t qv_hdi_dmd_drv_get_device_cnt(const qv_hdi_dmd_device_s* p_first) {
  uint32_t n = 0;
  for (; p_first != nullptr; p_first = p_first->p_next) ++n;
  return n;
}

uint32_t qv_hdi_dmd_drv_get_instance_cnt(const qv_hdi_dmd_instance_s* p_first) {
  uint32_t n = 0;
  for (; p_first != nullptr; p_first = p_first->p_next) ++n;
  return n;
}

void qv_hdi_dmd_drv_add_to_device_list(qv_hdi_dmd_device_s** pp_head, qv_hdi_dmd_device_s* p_device) {
  if (pp_head == nullptr || p_device == nullptr) return;
  std::lock_guard<std::mutex> lk(g_handle_mu);
  qv_hdi_dmd_device_s** pp = pp_head;
  while (*pp != nullptr) pp = &(*pp)->p_next;
  *pp = p_device;
}

qv_hdi_dmd_device_s* qv_hdi_dmd_drv_del_from_device_list(qv_hdi_dmd_device_s** pp_head,
                                                         qv_hdi_dmd_device_s* p_device) {
  if (pp_head == nullptr || p_device == nullptr) return nullptr;
  std::lock_guard<std::mutex> lk(g_handle_mu);
  for (qv_hdi_dmd_device_s** pp = pp_head; *pp != nullptr; pp = &(*pp)->p_next) {
    if (*pp == p_device) {
      *pp = p_device->p_next;
      p_device->p_next = nullptr;
      return p_device;
    }
  }
  return nullptr;
}

void qv_hdi_dmd_drv_add_instance(qv_hdi_dmd_instance_s** pp_head, qv_hdi_dmd_instance_s* p_instance) {
  if (pp_head == nullptr || p_instance == nullptr) return;
  p_instance->p_next = *pp_head;
  *pp_head = p_instance;
}

qv_hdi_dmd_instance_s* qv_hdi_dmd_drv_del_instance(qv_hdi_dmd_instance_s** pp_head,
                                                   qv_hdi_dmd_instance_s* p_instance) {
  if (pp_head == nullptr || p_instance == nullptr) return nullptr;
  for (qv_hdi_dmd_instance_s** pp = pp_head; *pp != nullptr; pp = &(*pp)->p_next) {
    if (*pp == p_instance) {
      *pp = p_instance->p_next;
      p_instance->p_next = nullptr;
      return p_instance;
    }
  }
  return nullptr;
}

int qv_hdi_dmd_drv_is_valid_instance(const qv_hdi_dmd_device_s* p_device,
                                     const qv_hdi_dmd_instance_s* p_instance) {
  if (p_device == nullptr || p_instance == nullptr) return 0;
  for (const qv_hdi_dmd_instance_s* i = p_device->p_first_instance; i != nullptr; i = i->p_next)
    if (i == p_instance) return 1;
  return 0;
}

qv_hdi_dmd_instance_s* qv_hdi_dmd_drv_find_instance_by_fe_type(qv_hdi_dmd_instance_s* p_first,
                                                               uint32_t type) {
  for (; p_first != nullptr; p_first = p_first->p_next)
    if (p_first->fe_type == type) return p_first;
  return nullptr;
}

void qv_hdi_dmd_drv_get_def_drv_name(const qv_hdi_dmd_device_s* p_first, char* p_name,
                                     const char* p_base) {
  if (p_name == nullptr) return;
  memset(p_name, 0, QV_HDI_DMD_NAME_LEN);
  size_t len = 0;
  if (p_base != nullptr) {
    len = strnlen(p_base, 30);
    memcpy(p_name, p_base, len);
  }
  uint32_t n = qv_hdi_dmd_drv_get_device_cnt(p_first);
  p_name[len] = char('0' + (n / 10) % 10);
  p_name[len + 1] = char('0' + n % 10);
}

int qv_hdi_dmd_drv_common_init(qv_hdi_dmd_device_s* p_device) {
  if (p_device == nullptr) {
    DMD_CHECK(false, "p_device != NULL");
    return QV_FAILED;
  }
  p_device->p_first_instance = nullptr;
  p_device->p_next = nullptr;
  p_device->last_check = 0;
  dmd_set_status(p_device, QV_HDI_DMD_STATUS_NONE, QV_HDI_DMD_STATUS_NONE);
  p_device->status.current_fe_type = 0;
  memset(&g_tuner_status[0], 0, sizeof(g_tuner_status[0]));
  return QV_SUCCESS;
}

// ---- driver lock and completion semaphores ----

int qv_hdi_dmd_drv_sem_init(void) {
  if (s_dmd_driver_sem_id != QV_INVALID_ID) return QV_SUCCESS;
  int r = qv_sem_create(&s_dmd_driver_sem_id, "qv_hdi_dmd_sem_driverlock", 1);
  if (s_dmd_driver_sem_id == QV_INVALID_ID) {
    DMD_CHECK(false, "s_dmd_driver_sem_id != QV_INVALID_ID");
    return QV_FAILED;
  }
  return r;
}

int qv_hdi_dmd_drv_sem_destroy(void) {
  if (s_dmd_driver_sem_id == QV_INVALID_ID) return QV_SUCCESS;
  if (qv_sem_destroy(s_dmd_driver_sem_id) != QV_SUCCESS) return QV_FAILED;
  s_dmd_driver_sem_id = QV_INVALID_ID;
  return QV_SUCCESS;
}

int qv_hdi_dmd_drv_sem_lock(void) {
  if (s_dmd_driver_sem_id == QV_INVALID_ID) return QV_SUCCESS;
  return qv_sem_lock(s_dmd_driver_sem_id);
}

int qv_hdi_dmd_drv_sem_release(void) {
  if (s_dmd_driver_sem_id == QV_INVALID_ID) return QV_SUCCESS;
  return qv_sem_unlock(s_dmd_driver_sem_id);
}

int qv_hdi_dmd_drv_open_cc_sem(qv_id_t* p_cc_sem_id) {
  if (p_cc_sem_id == nullptr) return QV_ERROR_BAD_PARAMETER;
  int r = qv_sem_create(p_cc_sem_id, "qv_hdi_dmd_cc_sem_driverlock", 1);
  if (*p_cc_sem_id == QV_INVALID_ID) DMD_CHECK(false, "*p_cc_sem_id != QV_INVALID_ID");
  return r;
}

int qv_hdi_dmd_drv_close_cc_sem(qv_id_t cc_sem_id) {
  if (cc_sem_id == QV_INVALID_ID) return QV_ERROR_BAD_PARAMETER;
  return qv_sem_destroy(cc_sem_id);
}

int qv_hdi_dmd_drv_clear_msg(qv_id_t sem_id) {
  int r;
  while ((r = qv_sem_lock_timeout(sem_id, 0)) == QV_SUCCESS) {
  }
  return r;
}

int qv_hdi_dmd_drv_stop_lock(qv_id_t sem_id) { return qv_sem_unlock(sem_id); }

int qv_hdi_dmd_drv_delay(qv_id_t sem_id, uint32_t ms) {
  if (qv_sem_lock_timeout(sem_id, ms) != QV_SUCCESS) return 1;
  qv_sem_unlock(sem_id);
  return 0;
}

// ---- lock-abort record ----

int qv_hdi_dmd_drv_set_lock_abort(uint32_t flag, const uint32_t* p_params) {
  if (p_params == nullptr) return QV_SUCCESS;
  std::lock_guard<std::mutex> lk(g_abort_mu);
  g_abort_flag = flag;
  memcpy(g_abort_params, p_params, sizeof(g_abort_params));
  return QV_SUCCESS;
}

int qv_hdi_dmd_drv_get_lock_abort(uint32_t* p_flag, uint32_t* p_params) {
  if (p_flag == nullptr || p_params == nullptr) return QV_ERROR_BAD_PARAMETER;
  std::lock_guard<std::mutex> lk(g_abort_mu);
  *p_flag = g_abort_flag;
  memcpy(p_params, g_abort_params, sizeof(g_abort_params));
  return QV_SUCCESS;
}

int qv_hdi_dmd_drv_check_lock_abort(const uint32_t* p_params) {
  if (p_params == nullptr) return 0;
  std::lock_guard<std::mutex> lk(g_abort_mu);
  for (int w : {0, 1, 6, 7})
    if (p_params[w] != g_abort_params[w]) return 1;
  return 0;
}

// ---- tuner status table ----

int qv_hdi_dmd_drv_update_tuner_status(qv_hdi_dmd_device_s* p_device) {
  if (p_device == nullptr || p_device->get_bert == nullptr || p_device->get_quality == nullptr ||
      p_device->get_strength == nullptr) {
    DMD_CHECK(false,
              "(p_device != NULL) && (p_device->get_bert != NULL) && (p_device->get_quality != NULL) "
              "&& (p_device->get_strength != NULL)");
    return QV_FAILED;
  }
  uint32_t index = p_device->tuner_index & 0xFFu;
  if (index >= 2) {
    DMD_CHECK(false, "0");
    return QV_FAILED;
  }
  float ber = 0;
  int32_t quality = 0, strength = 0;
  int r = p_device->get_bert(p_device, &ber);
  DMD_CHECK(r == QV_SUCCESS, "error_code == QV_SUCCESS");
  r = p_device->get_quality(p_device, &quality);
  DMD_CHECK(r == QV_SUCCESS, "error_code == QV_SUCCESS");
  r = p_device->get_strength(p_device, &strength);
  DMD_CHECK(r == QV_SUCCESS, "error_code == QV_SUCCESS");
  memcpy(&g_tuner_status[index].word[5], &ber, sizeof(ber));
  g_tuner_status[index].word[6] = uint32_t(quality);
  g_tuner_status[index].word[7] = uint32_t(strength);
  return r;
}

qv_hdi_dmd_tuner_status_s* qv_hdi_dmd_drv_get_tuner_status(uint32_t index) {
  if (index >= 2) {
    DMD_CHECK(false, "0");
    return nullptr;
  }
  return &g_tuner_status[index];
}

int qv_hdi_dmd_drv_i2c_handle_clean(uint32_t handle_a, uint32_t handle_b) {
  qv_hdi_dmd_function_s* table = qv_func();
  for (uint32_t h : {handle_a, handle_b}) {
    if (h == 0) continue;
    if (table == nullptr || table->i2c_release == nullptr) continue;  // no platform table: nothing to release
    uint8_t result = 0;
    int r = table->i2c_release(h, &result);
    DMD_CHECK(r == QV_SUCCESS, "error_status == QV_SUCCESS");
  }
  return QV_SUCCESS;
}

int qv_hdi_dmd_drv_print_statue(int value) { return value; }

// ---- life cycle ----

int qv_hdi_dmd_init(const qv_hdi_dmd_init_paras_s* p_init_paras) {
  DMD_TRACE_IN();
  if (p_init_paras == nullptr) {
    DMD_CHECK(false, "p_init_paras != NULL");
    return QV_ERROR_BAD_PARAMETER;
  }
  dmd_task_await_stopped();
  int result = qv_hdi_dmd_drv_sem_init();
  DMD_CHECK(result == QV_SUCCESS, "error_status == QV_SUCCESS");
  if (s_p_device_list == nullptr) {
    if (p_init_paras->p_malloc != nullptr && p_init_paras->p_free != nullptr) {
      g_alloc = p_init_paras->p_malloc;
      g_free = p_init_paras->p_free;
    } else {
      g_alloc = builtinAlloc;
      g_free = builtinFree;
    }
    DMD_LOGI("[%s,%d]: Init soc internal sat demod", __func__, __LINE__);
    qv_hdi_dmd_device_s* local = nullptr;
    (void)qv_hdi_dmd_soc_internal_sat_init(&local);
    qv_hdi_dmd_drv_sem_lock();
    qv_hdi_dmd_drv_add_to_device_list(&s_p_device_list, local);
    qv_hdi_dmd_drv_sem_release();
    if (s_p_device_list != nullptr) {
      int r = qv_hdi_dmd_drv_event_timer_init();
      DMD_CHECK(r == QV_SUCCESS, "error_status == QV_SUCCESS");
      int q = qv_hdi_dmd_drv_create_event_msg_queue();
      DMD_CHECK(q == QV_SUCCESS, "error_status == QV_SUCCESS");
      result |= q;
      q = qv_hdi_dmd_drv_create_status_msg_queue();
      DMD_CHECK(q == QV_SUCCESS, "error_status == QV_SUCCESS");
      result |= q;
      q = qv_hdi_dmd_drv_create_process_task(p_init_paras->task_priority);
      DMD_CHECK(q == QV_SUCCESS, "error_status == QV_SUCCESS");
      result |= q;
      if (result == QV_SUCCESS)
        DMD_LOGI("[%s,%d]: qvy_DEMOD_initialize: OK; DeviceCnt:0x%lx \r\n", __func__, __LINE__,
                 (unsigned long)qv_hdi_dmd_drv_get_device_cnt(s_p_device_list));
    }
  }
  if (result != QV_SUCCESS) DMD_LOG_FAILED(result);
  DMD_TRACE_OUT();
  return result;
}

int qv_hdi_dmd_term(const void* p_term_para) {
  DMD_TRACE_IN();
  if (p_term_para == nullptr) {
    DMD_CHECK(false, "p_term_para != NULL");
    return QV_ERROR_BAD_PARAMETER;
  }
  // Instances and devices leave under the driver lock: the task handles
  // events and checks devices only under it, and every queued message names
  // its instance by handle, so nothing reaches a released device or
  // instance. Callers that use a device without the driver lock hold it; a
  // device is freed once they are done, after the driver lock is released.
  std::vector<qv_hdi_dmd_device_s*> gone;
  qv_hdi_dmd_drv_sem_lock();
  qv_hdi_dmd_device_s* dev = s_p_device_list;
  while (dev != nullptr) {
    qv_hdi_dmd_device_s* next = dev->p_next;
    qv_hdi_dmd_instance_s* inst;
    while ((inst = dev->p_first_instance) != nullptr) {
      qv_hdi_dmd_drv_del_instance(&dev->p_first_instance, inst);
      dmd_handle_release(inst->handle);
      if (dev->close != nullptr) dev->close(dev, inst);
    }
    dmd_handle_release_device(dev);
    if (dev->cc_sem_id != QV_INVALID_ID) qv_hdi_dmd_drv_close_cc_sem(dev->cc_sem_id);
    dev->cc_sem_id = QV_INVALID_ID;
    qv_hdi_dmd_drv_del_from_device_list(&s_p_device_list, dev);
    gone.push_back(dev);
    dev = next;
  }
  bool empty = s_p_device_list == nullptr;
  qv_hdi_dmd_drv_sem_release();
  for (qv_hdi_dmd_device_s* d : gone) {
    dmd_device_await_unheld(d);
    if (d->term != nullptr) d->term(d);
  }
  if (empty) {
    int r1 = qv_hdi_dmd_drv_destroy_process();
    int r2 = qv_hdi_dmd_drv_del_event_msg_queue();
    int r3 = qv_hdi_dmd_drv_del_status_msg_queue();
    if (r1 == QV_SUCCESS && r2 == QV_SUCCESS && r3 == QV_SUCCESS)
      DMD_LOGV("[%s,%d]: qv_hdi_dmd_term: OK .\r\n", __func__, __LINE__);
    else
      DMD_CHECK(false, "error_status == QV_SUCCESS");
  }
  int result = qv_hdi_dmd_drv_sem_destroy();
  if (result != QV_SUCCESS) DMD_LOG_FAILED(result);
  DMD_TRACE_OUT();
  return result;
}

int qv_hdi_dmd_open(qv_handle_t* dmd_handle, const qv_hdi_dmd_open_paras_s* p_open_paras) {
  DMD_TRACE_IN();
  if (s_p_device_list == nullptr || dmd_handle == nullptr || p_open_paras == nullptr) {
    DMD_CHECK(false, "( s_p_device_list != NULL ) && ( dmd_handle != NULL ) && ( p_open_paras != NULL )");
    return QV_ERROR_BAD_PARAMETER;
  }
  qv_hdi_dmd_drv_sem_lock();
  int result = QV_SUCCESS;
  qv_hdi_dmd_device_s* dev = qv_hdi_dmd_drv_find_device_by_fe_type(s_p_device_list, p_open_paras->fe_type);
  if (dev == nullptr) {
    *dmd_handle = 0;
    qv_hdi_dmd_drv_sem_release();
    DMD_LOG_FAILED(QV_ERROR_BAD_PARAMETER);
    return QV_ERROR_BAD_PARAMETER;
  }
  bool first = dev->p_first_instance == nullptr;
  if (first) {
    dev->status.open_word = p_open_paras->open_word;
    // Without its completion semaphore an instance could not be waited for:
    // the open fails and leaves nothing behind.
    int r = qv_hdi_dmd_drv_open_cc_sem(&dev->cc_sem_id);
    if (r != QV_SUCCESS || dev->cc_sem_id == QV_INVALID_ID) {
      DMD_CHECK(false, "error_status == QV_SUCCESS");
      dropFirstOpenSemaphore(dev, first);
      *dmd_handle = 0;
      qv_hdi_dmd_drv_sem_release();
      if (r == QV_SUCCESS) r = QV_FAILED;
      DMD_LOG_FAILED(r);
      return r;
    }
  }
  qv_hdi_dmd_instance_s* inst = nullptr;
  int r = dev->open != nullptr ? dev->open(dev, &inst) : QV_ERROR_FEATURE_NOT_SUPPORTED;
  if (r != QV_SUCCESS) {
    DMD_CHECK(false, "error_status == QV_SUCCESS");
    result = r;
  }
  if (inst == nullptr) {
    dropFirstOpenSemaphore(dev, first);
    *dmd_handle = 0;
    qv_hdi_dmd_drv_sem_release();
    if (result == QV_SUCCESS) result = QV_FAILED;
    DMD_LOG_FAILED(result);
    return result;
  }
  qv_handle_t handle = dmd_handle_alloc(inst, dev);
  if (handle == 0) {
    if (dev->close != nullptr) dev->close(dev, inst);
    dropFirstOpenSemaphore(dev, first);
    *dmd_handle = 0;
    qv_hdi_dmd_drv_sem_release();
    DMD_LOG_FAILED(QV_ERROR_NO_FREE_HANDLES);
    return QV_ERROR_NO_FREE_HANDLES;
  }
  if (first) dmd_set_status(dev, QV_HDI_DMD_STATUS_IDLE, QV_HDI_DMD_STATUS_NONE);
  memset(inst->callbacks, 0, sizeof(inst->callbacks));
  inst->p_next = nullptr;
  inst->start = qv_hdi_dmd_drv_start_scan;
  inst->fe_type = p_open_paras->fe_type;
  inst->p_device = dev;
  inst->p_device_status = &dev->status;
  inst->p_param_set = &dev->param_set;
  inst->handle = handle;
  qv_hdi_dmd_drv_add_instance(&dev->p_first_instance, inst);
  qv_hdi_dmd_drv_send_event_msg(dev, handle, 0, 0);
  if (dev->p_first_instance == inst && inst->p_next == nullptr)
    qv_hdi_dmd_drv_send_status_msg(dev, QV_HDI_DMD_STATUS_NONE, QV_HDI_DMD_STATUS_IDLE, nullptr);
  DMD_LOGI("[%s,%d]: qvy_DEMOD_Open: OK .\r\n", __func__, __LINE__);
  *dmd_handle = handle;
  qv_hdi_dmd_drv_sem_release();
  DMD_TRACE_OUT();
  return QV_SUCCESS;
}

int qv_hdi_dmd_close(qv_handle_t dmd_handle) {
  DMD_TRACE_IN();
  if (!QV_HDI_DMD_IS_VALID_HANDLE(dmd_handle)) {
    DMD_CHECK(false, "QV_HDI_DMD_IS_VALID_HANDLE ( dmd_handle )");
    return QV_ERROR_BAD_PARAMETER;
  }
  qv_hdi_dmd_drv_sem_lock();
  qv_hdi_dmd_device_s* dev = qv_hdi_dmd_drv_find_dvice(s_p_device_list, dmd_handle);
  qv_hdi_dmd_instance_s* inst = nullptr;
  if (dev == nullptr || !dmd_handle_lookup(dmd_handle, &inst, nullptr)) {
    DMD_LOGE("[%s,%d]: qvy_DEMOD_Close() = QV_ERROR_INVALID_HANDLE \r\n", __func__, __LINE__);
    DMD_CHECK(false, "p_device != NULL");
    qv_hdi_dmd_drv_sem_release();
    return QV_ERROR_BAD_PARAMETER;
  }
  if (qv_hdi_dmd_drv_del_instance(&dev->p_first_instance, inst) == nullptr) {
    DMD_CHECK(false, "p_del_instance != NULL");
    qv_hdi_dmd_drv_sem_release();
    return QV_ERROR_BAD_PARAMETER;
  }
  dmd_handle_release(dmd_handle);
  int result = dev->close != nullptr ? dev->close(dev, inst) : QV_SUCCESS;
  if (result != QV_SUCCESS) DMD_LOG_FAILED(result);
  if (dev->p_first_instance == nullptr) {
    qv_hdi_dmd_drv_close_cc_sem(dev->cc_sem_id);
    dev->cc_sem_id = QV_INVALID_ID;
    dmd_set_status(dev, QV_HDI_DMD_STATUS_NONE, QV_HDI_DMD_STATUS_NONE);
  }
  int r = qv_hdi_dmd_drv_sem_release();
  if (r != QV_SUCCESS) DMD_LOG_FAILED(r);
  DMD_TRACE_OUT();
  return result;
}

qv_hdi_dmd_device_s* qv_hdi_dmd_get_device_list(void) { return s_p_device_list; }

int qv_hdi_dmd_get_active(qv_handle_t* dmd_handle, uint32_t type) {
  if (dmd_handle == nullptr || s_p_device_list == nullptr || !QV_HDI_DMD_IS_VALID_FE_TYPE(type) ||
      type > 55) {
    DMD_CHECK(false,
              "( s_p_device_list != NULL ) && ( dmd_handle != NULL ) && ( QV_HDI_DMD_IS_VALID_FE_TYPE "
              "( type ) )");
    return QV_ERROR_BAD_PARAMETER;
  }
  qv_hdi_dmd_drv_sem_lock();
  *dmd_handle = 0xFFFFFFFFu;
  int result = QV_ERROR_BAD_PARAMETER;
  qv_hdi_dmd_device_s* dev = qv_hdi_dmd_drv_get_active_device(s_p_device_list, type);
  if (dev != nullptr && dev->p_first_instance != nullptr) {
    qv_hdi_dmd_instance_s* inst = qv_hdi_dmd_drv_find_instance_by_fe_type(dev->p_first_instance, type);
    if (inst != nullptr) *dmd_handle = inst->handle;
    result = QV_SUCCESS;
  }
  qv_hdi_dmd_drv_sem_release();
  return result;
}

int qv_hdi_dmd_get_capability(qv_hdi_dmd_capability_s* p_capability) {
  if (p_capability == nullptr) {
    DMD_LOGE("[%s,%d]: bad params!", __func__, __LINE__);
    return QV_ERROR_BAD_PARAMETER;
  }
  // The list is walked under the table mutex: term may be removing devices.
  std::lock_guard<std::mutex> lk(g_handle_mu);
  if (s_p_device_list == nullptr) return QV_ERROR_NO_INIT;
  memset(p_capability, 0, sizeof(*p_capability));
  for (qv_hdi_dmd_device_s* d = s_p_device_list; d != nullptr; d = d->p_next)
    for (uint32_t t : d->fe_types)
      if (t >= 1 && ((t - 1) >> 4) < 4) p_capability->word[(t - 1) >> 4] |= 1u << ((t - 1) & 15);
  return QV_SUCCESS;
}

}  // extern "C"

namespace {

int fillInfo(qv_hdi_dmd_device_s* dev, qv_hdi_dmd_info_s* info) {
  size_t len = strnlen(dev->name, sizeof(info->name) - 1);
  memcpy(info->name, dev->name, len);
  info->name[len] = '\0';
  info->info_a = dev->info_a;
  info->info_b = dev->info_b;
  int result = QV_ERROR_BAD_PARAMETER;
  if (dev->get_source_id != nullptr) {
    result = dev->get_source_id(dev, &info->source_id);
    DMD_CHECK(result == QV_SUCCESS, "error_code == QV_SUCCESS");
  }
  if (dev->get_info_value != nullptr) result = dev->get_info_value(dev, &info->info_value);
  if (dev->get_demux_group != nullptr) {
    result = dev->get_demux_group(dev, info->demux_group, QV_HDI_DMD_DEMUX_GROUPS);
    DMD_CHECK(result == QV_SUCCESS, "error_code == QV_SUCCESS");
  }
  if (result != QV_SUCCESS)
    DMD_LOGE("[%s,%d]: Error:%s-%s", __func__, __LINE__, "error_code", qv_hdi_get_error_text(result));
  return result;
}

uint32_t filledSlots(const qv_hdi_dmd_instance_s* inst) {
  uint32_t n = 0;
  for (const auto& slot : inst->callbacks)
    if (slot.p_callback != nullptr) ++n;
  return n;
}

int infoOfHandle(qv_handle_t h, qv_hdi_dmd_info_s* p_info) {
  if (!QV_HDI_DMD_IS_VALID_HANDLE(h) || p_info == nullptr) {
    DMD_CHECK(false, "( QV_HDI_DMD_IS_VALID_HANDLE ( dmd_handle ) ) && ( p_info != NULL )");
    return QV_ERROR_BAD_PARAMETER;
  }
  memset(p_info, 0, sizeof(*p_info));
  DmdDeviceHold hold(dmd_device_hold(h));
  qv_hdi_dmd_device_s* dev = hold.get();
  if (dev == nullptr) {
    DMD_LOGE("[%s,%d]: Error:%s-%s", __func__, __LINE__, "error_code",
             qv_hdi_get_error_text(QV_ERROR_BAD_PARAMETER));
    return QV_ERROR_BAD_PARAMETER;
  }
  int r = fillInfo(dev, p_info);
  // The callback slots change under the driver lock only.
  qv_hdi_dmd_drv_sem_lock();
  qv_hdi_dmd_instance_s* inst = nullptr;
  if (dmd_handle_lookup(h, &inst, nullptr)) p_info->callback_num = filledSlots(inst);
  qv_hdi_dmd_drv_sem_release();
  return r;
}

}  // namespace

extern "C" {

int qv_hdi_dmd_get_info(qv_handle_t dmd_handle, qv_hdi_dmd_info_s* p_info) {
  return infoOfHandle(dmd_handle, p_info);
}

int dmd_get_info(qv_handle_t dmd_handle, qv_hdi_dmd_info_s* p_info) {
  return infoOfHandle(dmd_handle, p_info);
}

int qv_hdi_dmd_get_fe_info(uint32_t type, qv_hdi_dmd_info_s* p_info) {
  if (p_info == nullptr) {
    DMD_CHECK(false, "p_info != NULL");
    return QV_ERROR_BAD_PARAMETER;
  }
  memset(p_info, 0, sizeof(*p_info));
  DmdDeviceHold hold(dmd_device_hold_by_type(type));
  qv_hdi_dmd_device_s* dev = hold.get();
  if (dev == nullptr) {
    DMD_LOGE("[%s,%d]: Error:%s-%s", __func__, __LINE__, "error_code",
             qv_hdi_get_error_text(QV_ERROR_BAD_PARAMETER));
    return QV_ERROR_BAD_PARAMETER;
  }
  int r = fillInfo(dev, p_info);
  qv_hdi_dmd_drv_sem_lock();
  uint32_t n = 0;
  for (qv_hdi_dmd_instance_s* i = dev->p_first_instance; i != nullptr; i = i->p_next) n += filledSlots(i);
  p_info->callback_num = n;
  qv_hdi_dmd_drv_sem_release();
  return r;
}

}  // extern "C"
