// The AV player commands: open and close a player by decoder id, its
// settings (source, PIDs and stream types, volume, auxiliary audio, stop
// mode, audio channel and bypass), decoder control, display settings and
// windows, decoder status, driver handle information and video snapshots.
#define PORTTING_UNIT "AudioVideoPlay.cpp"
#include <stdint.h>
#include <string.h>

#include <string>

#include <qv_hdi/qv_hdi.h>
#include <utils/String8.h>

#include "av_records.h"
#include "client_registry.h"
#include "driver_callbacks.h"
#include "events.h"
#include "frontend_table.h"
#include "portting_log.h"
#include "reply_on_exit.h"
#include "request.h"
#include "snapshot_file.h"

namespace portting {
namespace {

constexpr uint32_t kLanguageFirst = 1u << 0;
constexpr uint32_t kLanguageSecond = 1u << 1;
constexpr size_t kLanguageChars = 15;  // of a 16-byte field that stays terminated

// Decoder control: per decoder type (0 video, 1 audio) the function of each
// command, or none.
using DecoderFn = int (*)(uint32_t av_handle);
struct DecoderCmd {
  int32_t cmd;
  DecoderFn pfun;
};
constexpr size_t kDecoderTypes = 2;
constexpr size_t kDecoderCmds = 5;
const DecoderCmd arr_cmd_func_map[kDecoderTypes][kDecoderCmds] = {
    {{HIDL_COMMAND_DECODER_STOP, qv_hdi_av_stop_video},
     {HIDL_COMMAND_DECODER_CLEAR, qv_hdi_av_clear_video},
     {HIDL_COMMAND_DECODER_PAUSE, qv_hdi_av_pause_video},
     {HIDL_COMMAND_DECODER_RESUME, qv_hdi_av_resume_video},
     {HIDL_COMMAND_DECODER_FREEZE, qv_hdi_av_freeze_video}},
    {{HIDL_COMMAND_DECODER_STOP, qv_hdi_av_stop_audio},
     {HIDL_COMMAND_DECODER_CLEAR, nullptr},
     {HIDL_COMMAND_DECODER_PAUSE, qv_hdi_av_pause_audio},
     {HIDL_COMMAND_DECODER_RESUME, qv_hdi_av_resume_audio},
     {HIDL_COMMAND_DECODER_FREEZE, nullptr}},
};

// The driver handle words a reply carries, in order.
constexpr size_t kDrvHandleWords[] = {0,  1,  2,  3,  4,  5,  12, 13, 14, 15, 16,
                                      17, 24, 26, 28, 30, 32, 34, 48, 49, 50, 51};
constexpr size_t kDrvHandleReplyWords = sizeof(kDrvHandleWords) / sizeof(kDrvHandleWords[0]);
static_assert(kDrvHandleReplyWords == 22, "22 driver handle words");

// The read and the write of a player's settings record; a failure is logged
// and ends the command's change.
bool settings_get(uint32_t av_handle, qv_hdi_av_settings_s& settings) {
  memset(&settings, 0, sizeof(settings));
  do {
    CHECK_BREAK(QV_SUCCESS == qv_hdi_av_get(av_handle, &settings));
    return true;
  } while (0);
  return false;
}

bool settings_set(uint32_t av_handle, const qv_hdi_av_settings_s& settings) {
  do {
    CHECK_BREAK(QV_SUCCESS == qv_hdi_av_set(av_handle, &settings));
    return true;
  } while (0);
  return false;
}

// A language text into its 16-byte field: at most 15 bytes (no character
// split), the rest zero.
void copyLanguage(uint8_t (&field)[16], const std::string& text) {
  memset(field, 0, sizeof(field));
  memcpy(field, text.data(), text.size() < kLanguageChars ? text.size() : kLanguageChars);
}

// The language mask, then one text per set bit (first, then second).
struct Languages {
  uint32_t mask = 0;
  std::string first;
  std::string second;
};
Languages readLanguages(const RequestReader& in) {
  Languages l;
  l.mask = in.u32();
  if (l.mask & kLanguageFirst) l.first = in.text(kLanguageChars);
  if (l.mask & kLanguageSecond) l.second = in.text(kLanguageChars);
  return l;
}
void applyLanguages(const Languages& l, qv_hdi_av_settings_s& settings) {
  if (l.mask & kLanguageFirst) copyLanguage(settings.m_first_language, l.first);
  if (l.mask & kLanguageSecond) copyLanguage(settings.m_second_language, l.second);
}

void avplay_set_source(const RequestReader& in, ReplyWriter& out) {
  const uint32_t av_handle = in.u32();
  const uint32_t demux_id = in.u32();
  P_LOGI("av_handle=0x%lx,demux_id=0x%x", static_cast<unsigned long>(av_handle), demux_id);
  qv_hdi_av_settings_s settings;
  bool ok = false;
  if (settings_get(av_handle, settings)) {
    settings.m_demux_id = demux_id;
    ok = settings_set(av_handle, settings);
  }
  out.status(ok);
}

void avplay_start(const RequestReader& in, ReplyWriter& out) {
  const uint32_t av_handle = in.u32();
  const uint16_t video_pid = in.pid();
  const uint32_t video_type = in.u32();
  const uint16_t audio_pid = in.pid();
  const uint32_t audio_type = in.u32();
  const uint16_t pcr_pid = in.pid();
  (void)in.i32();  // not used
  const uint16_t aux_pid = in.pid();
  const uint32_t aux_type = in.u32();
  const uint32_t aux_value = in.u32();
  const uint32_t preselection_id = in.u32();
  const Languages languages = readLanguages(in);
  qv_hdi_av_settings_s settings;
  bool ok = false;
  do {
    if (!settings_get(av_handle, settings)) break;
    settings.m_vid_pid = video_pid;
    settings.m_vid_type = video_type;
    settings.m_aud_pid = audio_pid;
    settings.m_aud_type = audio_type;
    settings.m_pcr_pid = pcr_pid;
    settings.m_aux_pid = aux_pid;
    settings.m_aux_type = aux_type;
    settings.m_aux_word0 = aux_value;
    settings.m_aux_word1 = aux_value;
    settings.m_word92 = 0;
    settings.m_preselection_id = preselection_id;
    applyLanguages(languages, settings);
    P_LOGI("video (pid=%d-0x%x,type=%d),audio (pid=%d-0x%x,type=%d,preselectionid=%#x firstlanguge=%.16s, "
           "secondlanguage=%.16s) pcr=%d-0x%x",
           settings.m_vid_pid, settings.m_vid_pid, static_cast<int>(settings.m_vid_type), settings.m_aud_pid,
           settings.m_aud_pid, static_cast<int>(settings.m_aud_type), settings.m_preselection_id,
           reinterpret_cast<const char*>(settings.m_first_language),
           reinterpret_cast<const char*>(settings.m_second_language), settings.m_pcr_pid, settings.m_pcr_pid);
    if (!settings_set(av_handle, settings)) break;
    CHECK_BREAK(QV_SUCCESS == qv_hdi_av_start(av_handle));
    ok = true;
  } while (0);
  out.status(ok);
}

bool avplay_stop(uint32_t av_handle) {
  CHECK_RET(QV_SUCCESS == qv_hdi_av_stop(av_handle), false);
  return true;
}

// A player that cannot enter the client's ledger (the client is gone, or its
// list is full) is closed again: nobody else would.
void avplay_open(int64_t client, const RequestReader& in, ReplyWriter& out) {
  const int32_t decoder_id = in.i32();
  uint32_t av_handle = open_avplay(decoder_id);
  if (av_handle != kNoHandle && !recoderClientSource(client, HIDL_COMMAND_AVPLAYER_OPEN, av_handle)) {
    P_LOGE("av_handle=0x%lx not recorded, closed", static_cast<unsigned long>(av_handle));
    (void)close_avplay(av_handle);
    av_handle = kNoHandle;
  }
  out.status(av_handle != kNoHandle);
  out.u32(av_handle);
}

// Closes only a player this client opened.
void avplay_close(int64_t client, const RequestReader& in, ReplyWriter& out) {
  const uint32_t av_handle = in.u32();
  int ret = 0;
  do {
    CHECK_BREAK(clientHoldsHandle(client, HIDL_COMMAND_AVPLAYER_OPEN, av_handle));
    ret = close_avplay(av_handle);
    if (ret == 1) recoderClientSource(client, HIDL_COMMAND_AVPLAYER_CLOSE, av_handle);
  } while (0);
  out.i32(ret);
}

void avplay_set_volume(const RequestReader& in, ReplyWriter& out) {
  const uint32_t av_handle = in.u32();
  const uint32_t left = in.u32();
  const uint32_t right = in.u32();
  qv_hdi_av_settings_s settings;
  bool ok = false;
  if (settings_get(av_handle, settings)) {
    settings.m_left_vol = left;
    settings.m_right_vol = right;
    P_LOGI("settings.m_left_vol=%lu", static_cast<unsigned long>(settings.m_left_vol));
    ok = settings_set(av_handle, settings);
  }
  out.status(ok);
}

void avplay_set_aux_audio(const RequestReader& in, ReplyWriter& out) {
  const uint32_t av_handle = in.u32();
  const uint16_t aux_pid = in.pid();
  const uint32_t aux_type = in.u32();
  const uint32_t aux_word0 = in.u32();
  const uint32_t aux_word1 = in.u32();
  qv_hdi_av_settings_s settings;
  bool ok = false;
  if (settings_get(av_handle, settings)) {
    settings.m_aux_pid = aux_pid;
    settings.m_aux_type = aux_type;
    settings.m_aux_word0 = aux_word0;
    settings.m_aux_word1 = aux_word1;
    settings.m_word92 = 0;
    ok = settings_set(av_handle, settings);
  }
  out.status(ok);
}

// A snapshot of the video into a file of the snapshot directory. The file
// takes the picture's place only once it holds the whole picture, so a
// failed snapshot leaves an older file of that name as it was (SnapshotFile).
void avplay_snapshot(const RequestReader& in, ReplyWriter& out) {
  const uint32_t av_handle = in.u32();
  qv_hdi_av_snapshot_params_s snapshot_params;
  memset(&snapshot_params, 0, sizeof(snapshot_params));
  snapshot_params.word[5] = in.u32();
  snapshot_params.word[6] = in.u32();
  snapshot_params.word[0] = in.u32();
  const std::string name = in.text(SIZE_MAX);
  const android::String8 str8(name.data(), name.size());
  SnapshotFile file;
  qv_hdi_av_pic_s* p_pic = nullptr;
  bool ok = false;
  do {
    CHECK_BREAK(strlen(str8.string()) < QV_HDI_FILE_NAME_LENGTH + 1);
    CHECK_BREAK(file.place(name));
    CHECK_BREAK(QV_SUCCESS == qv_hdi_av_vid_snapshot_pic(av_handle, &snapshot_params, &p_pic));
    CHECK_BREAK(NULL != p_pic);
    const int fd = file.open();
    CHECK_BREAK(fd >= 0);
    CHECK_BREAK(p_pic->m_p_data && p_pic->m_len > 0);
    CHECK_BREAK(file.writeAll(p_pic->m_p_data, p_pic->m_len));
    CHECK_BREAK(file.commit());
    ok = true;
  } while (0);
  out.status(ok);
}

// A failed driver call still answers the zeroed words after the status.
void avplay_get_drv_handle(android::Parcel* reply) {
  qv_hdi_av_drv_handle_s drv_handle;
  memset(&drv_handle, 0, sizeof(drv_handle));
  ReplyOnExit answer(reply, [&drv_handle](ReplyWriter& w) {
    uint32_t words[kDrvHandleReplyWords];
    for (size_t i = 0; i < kDrvHandleReplyWords; ++i) words[i] = drv_handle.w[kDrvHandleWords[i]];
    w.list(words, kDrvHandleReplyWords);
  });
  CHECK_RET(QV_SUCCESS == qv_hdi_av_get_drv_handle(&drv_handle));
  answer.success();
}

void decoder_start(const RequestReader& in, ReplyWriter& out) {
  const uint32_t av_handle = in.u32();
  const int32_t type = in.i32();
  P_LOGI("av_handle=0x%lx,type=%d", static_cast<unsigned long>(av_handle), type);
  const uint16_t pid = in.pid();
  const uint32_t stream_type = in.u32();
  uint32_t preselection_id = 0;
  Languages languages;
  if (type != 0) {
    preselection_id = in.u32();
    languages = readLanguages(in);
  }
  qv_hdi_av_settings_s settings;
  bool ok = false;
  do {
    if (!settings_get(av_handle, settings)) break;
    if (type == 0) {
      settings.m_vid_pid = pid;
      settings.m_vid_type = stream_type;
      P_LOGI("video pid=%u,type=%u", settings.m_vid_pid, settings.m_vid_type);
    } else {
      settings.m_aud_pid = pid;
      settings.m_aud_type = stream_type;
      settings.m_preselection_id = preselection_id;
      applyLanguages(languages, settings);
      P_LOGI("audio pid=%u,type=%u,preselectionid:%d, language 1th:%.16s, 2nd:%.16s", settings.m_aud_pid,
             settings.m_aud_type, static_cast<int>(settings.m_preselection_id),
             reinterpret_cast<const char*>(settings.m_first_language),
             reinterpret_cast<const char*>(settings.m_second_language));
    }
    if (!settings_set(av_handle, settings)) break;
    if (type == 0) {
      CHECK_BREAK(QV_SUCCESS == qv_hdi_av_start_video(av_handle));
    } else {
      CHECK_BREAK(QV_SUCCESS == qv_hdi_av_start_audio(av_handle));
    }
    ok = true;
  } while (0);
  out.status(ok);
}

bool decoder_call(size_t type, size_t ii, uint32_t av_handle) {
  CHECK_RET(QV_SUCCESS == arr_cmd_func_map[type][ii].pfun(av_handle), false);
  return true;
}

// Decoder control (also the group's two bounds, which have no row).
void decoder_control(int32_t cmd, const RequestReader& in, ReplyWriter& out) {
  const uint32_t av_handle = in.u32();
  const uint32_t req_type = in.u32();
  P_LOGI("av_handle=0x%lx,type=%u", static_cast<unsigned long>(av_handle), req_type);
  const size_t type = req_type == 0 ? 0 : 1;
  for (size_t ii = 0; ii < kDecoderCmds; ++ii) {
    const DecoderCmd& row = arr_cmd_func_map[type][ii];
    if (row.cmd == cmd && row.pfun != nullptr) {
      out.status(decoder_call(type, ii, av_handle));
      return;
    }
  }
}

void decoder_set_stop_mode(const RequestReader& in, ReplyWriter& out) {
  const uint32_t av_handle = in.u32();
  const uint32_t mode = in.u32();
  qv_hdi_av_settings_s settings;
  bool ok = false;
  if (settings_get(av_handle, settings)) {
    settings.m_vid_stop_mode = mode;
    P_LOGI("settings.m_vid_stop_mode=%u", settings.m_vid_stop_mode);
    ok = settings_set(av_handle, settings);
  }
  out.status(ok);
}

// Aspect ratio (76) or its conversion (75) on one display channel.
void vdec_set_display(int32_t cmd, const RequestReader& in, ReplyWriter& out) {
  const uint32_t av_handle = in.u32();
  const uint32_t channel = in.u32();
  const uint32_t value = in.u32();
  qv_hdi_av_display_settings_s settings;
  memset(&settings, 0, sizeof(settings));
  bool ok = false;
  do {
    CHECK_BREAK(QV_SUCCESS == qv_hdi_av_display_get(av_handle, channel, &settings));
    if (cmd == HIDL_COMMAND_VDEC_SET_AR_CONVERSION) {
      settings.m_aspect_ratio_conv = value;
      P_LOGI("settings.m_aspect_ratio_conv=%u", settings.m_aspect_ratio_conv);
    } else {
      settings.m_aspect_ratio = value;
      P_LOGI("settings.m_aspect_ratio=%u", settings.m_aspect_ratio);
    }
    CHECK_BREAK(QV_SUCCESS == qv_hdi_av_display_set(av_handle, channel, &settings));
    ok = true;
  } while (0);
  out.status(ok);
}

bool av_status_get(uint32_t av_handle, qv_hdi_av_status_s& status) {
  memset(&status, 0, sizeof(status));
  CHECK_RET(QV_SUCCESS == qv_hdi_av_get_status(av_handle, &status), false);
  return true;
}

void vdec_get_status(const RequestReader& in, ReplyWriter& out) {
  const uint32_t av_handle = in.u32();
  qv_hdi_av_status_s status;
  out.status(av_status_get(av_handle, status));
  uint32_t words[kVideoStatusWords];
  videoStatusWords(reinterpret_cast<const uint8_t*>(&status.m_video), words);
  out.list(words, kVideoStatusWords);
}

void adec_get_status(const RequestReader& in, ReplyWriter& out) {
  const uint32_t av_handle = in.u32();
  qv_hdi_av_status_s status;
  out.status(av_status_get(av_handle, status));
  P_LOGI("status.m_pts=%lu", static_cast<unsigned long>(status.m_audio.m_pts));
  uint32_t words[kAudioStatusWords];
  audioStatusWords(reinterpret_cast<const uint8_t*>(&status.m_audio), words);
  out.list(words, kAudioStatusWords);
}

bool display_output_window(uint32_t av_handle, uint32_t ch, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  CHECK_RET(QV_SUCCESS == qv_hdi_av_set_video_output_window(av_handle, ch, x, y, w, h), false);
  return true;
}

bool display_input_window(uint32_t av_handle, uint32_t ch, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  CHECK_RET(QV_SUCCESS == qv_hdi_av_set_video_input_window(av_handle, ch, x, y, w, h), false);
  return true;
}

void display_set_window(int32_t cmd, const RequestReader& in, ReplyWriter& out) {
  const uint32_t av_handle = in.u32();
  const uint32_t ch = in.u32();
  const uint32_t x = in.u32();
  const uint32_t y = in.u32();
  const uint32_t w = in.u32();
  const uint32_t h = in.u32();
  out.status(cmd == HIDL_COMMAND_DISPLAY_SET_OUTPUT_WINDOW ? display_output_window(av_handle, ch, x, y, w, h)
                                                           : display_input_window(av_handle, ch, x, y, w, h));
}

void display_set_audio_channel(const RequestReader& in, ReplyWriter& out) {
  const uint32_t av_handle = in.u32();
  const uint32_t channel = in.u32();
  qv_hdi_av_settings_s settings;
  bool ok = false;
  if (settings_get(av_handle, settings)) {
    settings.m_aud_channel = channel;
    ok = settings_set(av_handle, settings);
  }
  out.status(ok);
}

// Turns the audio bypass on (a zero request changes nothing) and answers
// whether it is on.
void display_audio_bypass(const RequestReader& in, ReplyWriter& out) {
  const uint32_t av_handle = in.u32();
  const uint32_t on = in.u32();
  qv_hdi_av_settings_s settings;
  bool ok = settings_get(av_handle, settings);
  if (ok && on != 0) {
    settings.m_aud_bypass = 1;
    ok = settings_set(av_handle, settings);
  }
  out.status(ok);
  out.i32(settings.m_aud_bypass == 1 ? 1 : 0);
}

bool display_enable() {
  CHECK_RET(QV_SUCCESS == qv_hdi_av_enable(), false);
  return true;
}

bool display_disable() {
  CHECK_RET(QV_SUCCESS == qv_hdi_av_disable(), false);
  return true;
}

void display_switch(int32_t cmd, const RequestReader& in, ReplyWriter& out) {
  const uint32_t av_handle = in.u32();
  P_LOGI("av_handle=0x%lx", static_cast<unsigned long>(av_handle));
  out.status(cmd == HIDL_COMMAND_DISPLAY_ENABLE ? display_enable() : display_disable());
}

}  // namespace
}  // namespace portting

using namespace portting;

void AvplayExcelCmd(int64_t client, int32_t cmd, const android::Parcel& request, android::Parcel* reply) {
  P_ENTER();
  P_LOGI("cmd=%s", pHidlCmd2Str(static_cast<uint32_t>(cmd)));
  const RequestReader in(request);
  ReplyWriter out(reply);
  switch (cmd) {
    case HIDL_COMMAND_AVPLAYER_SET_SOURCE:
      avplay_set_source(in, out);
      break;
    case HIDL_COMMAND_AVPLAYER_START:
      avplay_start(in, out);
      break;
    case HIDL_COMMAND_AVPLAYER_STOP:
      out.status(avplay_stop(in.u32()));
      break;
    case HIDL_COMMAND_AVPLAYER_OPEN:
      avplay_open(client, in, out);
      break;
    case HIDL_COMMAND_AVPLAYER_CLOSE:
      avplay_close(client, in, out);
      break;
    case HIDL_COMMAND_AVPLAYER_SET_VOLUME:
      avplay_set_volume(in, out);
      break;
    case HIDL_COMMAND_AVPLAYER_SET_AUX_AUDIO:
      avplay_set_aux_audio(in, out);
      break;
    case HIDL_COMMAND_AVPLAYER_SNAPSHOPT:
      avplay_snapshot(in, out);
      break;
    case HIDL_COMMAND_AVPLAYER_GET_DRV_HANDLE:
      avplay_get_drv_handle(reply);
      break;
    case HIDL_COMMAND_DECODER_START:
      decoder_start(in, out);
      break;
    case HIDL_COMMAND_AV_MIN:
    case HIDL_COMMAND_DECODER_STOP:
    case HIDL_COMMAND_DECODER_PAUSE:
    case HIDL_COMMAND_DECODER_RESUME:
    case HIDL_COMMAND_DECODER_FREEZE:
    case HIDL_COMMAND_DECODER_CLEAR:
    case HIDL_COMMAND_AV_MAX:
      decoder_control(cmd, in, out);
      break;
    case HIDL_COMMAND_DECODER_SET_STOP_MODE:
      decoder_set_stop_mode(in, out);
      break;
    case HIDL_COMMAND_VDEC_SET_AR_CONVERSION:
    case HIDL_COMMAND_VDEC_SET_ASPECT_RATIO:
      vdec_set_display(cmd, in, out);
      break;
    case HIDL_COMMAND_VDEC_GET_STATUS:
      vdec_get_status(in, out);
      break;
    case HIDL_COMMAND_ADEC_GET_STATUS:
      adec_get_status(in, out);
      break;
    case HIDL_COMMAND_DISPLAY_SET_OUTPUT_WINDOW:
    case HIDL_COMMAND_DISPLAY_SET_INPUT_WINDOW:
      display_set_window(cmd, in, out);
      break;
    case HIDL_COMMAND_DISPLAY_SET_AUDIO_CHANNEL:
      display_set_audio_channel(in, out);
      break;
    case HIDL_COMMAND_DISPLAY_AUDIO_BYPASS:
      display_audio_bypass(in, out);
      break;
    case HIDL_COMMAND_DISPLAY_ENABLE:
    case HIDL_COMMAND_DISPLAY_DISABLE:
      display_switch(cmd, in, out);
      break;
    default:
      break;
  }
  P_EXIT();
}
