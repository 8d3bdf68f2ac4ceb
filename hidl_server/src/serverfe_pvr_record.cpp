// oxaPVR::process commands 19 to 38: recording, record filters and stored
// chunks. No DEBUG traces here.
#include <tuoxahal/dki.h>

#include "serverfe_pvr_internal.h"

namespace hidloxa::pvr {

static_assert(sizeof(pvr_location_t) == OXAHAL_WIRE_SIZE_pvr_location_t && sizeof(pvr_location_t) == kLocSize,
              "location");
static_assert(sizeof(pvr_record_chunk_t) == OXAHAL_WIRE_SIZE_pvr_record_chunk_t, "record chunk");
static_assert(sizeof(pvr_record_chunk_info_t) == OXAHAL_WIRE_SIZE_pvr_record_chunk_info_t, "chunk information");
static_assert(sizeof(pvr_resume_size_t) == OXAHAL_WIRE_SIZE_pvr_resume_size_t, "resume size");
static_assert(sizeof(pvr_record_status_t) == OXAHAL_WIRE_SIZE_pvr_record_status_t, "record status");
static_assert(sizeof(pvr_filter_pid_t) == OXAHAL_WIRE_SIZE_pvr_filter_pid_t, "filter PID");
static_assert(sizeof(pvr_record_capability_t) == OXAHAL_WIRE_SIZE_pvr_record_capability_t, "record capability");
static_assert(sizeof(pvr_chunk_info_t) == OXAHAL_WIRE_SIZE_pvr_chunk_info_t, "stored chunk information");
constexpr size_t kParamsWireSize = OXAHAL_WIRE_SIZE_pvr_record_params_t;
constexpr size_t kCryptoPeriodSlot = 16;
static_assert(kParamsWireSize == kCryptoPeriodSlot + 4 + sizeof(pvr_record_params_t::tail), "record parameters");

namespace {

PVR_Handle_t readHandle(CmdReader& in) {
  PVR_Handle_t h = 0;
  in.read(&h, sizeof h);
  return h;
}

// Location item: u32 L, then L bytes. false (after the ERROR trace naming
// `what`) when L exceeds the field.
bool readLocation(CommandContext& c, Location& location, const char* what) {
  uint32_t length = 0;
  {
    CmdReader peek = c.in;
    length = peek.readUint32();
  }
  if (readLoc(c.in, location.loc.bytes) != 0) {
    HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, c.layer, c.method,
                     "Invalid %s length (%u); greather than PVR_MAX_LOCATION_SIZE (%d)!", what, length,
                     int(kLocSize));
    return false;
  }
  return true;
}

}  // namespace

uint32_t recordOpen(CommandContext& c, const CommandRow& row) {
  uint8_t wire[kParamsWireSize] = {};
  c.in.read(wire, sizeof wire);
  pvr_record_notify_cb func = c.in.readUint32() != 0 ? hidloxa_pvr_record_notifyEvent : nullptr;
  u64_t notification_size = 0;
  c.in.read(&notification_size, sizeof notification_size);
  pvr_record_params_t params{};
  memcpy(params.head, wire, sizeof params.head);
  // The crypto-period slot: the service's own forwarder, or null.
  if (fieldAt<uint32_t>(wire, kCryptoPeriodSlot) != 0) params.notify_crypto_period = hidloxa_pvr_record_notifyCryptoPeriod;
  memcpy(params.tail, wire + kCryptoPeriodSlot + 4, sizeof params.tail);
  PVR_Handle_t handle = 0;
  uint32_t status = hidloxa_watchdog_guard(
      row.guard, [&] { return PVR_Record_Open_v2(&params, func, notification_size, &handle); });
  c.out.write(&handle, sizeof handle);
  return status;
}

uint32_t recordStartChunk(CommandContext& c, const CommandRow& row) {
  PVR_Handle_t handle = readHandle(c.in);
  Location location;
  c.in.read(&location.loc, sizeof location.loc);
  pvr_record_chunk_t chunk{};
  c.in.read(&chunk, sizeof chunk);
  return hidloxa_watchdog_guard(row.guard, [&] { return PVR_Record_Start_Chunk_v2(handle, &location.loc, &chunk); });
}

uint32_t recordNextChunk(CommandContext& c, const CommandRow& row) {
  PVR_Handle_t handle = readHandle(c.in);
  pvr_record_chunk_t next_chunk{};
  c.in.read(&next_chunk, sizeof next_chunk);
  pvr_record_chunk_info_t chunk_info{};
  uint32_t status =
      hidloxa_watchdog_guard(row.guard, [&] { return PVR_Record_Next_Chunk_v2(handle, &next_chunk, &chunk_info); });
  c.out.write(&chunk_info, sizeof chunk_info);
  return status;
}

uint32_t recordStopChunk(CommandContext& c, const CommandRow& row) {
  PVR_Handle_t handle = readHandle(c.in);
  pvr_record_chunk_info_t chunk_info{};
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return PVR_Record_Stop_Chunk(handle, &chunk_info); });
  c.out.write(&chunk_info, sizeof chunk_info);
  return status;
}

uint32_t recordResumeChunk(CommandContext& c, const CommandRow& row) {
  PVR_Handle_t handle = readHandle(c.in);
  Location location;
  c.in.read(&location.loc, sizeof location.loc);
  pvr_record_chunk_t chunk{};
  c.in.read(&chunk, sizeof chunk);
  pvr_resume_size_t resume_size{};
  c.in.read(&resume_size, sizeof resume_size);
  uint32_t status = hidloxa_watchdog_guard(
      row.guard, [&] { return PVR_Record_Resume_Chunk_v2(handle, &location.loc, &chunk, &resume_size); });
  c.out.write(&resume_size, sizeof resume_size);
  return status;
}

uint32_t recordWrite(CommandContext& outer, const CommandRow& row) {
  CommandContext c{outer.in, outer.out, outer.layer, "_handle_PVR_Record_Write"};
  PVR_Handle_t handle = readHandle(c.in);
  dki_buffer_t buf_write{};
  if (hidloxa_utils_deserializeDKIBuffer(c.in, &buf_write) != 0) {
    HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, c.layer, c.method, "deserialize buf_write failed!");
    return 1;
  }
  void* data = buf_write.p_data;
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return PVR_Record_Write(handle, &buf_write); });
  free(data);
  return status;
}

uint32_t recordFilterOpen(CommandContext& c, const CommandRow& row) {
  PVR_Handle_t handle = readHandle(c.in);
  pvr_filter_pid_t pid{};
  c.in.read(&pid, sizeof pid);
  pvr_record_filter_section_cb fct = c.in.readUint32() != 0 ? hidloxa_pvr_record_filter_notifySection : nullptr;
  PVR_Filter_Handle_t filter_handle = 0;
  uint32_t status =
      hidloxa_watchdog_guard(row.guard, [&] { return PVR_Record_Filter_Open(handle, pid, fct, &filter_handle); });
  c.out.write(&filter_handle, sizeof filter_handle);
  return status;
}

uint32_t recordFilterStart(CommandContext& outer, const CommandRow& row) {
  CommandContext c{outer.in, outer.out, outer.layer, "_handle_PVR_Record_Filter_Start"};
  PVR_Filter_Handle_t filter_handle = readHandle(c.in);
  u32_t depth = c.in.readUint32();
  uint8_t* filter = nullptr;
  uint8_t* mask = nullptr;
  if (depth != 0) {
    // Filter and mask are both in the request.
    if (2 * uint64_t(depth) <= c.in.remaining()) {
      filter = static_cast<uint8_t*>(calloc(1, depth));
      mask = static_cast<uint8_t*>(calloc(1, depth));
    }
    if (filter == nullptr || mask == nullptr) {
      HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, c.layer, c.method, "malloc failed!");
      free(filter);
      free(mask);
      return 1;
    }
    c.in.read(filter, depth);
    c.in.read(mask, depth);
  }
  uint32_t status =
      hidloxa_watchdog_guard(row.guard, [&] { return PVR_Record_Filter_Start(filter_handle, filter, mask, depth); });
  free(filter);
  free(mask);
  return status;
}

uint32_t recordSetEncryption(CommandContext& outer, const CommandRow& row) {
  CommandContext c{outer.in, outer.out, outer.layer, "_handle_PVR_Record_Set_Encryption"};
  PVR_Handle_t handle = readHandle(c.in);
  Encryption enc;
  if (enc.read(c.in) != 0) {
    HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, c.layer, c.method, "finish deserialize encryption.data_key failed!");
    return 1;
  }
  const pvr_encryption_t* p_encryption = enc.present ? &enc.record : nullptr;
  return hidloxa_watchdog_guard(row.guard, [&] { return PVR_Record_Set_Encryption(handle, p_encryption); });
}

uint32_t chunkDelete(CommandContext& c, const CommandRow& row) {
  u64_t chunk_id = 0;
  c.in.read(&chunk_id, sizeof chunk_id);
  Location location;
  if (!readLocation(c, location, "location")) return 1;
  return hidloxa_watchdog_guard(row.guard, [&] { return PVR_Chunk_Delete(chunk_id, &location.loc); });
}

uint32_t chunkGetList(CommandContext& c, const CommandRow& row) {
  Location location;
  if (!readLocation(c, location, "location")) {
    c.out.writeUint32(0);
    return 1;
  }
  u32_t chunk_nb = 0;
  u64_t* ids = nullptr;  // allocated by the HAL core with DKI_ReleaseMalloc
  uint32_t status =
      hidloxa_watchdog_guard(row.guard, [&] { return PVR_Chunk_Get_List(&location.loc, &chunk_nb, &ids); });
  if (status != 0) {
    c.out.writeUint32(0);
    return status;
  }
  if (chunk_nb != 0 && ids == nullptr) {
    HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, c.layer, c.method,
                     "Hal returned no error but there's a mismatch between chunk_nb=%d and p_chunk_ids=%p!",
                     int(chunk_nb), static_cast<void*>(ids));
    c.out.writeUint32(0);
    return 1;
  }
  c.out.writeUint32(chunk_nb);
  if (ids != nullptr) {
    c.out.write(ids, size_t(chunk_nb) * sizeof(u64_t));
    DKI_ReleaseFree(ids);
  }
  return 0;
}

uint32_t chunkGetInfo(CommandContext& c, const CommandRow& row) {
  u64_t chunk_id = 0;
  c.in.read(&chunk_id, sizeof chunk_id);
  Location location;
  pvr_chunk_info_t chunk{};
  uint32_t status = 1;
  if (readLocation(c, location, "location"))
    status = hidloxa_watchdog_guard(row.guard, [&] { return PVR_Chunk_Get_Info(chunk_id, &location.loc, &chunk); });
  c.out.write(&chunk, sizeof chunk);
  return status;
}

uint32_t chunkLink(CommandContext& c, const CommandRow& row) {
  Location location;
  if (!readLocation(c, location, "location")) return 1;
  u32_t nb_chunks = c.in.readUint32();
  u64_t* ids = nullptr;
  if (nb_chunks != 0) {
    uint64_t bytes = uint64_t(nb_chunks) * sizeof(u64_t);
    if (bytes <= UINT32_MAX && bytes <= c.in.remaining()) ids = static_cast<u64_t*>(calloc(nb_chunks, sizeof(u64_t)));
    if (ids == nullptr) {
      HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, c.layer, c.method, "Malloc failed!");
      return 1;
    }
    c.in.read(ids, size_t(bytes));
  }
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return PVR_Chunk_Link(&location.loc, nb_chunks, ids); });
  free(ids);
  return status;
}

uint32_t chunkBackgroundDeleteSize(CommandContext& c, const CommandRow& row) {
  Location location;
  u32_t space = 0;
  uint32_t status = 1;
  if (readLocation(c, location, "partition_mount_path"))
    status = hidloxa_watchdog_guard(
        row.guard, [&] { return PVR_Chunk_Get_Background_Delete_Size(&location.loc, &space); });
  c.out.writeUint32(space);
  return status;
}

}  // namespace hidloxa::pvr
