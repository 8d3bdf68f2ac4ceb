#pragma once
// AV module (`IoxaAV::process`) and its six event forwarders, which the HAL
// core calls on its own threads.
#include <hidloxa/command_table.h>
#include <oxa_hal/oxa_hal.h>

namespace hidloxa {
extern const CommandTable kAvTable;
}  // namespace hidloxa

extern "C" {
void hidloxa_av_video_aspectRatioChanged(av_vid_t vid, av_video_aspect_ratio_t ratio);
void hidloxa_av_display_ModeChanged(av_display_t display, av_display_mode_t mode);
void hidloxa_av_video_FirstFrameDisplayed(av_vid_t vid);
void hidloxa_av_audioclip_event(av_aud_t aud, av_audioclip_event_t event);
void hidloxa_av_audio_dolby_volume_changed(av_aud_t aud, i32_t volume);
void hidloxa_av_audio_dolby_atmos_detected(av_aud_t aud, bool_t detected);
}
