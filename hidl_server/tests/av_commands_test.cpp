// Every command of the AV module, one unserved number and -1.
#include <hidloxa/serverfe_av.h>

#include "module_test_support.h"

#include <android/log.h>

namespace {

using namespace modtest;
using F = sim::Fn;
using Log = std::vector<sim::CallRecord>;

class AvCommands : public ModuleTest {
 protected:
  AvCommands() : ModuleTest("AV") {}
};

const char* const kTag = "hidloxa_serverfe_av";

uint64_t addr(const void* p) { return reinterpret_cast<uint64_t>(p); }

// A command with one HAL core call.
CmdCase one(int32_t cmd, F fn, const char* guard, Bytes request, Bytes reply = {}, uint32_t status = 0,
            std::function<void()> script = nullptr, CmdCase::Args args = nullptr) {
  return CmdCase(std::to_string(cmd) + " " + sim::fnName(fn), cat({w({uint32_t(cmd)}), request}), {{fn, guard}},
                 status, std::move(reply), 0, "", std::move(script), std::move(args));
}

TEST_F(AvCommands, EveryCommand) {
  const Bytes settings{1, 2, 3, 4, 5, 6, 7, 8};
  Bytes ieq(164);
  for (size_t i = 0; i < ieq.size(); ++i) ieq[i] = uint8_t(i);
  const Bytes zero8(8, 0);
  const std::vector<CmdCase> cases = {
      {"0 init acknowledged", w({0}), {}, 0, {}, ANDROID_LOG_WARN,
       "process()] 'init' ignored since managed HIDL server side..."},
      one(1, F::AV_AudioStop, "AV_AudioStop(aud_id)", w({3}), {}, 0, nullptr,
          [](const Log& l) { EXPECT_EQ(l[0].arg("aud_id").value, 3u); }),
      one(2, F::AV_AudioPlay_v2, "AV_AudioPlay_v2(aud_id, mode, p_settings)", w({1, 2, 0}), {}, 0, nullptr,
          [](const Log& l) { EXPECT_TRUE(l[0].arg("p_settings").null); }),
      one(2, F::AV_AudioPlay_v2, "AV_AudioPlay_v2(aud_id, mode, p_settings)", cat({w({1, 2, 1}), settings}), {}, 0,
          nullptr, [settings](const Log& l) { EXPECT_EQ(l[0].arg("p_settings").bytes, settings); }),
      one(3, F::AV_SetSyncMode, "AV_SetSyncMode(vid_id, aud_id, dmx_id, dmx_if_id, mode)", w({1, 2, 3, 4, 5}), {}, 6,
          [] { sim::setResult(F::AV_SetSyncMode, 6); },
          [](const Log& l) {
            EXPECT_EQ(l[0].arg("dmx_if_id").value, 4u);
            EXPECT_EQ(l[0].arg("mode").value, 5u);
          }),
      one(4, F::AV_AudioTurnSyncOff, "AV_AudioTurnSyncOff(aud_id)", w({1})),
      one(5, F::AV_AudioTurnSyncOn, "AV_AudioTurnSyncOn(aud_id)", w({1})),
      one(6, F::AV_AudioSetHDMIOutput, "AV_AudioSetHDMIOutput(aud_id, output)", w({1, 2})),
      one(7, F::AV_VideoPlay, "AV_VideoPlay(vid_id, mode, format)", w({1, 2, 3}), {}, 0, nullptr,
          [](const Log& l) { EXPECT_EQ(l[0].arg("format").value, 3u); }),
      one(8, F::AV_VideoStop, "AV_VideoStop(vid_id, freeze_video)", w({1, 0x100}), {}, 0, nullptr,
          [](const Log& l) { EXPECT_EQ(l[0].arg("freeze_video").value, 1u); }),
      one(9, F::AV_VideoFreeze, "AV_VideoFreeze(vid_id)", w({1})),
      one(10, F::AV_VideoPause, "AV_VideoPause(vid_id)", w({1})),
      one(11, F::AV_VideoResume, "AV_VideoResume(vid_id)", w({1})),
      one(12, F::AV_VideoBlank, "AV_VideoBlank(vid_id)", w({1})),
      one(13, F::AV_VideoUnblank, "AV_VideoUnblank(vid_id)", w({1})),
      one(14, F::AV_IsClippingSupported, "AV_IsClippingSupported(vid_id)", w({1}), {}, 1,
          [] { sim::setResult(F::AV_IsClippingSupported, 1); }),
      one(15, F::AV_GetVideoClipping, "AV_GetVideoClipping(vid_id, &x, &y, &width, &height)", w({1}),
          w({0xFFFFFFFE, 0, 720, 0}), 0,
          [] {
            sim::setOutput(F::AV_GetVideoClipping, "x", sim::le32(0xFFFFFFFE));
            sim::setOutput(F::AV_GetVideoClipping, "width", sim::le32(720));
          }),
      one(16, F::AV_SetVideoClipping, "AV_SetVideoClipping(vid_id, x, y, width, height)", w({1, 2, 3, 4, 5}), {}, 0,
          nullptr, [](const Log& l) { EXPECT_EQ(l[0].arg("height").value, 5u); }),
      one(17, F::AV_GetVideoOrigin, "AV_GetVideoOrigin(vid_id, &x, &y)", w({1}), w({0, 0})),
      one(18, F::AV_SetVideoOrigin, "AV_SetVideoOrigin(vid_id, x, y)", w({1, 2, 3})),
      one(19, F::AV_GetVideoSize, "AV_GetVideoSize(vid_id, &width, &height)", w({1}), w({0, 0})),
      one(20, F::AV_GetInputVideoSize, "AV_GetInputVideoSize(vid_id, &width, &height)", w({1}), w({0, 0})),
      one(21, F::AV_ResizeVideo, "AV_ResizeVideo(vid_id, width, height)", w({1, 2, 3})),
      one(22, F::AV_ControlVideoSize,
          "AV_ControlVideoSize(vid_id, src_x0, src_y0, src_width, src_height, dst_x0, dst_y0, dst_width, "
          "dst_height)",
          w({1, 2, 3, 4, 5, 6, 7, 8, 9}), {}, 0, nullptr,
          [](const Log& l) { EXPECT_EQ(l[0].arg("dst_height").value, 9u); }),
      one(23, F::AV_GetVideoHScaling, "AV_GetVideoHScaling(vid_id, &scaling)", w({1}), w({0})),
      one(24, F::AV_GetVideoVScaling, "AV_GetVideoVScaling(vid_id, &scaling)", w({1}), w({0})),
      one(25, F::AV_SetVideoHScaling, "AV_SetVideoHScaling(vid_id, scaling)", w({1, 2})),
      one(26, F::AV_SetVideoVScaling, nullptr, w({1, 2}), {}, 0, nullptr,
          [](const Log& l) { EXPECT_EQ(l[0].arg("scaling").value, 2u); }),
      one(27, F::AV_GetVideoContinuousHScaling, "AV_GetVideoContinuousHScaling(vid_id, &min_hscale, &max_hscale)",
          w({1}), w({0, 0})),
      one(28, F::AV_GetVideoContinuousVScaling, "AV_GetVideoContinuousVScaling(vid_id, &min_vscale, &max_vscale)",
          w({1}), w({0, 0})),
      one(29, F::AV_GetVideoDiscreetHScaling, "AV_GetVideoDiscreetHScaling(vid_id, &p_sp_scales, &nb_scales)",
          w({1}), w({3}), 0,
          [] {
            sim::setOutput(F::AV_GetVideoDiscreetHScaling, "nb_scales", sim::le32(3));
            sim::setOutputNull(F::AV_GetVideoDiscreetHScaling, "p_sp_scales");
          }),
      one(30, F::AV_GetVideoDiscreetVScaling, "AV_GetVideoDiscreetVScaling(vid_id, &p_sp_scales, &nb_scales)",
          w({1}), w({2, 100, 200}), 0,
          [] {
            sim::setOutput(F::AV_GetVideoDiscreetVScaling, "nb_scales", sim::le32(2));
            sim::setOutput(F::AV_GetVideoDiscreetVScaling, "p_sp_scales", w({100, 200}));
          }),
      one(31, F::AV_GetVideoActiveArea, "AV_GetVideoActiveArea(vid_id, &x, &y, &width, &height)", w({1}),
          w({0, 0, 0, 0})),
      one(32, F::AV_GetVideoActiveAreaOnScreen, "AV_GetVideoActiveAreaOnScreen(vid_id, &x, &y, &width, &height)",
          w({1}), w({0, 0, 0, 0})),
      one(33, F::AV_GetVideoTotalArea, "AV_GetVideoTotalArea(vid_id, &x, &y, &width, &height)", w({1}),
          w({0, 0, 0, 0})),
      one(34, F::AV_GetVideoTotalAreaOnScreen, "AV_GetVideoTotalAreaOnScreen(vid_id, &x, &y, &width, &height)",
          w({1}), w({0, 0, 0, 0})),
      one(35, F::AV_StillPlaneAvailable, nullptr, {}, {}, 1, [] { sim::setResult(F::AV_StillPlaneAvailable, 1); }),
      one(36, F::AV_VideoSetTransformation, "AV_VideoSetTransformation(vid_id, tv_aspect_ratio, conversion)",
          w({1, 2, 3})),
      one(37, F::AV_GetSTC, "AV_GetSTC(vid_id, &stc)", w({1}), settings, 0,
          [settings] { sim::setOutput(F::AV_GetSTC, "stc", settings); }),
      one(38, F::AV_GetCapability_v2, "AV_GetCapability_v2(&capability)", {}, Bytes(36, 0)),
      one(39, F::AV_AudioSetSPDIFDelay, "AV_AudioSetSPDIFDelay(aud_id, delay_ms)", w({1, 40})),
      one(40, F::AV_AudioSetStereoMode, "AV_AudioSetStereoMode(aud_id, stereo_mode)", w({1, 2})),
      one(41, F::AV_AudioSetSecondaryAudio, "AV_AudioSetSecondaryAudio(aud_id, &settings)", w({1, 0}), {}, 0,
          nullptr, [zero8](const Log& l) {
            EXPECT_FALSE(l[0].arg("settings").null);
            EXPECT_EQ(l[0].arg("settings").bytes, zero8);
          }),
      one(42, F::AV_AudioSetDolbyVolumeControl, "AV_AudioSetDolbyVolumeControl(aud_id, enable)", w({1, 1})),
      one(43, F::AV_AudioGetDolbyVolumeLeveler, "AV_AudioGetDolbyVolumeLeveler(aud_id, &level)", w({1}), w({7}), 0,
          [] { sim::setOutput(F::AV_AudioGetDolbyVolumeLeveler, "level", {7}); }),
      one(44, F::AV_AudioSetMixingBalance, "AV_AudioSetMixingBalance(aud_id, balance)", w({1, 50})),
      one(45, F::AV_AudioUnmute, "AV_AudioUnmute(aud_id, analogUnMute, digitalUnMute)", w({1, 1, 0})),
      one(46, F::AV_AudioMute, "AV_AudioMute(aud_id, analogUnMute, digitalUnMute)", w({1, 0, 1})),
      one(47, F::AV_SetAudioAttenuation, "AV_SetAudioAttenuation(aud_id, attenuation)", w({1, 0xFFFFFFF6})),
      one(48, F::AV_GetAudioAttenuation, "AV_GetAudioAttenuation(aud_id, &attenuation)", w({1}), w({0})),
      one(49, F::AV_AudioClipStop, "AV_AudioClipStop(aud_id)", w({1})),
      one(50, F::AV_AudioClipSendData_v2, "AV_AudioClipSendData_v2(aud_id, p_buffer, size, &read_size)",
          cat({w({1, 3}), {9, 8, 7, 0}}), w({3}), 0,
          [] { sim::setOutput(F::AV_AudioClipSendData_v2, "read_size", sim::le32(3)); },
          [](const Log& l) {
            EXPECT_EQ(l[0].arg("p_buffer").bytes, (Bytes{9, 8, 7}));
            EXPECT_EQ(l[0].arg("size").value, 3u);
          }),
      {"50 clip data longer than the request", w({50, 1, 64}), {}, 1, {}, ANDROID_LOG_ERROR,
       "process()] Malloc failed!"},
      one(51, F::AV_AudioClipPause, "AV_AudioClipPause(aud_id)", w({1})),
      one(52, F::AV_AudioClipResume, nullptr, w({1})),
      one(53, F::AV_DisplaySet3dView, "AV_DisplaySet3dView(view, p_config)", cat({w({2, 1}), settings}), {}, 0,
          nullptr, [settings](const Log& l) { EXPECT_EQ(l[0].arg("p_config").bytes, settings); }),
      one(54, F::AV_SetBkgrdColor, "AV_SetBkgrdColor(red, green, blue)", w({0x10, 0x20, 0x30}), {}, 0, nullptr,
          [](const Log& l) { EXPECT_EQ(l[0].arg("blue").value, 0x30u); }),
      one(55, F::AV_StillDecode, "AV_StillDecode(vid_id, p_buffer, len)", w({1, 0}), {}, 0, nullptr,
          [](const Log& l) {
            EXPECT_TRUE(l[0].arg("p_buffer").null);
            EXPECT_EQ(l[0].arg("len").value, 0u);
          }),
      one(56, F::AV_StillRelease, "AV_StillRelease()", {}),
      one(57, F::AV_StillSetSize,
          "AV_StillSetSize(src_x0, src_y0, src_width, src_height, dst_x0, dst_y0, dst_width, dst_height)",
          w({1, 2, 3, 4, 5, 6, 7, 8})),
      one(58, F::AV_StillDisplay, "AV_StillDisplay(enable)", w({1})),
      one(59, F::AV_StillPictureGetWidth, "AV_StillPictureGetWidth(data, size, &width)", cat({w({4}), {1, 2, 3, 4}}),
          {0x80, 2, 0, 0}, 5,
          [] {
            sim::setResult(F::AV_StillPictureGetWidth, 5);
            sim::setOutput(F::AV_StillPictureGetWidth, "width", sim::le16(640));
          }),
      one(60, F::AV_StillPictureGetHeight, "AV_StillPictureGetHeight(data, size, &height)",
          cat({w({4}), {1, 2, 3, 4}}), {0, 0, 0, 0}),
      one(61, F::AV_DripStart, "AV_DripStart(vid_id)", w({1})),
      one(62, F::AV_DripFeed, "AV_DripFeed(vid_id, clipbuffer, cliplen)", cat({w({1, 2}), {5, 6, 0, 0}}), {}, 0,
          nullptr, [](const Log& l) { EXPECT_EQ(l[0].arg("clipbuffer").bytes, (Bytes{5, 6})); }),
      one(63, F::AV_DripStop, "AV_DripStop(vid_id)", w({1})),
      one(64, F::AV_DisplaySetMode, "AV_DisplaySetMode(display, mode)", w({0, 4})),
      one(65, F::AV_DisplayGetMode, "AV_DisplayGetMode(display, &mode)", w({0}), w({0})),
      one(66, F::AV_DisplaySetMain, "AV_DisplaySetMain(display)", w({1})),
      one(67, F::AV_DisplayGetMain, "AV_DisplayGetMain(&display)", {}, w({0})),
      one(68, F::AV_DisplayConfigureAutoMode, "AV_DisplayConfigureAutoMode(p_prefs)", w({0}), {}, 0, nullptr,
          [](const Log& l) { EXPECT_TRUE(l[0].arg("p_prefs").null); }),
      {"69 capture: the bitmap, then freed once", w({69, 1, 2, 1}),
       {{F::AV_VideoCaptureToARGB32, "AV_VideoCaptureToARGB32(vid_id, width, height, &size, &p_bitmap)"},
        {F::AV_VideoCaptureFreeARGB32, "AV_VideoCaptureFreeARGB32(vid_id, p_bitmap)"}},
       0, cat({w({8}), settings}), 0, "",
       [settings] {
         sim::setOutput(F::AV_VideoCaptureToARGB32, "size", sim::le32(8));
         sim::setOutput(F::AV_VideoCaptureToARGB32, "p_bitmap", settings);
       },
       [](const Log& l) { EXPECT_EQ(l[1].arg("vid_id").value, 1u); }},
      {"69 capture of 0 bytes at an address: freed", w({69, 1, 0, 0}),
       {{F::AV_VideoCaptureToARGB32, "AV_VideoCaptureToARGB32(vid_id, width, height, &size, &p_bitmap)"},
        {F::AV_VideoCaptureFreeARGB32, "AV_VideoCaptureFreeARGB32(vid_id, p_bitmap)"}},
       0, w({0}), 0, "", [] { sim::setOutput(F::AV_VideoCaptureToARGB32, "p_bitmap", {1}); }},
      {"69 negative capture size writes no bitmap bytes", w({69, 1, 0, 0}),
       {{F::AV_VideoCaptureToARGB32, "AV_VideoCaptureToARGB32(vid_id, width, height, &size, &p_bitmap)"},
        {F::AV_VideoCaptureFreeARGB32, "AV_VideoCaptureFreeARGB32(vid_id, p_bitmap)"}},
       3, w({0xFFFFFFFC}), 0, "",
       [] {
         sim::setResult(F::AV_VideoCaptureToARGB32, 3);
         sim::setOutput(F::AV_VideoCaptureToARGB32, "size", sim::le32(0xFFFFFFFC));
         sim::setOutput(F::AV_VideoCaptureToARGB32, "p_bitmap", {1, 2, 3, 4});
       }},
      {"69 no bitmap", w({69, 1, 0, 0}),
       {{F::AV_VideoCaptureToARGB32, "AV_VideoCaptureToARGB32(vid_id, width, height, &size, &p_bitmap)"}}, 0, w({0}),
       0, "",
       [] {
         sim::setOutput(F::AV_VideoCaptureToARGB32, "size", sim::le32(16));
         sim::setOutputNull(F::AV_VideoCaptureToARGB32, "p_bitmap");
       }},
      {"70 free refused", w({70}), {}, 1, {}, ANDROID_LOG_WARN,
       "process()] AV_VideoCaptureFreeARGB32 shouldn't be called!"},
      one(71, F::AV_SetColorBarPattern, "AV_SetColorBarPattern(ColorBarPattern)", w({1})),
      one(72, F::AV_AudioGetMute, "AV_AudioGetMute(aud_id, &isAnalogMuted, &isDigitalMuted)", w({1}), w({1, 0}), 0,
          [] { sim::setOutput(F::AV_AudioGetMute, "isAnalogMuted", {1}); }),
      one(73, F::AV_AudioSetDolbyVolumeLeveler, "AV_AudioSetDolbyVolumeLeveler(aud_id, level)", w({1, 9})),
      one(74, F::AV_AudioClipMaxBufferSize, "AV_AudioClipMaxBufferSize()", {}, {}, 65536,
          [] { sim::setResult(F::AV_AudioClipMaxBufferSize, 65536); }),
      one(75, F::AV_AudioSetPreferedOutputFormat,
          "AV_AudioSetPreferedOutputFormat(output, prefered_format, fallback_format)", w({1, 2, 3})),
      one(76, F::AV_AudioSetDolbyDialogEnhancer,
          "AV_AudioSetDolbyDialogEnhancer( aud_id, enable, dialog_enhancer_level, content_suppression_level)",
          w({1, 1, 5, 6}), {}, 0, nullptr,
          [](const Log& l) { EXPECT_EQ(l[0].arg("content_suppression_level").value, 6u); }),
      one(77, F::AV_AudioSetDolbyIntelligentEqualizer, "AV_AudioSetDolbyIntelligentEqualizer(aud_id, enable, p_params)",
          w({1, 1}), {}, 0, nullptr, [](const Log& l) { EXPECT_TRUE(l[0].arg("p_params").null); }),
      one(77, F::AV_AudioSetDolbyIntelligentEqualizer, "AV_AudioSetDolbyIntelligentEqualizer(aud_id, enable, p_params)",
          cat({w({1, 1}), ieq}), {}, 0, nullptr,
          [ieq](const Log& l) { EXPECT_EQ(l[0].arg("p_params").bytes, ieq); }),
      one(78, F::AV_AudioSetDolbyContinuousFading, "AV_AudioSetDolbyContinuousFading(aud_id, enable)", w({1, 1})),
      one(79, F::AV_DecoderAcquire, "AV_DecoderAcquire(aud_mask, vid_mask)", w({1, 2})),
      one(80, F::AV_DecoderRelease, "AV_DecoderRelease(aud_mask, vid_mask)", w({1, 2})),
      one(81, F::AV_SetCallbacks, "AV_SetCallbacks(&callbacks)", w({1, 0, 0, 0, 0, 7}), {}, 0, nullptr,
          [](const Log& l) {
            EXPECT_EQ(l[0].arg("callbacks").ptrs,
                      (std::vector<uint64_t>{addr(reinterpret_cast<void*>(&hidloxa_av_video_FirstFrameDisplayed)), 0,
                                             0, 0, 0,
                                             addr(reinterpret_cast<void*>(&hidloxa_av_audio_dolby_atmos_detected))}));
          }),
      {"82 unserved", w({82}), {}, 1, {}, ANDROID_LOG_ERROR, "process()] received unknown cmd (82)!"},
      {"-1 unserved", w({0xFFFFFFFF}), {}, 1, {}, ANDROID_LOG_ERROR, "process()] received unknown cmd (-1)!"},
  };
  runCases(hidloxa::kAvTable, kTag, cases);
}

}  // namespace
