#pragma once
// The player records the AV and fast-channel-change commands fill field by
// field: their layout is fixed by the platform driver's 32-bit image, so each
// offset the commands rely on is checked here.
#include <stddef.h>

#include <qv_hdi/qv_hdi.h>

namespace portting {

// Player settings (208 bytes), shared by the AV players and the
// fast-channel-change devices.
static_assert(sizeof(qv_hdi_av_settings_s) == 208, "AV settings: 208 bytes");
static_assert(offsetof(qv_hdi_av_settings_s, m_demux_id) == 0, "demultiplexer id at 0");
static_assert(offsetof(qv_hdi_av_settings_s, m_vid_stop_mode) == 64, "video stop mode at 64");
static_assert(offsetof(qv_hdi_av_settings_s, m_vid_type) == 72, "video type at 72");
static_assert(offsetof(qv_hdi_av_settings_s, m_aud_type) == 76, "audio type at 76");
static_assert(offsetof(qv_hdi_av_settings_s, m_aud_channel) == 80, "audio channel at 80");
static_assert(offsetof(qv_hdi_av_settings_s, m_aud_bypass) == 84, "audio bypass at 84");
static_assert(offsetof(qv_hdi_av_settings_s, m_word92) == 92, "word cleared by start at 92");
static_assert(offsetof(qv_hdi_av_settings_s, m_left_vol) == 100, "left volume at 100");
static_assert(offsetof(qv_hdi_av_settings_s, m_right_vol) == 104, "right volume at 104");
static_assert(offsetof(qv_hdi_av_settings_s, m_pcr_pid) == 112, "PCR PID at 112");
static_assert(offsetof(qv_hdi_av_settings_s, m_aud_pid) == 114, "audio PID at 114");
static_assert(offsetof(qv_hdi_av_settings_s, m_vid_pid) == 116, "video PID at 116");
static_assert(offsetof(qv_hdi_av_settings_s, m_preselection_id) == 120, "preselection id at 120");
static_assert(offsetof(qv_hdi_av_settings_s, m_first_language) == 124, "first language at 124");
static_assert(sizeof(qv_hdi_av_settings_s::m_first_language) == 16, "languages: 16 bytes");
static_assert(offsetof(qv_hdi_av_settings_s, m_second_language) == 140, "second language at 140");
static_assert(sizeof(qv_hdi_av_settings_s::m_second_language) == 16, "languages: 16 bytes");
static_assert(offsetof(qv_hdi_av_settings_s, m_aux_pid) == 168, "auxiliary PID at 168");
static_assert(offsetof(qv_hdi_av_settings_s, m_aux_type) == 172, "auxiliary type at 172");
static_assert(offsetof(qv_hdi_av_settings_s, m_aux_word0) == 176, "auxiliary word at 176");
static_assert(offsetof(qv_hdi_av_settings_s, m_aux_word1) == 180, "auxiliary word at 180");

// AV status (348 bytes): audio block at 0 (PTS in its word 17), video block
// at 188.
static_assert(sizeof(qv_hdi_av_status_s) == 348, "AV status: 348 bytes");
static_assert(offsetof(qv_hdi_av_status_s, m_audio) == 0, "audio block at 0");
static_assert(offsetof(qv_hdi_av_status_s, m_video) == 188, "video block at 188");
static_assert(offsetof(qv_hdi_av_audio_status_s, m_pts) == 17 * 4, "PTS in audio word 17");

// Display settings (40 bytes).
static_assert(sizeof(qv_hdi_av_display_settings_s) == 40, "display settings: 40 bytes");
static_assert(offsetof(qv_hdi_av_display_settings_s, m_aspect_ratio) == 8, "aspect ratio at 8");
static_assert(offsetof(qv_hdi_av_display_settings_s, m_aspect_ratio_conv) == 12, "conversion at 12");

// Driver handle information (208 bytes, 52 words).
static_assert(sizeof(qv_hdi_av_drv_handle_s) == 208, "driver handle record: 208 bytes");

// Snapshot parameters: nine words.
static_assert(sizeof(qv_hdi_av_snapshot_params_s) == 36, "snapshot parameters: 36 bytes");

}  // namespace portting
