// AV module: audio and video decoding, synchronisation, windows and scaling,
// displays, still pictures, drip feed, audio clips, Dolby settings, capture
// and decoder ownership, one HAL core call per command; and the six event
// forwarders to the client's AV callback.
#include <hidloxa/forwarder.h>
#include <hidloxa/serverfe.h>
#include <hidloxa/serverfe_av.h>
#include <string.h>

#include <iterator>

namespace hidloxa {
namespace detail {
// opt raw[N]: i8 flag, the record only when the flag is non-zero.
template <typename T>
struct Opt {
  T rec{};
  bool present = false;
  T* ptr() { return present ? &rec : nullptr; }
};
template <typename T>
bool readOne(CmdReader& r, Opt<T>& o) {
  o.present = r.readInt8() != 0;
  if (o.present) r.read(&o.rec, sizeof(T));
  return true;
}
// avail raw[N]: the record only when bytes remain.
template <typename T>
struct Avail {
  T rec{};
  bool present = false;
  T* ptr() { return present ? &rec : nullptr; }
};
template <typename T>
bool readOne(CmdReader& r, Avail<T>& o) {
  o.present = r.remaining() > 0;
  if (o.present) r.read(&o.rec, sizeof(T));
  return true;
}
}  // namespace detail

namespace {

using detail::Avail;
using detail::Opt;
using I = In<int32_t>;
using U = In<uint32_t>;
using B = In<bool>;
template <typename T>
using R = In<Raw<T>>;
template <typename T>
using O = Out<T>;

constexpr char kInit[] = "init";
constexpr const char* kMallocFailed = "Malloc failed!";

static_assert(sizeof(av_audio_play_settings_t) == OXAHAL_WIRE_SIZE_av_audio_play_settings_t, "record");
static_assert(sizeof(av_capability_t) == OXAHAL_WIRE_SIZE_av_capability_t, "record");
static_assert(sizeof(av_dolby_ieq_params_t) == OXAHAL_WIRE_SIZE_av_dolby_ieq_params_t, "record");

bool_t b8(const B& b) { return b.v ? 1 : 0; }

template <STATUS (*Get)(av_vid_t, u32_t**, u32_t*)>
uint32_t discreetScaling(CommandContext& c, const CommandRow& row) {
  av_vid_t vid_id = c.in.readInt32();
  u32_t* p_sp_scales = nullptr;  // the HAL core's own array
  u32_t nb_scales = 0;
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return Get(vid_id, &p_sp_scales, &nb_scales); });
  c.out.writeUint32(nb_scales);
  if (nb_scales != 0 && p_sp_scales) c.out.write(p_sp_scales, size_t(nb_scales) * 4);
  return status;
}

uint32_t capture(CommandContext& c, const CommandRow& row) {
  av_vid_t vid_id = c.in.readInt32();
  i32_t width = c.in.readInt32();
  i32_t height = c.in.readInt32();
  i32_t size = 0;
  u8_t* p_bitmap = nullptr;
  uint32_t status = hidloxa_watchdog_guard(
      row.guard, [&] { return AV_VideoCaptureToARGB32(vid_id, width, height, &size, &p_bitmap); });
  if (!p_bitmap) {
    c.out.writeInt32(0);
    return status;
  }
  c.out.writeInt32(size);
  if (size > 0) c.out.write(p_bitmap, size_t(size));  // nothing for a size of 0 or less
  hidloxa_watchdog_guard("AV_VideoCaptureFreeARGB32(vid_id, p_bitmap)",
                         [&] { return AV_VideoCaptureFreeARGB32(vid_id, p_bitmap); });
  return status;
}

uint32_t captureFreeRefused(CommandContext& c, const CommandRow&) {
  HIDLOXA_TRACE_AS(TRACES_LEVEL_WARN, c.layer, c.method, "AV_VideoCaptureFreeARGB32 shouldn't be called!");
  return 1;
}

uint32_t setCallbacks(CommandContext& c, const CommandRow& row) {
  uint8_t slots[OXAHAL_WIRE_SIZE_av_callbacks_t] = {};
  c.in.read(slots, sizeof slots);
  auto set = [&](int i) { return (slots[4 * i] | slots[4 * i + 1] | slots[4 * i + 2] | slots[4 * i + 3]) != 0; };
  // Native record of function pointers on this host.
  av_callbacks_t callbacks{};
  if (set(0)) callbacks.video_first_frame = hidloxa_av_video_FirstFrameDisplayed;
  if (set(1)) callbacks.video_aspect_ratio = hidloxa_av_video_aspectRatioChanged;
  if (set(2)) callbacks.display_mode = hidloxa_av_display_ModeChanged;
  if (set(3)) callbacks.audioclip_event = hidloxa_av_audioclip_event;
  if (set(4)) callbacks.dolby_volume = hidloxa_av_audio_dolby_volume_changed;
  if (set(5)) callbacks.dolby_atmos = hidloxa_av_audio_dolby_atmos_detected;
  return hidloxa_watchdog_guard(row.guard, [&] { return AV_SetCallbacks(&callbacks); });
}

// A row whose HAL core call runs without the watchdog guard.
CommandRow unguarded(CommandRow row) {
  row.guard = nullptr;
  return row;
}

}  // namespace
}  // namespace hidloxa

// A guard of null runs the call directly.
namespace hidloxa {
namespace {
#define AVROW(n, text, ...) typedRow(n, text, +[](__VA_ARGS__) -> uint32_t
const CommandRow kAvRows[] = {
    handRow(0, ackRow<kInit>),
    AVROW(1, "AV_AudioStop(aud_id)", I& a) { return AV_AudioStop(a.v); }),
    AVROW(2, "AV_AudioPlay_v2(aud_id, mode, p_settings)", I& a, I& m, In<Opt<av_audio_play_settings_t>>& s) {
      return AV_AudioPlay_v2(a.v, m.v, s.v.ptr());
    }),
    AVROW(3, "AV_SetSyncMode(vid_id, aud_id, dmx_id, dmx_if_id, mode)", I& v, I& a, I& d, I& di, R<u32_t>& m) {
      return AV_SetSyncMode(v.v, a.v, d.v, di.v, m.v.v);
    }),
    AVROW(4, "AV_AudioTurnSyncOff(aud_id)", I& a) { return AV_AudioTurnSyncOff(a.v); }),
    AVROW(5, "AV_AudioTurnSyncOn(aud_id)", I& a) { return AV_AudioTurnSyncOn(a.v); }),
    AVROW(6, "AV_AudioSetHDMIOutput(aud_id, output)", I& a, R<u32_t>& o) { return AV_AudioSetHDMIOutput(a.v, o.v.v); }),
    AVROW(7, "AV_VideoPlay(vid_id, mode, format)", I& v, I& m, I& f) { return AV_VideoPlay(v.v, m.v, f.v); }),
    AVROW(8, "AV_VideoStop(vid_id, freeze_video)", I& v, B& f) { return AV_VideoStop(v.v, b8(f)); }),
    AVROW(9, "AV_VideoFreeze(vid_id)", I& v) { return AV_VideoFreeze(v.v); }),
    AVROW(10, "AV_VideoPause(vid_id)", I& v) { return AV_VideoPause(v.v); }),
    AVROW(11, "AV_VideoResume(vid_id)", I& v) { return AV_VideoResume(v.v); }),
    AVROW(12, "AV_VideoBlank(vid_id)", I& v) { return AV_VideoBlank(v.v); }),
    AVROW(13, "AV_VideoUnblank(vid_id)", I& v) { return AV_VideoUnblank(v.v); }),
    AVROW(14, "AV_IsClippingSupported(vid_id)", I& v) { return AV_IsClippingSupported(v.v); }),
    AVROW(15, "AV_GetVideoClipping(vid_id, &x, &y, &width, &height)", I& v, O<int32_t>& x, O<int32_t>& y,
          O<uint32_t>& w, O<uint32_t>& h) { return AV_GetVideoClipping(v.v, &x.v, &y.v, &w.v, &h.v); }),
    AVROW(16, "AV_SetVideoClipping(vid_id, x, y, width, height)", I& v, I& x, I& y, U& w, U& h) {
      return AV_SetVideoClipping(v.v, x.v, y.v, w.v, h.v);
    }),
    AVROW(17, "AV_GetVideoOrigin(vid_id, &x, &y)", I& v, O<int32_t>& x, O<int32_t>& y) {
      return AV_GetVideoOrigin(v.v, &x.v, &y.v);
    }),
    AVROW(18, "AV_SetVideoOrigin(vid_id, x, y)", I& v, I& x, I& y) { return AV_SetVideoOrigin(v.v, x.v, y.v); }),
    AVROW(19, "AV_GetVideoSize(vid_id, &width, &height)", I& v, O<uint32_t>& w, O<uint32_t>& h) {
      return AV_GetVideoSize(v.v, &w.v, &h.v);
    }),
    AVROW(20, "AV_GetInputVideoSize(vid_id, &width, &height)", I& v, O<uint32_t>& w, O<uint32_t>& h) {
      return AV_GetInputVideoSize(v.v, &w.v, &h.v);
    }),
    AVROW(21, "AV_ResizeVideo(vid_id, width, height)", I& v, I& w, I& h) { return AV_ResizeVideo(v.v, w.v, h.v); }),
    AVROW(22,
          "AV_ControlVideoSize(vid_id, src_x0, src_y0, src_width, src_height, dst_x0, dst_y0, dst_width, "
          "dst_height)",
          I& v, I& sx, I& sy, U& sw, U& sh, I& dx, I& dy, U& dw, U& dh) {
      return AV_ControlVideoSize(v.v, sx.v, sy.v, sw.v, sh.v, dx.v, dy.v, dw.v, dh.v);
    }),
    AVROW(23, "AV_GetVideoHScaling(vid_id, &scaling)", I& v, O<Raw<u32_t>>& s) {
      return AV_GetVideoHScaling(v.v, &s.v.v);
    }),
    AVROW(24, "AV_GetVideoVScaling(vid_id, &scaling)", I& v, O<Raw<u32_t>>& s) {
      return AV_GetVideoVScaling(v.v, &s.v.v);
    }),
    AVROW(25, "AV_SetVideoHScaling(vid_id, scaling)", I& v, R<u32_t>& s) { return AV_SetVideoHScaling(v.v, s.v.v); }),
    unguarded(AVROW(26, "AV_SetVideoVScaling(vid_id, scaling)", I& v, R<u32_t>& s) {
      return AV_SetVideoVScaling(v.v, s.v.v);
    })),
    AVROW(27, "AV_GetVideoContinuousHScaling(vid_id, &min_hscale, &max_hscale)", I& v, O<Raw<u32_t>>& mn,
          O<Raw<u32_t>>& mx) { return AV_GetVideoContinuousHScaling(v.v, &mn.v.v, &mx.v.v); }),
    AVROW(28, "AV_GetVideoContinuousVScaling(vid_id, &min_vscale, &max_vscale)", I& v, O<Raw<u32_t>>& mn,
          O<Raw<u32_t>>& mx) { return AV_GetVideoContinuousVScaling(v.v, &mn.v.v, &mx.v.v); }),
    CommandRow{29, "AV_GetVideoDiscreetHScaling(vid_id, &p_sp_scales, &nb_scales)",
               discreetScaling<AV_GetVideoDiscreetHScaling>},
    CommandRow{30, "AV_GetVideoDiscreetVScaling(vid_id, &p_sp_scales, &nb_scales)",
               discreetScaling<AV_GetVideoDiscreetVScaling>},
    AVROW(31, "AV_GetVideoActiveArea(vid_id, &x, &y, &width, &height)", I& v, O<int32_t>& x, O<int32_t>& y,
          O<uint32_t>& w, O<uint32_t>& h) { return AV_GetVideoActiveArea(v.v, &x.v, &y.v, &w.v, &h.v); }),
    AVROW(32, "AV_GetVideoActiveAreaOnScreen(vid_id, &x, &y, &width, &height)", I& v, O<int32_t>& x,
          O<int32_t>& y, O<uint32_t>& w,
          O<uint32_t>& h) { return AV_GetVideoActiveAreaOnScreen(v.v, &x.v, &y.v, &w.v, &h.v); }),
    AVROW(33, "AV_GetVideoTotalArea(vid_id, &x, &y, &width, &height)", I& v, O<int32_t>& x, O<int32_t>& y,
          O<uint32_t>& w, O<uint32_t>& h) { return AV_GetVideoTotalArea(v.v, &x.v, &y.v, &w.v, &h.v); }),
    AVROW(34, "AV_GetVideoTotalAreaOnScreen(vid_id, &x, &y, &width, &height)", I& v, O<int32_t>& x,
          O<int32_t>& y, O<uint32_t>& w,
          O<uint32_t>& h) { return AV_GetVideoTotalAreaOnScreen(v.v, &x.v, &y.v, &w.v, &h.v); }),
    unguarded(typedRow(35, "AV_StillPlaneAvailable()", +[]() -> uint32_t { return AV_StillPlaneAvailable(); })),
    AVROW(36, "AV_VideoSetTransformation(vid_id, tv_aspect_ratio, conversion)", I& v, R<u32_t>& t, R<u32_t>& cv) {
      return AV_VideoSetTransformation(v.v, t.v.v, cv.v.v);
    }),
    AVROW(37, "AV_GetSTC(vid_id, &stc)", I& v, O<Raw<av_stc_t>>& s) { return AV_GetSTC(v.v, &s.v.v); }),
    AVROW(38, "AV_GetCapability_v2(&capability)", O<Raw<av_capability_t>>& cap) {
      return AV_GetCapability_v2(&cap.v.v);
    }),
    AVROW(39, "AV_AudioSetSPDIFDelay(aud_id, delay_ms)", I& a, U& d) { return AV_AudioSetSPDIFDelay(a.v, d.v); }),
    AVROW(40, "AV_AudioSetStereoMode(aud_id, stereo_mode)", I& a, R<u32_t>& m) {
      return AV_AudioSetStereoMode(a.v, m.v.v);
    }),
    // Flag 0 passes a zeroed record, never null.
    AVROW(41, "AV_AudioSetSecondaryAudio(aud_id, &settings)", I& a, In<Opt<av_secondary_audio_t>>& s) {
      return AV_AudioSetSecondaryAudio(a.v, &s.v.rec);
    }),
    AVROW(42, "AV_AudioSetDolbyVolumeControl(aud_id, enable)", I& a, B& e) {
      return AV_AudioSetDolbyVolumeControl(a.v, b8(e));
    }),
    AVROW(43, "AV_AudioGetDolbyVolumeLeveler(aud_id, &level)", I& a, O<Raw<u8_t>>& l) {
      return AV_AudioGetDolbyVolumeLeveler(a.v, &l.v.v);
    }),
    AVROW(44, "AV_AudioSetMixingBalance(aud_id, balance)", I& a, R<u8_t>& b) {
      return AV_AudioSetMixingBalance(a.v, b.v.v);
    }),
    AVROW(45, "AV_AudioUnmute(aud_id, analogUnMute, digitalUnMute)", I& a, B& an, B& di) {
      return AV_AudioUnmute(a.v, b8(an), b8(di));
    }),
    AVROW(46, "AV_AudioMute(aud_id, analogUnMute, digitalUnMute)", I& a, B& an, B& di) {
      return AV_AudioMute(a.v, b8(an), b8(di));
    }),
    AVROW(47, "AV_SetAudioAttenuation(aud_id, attenuation)", I& a, I& t) { return AV_SetAudioAttenuation(a.v, t.v); }),
    AVROW(48, "AV_GetAudioAttenuation(aud_id, &attenuation)", I& a, O<int32_t>& t) {
      return AV_GetAudioAttenuation(a.v, &t.v);
    }),
    AVROW(49, "AV_AudioClipStop(aud_id)", I& a) { return AV_AudioClipStop(a.v); }),
    typedRow(50, "AV_AudioClipSendData_v2(aud_id, p_buffer, size, &read_size)",
             +[](I& a, In<Blob>& b, O<uint32_t>& rs) -> uint32_t {
               return AV_AudioClipSendData_v2(a.v, b.v.data, b.v.len, &rs.v);
             },
             kMallocFailed),
    AVROW(51, "AV_AudioClipPause(aud_id)", I& a) { return AV_AudioClipPause(a.v); }),
    unguarded(AVROW(52, "AV_AudioClipResume(aud_id)", I& a) { return AV_AudioClipResume(a.v); })),
    AVROW(53, "AV_DisplaySet3dView(view, p_config)", I& v, In<Opt<av_3d_view_config_t>>& cfg) {
      return AV_DisplaySet3dView(v.v, cfg.v.ptr());
    }),
    AVROW(54, "AV_SetBkgrdColor(red, green, blue)", In<uint8_t>& r, In<uint8_t>& g, In<uint8_t>& b) {
      return AV_SetBkgrdColor(r.v, g.v, b.v);
    }),
    typedRow(55, "AV_StillDecode(vid_id, p_buffer, len)",
             +[](I& v, In<Blob>& b) -> uint32_t { return AV_StillDecode(v.v, b.v.data, b.v.len); }, kMallocFailed),
    AVROW(56, "AV_StillRelease()", ) { return AV_StillRelease(); }),
    AVROW(57, "AV_StillSetSize(src_x0, src_y0, src_width, src_height, dst_x0, dst_y0, dst_width, dst_height)", I& sx,
          I& sy, U& sw, U& sh, I& dx, I& dy, U& dw, U& dh) {
      return AV_StillSetSize(sx.v, sy.v, sw.v, sh.v, dx.v, dy.v, dw.v, dh.v);
    }),
    AVROW(58, "AV_StillDisplay(enable)", R<u8_t>& e) { return AV_StillDisplay(e.v.v); }),
    typedRow(59, "AV_StillPictureGetWidth(data, size, &width)",
             +[](In<Blob>& b, O<Raw<u16_t>>& w) -> uint32_t {
               return AV_StillPictureGetWidth(b.v.data, b.v.len, &w.v.v);
             },
             kMallocFailed),
    typedRow(60, "AV_StillPictureGetHeight(data, size, &height)",
             +[](In<Blob>& b, O<Raw<u16_t>>& h) -> uint32_t {
               return AV_StillPictureGetHeight(b.v.data, b.v.len, &h.v.v);
             },
             kMallocFailed),
    AVROW(61, "AV_DripStart(vid_id)", I& v) { return AV_DripStart(v.v); }),
    typedRow(62, "AV_DripFeed(vid_id, clipbuffer, cliplen)",
             +[](I& v, In<Blob>& b) -> uint32_t { return AV_DripFeed(v.v, b.v.data, b.v.len); }, kMallocFailed),
    AVROW(63, "AV_DripStop(vid_id)", I& v) { return AV_DripStop(v.v); }),
    AVROW(64, "AV_DisplaySetMode(display, mode)", I& d, I& m) { return AV_DisplaySetMode(d.v, m.v); }),
    AVROW(65, "AV_DisplayGetMode(display, &mode)", I& d, O<int32_t>& m) { return AV_DisplayGetMode(d.v, &m.v); }),
    AVROW(66, "AV_DisplaySetMain(display)", I& d) { return AV_DisplaySetMain(d.v); }),
    AVROW(67, "AV_DisplayGetMain(&display)", O<int32_t>& d) { return AV_DisplayGetMain(&d.v); }),
    AVROW(68, "AV_DisplayConfigureAutoMode(p_prefs)", In<Opt<av_display_auto_prefs_t>>& p) {
      return AV_DisplayConfigureAutoMode(p.v.ptr());
    }),
    CommandRow{69, "AV_VideoCaptureToARGB32(vid_id, width, height, &size, &p_bitmap)", capture},
    handRow(70, captureFreeRefused),
    AVROW(71, "AV_SetColorBarPattern(ColorBarPattern)", B& b) { return AV_SetColorBarPattern(b8(b)); }),
    AVROW(72, "AV_AudioGetMute(aud_id, &isAnalogMuted, &isDigitalMuted)", I& a, O<Raw<bool_t>>& an,
          O<Raw<bool_t>>& di) { return AV_AudioGetMute(a.v, &an.v.v, &di.v.v); }),
    AVROW(73, "AV_AudioSetDolbyVolumeLeveler(aud_id, level)", I& a, In<uint8_t>& l) {
      return AV_AudioSetDolbyVolumeLeveler(a.v, l.v);
    }),
    AVROW(74, "AV_AudioClipMaxBufferSize()", ) { return AV_AudioClipMaxBufferSize(); }),
    AVROW(75, "AV_AudioSetPreferedOutputFormat(output, prefered_format, fallback_format)", R<u32_t>& o, R<u32_t>& p,
          R<u32_t>& f) { return AV_AudioSetPreferedOutputFormat(o.v.v, p.v.v, f.v.v); }),
    AVROW(76, "AV_AudioSetDolbyDialogEnhancer( aud_id, enable, dialog_enhancer_level, content_suppression_level)",
          R<av_aud_t>& a, R<bool_t>& e, In<uint8_t>& d, In<uint8_t>& s) {
      return AV_AudioSetDolbyDialogEnhancer(a.v.v, e.v.v, d.v, s.v);
    }),
    AVROW(77, "AV_AudioSetDolbyIntelligentEqualizer(aud_id, enable, p_params)", R<av_aud_t>& a, R<bool_t>& e,
          In<Avail<av_dolby_ieq_params_t>>& p) { return AV_AudioSetDolbyIntelligentEqualizer(a.v.v, e.v.v, p.v.ptr()); }),
    AVROW(78, "AV_AudioSetDolbyContinuousFading(aud_id, enable)", R<av_aud_t>& a, R<bool_t>& e) {
      return AV_AudioSetDolbyContinuousFading(a.v.v, e.v.v);
    }),
    AVROW(79, "AV_DecoderAcquire(aud_mask, vid_mask)", U& a, U& v) { return AV_DecoderAcquire(a.v, v.v); }),
    AVROW(80, "AV_DecoderRelease(aud_mask, vid_mask)", U& a, U& v) { return AV_DecoderRelease(a.v, v.v); }),
    CommandRow{81, "AV_SetCallbacks(&callbacks)", setCallbacks},
};
#undef AVROW
}  // namespace

const CommandTable kAvTable{kAvRows, std::size(kAvRows), TRACES_LAYER_AV, "process"};

}  // namespace hidloxa

// ---- event forwarders ----------------------------------------------------------------
namespace {
using ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::IoxaAVCallback;
using ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::impl::oxaAV;

template <typename Method>
void forwardAv(const char* signature, const char* fn, const hidloxa::CmdWriter& event, Method method) {
  ::android::sp<IoxaAVCallback> cb = oxaAV::getInstance()->getCallback();
  if (cb == nullptr) return;
  hidloxa::forwardOneway(signature, TRACES_LAYER_AV, fn, cb, event.data(), method);
}
}  // namespace

extern "C" void hidloxa_av_video_aspectRatioChanged(av_vid_t vid, av_video_aspect_ratio_t ratio) {
  hidloxa::CmdWriter e;
  e.write(&vid, 4);
  e.write(&ratio, 4);
  forwardAv("void hidloxa_av_video_aspectRatioChanged(av_vid_t, av_video_aspect_ratio_t)",
            "hidloxa_av_video_aspectRatioChanged", e, &IoxaAVCallback::notifyVideoAspectRatioChanged);
}
extern "C" void hidloxa_av_display_ModeChanged(av_display_t display, av_display_mode_t mode) {
  hidloxa::CmdWriter e;
  e.write(&display, 4);
  e.write(&mode, 4);
  forwardAv("void hidloxa_av_display_ModeChanged(av_display_t, av_display_mode_t)", "hidloxa_av_display_ModeChanged",
            e, &IoxaAVCallback::notifyDisplayModeChanged);
}
extern "C" void hidloxa_av_video_FirstFrameDisplayed(av_vid_t vid) {
  hidloxa::CmdWriter e;
  e.write(&vid, 4);
  forwardAv("void hidloxa_av_video_FirstFrameDisplayed(av_vid_t)", "hidloxa_av_video_FirstFrameDisplayed", e,
            &IoxaAVCallback::notifyVideoFirstFrameDisplayed);
}
extern "C" void hidloxa_av_audioclip_event(av_aud_t aud, av_audioclip_event_t event) {
  hidloxa::CmdWriter e;
  e.write(&aud, 4);
  e.write(&event, 4);
  forwardAv("void hidloxa_av_audioclip_event(av_aud_t, av_audioclip_event_t)", "hidloxa_av_audioclip_event", e,
            &IoxaAVCallback::notifyAudioClipEvent);
}
extern "C" void hidloxa_av_audio_dolby_volume_changed(av_aud_t aud, i32_t volume) {
  hidloxa::CmdWriter e;
  e.write(&aud, 4);
  e.write(&volume, 4);
  forwardAv("void hidloxa_av_audio_dolby_volume_changed(av_aud_t, i32_t)", "hidloxa_av_audio_dolby_volume_changed",
            e, &IoxaAVCallback::notifyAudioDolbyVolumeChanged);
}
extern "C" void hidloxa_av_audio_dolby_atmos_detected(av_aud_t aud, bool_t detected) {
  hidloxa::CmdWriter e;
  e.write(&aud, 4);
  e.write(&detected, 1);
  forwardAv("void hidloxa_av_audio_dolby_atmos_detected(av_aud_t, bool_t)", "hidloxa_av_audio_dolby_atmos_detected",
            e, &IoxaAVCallback::notifyAudioDolbyAtmosStatus);
}
