// The recorder and playback commands: a recorder is opened and started with
// its stream description and file, read for its position, stopped and
// closed; a playback of a file or of a time-shift recording is opened, routed
// to a demultiplexer and controlled. Recorder and playback handles go into
// the client's ledger.
#define PORTTING_UNIT "RecorderPlayback.cpp"
#include <stddef.h>
#include <string.h>

#include <string>

#include <qv_hdi/qv_hdi.h>

#include "client_registry.h"
#include "portting_log.h"
#include "request.h"

namespace {

using portting::ReplyWriter;
using portting::RequestReader;

// The layouts the driver expects (offsets in bytes).
static_assert(sizeof(qv_hdi_pvr_rec_open_params_s) == 760, "rec_openparams");
static_assert(offsetof(qv_hdi_pvr_rec_open_params_s, m_channel) == 0, "rec_openparams");
static_assert(offsetof(qv_hdi_pvr_rec_open_params_s, m_demux_id) == 8, "rec_openparams");
static_assert(offsetof(qv_hdi_pvr_rec_open_params_s, m_file_name) == 16, "rec_openparams");
static_assert(offsetof(qv_hdi_pvr_rec_open_params_s, m_file_type) == 272, "rec_openparams");
static_assert(offsetof(qv_hdi_pvr_rec_open_params_s, m_duration_sec) == 280, "rec_openparams");
static_assert(offsetof(qv_hdi_pvr_rec_open_params_s, m_stream_type) == 288, "rec_openparams");
static_assert(offsetof(qv_hdi_pvr_rec_open_params_s, m_secure) == 356, "rec_openparams");
static_assert(offsetof(qv_hdi_pvr_rec_open_params_s, m_vid_pid) == 360, "rec_openparams");
static_assert(offsetof(qv_hdi_pvr_rec_open_params_s, m_vid_type) == 364, "rec_openparams");
static_assert(offsetof(qv_hdi_pvr_rec_open_params_s, m_audio) == 368, "rec_openparams");
static_assert(offsetof(qv_hdi_pvr_rec_open_params_s, m_other) == 496, "rec_openparams");
static_assert(offsetof(qv_hdi_pvr_rec_open_params_s, m_pcr_pid) == 752, "rec_openparams");
static_assert(sizeof(qv_hdi_pvr_pid_entry_s) == 8 && offsetof(qv_hdi_pvr_pid_entry_s, m_type) == 4,
              "pid entry");
static_assert(sizeof(qv_hdi_pvr_play_open_params_s) == 768, "play_params");
static_assert(offsetof(qv_hdi_pvr_play_open_params_s, m_is_timeshift) == 0, "play_params");
static_assert(offsetof(qv_hdi_pvr_play_open_params_s, m_word4) == 4, "play_params");
static_assert(offsetof(qv_hdi_pvr_play_open_params_s, m_file_name) == 8, "play_params");
static_assert(offsetof(qv_hdi_pvr_play_open_params_s, m_pid0) == 352, "play_params");
static_assert(offsetof(qv_hdi_pvr_play_open_params_s, m_type0) == 356, "play_params");
static_assert(offsetof(qv_hdi_pvr_play_open_params_s, m_pid1) == 360, "play_params");
static_assert(offsetof(qv_hdi_pvr_play_open_params_s, m_type1) == 364, "play_params");
static_assert(offsetof(qv_hdi_pvr_play_open_params_s, m_pcr_pid) == 744, "play_params");
static_assert(offsetof(qv_hdi_pvr_play_open_params_s, m_band) + offsetof(qv_hdi_pvr_band_s, m_demuxid) ==
                  756,
              "play_params");
static_assert(sizeof(qv_hdi_pvr_seek_params_s) == 24, "seek record");
static_assert(offsetof(qv_hdi_pvr_seek_params_s, word) == 0, "seek record");
static_assert(offsetof(qv_hdi_pvr_seek_params_s, m_position) == 16, "seek record");
static_assert(sizeof(qv_hdi_pvr_trick_params_s) == 16, "trick record");
static_assert(sizeof(qv_hdi_pvr_position_s) == 24, "position record");
static_assert(sizeof(qv_hdi_dmx_source_params_s) == 260, "source_param");
static_assert(offsetof(qv_hdi_dmx_source_params_s, source_handle) == 4, "source_param");

// Demultiplexer source kind of a playback.
constexpr uint32_t kSourcePlayback = 3;
// Entries of the recorder's arrays.
constexpr size_t kAudioEntries = 16;
constexpr size_t kOtherEntries = 32;
constexpr int32_t kHdiAudioArray = 16;
constexpr int32_t kHdiOtherArrayLine = 16;  // the limit the log line names
constexpr uint16_t kNoPid = 8191;
constexpr uint32_t kOtherPidType = 8;
// A file name must leave room for the terminating zero in its 255-byte field.
constexpr size_t kFileField = QV_HDI_FILE_NAME_LENGTH;
constexpr unsigned kMaxFileName = kFileField - 1;

static_assert(sizeof(((qv_hdi_pvr_rec_open_params_s*)nullptr)->m_audio) / sizeof(qv_hdi_pvr_pid_entry_s) ==
                  kAudioEntries,
              "audio entries");
static_assert(sizeof(((qv_hdi_pvr_rec_open_params_s*)nullptr)->m_other) / sizeof(qv_hdi_pvr_pid_entry_s) ==
                  kOtherEntries,
              "other entries");
static_assert(sizeof(((qv_hdi_pvr_rec_open_params_s*)nullptr)->m_file_name) == kFileField, "file field");
static_assert(sizeof(((qv_hdi_pvr_play_open_params_s*)nullptr)->m_file_name) == kFileField, "file field");

struct PlayCmdFunc {
  hidl_command_e cmd;
  int (*pfun)(uint32_t play_id);
};
const PlayCmdFunc arr_cmd_func_map[] = {
    {HIDL_COMMAND_PVR_PLAYBACK_STOP, qv_hdi_pvr_play_stop},
    {HIDL_COMMAND_PVR_PLAYBACK_PAUSE, qv_hdi_pvr_play_pause},
    {HIDL_COMMAND_PVR_PLAYBACK_RESUME, qv_hdi_pvr_play_resume},
};

// A file name read from the request (UTF-8). The whole name is read so that
// one too long for its field is refused rather than cut.
std::string readFileName(const RequestReader& in) { return in.text(static_cast<size_t>(-1)); }

// ---- recorder -------------------------------------------------------------------

// The recorder's open record from the request items; false when the file
// name does not fit its field.
bool readRecorderParams(const RequestReader& in, qv_hdi_pvr_rec_open_params_s* p) {
  qv_hdi_pvr_rec_open_params_s& rec_openparams = *p;
  rec_openparams.m_channel = in.u32();
  rec_openparams.m_demux_id = in.u32();
  rec_openparams.m_stream_type = in.u32();
  rec_openparams.m_file_type = in.u32();
  P_LOGI("chn=%u,dmx(0x%x),stream_type(%u),file_type(%d)", rec_openparams.m_channel,
         rec_openparams.m_demux_id, rec_openparams.m_stream_type,
         static_cast<int>(rec_openparams.m_file_type));

  rec_openparams.m_duration_sec = static_cast<uint64_t>(in.i64());
  if (rec_openparams.m_file_type == 0 || rec_openparams.m_file_type == 1) {
    P_LOGI("duration_sec=%llu", static_cast<unsigned long long>(rec_openparams.m_duration_sec));
  }

  for (qv_hdi_pvr_pid_entry_s& a : rec_openparams.m_audio) a.m_pid = kNoPid;
  rec_openparams.m_vid_pid = in.pid();
  rec_openparams.m_vid_type = in.u32();
  rec_openparams.m_pcr_pid = in.pid();

  if (in.i32() != 0) {
    rec_openparams.m_secure = 1;
    P_LOGI("secure stream");
  } else {
    rec_openparams.m_secure = 0;
    P_LOGI("clean stream");
  }
  P_LOGI("Recorder Vid(0x%x-%d),Vtype(0x%x-%d),Pcr(0x%x-%d)", rec_openparams.m_vid_pid,
         rec_openparams.m_vid_pid, rec_openparams.m_vid_type, static_cast<int>(rec_openparams.m_vid_type),
         rec_openparams.m_pcr_pid, rec_openparams.m_pcr_pid);

  uint32_t values[kOtherEntries] = {0};
  const int32_t n_pid = in.i32();
  if (n_pid > kHdiAudioArray) P_LOGE("java audio array(%d) > hdi(%d)", n_pid, kHdiAudioArray);
  const size_t pids = in.items(values, kAudioEntries, n_pid);
  for (size_t i = 0; i < pids; ++i) rec_openparams.m_audio[i].m_pid = static_cast<uint16_t>(values[i] & 0xFFFF);

  const int32_t n_type = in.i32();
  if (n_type > kHdiAudioArray) P_LOGE("java audio array(%d) > hdi(%d)", n_type, kHdiAudioArray);
  const size_t types = in.items(values, kAudioEntries, n_type);
  for (size_t i = 0; i < types; ++i) {
    qv_hdi_pvr_pid_entry_s& a = rec_openparams.m_audio[i];
    a.m_type = values[i];
    P_LOGI("Recorder Aid[%d]:(0x%x-%d),Atype(0x%x,%d)", static_cast<int>(i), a.m_pid, a.m_pid, a.m_type,
           static_cast<int>(a.m_type));
  }

  const int32_t n_other = in.i32();
  if (n_other > static_cast<int32_t>(kOtherEntries)) {
    P_LOGE("java other pid array(%d) > hdi(%d)", n_other, kHdiOtherArrayLine);
  }
  const size_t others = in.items(values, kOtherEntries, n_other);
  for (size_t i = 0; i < others; ++i) {
    qv_hdi_pvr_pid_entry_s& o = rec_openparams.m_other[i];
    o.m_pid = static_cast<uint16_t>(values[i] & 0xFFFF);
    o.m_type = kOtherPidType;
    P_LOGI("Other pid[%d]:(0x%x-%d)", static_cast<int>(i), o.m_pid, o.m_pid);
  }

  const std::string file = readFileName(in);
  if (file.size() > kMaxFileName) {
    P_LOGE("file(%.*s) length(%d) > %u ", static_cast<int>(kFileField), file.c_str(),
           static_cast<int>(file.size()), kMaxFileName);
    return false;
  }
  memcpy(rec_openparams.m_file_name, file.data(), file.size());
  P_LOGI("Recorder file(%s)", file.c_str());
  return true;
}

// 91: opens and starts a recorder. A recorder opened but not started, or
// one the client's ledger could not take, is closed again; the latter
// answers as a failed open does (no recorder id).
void recorderStart(int64_t client, const RequestReader& in, ReplyWriter& out) {
  qv_hdi_pvr_rec_open_params_s rec_openparams;
  memset(&rec_openparams, 0, sizeof rec_openparams);
  uint32_t rec_id = QV_INVALID_ID;
  uint32_t dmx_id = 0;
  bool refused = false;  // the ledger did not take the started recorder
  bool ok = false;
  do {
    if (!readRecorderParams(in, &rec_openparams)) break;
    CHECK_BREAK(QV_SUCCESS == qv_hdi_pvr_rec_open(&rec_id, &dmx_id, &rec_openparams) && (rec_id != QV_INVALID_ID));
    do {
      CHECK_BREAK(QV_SUCCESS == qv_hdi_pvr_rec_start(rec_id));
      refused = true;
      CHECK_BREAK(portting::recoderClientSource(client, HIDL_COMMAND_PVR_RECORDER_START, rec_id));
      refused = false;
      ok = true;
    } while (0);
    if (!ok) {
      qv_hdi_close_params_s rec_close_params = {0};
      (void)qv_hdi_pvr_rec_close(rec_id, &rec_close_params);
    }
  } while (0);
  out.status(ok);
  out.u32(refused ? QV_INVALID_ID : rec_id);
}

void writePosition(ReplyWriter& out, bool ok, const qv_hdi_pvr_position_s& position) {
  out.status(ok);
  out.i32(6);
  for (uint64_t v : position.value) out.i64(static_cast<int64_t>(v));
}

bool recorderPosition(uint32_t pvr_id, qv_hdi_pvr_position_s* p) {
  qv_hdi_pvr_position_s& position = *p;
  CHECK_RET(QV_SUCCESS == qv_hdi_pvr_play_timeposition(QV_INVALID_ID, pvr_id, &position), false);
  return true;
}

bool playbackPosition(uint32_t pvr_id, qv_hdi_pvr_position_s* p) {
  qv_hdi_pvr_position_s& position = *p;
  CHECK_RET(QV_SUCCESS == qv_hdi_pvr_play_timeposition(pvr_id, QV_INVALID_ID, &position), false);
  return true;
}

// 93: stops and closes one of the client's recorders. A failed stop or close
// answers 0 and leaves the handle in the ledger (released when the client
// goes).
bool recorderStop(int64_t client, uint32_t dev_id) {
  bool ok = false;
  do {
    CHECK_BREAK(portting::clientHoldsHandle(client, HIDL_COMMAND_PVR_RECORDER_START, dev_id));
    CHECK_BREAK(QV_SUCCESS == qv_hdi_pvr_rec_stop(dev_id));
    qv_hdi_close_params_s rec_close_params = {0};
    CHECK_BREAK(QV_SUCCESS == qv_hdi_pvr_rec_close(dev_id, &rec_close_params));
    portting::recoderClientSource(client, HIDL_COMMAND_PVR_RECORDER_STOP, dev_id);
    ok = true;
  } while (0);
  return ok;
}

// ---- playback -------------------------------------------------------------------

// The playback's open record from the request items; false when the file
// name does not fit its field.
bool readPlaybackParams(const RequestReader& in, qv_hdi_pvr_play_open_params_s* p) {
  qv_hdi_pvr_play_open_params_s& play_params = *p;
  const int32_t is_timeshift = in.i32();
  P_LOGI("is_timeshift=%d", is_timeshift);
  play_params.m_word4 = 1;
  if (is_timeshift != 0) {
    P_LOGI("playback timeshift");
    play_params.m_is_timeshift = 1;
    const uint32_t recording = in.u32();
    memcpy(play_params.m_file_name, &recording, sizeof recording);
    play_params.m_band.m_demuxid = in.u32();
    return true;
  }
  P_LOGI("playback localfile");
  play_params.m_is_timeshift = 0;
  play_params.m_band.m_demuxid = in.u32();
  play_params.m_pid0 = in.pid();
  play_params.m_type0 = in.u32();
  play_params.m_pid1 = in.pid();
  play_params.m_type1 = in.u32();
  play_params.m_pcr_pid = in.pid();
  const std::string file = readFileName(in);
  if (file.size() > kMaxFileName) {
    P_LOGE("file(%.*s) length(%d) > %u ", static_cast<int>(kFileField), file.c_str(),
           static_cast<int>(file.size()), kMaxFileName);
    return false;
  }
  memcpy(play_params.m_file_name, file.data(), file.size());
  return true;
}

bool openPlayback(qv_hdi_pvr_play_open_params_s* p, uint32_t* p_play_id) {
  qv_hdi_pvr_play_open_params_s& play_params = *p;
  uint32_t& play_id = *p_play_id;
  CHECK_RET(QV_SUCCESS == qv_hdi_pvr_play_open(&play_id, &play_params) && (play_id != QV_INVALID_ID), false);
  return true;
}

bool routePlayback(const qv_hdi_pvr_play_open_params_s& play_params, uint32_t play_id) {
  qv_hdi_dmx_source_params_s dmx_source_params;
  memset(&dmx_source_params, 0, sizeof dmx_source_params);
  dmx_source_params.source_kind = kSourcePlayback;
  dmx_source_params.source_handle = play_id;
  CHECK_RET(QV_SUCCESS == qv_hdi_dmx_set_source_params(play_params.m_band.m_demuxid, &dmx_source_params), false);
  return true;
}

// 94: opens a playback and routes its demultiplexer to it. A playback opened
// but not routed, or one the client's ledger could not take, is closed again;
// the latter answers as a failed open does (no playback id).
void playbackOpen(int64_t client, const RequestReader& in, ReplyWriter& out) {
  qv_hdi_pvr_play_open_params_s play_params;
  memset(&play_params, 0, sizeof play_params);
  uint32_t play_id = QV_INVALID_ID;
  bool refused = false;  // the ledger did not take the routed playback
  bool ok = false;
  if (readPlaybackParams(in, &play_params) && openPlayback(&play_params, &play_id)) {
    do {
      if (!routePlayback(play_params, play_id)) break;
      refused = true;
      CHECK_BREAK(portting::recoderClientSource(client, HIDL_COMMAND_PVR_PLAYBACK_OPEN, play_id));
      refused = false;
      ok = true;
    } while (0);
    if (!ok) (void)qv_hdi_pvr_play_close(play_id);
  }
  out.status(ok);
  out.u32(refused ? QV_INVALID_ID : play_id);
}

bool playbackSeek(const RequestReader& in) {
  const uint32_t play_id = in.u32();
  qv_hdi_pvr_seek_params_s seek_para;
  memset(&seek_para, 0, sizeof seek_para);
  for (uint32_t& w : seek_para.word) w = in.u32();
  seek_para.m_position = static_cast<uint64_t>(in.i64());
  CHECK_RET(QV_SUCCESS == qv_hdi_pvr_play_seek(play_id, &seek_para), false);
  return true;
}

bool playbackTrick(const RequestReader& in) {
  const uint32_t play_id = in.u32();
  qv_hdi_pvr_trick_params_s trick_para;
  memset(&trick_para, 0, sizeof trick_para);
  for (uint32_t& w : trick_para.word) w = in.u32();
  CHECK_RET(QV_SUCCESS == qv_hdi_pvr_play_trick(play_id, &trick_para), false);
  return true;
}

bool playbackControl(hidl_command_e cmd, uint32_t dev_id) {
  for (size_t ii = 0; ii < sizeof arr_cmd_func_map / sizeof arr_cmd_func_map[0]; ++ii) {
    if (arr_cmd_func_map[ii].cmd != cmd) continue;
    CHECK_RET(QV_SUCCESS == arr_cmd_func_map[ii].pfun(dev_id), false);
    return true;
  }
  return false;
}

bool playbackStart(uint32_t dev_id) {
  CHECK_RET(QV_SUCCESS == qv_hdi_pvr_play_start(dev_id, QV_HDI_PVR_PLAY_STARTSTATUS_PLAY), false);
  return true;
}

// 102: closes one of the client's playbacks.
bool playbackClose(int64_t client, uint32_t play_id) {
  bool ok = false;
  do {
    CHECK_BREAK(portting::clientHoldsHandle(client, HIDL_COMMAND_PVR_PLAYBACK_OPEN, play_id));
    CHECK_RET(QV_SUCCESS == qv_hdi_pvr_play_close(play_id), false);
    portting::recoderClientSource(client, HIDL_COMMAND_PVR_PLAYBACK_CLOSE, play_id);
    ok = true;
  } while (0);
  return ok;
}

}  // namespace

void PvrExcelCmd(int64_t client, int32_t cmd, const android::Parcel& request, android::Parcel* reply) {
  P_ENTER();
  P_LOGI("cmd=%s", pHidlCmd2Str(static_cast<uint32_t>(cmd)));
  const RequestReader in(request);
  ReplyWriter out(reply);
  switch (cmd) {
    case HIDL_COMMAND_PVR_RECORDER_START:
      recorderStart(client, in, out);
      break;
    case HIDL_COMMAND_PVR_RECORDER_GET_POSITION:
    case HIDL_COMMAND_PVR_PLAYBACK_GET_POSITION: {
      const uint32_t pvr_id = in.u32();
      qv_hdi_pvr_position_s position;
      memset(&position, 0, sizeof position);
      const bool ok = cmd == HIDL_COMMAND_PVR_RECORDER_GET_POSITION ? recorderPosition(pvr_id, &position)
                                                                     : playbackPosition(pvr_id, &position);
      writePosition(out, ok, position);
      break;
    }
    case HIDL_COMMAND_PVR_RECORDER_STOP:
      out.status(recorderStop(client, in.u32()));
      break;
    case HIDL_COMMAND_PVR_PLAYBACK_OPEN:
      playbackOpen(client, in, out);
      break;
    case HIDL_COMMAND_PVR_PLAYBACK_SEEK:
      out.status(playbackSeek(in));
      break;
    case HIDL_COMMAND_PVR_PLAYBACK_TRICK:
      out.status(playbackTrick(in));
      break;
    case HIDL_COMMAND_PVR_PLAYBACK_STOP:
    case HIDL_COMMAND_PVR_PLAYBACK_PAUSE:
    case HIDL_COMMAND_PVR_PLAYBACK_RESUME:
      out.status(playbackControl(static_cast<hidl_command_e>(cmd), in.u32()));
      break;
    case HIDL_COMMAND_PVR_PLAYBACK_START:
      out.status(playbackStart(in.u32()));
      break;
    case HIDL_COMMAND_PVR_PLAYBACK_CLOSE:
      out.status(playbackClose(client, in.u32()));
      break;
    default:
      // The group's bounds: one item read, no reply.
      (void)in.i32();
      break;
  }
  P_EXIT();
}
