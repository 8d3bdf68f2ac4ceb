// Event subscriptions (the notification commands) and the driver switches
// they turn.
#define PORTTING_UNIT "Callback.cpp"
#include <mutex>

#include <qv_dmd/qv_hdi_dmd.h>
#include <qv_hdi/qv_hdi.h>

#include "client_registry.h"
#include "driver_callbacks.h"
#include "events.h"
#include "frontend_table.h"
#include "portting_log.h"
#include "request.h"

namespace portting {
namespace {

// See events.h: taken before the registry mutex.
std::mutex g_subscription_mu;

constexpr uint32_t kPlaybackEvents[] = {1, 2, 3, 4};
constexpr uint32_t kRecorderEvents[] = {17, 18, 19, 20};
constexpr uint32_t kVideoEvents[] = {0, 1, 3};
constexpr uint32_t kAudioEvents[] = {16, 17};

struct DmdCallbackRow {
  uint32_t type;
  qv_hdi_dmd_callback_t callback;
};
const DmdCallbackRow arr_dmd_callback[] = {
    {QV_HDI_DMD_CALLBACK_LOCK_STATUS, reinterpret_cast<qv_hdi_dmd_callback_t>(dmd_callback_lock_status)},
    {QV_HDI_DMD_CALLBACK_SAT_BLINDSCAN, reinterpret_cast<qv_hdi_dmd_callback_t>(dmd_callback_sat_blindscan)},
    {QV_HDI_DMD_CALLBACK_LNB_PWR_STATUS, reinterpret_cast<qv_hdi_dmd_callback_t>(dmd_callback_lnb_pwr_status)},
};

qv_hdi_dmd_callback_t dmdCallbackOf(uint32_t type) {
  for (const DmdCallbackRow& row : arr_dmd_callback) {
    if (row.type == type) return row.callback;
  }
  return nullptr;
}

bool isInjecterType(int type) { return type >= 100 && type <= 107; }

// The driver side of one (command, data id) switch: on for is_add nonzero.
void switchObject(int32_t cmd, uint32_t data_id, int32_t is_add) {
  const uint32_t op = is_add != 0 ? QV_HDI_DMD_CB_DELIVER : QV_HDI_DMD_CB_HOLD_BACK;
  switch (cmd) {
    case HIDL_COMMAND_NOTIFY_DMD_LOCK_STATUS: {
      const int fe_type = qv_frontend_handle2type(data_id);
      P_LOGI("fe_type=%d", fe_type);
      if (isInjecterType(fe_type)) {
        qv_inject_config_callback(fe_type, static_cast<int>(op));
      } else {
        (void)qv_hdi_dmd_config_callback(data_id, dmdCallbackOf(QV_HDI_DMD_CALLBACK_LOCK_STATUS), op);
      }
      break;
    }
    case HIDL_COMMAND_NOTIFY_DMD_SAT_BLINDSCAN:
      (void)qv_hdi_dmd_config_callback(data_id, dmdCallbackOf(QV_HDI_DMD_CALLBACK_SAT_BLINDSCAN), op);
      break;
    case HIDL_COMMAND_NOTIFY_DMD_LNB_PWR_STATUS:
      (void)qv_hdi_dmd_config_callback(data_id, dmdCallbackOf(QV_HDI_DMD_CALLBACK_LNB_PWR_STATUS), op);
      break;
    case HIDL_COMMAND_NOTIFY_DMX_CHANNEL_DATA:
      (void)qv_hdi_dmx_channel_config_callback(data_id, dmx_channel_data_callback, op);
      break;
    case HIDL_COMMAND_NOTIFY_VIDEO_EVENT:
      avplay_callback_control(data_id, 1, is_add);
      break;
    case HIDL_COMMAND_NOTIFY_AUDIO_EVENT:
      avplay_callback_control(data_id, 0, is_add);
      break;
    case HIDL_COMMAND_NOTIFY_SMCARD:
      (void)qv_hdi_smc_status_register_callback(data_id, is_add != 0 ? smc_callback : nullptr);
      break;
    default:
      break;
  }
}

// The PVR switches: registering carries the data id as the user value;
// unregistering removes every user value of the event.
void switchPvr(int32_t cmd, uint32_t data_id, int32_t is_add) {
  if (cmd == HIDL_COMMAND_NOTIFY_VIDEO_EVENT) {
    for (uint32_t ev : kPlaybackEvents) {
      if (is_add != 0) {
        (void)qv_hdi_pvr_register_callbackfun(ev, pvr_playback_callback, data_id);
      } else {
        (void)qv_hdi_pvr_unregister_callbackfun(ev, pvr_playback_callback);
      }
    }
  } else if (cmd == HIDL_COMMAND_NOTIFY_RECORDER) {
    for (uint32_t ev : kRecorderEvents) {
      if (is_add != 0) {
        (void)qv_hdi_pvr_register_callbackfun(ev, pvr_rec_callback, data_id);
      } else {
        (void)qv_hdi_pvr_unregister_callbackfun(ev, pvr_rec_callback);
      }
    }
  }
}

bool hasPvrSwitch(int32_t cmd) {
  return cmd == HIDL_COMMAND_NOTIFY_VIDEO_EVENT || cmd == HIDL_COMMAND_NOTIFY_RECORDER;
}

// Turns off what no remaining client needs. Caller holds g_subscription_mu.
void switchOffUnused(int32_t cmd, uint32_t data_id) {
  if (subscriberCount(cmd, data_id) == 0) switchObject(cmd, data_id, 0);
  if (hasPvrSwitch(cmd) && commandSubscriberCount(cmd) == 0) switchPvr(cmd, data_id, 0);
}

// A client that is not registered (never opened, or being closed) turns no
// driver switch on: nothing would ever turn it off again.
bool set_callback(int64_t client, int32_t cmd, int32_t data_id, int32_t is_add) {
  std::lock_guard<std::mutex> lock(g_subscription_mu);
  const ListChange change = configClientCallback(client, cmd, data_id, is_add);
  if (change == ListChange::kFull) return false;
  P_LOGI("cmd=%u,hw_id=0x%x,is_add=%d", static_cast<unsigned>(cmd), static_cast<unsigned>(data_id), is_add);
  const uint32_t id = static_cast<uint32_t>(data_id);
  if (is_add != 0) {
    if (change == ListChange::kNoClient) return true;
    switchObject(cmd, id, is_add);
    switchPvr(cmd, id, is_add);
  } else {
    switchOffUnused(cmd, id);
  }
  return true;
}

}  // namespace

void dropSubscriptions(const std::vector<CmdHandles>& lists) {
  std::lock_guard<std::mutex> lock(g_subscription_mu);
  for (const CmdHandles& e : lists) {
    if (e.cmd <= HIDL_COMMAND_NOTIFY_MIN || e.cmd >= HIDL_COMMAND_NOTIFY_MAX) continue;
    for (uint32_t id : e.handles) switchOffUnused(e.cmd, id);
  }
}

}  // namespace portting

using namespace portting;

void CallbackExcelCmd(int64_t client, int32_t cmd, const android::Parcel& request, android::Parcel* reply) {
  P_ENTER();
  RequestReader in(request);
  const int32_t data_id = in.i32();
  const int32_t is_add = in.i32();
  P_LOGI("data_id=%d-0x%x", data_id, static_cast<unsigned>(data_id));
  const bool ok = set_callback(client, cmd, data_id, is_add);
  ReplyWriter(reply).status(ok);
  P_EXIT();
}

extern "C" {

void dmd_callback_contorl(int flag) {
  for (const DmdCallbackRow& cb : arr_dmd_callback) {
    for (size_t row = kFirstDmdRow; row < kFirstDecoderRow; ++row) {
      const int fe_type = arr_frontend_handle[row].type;
      const uint32_t handle = qv_frontend_type2handle(fe_type);
      if (handle == kNoHandle) continue;
      if (flag != 0) {
        P_LOGI("add register_callback fe_type=%d,callback=%d", fe_type, static_cast<int>(cb.type));
        qv_hdi_dmd_reg_params_s reg = {cb.type, cb.callback, QV_HDI_DMD_CB_HOLD_BACK};
        (void)qv_hdi_dmd_register_callback(handle, &reg);
      } else {
        P_LOGI("remove register_callback fe_type=%d,callback=%d", fe_type, static_cast<int>(cb.type));
        (void)qv_hdi_dmd_config_callback(handle, cb.callback, QV_HDI_DMD_CB_REMOVE);
      }
    }
  }
}

void dmx_callback_control(uint32_t channel_id, int32_t is_add) {
  P_LOGI("channel_id=%lu,is_add=%d", static_cast<unsigned long>(channel_id), is_add);
  if (is_add != 0) {
    qv_hdi_dmx_channel_callback_params_s reg = {dmx_channel_data_callback, 1, 0};
    (void)qv_hdi_dmx_channel_register_callback(channel_id, &reg);
  } else {
    (void)qv_hdi_dmx_channel_config_callback(channel_id, dmx_channel_data_callback, 2);
  }
}

void avplay_callback_control(uint32_t av_handle, int32_t is_video, int32_t is_add) {
  const uint32_t* events = is_video != 0 ? kVideoEvents : kAudioEvents;
  const size_t n = is_video != 0 ? sizeof(kVideoEvents) / sizeof(kVideoEvents[0])
                                 : sizeof(kAudioEvents) / sizeof(kAudioEvents[0]);
  for (size_t i = 0; i < n; ++i) {
    qv_hdi_av_evt_config_s cfg = {events[i], avplay_evt_callback, is_add != 0 ? 1u : 0u, 0};
    (void)qv_hdi_av_evt_config(av_handle, &cfg);
  }
}

void qv_inject_config_callback(int type, int flag) {
  if (!isInjecterType(type)) return;
  __atomic_store_n(&arr_cb_enable[type - 100], flag == 0 ? 1u : 0u, __ATOMIC_RELEASE);
}

}  // extern "C"
