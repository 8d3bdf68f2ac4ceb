// oxaPVR::process: the key ladder and the playback commands 0 to 18; each
// playback HAL core call is framed by two DEBUG traces. The record and chunk
// commands are in serverfe_pvr_record.cpp, the forwarders in
// serverfe_pvr_forwarders.cpp.
#include <hidloxa/serverfe.h>

#include <iterator>
#include <vector>

#include "serverfe_pvr_internal.h"

namespace hidloxa::pvr {

static_assert(sizeof(pvr_play_chunk_t) == OXAHAL_WIRE_SIZE_pvr_play_chunk_t, "playback chunk");
static_assert(sizeof(pvr_chunk_pids_t) == OXAHAL_WIRE_SIZE_pvr_chunk_pids_t, "chunk PIDs");
static_assert(sizeof(pvr_play_status_t) == OXAHAL_WIRE_SIZE_pvr_play_status_t, "play status");
static_assert(sizeof(pvr_seek_status_t) == OXAHAL_WIRE_SIZE_pvr_seek_status_t, "seek status");
static_assert(sizeof(pvr_play_capability_t) == OXAHAL_WIRE_SIZE_pvr_play_capability_t, "play capability");
static_assert(OXAHAL_WIRE_SIZE_pvr_encryption_t == 4 + kDkiWireHeaderSize, "encryption record");

#define PVR_DEBUG(c, format, ...) HIDLOXA_TRACE_AS(TRACES_LEVEL_DEBUG, (c).layer, (c).method, format, ##__VA_ARGS__)
#define STATUS_FMT "status={state=%d, chunk_id=%llu, time_cur=%u, time_end=%u, speed=%d, flags=%u, ...}"
#define STATUS_ARGS(s)                                                                                   \
  fieldAt<int32_t>(&(s), 0), static_cast<unsigned long long>(fieldAt<uint64_t>(&(s), 8)),                \
      fieldAt<uint32_t>(&(s), 16), fieldAt<uint32_t>(&(s), 20), fieldAt<int32_t>(&(s), 64), \
      fieldAt<uint32_t>(&(s), 68)

int Encryption::read(CmdReader& in) {
  if (in.remaining() == 0) return 0;
  uint8_t wire[OXAHAL_WIRE_SIZE_pvr_encryption_t] = {};
  in.read(wire, sizeof wire);
  record.algorithm = fieldAt<uint32_t>(wire, 0);
  decodeDkiHeader(wire + 4, &record.data_key);  // the client's pointer word is dropped
  present = true;
  int r = hidloxa_utils_finishDeserializeDKIBuffer(in, &record.data_key);
  dataKey.reset(record.data_key.p_data, record.data_key.size);
  return r;
}

uint32_t setKeyLadder(CommandContext& outer, const CommandRow& row) {
  CommandContext c{outer.in, outer.out, outer.layer, "_handle_PVR_Set_Key_Ladder"};
  u32_t kl_algo = c.in.readUint32();
  u32_t nb_kl_keys = c.in.readUint32();
  // The records are one array, as the HAL core reads them; the data of each
  // is owned beside it.
  std::vector<dki_buffer_t> records;
  std::vector<KeyBuffer> keyData;
  dki_buffer_t* keys = nullptr;
  if (nb_kl_keys != 0 && c.in.remaining() > 0) {
    // Each key takes at least its 12-byte header in the request.
    uint64_t wireBytes = uint64_t(nb_kl_keys) * kDkiWireHeaderSize;
    if (wireBytes > UINT32_MAX || wireBytes > c.in.remaining()) {
      HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, c.layer, c.method, "Malloc failed!");
      return 1;
    }
    records.resize(nb_kl_keys);
    keyData.resize(nb_kl_keys);
    keys = records.data();
    for (uint32_t i = 0; i < nb_kl_keys; ++i) {
      int r = hidloxa_utils_deserializeDKIBuffer(c.in, &records[i]);
      keyData[i].reset(records[i].p_data, records[i].size);
      if (r != 0) {
        HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, c.layer, c.method, "deserialize p_kl_keys[%u] failed!", i);
        return 1;
      }
    }
  }
  PVR_DEBUG(c, "calling hal PVR_Set_Key_Ladder(kl_algo=%d, nb_kl_keys=%u, ...)", int32_t(kl_algo), nb_kl_keys);
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return PVR_Set_Key_Ladder(kl_algo, nb_kl_keys, keys); });
  PVR_DEBUG(c, "call hal PVR_Set_Key_Ladder(...) returned: ret=%u", status);
  return status;
}

uint32_t setPlayEncryption(CommandContext& outer, const CommandRow& row) {
  CommandContext c{outer.in, outer.out, outer.layer, "_handle_PVR_Play_Set_Encryption"};
  PVR_Handle_t handle = 0;
  c.in.read(&handle, sizeof handle);
  Encryption enc;
  if (enc.read(c.in) != 0) {
    HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, c.layer, c.method, "finish deserialize encryption.data_key failed!");
    return 1;
  }
  const pvr_encryption_t* p_encryption = enc.present ? &enc.record : nullptr;
  PVR_DEBUG(c, "calling hal PVR_Play_Set_Encryption(handle=0x%x, p_encryption=%p (encryption.algorithm=%d))", handle,
            static_cast<const void*>(p_encryption), p_encryption ? int32_t(enc.record.algorithm) : 0);
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return PVR_Play_Set_Encryption(handle, p_encryption); });
  PVR_DEBUG(c, "call hal PVR_Play_Set_Encryption(...) returned: ret=%u", status);
  return status;
}

namespace {

constexpr char kInit[] = "init";
constexpr char kEnd[] = "end";

PVR_Handle_t readHandle(CmdReader& in) {
  PVR_Handle_t h = 0;
  in.read(&h, sizeof h);
  return h;
}
uint64_t readChunkId(CmdReader& in) {
  uint64_t id = 0;
  in.read(&id, sizeof id);
  return id;
}
bool readCbf(CmdReader& in) { return in.readUint32() != 0; }

uint32_t playOpen(CommandContext& c, const CommandRow& row) {
  i32_t dmx = c.in.readInt32();
  i32_t vid = c.in.readInt32();
  i32_t aud = c.in.readInt32();
  pvr_play_notify_cb func = readCbf(c.in) ? hidloxa_pvr_play_notifyEvent : nullptr;
  PVR_Handle_t handle = 0;
  PVR_DEBUG(c, "calling hal PVR_Play_Open_v2(dmx=%d, vid=%d, aud=%d, func=%p, ...)", dmx, vid, aud,
            reinterpret_cast<void*>(func));
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return PVR_Play_Open_v2(dmx, vid, aud, func, &handle); });
  PVR_DEBUG(c, "call hal PVR_Play_Open_v2(...) returned: ret=%u, handle=0x%x", status, handle);
  c.out.write(&handle, sizeof handle);
  return status;
}

uint32_t playSetCallbacks(CommandContext& c, const CommandRow& row) {
  PVR_Handle_t handle = readHandle(c.in);
  pvr_play_authorize_block_cb authorize = readCbf(c.in) ? hidloxa_pvr_play_authorizeBlock : nullptr;
  pvr_play_request_key_loading_cb load = readCbf(c.in) ? hidloxa_pvr_play_requestKeyLoading : nullptr;
  PVR_DEBUG(c, "calling hal PVR_Play_Set_Descrambling_Callbacks(handle=0x%x, ...)", handle);
  uint32_t status = hidloxa_watchdog_guard(
      row.guard, [&] { return PVR_Play_Set_Descrambling_Callbacks(handle, authorize, load); });
  PVR_DEBUG(c, "call hal PVR_Play_Set_Descrambling_Callbacks(...) returned: ret=%u", status);
  return status;
}

uint32_t playKeyApplied(CommandContext& c, const CommandRow& row) {
  PVR_Handle_t handle = readHandle(c.in);
  u32_t key_data_id = c.in.readUint32();
  PVR_DEBUG(c, "calling hal PVR_Play_Key_data_applied(handle=0x%x, key_data_id=%u)", handle, key_data_id);
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return PVR_Play_Key_data_applied(handle, key_data_id); });
  PVR_DEBUG(c, "call hal PVR_Play_Key_data_applied(...) returned: ret=%u", status);
  return status;
}

uint32_t playAddChunk(CommandContext& c, const CommandRow& row) {
  PVR_Handle_t handle = readHandle(c.in);
  pvr_play_chunk_t chunk{};
  c.in.read(&chunk, sizeof chunk);
  PVR_DEBUG(c, "calling hal PVR_Play_Add_Chunk_v2(handle=0x%x, chunk={chunk_id=%llu, key_data_id=%u, flags=%u, ...})",
            handle, static_cast<unsigned long long>(fieldAt<uint64_t>(&chunk, 0)), fieldAt<uint32_t>(&chunk, 308),
            fieldAt<uint32_t>(&chunk, 304));
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return PVR_Play_Add_Chunk_v2(handle, &chunk); });
  PVR_DEBUG(c, "call hal PVR_Play_Add_Chunk_v2(...) returned: ret=%u", status);
  return status;
}

uint32_t playRemoveChunk(CommandContext& c, const CommandRow& row) {
  PVR_Handle_t handle = readHandle(c.in);
  uint64_t chunk_id = readChunkId(c.in);
  PVR_DEBUG(c, "calling hal PVR_Play_Remove_Chunk(handle=0x%x, chunk_id=%llu)", handle,
            static_cast<unsigned long long>(chunk_id));
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return PVR_Play_Remove_Chunk(handle, chunk_id); });
  PVR_DEBUG(c, "call hal PVR_Play_Remove_Chunk(...) returned: ret=%u", status);
  return status;
}

uint32_t playChunkFlags(CommandContext& c, const CommandRow& row) {
  PVR_Handle_t handle = readHandle(c.in);
  uint64_t chunk_id = readChunkId(c.in);
  u32_t flags = 0;
  c.in.read(&flags, sizeof flags);
  PVR_DEBUG(c, "calling hal PVR_Play_Update_Chunk_Flags(handle=0x%x, chunk_id=%llu, flags=%u)", handle,
            static_cast<unsigned long long>(chunk_id), flags);
  uint32_t status =
      hidloxa_watchdog_guard(row.guard, [&] { return PVR_Play_Update_Chunk_Flags(handle, chunk_id, flags); });
  PVR_DEBUG(c, "call hal PVR_Play_Update_Chunk_Flags(...) returned: ret=%u", status);
  return status;
}

uint32_t playChunkPids(CommandContext& c, const CommandRow& row) {
  PVR_Handle_t handle = readHandle(c.in);
  uint64_t chunk_id = readChunkId(c.in);
  pvr_chunk_pids_t pids{};
  c.in.read(&pids, sizeof pids);
  PVR_DEBUG(c, "calling hal PVR_Play_Update_Chunk_Pids(handle=0x%x, chunk_id=%llu, ...)", handle,
            static_cast<unsigned long long>(chunk_id));
  uint32_t status =
      hidloxa_watchdog_guard(row.guard, [&] { return PVR_Play_Update_Chunk_Pids(handle, chunk_id, &pids); });
  PVR_DEBUG(c, "call hal PVR_Play_Update_Chunk_Pids(...) returned: ret=%u", status);
  return status;
}

uint32_t playSeek(CommandContext& c, const CommandRow& row) {
  PVR_Handle_t handle = readHandle(c.in);
  uint64_t chunk_id = readChunkId(c.in);
  u32_t time_offset = 0;
  c.in.read(&time_offset, sizeof time_offset);
  pvr_play_status_t status{};
  pvr_seek_status_t seek_status{};
  PVR_DEBUG(c, "calling hal PVR_Play_Seek_v3(handle=0x%x, chunk_id=%llu, time_offset=%u)", handle,
            static_cast<unsigned long long>(chunk_id), time_offset);
  uint32_t ret = hidloxa_watchdog_guard(
      row.guard, [&] { return PVR_Play_Seek_v3(handle, chunk_id, time_offset, &status, &seek_status); });
  PVR_DEBUG(c, "call hal PVR_Play_Seek_v3(...) returned: ret=%u, seek_status={status=%d, ...}, " STATUS_FMT, ret,
            fieldAt<int32_t>(&seek_status, 0), STATUS_ARGS(status));
  c.out.write(&status, sizeof status);
  c.out.write(&seek_status, sizeof seek_status);
  return ret;
}

uint32_t playGetStatus(CommandContext& c, const CommandRow& row) {
  PVR_Handle_t handle = readHandle(c.in);
  pvr_play_status_t status{};
  PVR_DEBUG(c, "calling hal PVR_Play_Get_Status_v2(handle=0x%x)", handle);
  uint32_t ret = hidloxa_watchdog_guard(row.guard, [&] { return PVR_Play_Get_Status_v2(handle, &status); });
  PVR_DEBUG(c, "call hal PVR_Play_Get_Status_v2(...) returned: ret=%u, " STATUS_FMT, ret, STATUS_ARGS(status));
  c.out.write(&status, sizeof status);
  return ret;
}

uint32_t playSetSpeed(CommandContext& c, const CommandRow& row) {
  PVR_Handle_t handle = readHandle(c.in);
  i32_t speed = 0;
  c.in.read(&speed, sizeof speed);
  PVR_DEBUG(c, "calling hal PVR_Play_Set_Speed(handle=0x%x, speed=%d)", handle, speed);
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return PVR_Play_Set_Speed(handle, speed); });
  PVR_DEBUG(c, "call hal PVR_Play_Set_Speed(...) returned: ret=%u", status);
  return status;
}

uint32_t play(CommandContext& c, const CommandRow& row) {
  PVR_Handle_t handle = readHandle(c.in);
  u32_t flags = 0;
  c.in.read(&flags, sizeof flags);
  pvr_play_status_t status{};
  PVR_DEBUG(c, "calling hal PVR_Play_v2(handle=0x%x, flags=%u)", handle, flags);
  uint32_t ret = hidloxa_watchdog_guard(row.guard, [&] { return PVR_Play_v2(handle, flags, &status); });
  PVR_DEBUG(c, "call hal PVR_Play_v2(...) returned: ret=%u, " STATUS_FMT, ret, STATUS_ARGS(status));
  c.out.write(&status, sizeof status);
  return ret;
}

uint32_t playPause(CommandContext& c, const CommandRow& row) {
  PVR_Handle_t handle = readHandle(c.in);
  bool_t flush = 0;
  c.in.read(&flush, sizeof flush);
  PVR_DEBUG(c, "calling hal PVR_Play_Pause_v2(handle=0x%x, flush=%u)", handle, unsigned(flush));
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return PVR_Play_Pause_v2(handle, flush); });
  PVR_DEBUG(c, "call hal PVR_Play_Pause_v2(...) returned: ret=%u", status);
  return status;
}

uint32_t playStop(CommandContext& c, const CommandRow& row) {
  PVR_Handle_t handle = readHandle(c.in);
  bool_t clear_display = 0;
  c.in.read(&clear_display, sizeof clear_display);
  PVR_DEBUG(c, "calling hal PVR_Play_Stop_v2(handle=0x%x, clear_display=%u)", handle, unsigned(clear_display));
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return PVR_Play_Stop_v2(handle, clear_display); });
  PVR_DEBUG(c, "call hal PVR_Play_Stop_v2(...) returned: ret=%u", status);
  return status;
}

uint32_t playClose(CommandContext& c, const CommandRow& row) {
  PVR_Handle_t handle = readHandle(c.in);
  PVR_DEBUG(c, "calling hal PVR_Play_Close(handle=0x%x)", handle);
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return PVR_Play_Close(handle); });
  PVR_DEBUG(c, "call hal PVR_Play_Close(...) returned: ret=%u", status);
  return status;
}

uint32_t playCapabilities(CommandContext& c, const CommandRow& row) {
  pvr_play_capability_t capability{};
  PVR_DEBUG(c, "calling hal PVR_Play_Get_Capabilities()");
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return PVR_Play_Get_Capabilities(&capability); });
  PVR_DEBUG(c,
            "call hal PVR_Play_Get_Capabilities(...) returned: ret=%u, capability={nb_supported_speeds=%u, "
            "supported_speeds={%d, %d, %d, %d, ...}}",
            status, fieldAt<uint32_t>(&capability, 0), fieldAt<int32_t>(&capability, 4),
            fieldAt<int32_t>(&capability, 8), fieldAt<int32_t>(&capability, 12), fieldAt<int32_t>(&capability, 16));
  c.out.write(&capability, sizeof capability);
  return status;
}

const CommandRow kPvrRows[] = {
    handRow(0, ackRow<kInit>),
    handRow(1, ackRow<kEnd>),
    CommandRow{2, "PVR_Set_Key_Ladder(kl_algo, nb_kl_keys, p_kl_keys)", setKeyLadder},
    CommandRow{3, "PVR_Play_Open_v2(dmx, vid, aud, func, &handle)", playOpen},
    CommandRow{4, "PVR_Play_Set_Descrambling_Callbacks(handle, authorize_block, load_key)", playSetCallbacks},
    CommandRow{5, "PVR_Play_Set_Encryption(handle, p_encryption)", setPlayEncryption},
    CommandRow{6, "PVR_Play_Key_data_applied(handle, key_data_id)", playKeyApplied},
    CommandRow{7, "PVR_Play_Add_Chunk_v2(handle, &chunk)", playAddChunk},
    CommandRow{8, "PVR_Play_Remove_Chunk(handle, chunk_id)", playRemoveChunk},
    CommandRow{9, "PVR_Play_Update_Chunk_Flags(handle, chunk_id, flags)", playChunkFlags},
    CommandRow{10, "PVR_Play_Update_Chunk_Pids(handle, chunk_id, &pids)", playChunkPids},
    CommandRow{11, "PVR_Play_Seek_v3(handle, chunk_id, time_offset, &status, &seek_status)", playSeek},
    CommandRow{12, "PVR_Play_Get_Status_v2(handle, &status)", playGetStatus},
    CommandRow{13, "PVR_Play_Set_Speed(handle, speed)", playSetSpeed},
    CommandRow{14, "PVR_Play_v2(handle, flags, &status)", play},
    CommandRow{15, "PVR_Play_Pause_v2(handle, flush)", playPause},
    CommandRow{16, "PVR_Play_Stop_v2(handle, clear_display)", playStop},
    CommandRow{17, "PVR_Play_Close(handle)", playClose},
    CommandRow{18, "PVR_Play_Get_Capabilities(&capability)", playCapabilities},
    CommandRow{19, "PVR_Record_Open_v2(&params, func, notification_size, &handle)", recordOpen},
    CommandRow{20, "PVR_Record_Start_Chunk_v2(handle, location, &chunk)", recordStartChunk},
    CommandRow{21, "PVR_Record_Next_Chunk_v2(handle, &next_chunk, &chunk_info)", recordNextChunk},
    CommandRow{22, "PVR_Record_Stop_Chunk(handle, &chunk_info)", recordStopChunk},
    CommandRow{23, "PVR_Record_Resume_Chunk_v2(handle, location, &chunk, &resume_size)", recordResumeChunk},
    typedRow(24, "PVR_Record_Close(handle)",
             +[](In<Raw<PVR_Handle_t>>& h) -> uint32_t { return PVR_Record_Close(h.v.v); }),
    CommandRow{25, "PVR_Record_Write(handle, &buf_write)", recordWrite},
    typedRow(26, "PVR_Record_Sync(handle)",
             +[](In<Raw<PVR_Handle_t>>& h) -> uint32_t { return PVR_Record_Sync(h.v.v); }),
    typedRow(27, "PVR_Record_Get_Status_v2(handle, &status)",
             +[](In<Raw<PVR_Handle_t>>& h, Out<Raw<pvr_record_status_t>>& status) -> uint32_t {
               return PVR_Record_Get_Status_v2(h.v.v, &status.v.v);
             }),
    CommandRow{28, "PVR_Record_Filter_Open(handle, pid, fct, &filter_handle)", recordFilterOpen},
    CommandRow{29, "PVR_Record_Filter_Start(filter_handle, p_filter, p_mask, depth)", recordFilterStart},
    typedRow(30, "PVR_Record_Filter_Stop(filter_handle)",
             +[](In<Raw<PVR_Filter_Handle_t>>& h) -> uint32_t { return PVR_Record_Filter_Stop(h.v.v); }),
    typedRow(31, "PVR_Record_Filter_Close(filter_handle)",
             +[](In<Raw<PVR_Filter_Handle_t>>& h) -> uint32_t { return PVR_Record_Filter_Close(h.v.v); }),
    typedRow(32, "PVR_Record_Get_Capabilities(&capability)",
             +[](Out<Raw<pvr_record_capability_t>>& capability) -> uint32_t {
               return PVR_Record_Get_Capabilities(&capability.v.v);
             }),
    CommandRow{33, "PVR_Record_Set_Encryption(handle, p_encryption)", recordSetEncryption},
    CommandRow{34, "PVR_Chunk_Delete(chunk_id, location)", chunkDelete},
    CommandRow{35, "PVR_Chunk_Get_List(location, &chunk_nb, &p_chunk_ids)", chunkGetList},
    CommandRow{36, "PVR_Chunk_Get_Info(chunk_id, location, &chunk)", chunkGetInfo},
    CommandRow{37, "PVR_Chunk_Link(location, nb_chunks, p_chunk_ids)", chunkLink},
    CommandRow{38, "PVR_Chunk_Get_Background_Delete_Size(partition_mount_path, &background_delete_space)",
               chunkBackgroundDeleteSize},
};

}  // namespace
}  // namespace hidloxa::pvr

namespace hidloxa {
const CommandTable kPvrTable{pvr::kPvrRows, std::size(pvr::kPvrRows), TRACES_LAYER_PVR, "process"};
}  // namespace hidloxa
