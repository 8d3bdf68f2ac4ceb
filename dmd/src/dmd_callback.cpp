// Callback slots, the status queue and delivery on the driver task.
//
// Producers (the task's state machine and LNB power watch, and open on a
// caller thread) queue one status message per instance; the task delivers
// them at the end of each tick: it copies the matching slots under the driver
// lock and calls them without it, so a callback may call back into the driver.
#include "dmd_internal.h"

#include <string.h>

#include <vector>

extern "C" {
qv_id_t s_dmd_status_queue_id = QV_INVALID_ID;
}

namespace {

bool statusQueueExists() { return s_dmd_status_queue_id != 0 && s_dmd_status_queue_id != QV_INVALID_ID; }

constexpr int kNoType = -1;
constexpr uint32_t kLnbRecordLength = sizeof(qv_hdi_dmd_lnb_pwr_record_s);
static_assert(sizeof(qv_hdi_dmd_lnb_pwr_record_s) == 72, "LNB power status record");

// Resolves a handle to its instance and device under the driver lock.
bool resolve(qv_handle_t h, qv_hdi_dmd_instance_s** inst, qv_hdi_dmd_device_s** dev) {
  *dev = qv_hdi_dmd_drv_find_dvice(s_p_device_list, h);
  return *dev != nullptr && dmd_handle_lookup(h, inst, nullptr);
}

int slotOf(const qv_hdi_dmd_instance_s* inst, qv_hdi_dmd_callback_t cb) {
  for (int i = 0; i < QV_HDI_DMD_NOTIFY_FUN_MAX_NUM; ++i)
    if (inst->callbacks[i].p_callback != nullptr && inst->callbacks[i].p_callback == cb) return i;
  return QV_HDI_DMD_NOTIFY_FUN_MAX_NUM;
}

}  // namespace

extern "C" {

int qv_hdi_dmd_register_callback(qv_handle_t dmd_handle, const qv_hdi_dmd_reg_params_s* p_reg_params) {
  if (!QV_HDI_DMD_IS_VALID_HANDLE(dmd_handle)) {
    DMD_CHECK(false, "QV_HDI_DMD_IS_VALID_HANDLE ( dmd_handle )");
    return QV_ERROR_BAD_PARAMETER;
  }
  if (p_reg_params == nullptr) {
    DMD_CHECK(false, "p_reg_params != NULL");
    return QV_ERROR_BAD_PARAMETER;
  }
  if (p_reg_params->p_callback == nullptr) {
    DMD_CHECK(false, "p_reg_params->p_callback != NULL");
    return QV_ERROR_BAD_PARAMETER;
  }
  qv_hdi_dmd_drv_sem_lock();
  qv_hdi_dmd_instance_s* inst = nullptr;
  qv_hdi_dmd_device_s* dev = nullptr;
  int result = QV_ERROR_BAD_PARAMETER;
  if (!resolve(dmd_handle, &inst, &dev)) {
    DMD_LOG_FAILED(result);
  } else if (slotOf(inst, p_reg_params->p_callback) < QV_HDI_DMD_NOTIFY_FUN_MAX_NUM) {
    DMD_CHECK(false, "callback_index >= QV_HDI_DMD_NOTIFY_FUN_MAX_NUM");
  } else {
    for (auto& slot : inst->callbacks) {
      if (slot.p_callback != nullptr) continue;
      slot = *p_reg_params;
      result = QV_SUCCESS;
      break;
    }
  }
  qv_hdi_dmd_drv_sem_release();
  return result;
}

int qv_hdi_dmd_config_callback(qv_handle_t dmd_handle, qv_hdi_dmd_callback_t p_callback, uint32_t op) {
  if (!QV_HDI_DMD_IS_VALID_HANDLE(dmd_handle) || op > QV_HDI_DMD_CB_REMOVE) {
    DMD_CHECK(false, "0");
    return QV_ERROR_BAD_PARAMETER;
  }
  qv_hdi_dmd_drv_sem_lock();
  qv_hdi_dmd_instance_s* inst = nullptr;
  qv_hdi_dmd_device_s* dev = nullptr;
  int result = QV_SUCCESS;
  if (!resolve(dmd_handle, &inst, &dev)) {
    result = QV_ERROR_BAD_PARAMETER;
  } else if (p_callback == nullptr) {
    for (auto& slot : inst->callbacks) {
      if (op == QV_HDI_DMD_CB_REMOVE) {
        slot.p_callback = nullptr;
        slot.hold_back = 1;
      } else if (slot.p_callback != nullptr) {
        slot.hold_back = op;
      }
    }
  } else {
    int i = slotOf(inst, p_callback);
    if (i >= QV_HDI_DMD_NOTIFY_FUN_MAX_NUM) {
      DMD_CHECK(false, "callback_index < QV_HDI_DMD_NOTIFY_FUN_MAX_NUM");
      result = QV_ERROR_BAD_PARAMETER;
    } else if (op == QV_HDI_DMD_CB_REMOVE) {
      inst->callbacks[i].p_callback = nullptr;
      inst->callbacks[i].hold_back = 1;
    } else {
      inst->callbacks[i].hold_back = op;
    }
  }
  qv_hdi_dmd_drv_sem_release();
  return result;
}

uint32_t qv_hdi_dmd_query_callback(qv_handle_t dmd_handle, qv_hdi_dmd_callback_t p_callback) {
  if (!QV_HDI_DMD_IS_VALID_HANDLE(dmd_handle) || p_callback == nullptr) {
    DMD_CHECK(false, "( p_instance != NULL ) && ( p_callback != NULL )");
    return QV_HDI_DMD_NOTIFY_FUN_MAX_NUM;
  }
  qv_hdi_dmd_drv_sem_lock();
  qv_hdi_dmd_instance_s* inst = nullptr;
  qv_hdi_dmd_device_s* dev = nullptr;
  uint32_t index = QV_HDI_DMD_NOTIFY_FUN_MAX_NUM;
  if (resolve(dmd_handle, &inst, &dev)) index = uint32_t(slotOf(inst, p_callback));
  qv_hdi_dmd_drv_sem_release();
  return index;
}

uint32_t qv_hdi_dmd_get_callback_num(qv_handle_t dmd_handle) {
  if (!QV_HDI_DMD_IS_VALID_HANDLE(dmd_handle)) {
    DMD_CHECK(false, "p_instance != NULL");
    return 0;
  }
  qv_hdi_dmd_drv_sem_lock();
  qv_hdi_dmd_instance_s* inst = nullptr;
  qv_hdi_dmd_device_s* dev = nullptr;
  uint32_t n = 0;
  if (resolve(dmd_handle, &inst, &dev))
    for (const auto& slot : inst->callbacks)
      if (slot.p_callback != nullptr) ++n;
  qv_hdi_dmd_drv_sem_release();
  return n;
}

int qv_hdi_dmd_drv_create_status_msg_queue(void) {
  if (statusQueueExists()) {
    DMD_CHECK(false, "s_dmd_status_queue_id == QV_INVALID_ID");
    return QV_FAILED;
  }
  int r = qv_queue_create(&s_dmd_status_queue_id, "QVDMD_STATUS_QUEUE", 256);
  if (s_dmd_status_queue_id == QV_INVALID_ID) DMD_CHECK(false, "s_dmd_status_queue_id != QV_INVALID_ID");
  if (r != QV_SUCCESS) DMD_LOG_FAILED(r);
  return r;
}

int qv_hdi_dmd_drv_del_status_msg_queue(void) {
  if (!statusQueueExists()) return QV_SUCCESS;
  qv_queue_msg_s m;
  while (qv_queue_receive(s_dmd_status_queue_id, &m, 0) == QV_SUCCESS) {
  }
  int r = qv_queue_destroy(s_dmd_status_queue_id);
  s_dmd_status_queue_id = QV_INVALID_ID;
  if (r != QV_SUCCESS) DMD_LOG_FAILED(r);
  return r;
}

int qv_hdi_dmd_drv_send_status_msg(qv_hdi_dmd_device_s* p_device, int32_t a, int32_t b, void* p_data) {
  if (p_device == nullptr || !statusQueueExists() || p_device->p_first_instance == nullptr) return QV_SUCCESS;
  int r = QV_SUCCESS;
  for (qv_hdi_dmd_instance_s* i = p_device->p_first_instance; i != nullptr; i = i->p_next) {
    qv_queue_msg_s m{{uintptr_t(i->handle), uintptr_t(intptr_t(a)), uintptr_t(intptr_t(b)), uintptr_t(p_data)}};
    r = qv_queue_send(s_dmd_status_queue_id, &m, 0);
    DMD_CHECK(r == QV_SUCCESS, "QV_SUCCESS == error_status");
  }
  DMD_CHECK(r == QV_SUCCESS, "error_status == QV_SUCCESS");
  return r;
}

void qv_hdi_dmd_drv_status_notify(void) {
  qv_queue_msg_s m;
  while (statusQueueExists() && qv_queue_receive(s_dmd_status_queue_id, &m, 0) == QV_SUCCESS)
    qv_hdi_dmd_drv_call_back(qv_handle_t(m.word[0]), int32_t(intptr_t(m.word[1])), int32_t(intptr_t(m.word[2])),
                             reinterpret_cast<void*>(m.word[3]));
}

void qv_hdi_dmd_drv_call_back(qv_handle_t instance, int32_t a, int32_t b, void* p_data) {
  if (instance == 0) {
    DMD_CHECK(false, "(p_instance != NULL)");
    return;
  }
  qv_hdi_dmd_drv_sem_lock();
  qv_hdi_dmd_instance_s* inst = nullptr;
  qv_hdi_dmd_device_s* dev = nullptr;
  if (!resolve(instance, &inst, &dev)) {
    qv_hdi_dmd_drv_sem_release();  // a closed instance: the message is dropped
    return;
  }
  int type = kNoType;
  if (a == 7 || a == 8) {
    type = QV_HDI_DMD_CALLBACK_SAT_BLINDSCAN;
  } else if (a >= 0 && a <= 6) {
    type = QV_HDI_DMD_CALLBACK_LOCK_STATUS;
  } else if ((a == -1 || a == 9) && b != 0 && p_data != nullptr &&
             strncmp(static_cast<const char*>(p_data), QV_HDI_DMD_LNB_PWR_STATUS_ID, 64) == 0) {
    type = QV_HDI_DMD_CALLBACK_LNB_PWR_STATUS;
  }
  std::vector<qv_hdi_dmd_callback_t> targets;
  if (type != kNoType)
    for (const auto& slot : inst->callbacks)
      if (slot.p_callback != nullptr && slot.hold_back == 0 && int(slot.type) == type)
        targets.push_back(slot.p_callback);
  qv_hdi_dmd_lnb_pwr_record_s lnb{};
  qv_hdi_dmd_sat_blindscan_data_s scan{};
  uint32_t zero_entry[4] = {0, 0, 0, 0};
  uint32_t* entries = nullptr;
  bool deliver = !targets.empty();
  if (deliver && type == QV_HDI_DMD_CALLBACK_LNB_PWR_STATUS) {
    memcpy(&lnb, p_data, sizeof(lnb));
  } else if (deliver && type == QV_HDI_DMD_CALLBACK_SAT_BLINDSCAN) {
    if (p_data == nullptr) {
      DMD_LOGE("[%s,%d]: Pass an invalid params to BLINDSCAN_CALLBACK", __func__, __LINE__);
      deliver = false;
    } else {
      const auto* src = static_cast<const qv_hdi_dmd_sat_blindscan_data_s*>(p_data);
      scan.value = src->value;
      scan.count = src->count;
      if (scan.count >= 1 && scan.count <= 254 && src->p_entries != nullptr) {
        entries = static_cast<uint32_t*>(qv_hdi_dmd_malloc(size_t(scan.count) * 16));
        if (entries == nullptr) {
          DMD_LOGE("[%s,%d]: Memory issue!", __func__, __LINE__);
          deliver = false;
        } else {
          memcpy(entries, src->p_entries, size_t(scan.count) * 16);
          scan.p_entries = entries;
        }
      } else {
        scan.count = 0;
        scan.p_entries = zero_entry;
      }
    }
  }
  qv_hdi_dmd_drv_sem_release();
  if (!deliver) return;
  for (qv_hdi_dmd_callback_t cb : targets) {
    switch (type) {
      case QV_HDI_DMD_CALLBACK_LOCK_STATUS:
        reinterpret_cast<qv_hdi_dmd_lock_callback_t>(cb)(instance, qv_hdi_dmd_fe_status_e(a),
                                                         qv_hdi_dmd_fe_status_e(b));
        break;
      case QV_HDI_DMD_CALLBACK_LNB_PWR_STATUS:
        reinterpret_cast<qv_hdi_dmd_lnb_pwr_callback_t>(cb)(instance, lnb.previous, lnb.current);
        break;
      case QV_HDI_DMD_CALLBACK_SAT_BLINDSCAN: {
        // Every blind-scan callback of the message gets its own view of the copy.
        qv_hdi_dmd_sat_blindscan_data_s view = scan;
        reinterpret_cast<qv_hdi_dmd_blindscan_callback_t>(cb)(instance, uint32_t(a), &view);
        break;
      }
      default:
        break;
    }
  }
  qv_hdi_dmd_free(entries);
}

void qv_hdi_dmd_drv_check_lnb_power(qv_hdi_dmd_device_s* p_device) {
  if (p_device == nullptr) {
    DMD_CHECK(false, "p_device != NULL");
    return;
  }
  if (p_device->get_lnb_pwr_status == nullptr) return;
  qv_hdi_dmd_lnb_pwr_status_e now = 0;
  if (p_device->get_lnb_pwr_status(p_device, &now) != QV_SUCCESS) {
    DMD_LOGE("[%s,%d]: -> sat_get_lnb_power_status: failed!", __func__, __LINE__);
    return;
  }
  if (now == p_device->lnb_pwr.current) return;
  p_device->lnb_pwr.previous = p_device->lnb_pwr.current;
  p_device->lnb_pwr.current = now;
  strncpy(p_device->lnb_pwr.id, QV_HDI_DMD_LNB_PWR_STATUS_ID, sizeof(p_device->lnb_pwr.id));
  int r = qv_hdi_dmd_drv_send_status_msg(p_device, -1, int32_t(kLnbRecordLength), &p_device->lnb_pwr);
  DMD_CHECK(r == QV_SUCCESS, "error_status == QV_SUCCESS");
}

}  // extern "C"
