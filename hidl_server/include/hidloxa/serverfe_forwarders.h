#pragma once
// The functions the service hands to the HAL core as callbacks for the ECP,
// HDMI and PVR modules. Each runs on a HAL core thread and forwards one event
// to the client callback that the module holds (see forwarder.h).
#include <oxa_hal/oxa_hal.h>

extern "C" {
void hidloxa_ecp_notifyStatus(const dki_buffer_t* p_status);
STATUS hidloxa_hdmi_notify(hdmi_event_t* p_event);

void hidloxa_pvr_play_notifyEvent(PVR_Handle_t handle, const PVR_Play_Notify_t* p_notify);
STATUS hidloxa_pvr_play_authorizeBlock(PVR_Handle_t handle, u32_t position, u32_t len, i32_t direction,
                                       u32_t* p_authorize_len, u32_t* p_start_authorized, u32_t* p_end_authorized);
STATUS hidloxa_pvr_play_requestKeyLoading(PVR_Handle_t handle, u32_t position, i32_t direction,
                                          u32_t* p_authorize_len, u32_t* p_start_authorized,
                                          u32_t* p_end_authorized);
void hidloxa_pvr_record_notifyEvent(PVR_Handle_t handle, const PVR_Record_Notify_t* p_notify);
void hidloxa_pvr_record_notifyCryptoPeriod(PVR_Handle_t handle, const PVR_Crypto_Period_Info_t* p_info);
void hidloxa_pvr_record_filter_notifySection(PVR_Filter_Handle_t filter_handle, const dki_buffer_t* p_info);
}
