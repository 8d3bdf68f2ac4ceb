#pragma once
// The layer's functions that the drivers call on their own threads, and the
// helpers that build event words from the driver's records.
#include <stdint.h>

#include <qv_dmd/qv_hdi_dmd.h>
#include <qv_hdi/qv_hdi.h>

extern "C" {
void dmd_callback_lock_status(qv_handle_t handle, qv_hdi_dmd_fe_status_e old_status,
                              qv_hdi_dmd_fe_status_e new_status);
void dmd_callback_sat_blindscan(qv_handle_t handle, uint32_t status, qv_hdi_dmd_sat_blindscan_data_s* p_data);
void dmd_callback_lnb_pwr_status(qv_handle_t handle, qv_hdi_dmd_lnb_pwr_status_e old_status,
                                 qv_hdi_dmd_lnb_pwr_status_e new_status);
int dmx_channel_data_callback(struct qv_hdi_dmx_callback_data_s* p_data);
void avplay_evt_callback(uint32_t handle, uint32_t event, void* p_data);
void pvr_playback_callback(uint32_t handle, uint32_t event, uint32_t user_value, void* p_reserved);
void pvr_rec_callback(uint32_t handle, uint32_t event, uint32_t user_value, void* p_reserved);
void smc_callback(uint32_t handle, uint32_t status);
}

namespace portting {

// Status words of an event: from a video block (13 words) and from an audio
// block (15 words), each laid out as the AV status record's block.
void videoStatusWords(const uint8_t* video_block, uint32_t out[13]);
void audioStatusWords(const uint8_t* audio_block, uint32_t out[15]);

}  // namespace portting
