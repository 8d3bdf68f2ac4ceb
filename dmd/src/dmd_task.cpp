// The driver task: its timer, the event queue, event handling, the per-tick
// check of every device with the lock state machine, and the caller-side
// functions that feed it.
//
// Threads: the task runs qv_hdi_dmd_drv_process_task; callers run the scan,
// lock, reconnect, disconnect and status functions. Device words are read and
// written under the driver lock on both sides.
#include "dmd_internal.h"

#include <pthread.h>
#include <string.h>

extern "C" {
qv_id_t s_dmd_timer_sem_id = QV_INVALID_ID;
qv_id_t s_dmd_event_queue_id = QV_INVALID_ID;
qv_id_t s_dmd_process_task_id = QV_INVALID_ID;
}

namespace {

uint8_t g_run_flag = 0;  // written by the stopper, read by the task
// The task's thread, so that a stop asked for from inside a callback (on the
// task itself) does not wait for its own end.
pthread_t g_task_thread;
uint8_t g_task_thread_known = 0;

bool onTaskThread() {
  return __atomic_load_n(&g_task_thread_known, __ATOMIC_ACQUIRE) != 0 &&
         pthread_equal(g_task_thread, pthread_self());
}

enum : uint32_t {
  kEvOpen = 0,
  kEvLock = 1,
  kEvForceLock = 2,
  kEvRetry = 3,
  kEvLocked = 4,
  kEvRetryUnlocked = 5,
  kEvRetryOther = 6,
  kEvClear = 7,
  kEvDisconnect = 8,
};

bool timerExists() { return s_dmd_timer_sem_id != 0 && s_dmd_timer_sem_id != QV_INVALID_ID; }

void notifyAll(qv_hdi_dmd_device_s* dev, uint32_t old_status, uint32_t new_status) {
  int r = qv_hdi_dmd_drv_send_status_msg(dev, int32_t(old_status), int32_t(new_status), nullptr);
  DMD_CHECK(r == QV_SUCCESS, "error_status == QV_SUCCESS");
}

// Event n for the device and its first instance of the current request's type.
void queueEvent(qv_hdi_dmd_device_s* dev, uint32_t event) {
  qv_hdi_dmd_instance_s* inst =
      qv_hdi_dmd_drv_find_instance_by_fe_type(dev->p_first_instance, dev->status.current_fe_type);
  int r = qv_hdi_dmd_drv_send_event_msg(dev, inst != nullptr ? inst->handle : 0, event, 0);
  DMD_CHECK(r == QV_SUCCESS, "error_status == QV_SUCCESS");
}

bool deviceListed(const qv_hdi_dmd_device_s* dev) {
  for (const qv_hdi_dmd_device_s* d = s_p_device_list; d != nullptr; d = d->p_next)
    if (d == dev) return true;
  return false;
}

void handleLockRequest(qv_hdi_dmd_device_s* dev, qv_hdi_dmd_instance_s* inst, uint32_t event) {
  if (dev->cc_sem_id != QV_INVALID_ID) qv_hdi_dmd_drv_clear_msg(dev->cc_sem_id);
  uint32_t cur = dmd_current(dev);
  bool same = memcmp(&dev->status.current_params, &inst->requested, sizeof(inst->requested)) == 0 &&
              (cur == QV_HDI_DMD_STATUS_SCANNING || cur == QV_HDI_DMD_STATUS_LOCKED);
  dev->status.current_params.word[0] = inst->requested.word[0] & 0xFFFFu;
  if (event == kEvLock && same) return;
  dmd_set_status(dev, QV_HDI_DMD_STATUS_UNLOCKED, QV_HDI_DMD_STATUS_UNLOCKED);
  dev->status.current_params = inst->requested;
  if (dev->new_request == nullptr) return;
  int r = dev->new_request(dev);
  if (r != QV_SUCCESS) {
    DMD_CHECK(false, "error_status == QV_SUCCESS");
    return;
  }
  dmd_set_status(dev, QV_HDI_DMD_STATUS_SCANNING, QV_HDI_DMD_STATUS_UNLOCKED);
  notifyAll(dev, QV_HDI_DMD_STATUS_UNLOCKED, QV_HDI_DMD_STATUS_SCANNING);
  dev->tick_count = 1;
  dev->set_switches = 0;
  dev->attempts = 0;
  dev->param_set = dev->locked_param_set;
}

void handleRetry(qv_hdi_dmd_device_s* dev) {
  if (dev->tick_count != 0 && dev->blindscan_flag != 1) return;
  if (dev->search == nullptr) return;
  if (dev->reconfig_lnb != nullptr) {
    ++dev->lnb_reconfig_count;
    if (dev->lnb_reconfig_count > dev->lnb_reconfig_threshold) {
      DMD_LOGV("[%s,%d]: Re-Config LNB before searching signal......!", __func__, __LINE__);
      dev->reconfig_lnb(dev);
      dev->lnb_reconfig_count = 0;
    }
  }
  int r = dev->search(dev);
  DMD_CHECK(r == QV_SUCCESS, "error_status == QV_SUCCESS");
}

void handleEvent(qv_hdi_dmd_device_s* dev, qv_handle_t handle, uint32_t event) {
  if (dev == nullptr || handle == 0) return;
  qv_hdi_dmd_instance_s* inst = nullptr;
  qv_hdi_dmd_device_s* owner = nullptr;
  // A closed instance's handle no longer resolves: its messages are dropped.
  if (!dmd_handle_lookup(handle, &inst, &owner) || owner != dev || !deviceListed(dev) ||
      !qv_hdi_dmd_drv_is_valid_instance(dev, inst))
    return;
  switch (event) {
    case kEvOpen:
      break;
    case kEvLock:
    case kEvForceLock:
      handleLockRequest(dev, inst, event);
      break;
    case kEvRetry:
    case kEvRetryUnlocked:
    case kEvRetryOther:
      handleRetry(dev);
      break;
    case kEvDisconnect: {
      uint32_t old = dmd_current(dev);
      dmd_set_status(dev, QV_HDI_DMD_STATUS_IDLE, old);
      dev->attempts = dev->attempts_per_set + 1;
      notifyAll(dev, old, QV_HDI_DMD_STATUS_IDLE);
      break;
    }
    default:
      dev->set_switches = 0;
      dev->tick_count = 0;
      dev->attempts = 0;
      break;
  }
}

const char* systemText(const qv_hdi_dmd_scan_info_s* r, uint32_t code, const char* second,
                       const char* first) {
  return r->word[QV_HDI_DMD_SCAN_W_SYSTEM] == code ? second : first;
}

void dumpScanInfo(qv_handle_t handle, const qv_hdi_dmd_scan_info_s* r, int force,
                  const qv_hdi_dmd_device_s* dev) {
  uint32_t type = r->word[QV_HDI_DMD_SCAN_W_FE_TYPE];
  const char* f = force ? "force" : "";
  const char* fn = "dumpScanInfo";
  if (dmd_is_cab_type(type)) {
    DMD_LOGV("[%s,%d]: CAB(%s) %s start to lock handle:0x%lx,device:%p,freq:%lu,sym:%lu,qam:%u,band_width=%u",
             fn, __LINE__, systemText(r, 2, "C2", "C"), f, (unsigned long)handle, (const void*)dev,
             (unsigned long)r->word[3], (unsigned long)r->word[4], r->word[5], r->word[7]);
  } else if (dmd_is_sat_type(type)) {
    DMD_LOGV("[%s,%d]: SAT(%s) %s start to lock handle:0x%lx,device:%p,freq:%lu,sym:%lu,qam:%u", fn,
             __LINE__, systemText(r, 4, "S2", "S"), f, (unsigned long)handle, (const void*)dev,
             (unsigned long)r->word[4], (unsigned long)r->word[6], r->word[7]);
  } else if (dmd_is_ter_type(type)) {
    DMD_LOGV("[%s,%d]: TER(%s) %s start to lock handle:0x%lx,device:%p,freq:%lu,band width:%lu,mod:%u,"
             "plp_mode:%d,plp_id:%d",
             fn, __LINE__, systemText(r, 6, "T2", "T"), f, (unsigned long)handle, (const void*)dev,
             (unsigned long)r->word[3], (unsigned long)r->word[4], r->word[5], int(r->word[9]),
             int(r->word[10]));
  }
}

int startScan(const char* func, qv_handle_t h, const qv_hdi_dmd_scan_info_s* r, uint32_t wait,
              int32_t timeout_ms, bool force) {
  if (!QV_HDI_DMD_IS_VALID_HANDLE(h) || r == nullptr) {
    DMD_LOGE("[%s,%d]:assert failed %s", func, __LINE__,
             "( QV_HDI_DMD_IS_VALID_HANDLE ( dmd_handle ) ) && ( p_scan_param != NULL )");
    DMD_LOGE("[%s,%d]: QV_HDI_DMD_IS_VALID_HANDLE(%lu)!", func, __LINE__, (unsigned long)h);
    return QV_ERROR_BAD_PARAMETER;
  }
  // Held until the request is queued, never across the wait below.
  DmdDeviceHold hold(dmd_device_hold(h));
  qv_hdi_dmd_device_s* dev = hold.get();
  dumpScanInfo(h, r, force, dev);
  if (dev == nullptr) {
    DMD_LOGE("[%s,%d]: %s = %s. ", func, __LINE__, func, qv_hdi_get_error_text(QV_ERROR_BAD_PARAMETER));
    return QV_ERROR_BAD_PARAMETER;
  }
  int result = QV_SUCCESS;
  bool started = false;
  // Status and request words are written under the driver lock, taken only
  // around these writes and never across the wait below.
  qv_hdi_dmd_drv_sem_lock();
  qv_hdi_dmd_instance_s* inst = nullptr;
  if (!dmd_handle_lookup(h, &inst, nullptr) || inst->p_device != dev) {
    qv_hdi_dmd_drv_sem_release();
    DMD_LOGE("[%s,%d]: %s = %s. ", func, __LINE__, func, qv_hdi_get_error_text(QV_ERROR_BAD_PARAMETER));
    return QV_ERROR_BAD_PARAMETER;
  }
  if (inst->start != nullptr) {
    if (!force) {
      bool unchanged = r->word[2] == inst->requested.word[2] &&
                       memcmp(&r->word[3], &inst->requested.word[3], 12 * sizeof(uint32_t)) == 0 &&
                       dev->relock_flag == 0 && inst->fe_type == dev->status.current_fe_type;
      if (unchanged && dmd_current(dev) == QV_HDI_DMD_STATUS_LOCKED) {
        // The next tick finds the lock again and tells (2, 3).
        dmd_set_current(dev, QV_HDI_DMD_STATUS_SCANNING);
        qv_hdi_dmd_drv_sem_release();
        return QV_SUCCESS;
      }
      if (!unchanged) dmd_set_status(dev, QV_HDI_DMD_STATUS_UNLOCKED, QV_HDI_DMD_STATUS_UNLOCKED);
    }
    result = inst->start(inst, r, wait, force ? 1 : 0);
    dev->relock_flag = 0;
    if (!force) dev->status.current_fe_type = r->word[QV_HDI_DMD_SCAN_W_FE_TYPE];
    started = true;
  }
  qv_hdi_dmd_drv_sem_release();
  hold.reset();
  if (started) {
    DMD_CHECK(result == QV_SUCCESS, "error_status == QV_SUCCESS");
    qv_hdi_dmd_drv_event_timer_notify();
  }
  // A callback runs on the driver task, which alone moves the request on:
  // waiting there for it would wait for ever, so the request is only queued.
  if (wait != 0 && onTaskThread()) {
    DMD_LOGV("[%s,%d]: called on the driver task, not waiting", func, __LINE__);
    if (!started) result = QV_ERROR_BAD_PARAMETER;
  } else if (wait != 0) {
    result = qv_hdi_dmd_drv_wait_device_ack(h, r, timeout_ms);
    DMD_CHECK(result == QV_SUCCESS, "error_status == QV_SUCCESS");
  } else if (!started) {
    result = QV_ERROR_BAD_PARAMETER;
  }
  if (result != QV_SUCCESS)
    DMD_LOGE("[%s,%d]: %s = %s. ", func, __LINE__, func, qv_hdi_get_error_text(result));
  return result;
}

int queueForHandle(const char* func, qv_handle_t h, uint32_t event, bool postTimer) {
  if (!QV_HDI_DMD_IS_VALID_HANDLE(h)) {
    DMD_LOGE("[%s,%d]:assert failed %s", func, __LINE__, "QV_HDI_DMD_IS_VALID_HANDLE ( dmd_handle )");
    return QV_ERROR_BAD_PARAMETER;
  }
  qv_hdi_dmd_drv_sem_lock();
  qv_hdi_dmd_device_s* dev = qv_hdi_dmd_drv_find_dvice(s_p_device_list, h);
  if (dev == nullptr) {
    qv_hdi_dmd_drv_sem_release();
    DMD_LOGE("[%s,%d]: %s = %s. ", func, __LINE__, func, qv_hdi_get_error_text(QV_ERROR_BAD_PARAMETER));
    return QV_ERROR_BAD_PARAMETER;
  }
  int r = qv_hdi_dmd_drv_send_event_msg(dev, h, event, 0);
  qv_hdi_dmd_drv_sem_release();
  if (postTimer) qv_hdi_dmd_drv_event_timer_notify();
  if (r != QV_SUCCESS) DMD_LOGE("[%s,%d]: %s = %s. ", func, __LINE__, func, qv_hdi_get_error_text(r));
  return r;
}

}  // namespace

void dmd_task_await_stopped(void) {
  if (onTaskThread()) return;
  while (__atomic_load_n(&s_dmd_process_task_id, __ATOMIC_ACQUIRE) != QV_INVALID_ID &&
         __atomic_load_n(&g_run_flag, __ATOMIC_ACQUIRE) == 0)
    qv_task_delay(5);
}

extern "C" {

// ---- task and timer ----

void qv_hdi_dmd_drv_process_task(void*) {
  DMD_LOGV("[%s,%d]: QV HDI TASK ENTER", __func__, __LINE__);
  g_task_thread = pthread_self();
  __atomic_store_n(&g_task_thread_known, 1, __ATOMIC_RELEASE);
  while (__atomic_load_n(&g_run_flag, __ATOMIC_ACQUIRE) != 0) {
    qv_hdi_dmd_drv_event_timer_wait();
    qv_hdi_dmd_drv_event_manage();
    qv_hdi_dmd_drv_check_status();
    qv_hdi_dmd_drv_status_notify();
  }
  DMD_LOGV("[%s,%d]: QV HDI TASK EXIT", __func__, __LINE__);
  __atomic_store_n(&g_task_thread_known, 0, __ATOMIC_RELEASE);
  __atomic_store_n(&s_dmd_process_task_id, QV_INVALID_ID, __ATOMIC_RELEASE);
  qv_task_term(&s_dmd_process_task_id);
}

int qv_hdi_dmd_drv_create_process_task(uint32_t priority) {
  if (__atomic_load_n(&s_dmd_process_task_id, __ATOMIC_ACQUIRE) != QV_INVALID_ID) {
    // An init from a callback after a term from a callback: the task has not
    // left its loop yet, and goes on when the callback returns.
    if (onTaskThread() && __atomic_load_n(&g_run_flag, __ATOMIC_ACQUIRE) == 0) {
      __atomic_store_n(&g_run_flag, 1, __ATOMIC_RELEASE);
      return QV_SUCCESS;
    }
    return QV_FAILED;
  }
  __atomic_store_n(&g_run_flag, 1, __ATOMIC_RELEASE);
  qv_id_t id = QV_INVALID_ID;
  int r = qv_task_create(&id, "QVDMDTask", qv_hdi_dmd_drv_process_task, nullptr, nullptr, 32768, priority);
  __atomic_store_n(&s_dmd_process_task_id, id, __ATOMIC_RELEASE);
  if (id == QV_INVALID_ID) DMD_CHECK(false, "s_dmd_process_task_id != QV_INVALID_ID");
  return r;
}

int qv_hdi_dmd_drv_destroy_process(void) {
  if (__atomic_load_n(&s_dmd_process_task_id, __ATOMIC_ACQUIRE) == QV_INVALID_ID) return QV_SUCCESS;
  __atomic_store_n(&g_run_flag, 0, __ATOMIC_RELEASE);
  if (onTaskThread()) {
    // Called from a callback on the task: it leaves its loop when the
    // callback returns; waiting here would wait for ever.
    DMD_LOGV("[%s,%d]: destroy done", __func__, __LINE__);
    return QV_SUCCESS;
  }
  // Wake the task from its tick wait so it sees the flag at once.
  qv_hdi_dmd_drv_event_timer_notify();
  while (__atomic_load_n(&s_dmd_process_task_id, __ATOMIC_ACQUIRE) != QV_INVALID_ID) {
    DMD_LOGI("[%s,%d]: wait dmd task exit...", __func__, __LINE__);
    qv_task_delay(50);
  }
  DMD_LOGV("[%s,%d]: destroy done", __func__, __LINE__);
  return QV_SUCCESS;
}

int qv_hdi_dmd_drv_event_timer_init(void) {
  int r = QV_SUCCESS;
  if (!timerExists()) {
    r = qv_sem_create(&s_dmd_timer_sem_id, "semAvEvtTimer", 0);
    DMD_CHECK(r == QV_SUCCESS, "error_status == QV_SUCCESS");
  }
  return timerExists() ? QV_SUCCESS : (r != QV_SUCCESS ? r : QV_FAILED);
}

int qv_hdi_dmd_drv_event_timer_notify(void) {
  if (timerExists()) qv_sem_unlock(s_dmd_timer_sem_id);
  return QV_SUCCESS;
}

int qv_hdi_dmd_drv_event_timer_wait(void) {
  if (timerExists()) qv_sem_lock_timeout(s_dmd_timer_sem_id, 100);
  return QV_SUCCESS;
}

int qv_hdi_dmd_drv_create_event_msg_queue(void) {
  if (s_dmd_event_queue_id != QV_INVALID_ID) return QV_SUCCESS;
  int r = qv_queue_create(&s_dmd_event_queue_id, "QVDMD_EVENT_QUEUE", 256);
  if (r != QV_SUCCESS || s_dmd_event_queue_id == QV_INVALID_ID)
    DMD_CHECK(false, "s_dmd_event_queue_id != QV_INVALID_ID");
  return r;
}

int qv_hdi_dmd_drv_del_event_msg_queue(void) {
  if (s_dmd_event_queue_id == QV_INVALID_ID) return QV_SUCCESS;
  qv_queue_msg_s m;
  while (qv_queue_receive(s_dmd_event_queue_id, &m, 0) == QV_SUCCESS) {
  }
  int r = qv_queue_destroy(s_dmd_event_queue_id);
  s_dmd_event_queue_id = QV_INVALID_ID;
  if (r != QV_SUCCESS) DMD_LOG_FAILED(r);
  return r;
}

int qv_hdi_dmd_drv_send_event_msg(qv_hdi_dmd_device_s* p_device, qv_handle_t instance, uint32_t event,
                                  uint32_t value) {
  qv_queue_msg_s m{{uintptr_t(p_device), uintptr_t(instance), uintptr_t(event), uintptr_t(value)}};
  int r = qv_queue_send(s_dmd_event_queue_id, &m, 0);
  DMD_CHECK(r == QV_SUCCESS, "error_status == QV_SUCCESS");
  return r;
}

void qv_hdi_dmd_drv_event_manage(void) {
  qv_queue_msg_s m;
  while (s_dmd_event_queue_id != QV_INVALID_ID && qv_queue_receive(s_dmd_event_queue_id, &m, 0) == QV_SUCCESS) {
    qv_hdi_dmd_drv_sem_lock();
    handleEvent(reinterpret_cast<qv_hdi_dmd_device_s*>(m.word[0]), qv_handle_t(m.word[1]),
                uint32_t(m.word[2]));
    qv_hdi_dmd_drv_sem_release();
  }
}

void qv_hdi_dmd_drv_check_status(void) {
  qv_hdi_dmd_drv_sem_lock();
  for (qv_hdi_dmd_device_s* dev = s_p_device_list; dev != nullptr; dev = dev->p_next) {
    if (dev->check_lock != nullptr) {
      uint32_t cur = dmd_current(dev);
      if (cur != QV_HDI_DMD_STATUS_NONE && cur != QV_HDI_DMD_STATUS_IDLE) dev->last_check = dev->check_lock(dev);
      if (dmd_is_sat_type(dev->status.current_fe_type)) qv_hdi_dmd_drv_check_lnb_power(dev);
      qv_hdi_dmd_drv_status_manage(dev);
    }
    if (dev->blindscan_status != nullptr && dev->blindscan_flag != 0 && dev->blindscan_status(dev) == 0)
      DMD_LOGE("[%s,%d]: -> Check Blindscan status : failed!.............", __func__, __LINE__);
    if (dev->lnb_handler != nullptr && dev->lnb_handler(dev) != 0)
      DMD_LOGE("[%s,%d]: -> lnb handle : failed!.............", __func__, __LINE__);
  }
  qv_hdi_dmd_drv_sem_release();
}

void qv_hdi_dmd_drv_status_manage(qv_hdi_dmd_device_s* dev) {
  if (dev == nullptr) return;
  if (dev->blindscan_flag != 0) {
    DMD_LOGV("[%s,%d]: QV_HDI_DMD_STATUS_SCANNING", __func__, __LINE__);
    dmd_set_current(dev, QV_HDI_DMD_STATUS_SCANNING);
    return;
  }
  int32_t c = dev->last_check;
  uint32_t s = dmd_current(dev);
  bool active = s >= QV_HDI_DMD_STATUS_UNLOCKED && s <= QV_HDI_DMD_STATUS_LOST;
  if (!active) return;
  if (c == QV_HDI_DMD_STATUS_LOST) {
    dmd_set_status(dev, QV_HDI_DMD_STATUS_LOST, s);
    if (++dev->tick_count >= dev->ticks_per_attempt) {
      dev->set_switches = dev->attempts = dev->tick_count = 0;
      dmd_set_status(dev, QV_HDI_DMD_STATUS_SCANNING, QV_HDI_DMD_STATUS_LOST);
      notifyAll(dev, QV_HDI_DMD_STATUS_LOST, QV_HDI_DMD_STATUS_SCANNING);
      queueEvent(dev, kEvRetry);
    }
    return;
  }
  if (c == QV_HDI_DMD_STATUS_LOCKED) {
    if (s == QV_HDI_DMD_STATUS_LOCKED) return;
    dev->set_switches = 0;
    dmd_set_status(dev, QV_HDI_DMD_STATUS_LOCKED, s);
    dev->locked_param_set = dev->param_set;
    notifyAll(dev, s, QV_HDI_DMD_STATUS_LOCKED);
    queueEvent(dev, kEvLocked);
    return;
  }
  switch (s) {
    case QV_HDI_DMD_STATUS_UNLOCKED:
    case QV_HDI_DMD_STATUS_LOST:
      if (++dev->tick_count >= dev->ticks_per_attempt) {
        dev->tick_count = 0;
        ++dev->attempts;
        queueEvent(dev, kEvRetryUnlocked);
      }
      if (dev->attempts >= dev->attempts_per_set) {
        dev->attempts = 0;
        dev->param_set = (dev->param_set + 1) % 2;
      }
      break;
    case QV_HDI_DMD_STATUS_SCANNING:
      if (++dev->tick_count >= dev->ticks_per_attempt) {
        dev->tick_count = 0;
        ++dev->attempts;
        queueEvent(dev, kEvRetry);
      }
      if (dev->attempts >= dev->attempts_per_set) {
        dev->attempts = 0;
        ++dev->set_switches;
        dev->param_set = (dev->param_set + 1) % 2;
      }
      if (dev->set_switches >= dev->switches_before_fail) {
        dmd_set_status(dev, QV_HDI_DMD_STATUS_UNLOCKED, QV_HDI_DMD_STATUS_SCANNING);
        notifyAll(dev, QV_HDI_DMD_STATUS_SCANNING, QV_HDI_DMD_STATUS_UNLOCKED);
      }
      break;
    case QV_HDI_DMD_STATUS_LOCKED:
      if (++dev->tick_count >= dev->ticks_per_attempt) {
        DMD_LOGV("[%s,%d]: Tuner try to lock again =========>", __func__, __LINE__);
        dev->set_switches = dev->attempts = dev->tick_count = 0;
        dmd_set_status(dev, QV_HDI_DMD_STATUS_SCANNING, QV_HDI_DMD_STATUS_LOCKED);
        notifyAll(dev, QV_HDI_DMD_STATUS_LOCKED, QV_HDI_DMD_STATUS_SCANNING);
        queueEvent(dev, kEvRetry);
      }
      break;
    default:
      break;
  }
}

// ---- caller side ----

int qv_hdi_dmd_drv_start_scan(qv_hdi_dmd_instance_s* p_instance, const qv_hdi_dmd_scan_info_s* p_scan_param,
                              uint32_t, uint32_t force) {
  if (p_instance == nullptr || p_scan_param == nullptr) {
    DMD_CHECK(false, "(p_instance != NULL) && (p_scan_param != NULL)");
    return QV_SUCCESS;
  }
  qv_hdi_dmd_device_s* dev = p_instance->p_device;
  if (dev == nullptr) return QV_SUCCESS;
  p_instance->requested = *p_scan_param;
  qv_hdi_dmd_drv_set_lock_abort(1, &p_scan_param->word[3]);
  dev->status.current_fe_type = p_instance->fe_type;
  int r = qv_hdi_dmd_drv_send_event_msg(dev, p_instance->handle, force ? kEvForceLock : kEvLock, 0);
  if (r != QV_SUCCESS) DMD_LOG_FAILED(r);
  return r;
}

int qv_hdi_dmd_start_scan(qv_handle_t dmd_handle, const qv_hdi_dmd_scan_info_s* p_scan_param, uint32_t wait,
                          int32_t timeout_ms) {
  DMD_TRACE_IN();
  int r = startScan(__func__, dmd_handle, p_scan_param, wait, timeout_ms, false);
  DMD_TRACE_OUT();
  return r;
}

int qv_hdi_dmd_force_start_scan(qv_handle_t dmd_handle, const qv_hdi_dmd_scan_info_s* p_scan_param,
                                uint32_t wait, int32_t timeout_ms) {
  DMD_TRACE_IN();
  int r = startScan(__func__, dmd_handle, p_scan_param, wait, timeout_ms, true);
  DMD_TRACE_OUT();
  return r;
}

int qv_hdi_dmd_lock(qv_handle_t dmd_handle) { return queueForHandle(__func__, dmd_handle, kEvLock, true); }

int qv_hdi_dmd_reconnect(qv_handle_t dmd_handle) {
  return queueForHandle(__func__, dmd_handle, kEvForceLock, true);
}

int qv_hdi_dmd_disconnect(qv_handle_t dmd_handle) {
  return queueForHandle(__func__, dmd_handle, kEvDisconnect, false);
}

int qv_hdi_dmd_drv_wait_device_ack(qv_handle_t instance, const qv_hdi_dmd_scan_info_s* p_scan_param,
                                   int32_t timeout_ms) {
  qv_hdi_dmd_drv_sem_lock();
  qv_hdi_dmd_device_s* dev = qv_hdi_dmd_drv_find_dvice(s_p_device_list, instance);
  qv_id_t cc = dev != nullptr ? dev->cc_sem_id : QV_INVALID_ID;
  qv_hdi_dmd_drv_sem_release();
  if (dev == nullptr) DMD_CHECK(false, "p_device != NULL");
  if (dev == nullptr || p_scan_param == nullptr) {
    DMD_LOGE("[%s,%d]: bad params!", __func__, __LINE__);
    return QV_ERROR_BAD_PARAMETER;
  }
  uint32_t start = 0;
  int clock_result = qv_clock_get_sys_time(&start);
  DMD_CHECK(clock_result == QV_SUCCESS, "error_status == QV_SUCCESS");

  enum { kGoOn, kTimedOut, kGone };
  // One phase: polls `done` under the driver lock, every 100 ms of waiting on
  // the completion semaphore.
  auto phase = [&](auto done) -> int {
    if (qv_sem_lock_timeout(cc, 100) == QV_SUCCESS) {
      qv_sem_unlock(cc);
      return kGoOn;
    }
    for (;;) {
      qv_hdi_dmd_drv_sem_lock();
      qv_hdi_dmd_device_s* d = qv_hdi_dmd_drv_find_dvice(s_p_device_list, instance);
      bool ok = d != nullptr && done(d);
      qv_hdi_dmd_drv_sem_release();
      if (d == nullptr) return kGone;
      if (timeout_ms == 0 && !ok) return kTimedOut;
      uint32_t now = 0;
      clock_result = qv_clock_get_sys_time(&now);
      if (ok) return kGoOn;
      if (timeout_ms != -1 && int64_t(now - start) >= int64_t(timeout_ms)) return kTimedOut;
      if (qv_sem_lock_timeout(cc, 100) == QV_SUCCESS) {
        qv_sem_unlock(cc);
        return kGoOn;
      }
    }
  };
  int p1 = phase([&](qv_hdi_dmd_device_s* d) {
    return memcmp(&d->status.current_params, p_scan_param, sizeof(*p_scan_param)) == 0;
  });
  if (p1 == kGone) return QV_ERROR_BAD_PARAMETER;
  if (p1 == kTimedOut && timeout_ms == 0) return QV_ERROR_TIMEOUT;
  int p2 = phase([](qv_hdi_dmd_device_s* d) { return dmd_current(d) != QV_HDI_DMD_STATUS_SCANNING; });
  if (p2 == kGone) return QV_ERROR_BAD_PARAMETER;
  if (p2 == kTimedOut) return QV_ERROR_TIMEOUT;
  return clock_result;
}

int qv_hdi_dmd_get_connect_status(qv_handle_t dmd_handle, qv_hdi_dmd_fe_status_e* p_status) {
  if (!QV_HDI_DMD_IS_VALID_HANDLE(dmd_handle) || p_status == nullptr) {
    DMD_CHECK(false, "QV_HDI_DMD_IS_VALID_HANDLE ( dmd_handle ) && ( p_status != NULL )");
    if (!QV_HDI_DMD_IS_VALID_HANDLE(dmd_handle)) DMD_LOGE("[%s,%d]: dmd_handle error", __func__, __LINE__);
    if (p_status == nullptr) DMD_LOGE("[%s,%d]: p_status is NULL", __func__, __LINE__);
    return QV_ERROR_BAD_PARAMETER;
  }
  qv_hdi_dmd_drv_sem_lock();
  qv_hdi_dmd_device_s* dev = qv_hdi_dmd_drv_find_dvice(s_p_device_list, dmd_handle);
  qv_hdi_dmd_instance_s* inst = nullptr;
  if (dev == nullptr || !dmd_handle_lookup(dmd_handle, &inst, nullptr)) {
    qv_hdi_dmd_drv_sem_release();
    DMD_LOGE("[%s,%d]: please check dmd_handle", __func__, __LINE__);
    DMD_LOG_FAILED(QV_ERROR_BAD_PARAMETER);
    return QV_ERROR_BAD_PARAMETER;
  }
  int result = QV_SUCCESS;
  if (dev->status.current_fe_type != inst->fe_type) {
    *p_status = QV_HDI_DMD_STATUS_UNLOCKED;
  } else if (inst->p_device_status == nullptr) {
    DMD_LOGE("[%s,%d]: p_instance->p_device_status is NULL", __func__, __LINE__);
    result = QV_ERROR_BAD_PARAMETER;
  } else {
    *p_status = qv_hdi_dmd_fe_status_e(dmd_current(dev));
  }
  qv_hdi_dmd_drv_sem_release();
  return result;
}

int qv_hdi_dmd_get_scan_info(qv_handle_t dmd_handle, qv_hdi_dmd_scan_info_s* p_scan_info) {
  if (!QV_HDI_DMD_IS_VALID_HANDLE(dmd_handle) || p_scan_info == nullptr) {
    DMD_CHECK(false, "( QV_HDI_DMD_IS_VALID_HANDLE ( dmd_handle ) ) && ( p_scan_info != NULL )");
    return QV_ERROR_BAD_PARAMETER;
  }
  memset(p_scan_info, 0, sizeof(*p_scan_info));
  qv_hdi_dmd_drv_sem_lock();
  qv_hdi_dmd_device_s* dev = qv_hdi_dmd_drv_find_dvice(s_p_device_list, dmd_handle);
  qv_hdi_dmd_instance_s* inst = nullptr;
  if (dev == nullptr || !dmd_handle_lookup(dmd_handle, &inst, nullptr)) {
    qv_hdi_dmd_drv_sem_release();
    DMD_LOG_FAILED(QV_ERROR_BAD_PARAMETER);
    return QV_ERROR_BAD_PARAMETER;
  }
  if (dev->get_scan_info == nullptr || dev->get_scan_info(dev, p_scan_info) != QV_SUCCESS)
    *p_scan_info = dev->status.current_params;
  p_scan_info->word[QV_HDI_DMD_SCAN_W_FE_TYPE] = inst->fe_type;
  qv_hdi_dmd_drv_sem_release();
  return QV_SUCCESS;
}

}  // extern "C"
