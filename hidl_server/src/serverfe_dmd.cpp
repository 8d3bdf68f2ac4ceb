// DMD module of the core object: open, close, connect, disconnect and the
// three system requests of the demodulators; request 1 of the set command
// installs the event forwarder below.
#include <hidloxa/forwarder.h>
#include <hidloxa/serverfe.h>
#include <hidloxa/serverfe_dmd.h>
#include <stdlib.h>
#include <string.h>

#include <iterator>

namespace hidloxa {
namespace {

#define DMD_ERROR(c, fmt, ...) HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, (c).layer, (c).method, fmt, ##__VA_ARGS__)

constexpr char kInit[] = "init";
constexpr char kTerm[] = "term";
constexpr uint32_t kRegisterEvents = 1;

static_assert(sizeof(dmd_delivery_t) == OXAHAL_WIRE_SIZE_dmd_delivery_t, "delivery record");
static_assert(sizeof(dmd_callback_param_t) == OXAHAL_WIRE_SIZE_dmd_callback_param_t, "event record");

uint32_t connect(CommandContext& c, const CommandRow& row) {
  i32_t dmd_id = c.in.readInt32();
  dmd_delivery_t delivery{};
  c.in.read(&delivery, sizeof delivery);
  uint32_t tag = 0;
  c.in.read(&tag, sizeof tag);
  // The client's tag travels in the pointer-sized slot and is never read.
  void* pReqData = reinterpret_cast<void*>(static_cast<uintptr_t>(tag));
  return hidloxa_watchdog_guard(row.guard, [&] { return DMD_Connect_v2(dmd_id, &delivery, pReqData); });
}

uint32_t sysSet(CommandContext& c, const CommandRow& row) {
  i32_t dmd_id = c.in.readInt32();
  u32_t req = c.in.readUint32();
  uint8_t* data = nullptr;
  uint32_t len = 0;
  if (readBlob(c.in, &data, &len) != 0) {
    DMD_ERROR(c, "malloc failed!");
    return 1;
  }
  void* pSet = data;
  uint8_t* record = nullptr;
  uint32_t slot = 0;
  if (req == kRegisterEvents && len >= 4) memcpy(&slot, data, sizeof slot);
  if (slot != 0) {
    // On this host the HAL core reads a native record: the forwarder's
    // address, then the client's bytes after its 4-byte slot.
    dmd_notify_event_cb forwarder = hidloxa_dmd_notifyEvent;
    size_t size = sizeof forwarder + (len - 4);
    record = static_cast<uint8_t*>(malloc(size));
    if (!record) {
      free(data);
      DMD_ERROR(c, "malloc failed!");
      return 1;
    }
    memcpy(record, &forwarder, sizeof forwarder);
    memcpy(record + sizeof forwarder, data + 4, len - 4);
    pSet = record;
  }
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return DMD_SysSet(dmd_id, req, pSet); });
  free(record);
  free(data);
  return status;
}

uint32_t sysGetSize(int32_t req) {
  static const uint32_t kSizes[] = {4, 2, 2140, 4, 4, 12};
  return req >= 0 && req < int32_t(std::size(kSizes)) ? kSizes[req] : 0;
}

uint32_t sysGet(CommandContext& c, const CommandRow& row) {
  i32_t dmd_id = c.in.readInt32();
  i32_t req = c.in.readInt32();
  uint32_t size = sysGetSize(req);
  void* pGet = nullptr;
  if (size != 0 && !(pGet = calloc(1, size))) {
    DMD_ERROR(c, "malloc failed!");
    c.out.writeUint32(0);
    return 1;
  }
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return DMD_SysGet(dmd_id, req, pGet); });
  c.out.writeUint32(size);
  if (size) c.out.write(pGet, size);
  free(pGet);
  return status;
}

uint32_t sysQuery(CommandContext& c, const CommandRow& row) {
  i32_t dmd_id = c.in.readInt32();
  dki_buffer_t query{};
  dki_buffer_t result{};
  if (hidloxa_utils_deserializeDKIBuffer(c.in, &query) != 0) {
    DMD_ERROR(c, "deserialize query failed!");
    return 1;
  }
  if (hidloxa_utils_deserializeDKIBuffer(c.in, &result) != 0) {
    free(query.p_data);
    DMD_ERROR(c, "deserialize result failed!");
    return 1;
  }
  // The capacity and buffer the server allocated, kept apart from the
  // working copy the HAL core may change.
  const uint32_t capacity = result.size;
  void* const allocated = result.p_data;
  dki_buffer_t work = result;
  const dki_buffer_t* p_query = query.size ? &query : nullptr;
  dki_buffer_t* p_result = result.size ? &work : nullptr;
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return DMD_SysQuery(dmd_id, p_query, p_result); });
  void* toFree = allocated;
  if (p_result) {
    uint32_t limit = capacity;
    if (work.size != capacity || work.p_data != allocated) {
      DMD_ERROR(c, "DMD_SysQuery re-allocated p_result!");
      if (work.p_data != allocated) {
        // The HAL core's buffer takes the place of ours; it is bounded by
        // both what it says and what the client offered.
        free(allocated);
        toFree = work.p_data;
        limit = work.size < capacity ? work.size : capacity;
      }
    }
    if (work.data_len > limit || (work.data_len && !work.p_data)) {
      DMD_ERROR(c, "Buffer overflow! input buffer max size (%u) is smaller than output data size (%u)!", limit,
                work.data_len);
      work.data_len = 0;
      status = 1;
    }
    hidloxa_utils_serializeDKIBuffer(&work, c.out);
  }
  free(toFree);
  free(query.p_data);
  return status;
}

const CommandRow kDmdRows[] = {
    handRow(0, ackRow<kInit>),
    handRow(1, ackRow<kTerm>),
    typedRow(2, "DMD_Open(dmd_id)", +[](In<int32_t>& dmd_id) -> uint32_t { return DMD_Open(dmd_id.v); }),
    typedRow(3, "DMD_Close(dmd_id)", +[](In<int32_t>& dmd_id) -> uint32_t { return DMD_Close(dmd_id.v); }),
    CommandRow{4, "DMD_Connect_v2(dmd_id, &delivery, pReqData)", connect},
    typedRow(5, "DMD_Disconnect(dmd_id)", +[](In<int32_t>& dmd_id) -> uint32_t { return DMD_Disconnect(dmd_id.v); }),
    CommandRow{6, "DMD_SysSet(dmd_id, req, pSet)", sysSet},
    CommandRow{7, "DMD_SysGet(dmd_id, req, pGet)", sysGet},
    CommandRow{8, "DMD_SysQuery(dmd_id, p_query, p_result)", sysQuery},
};

}  // namespace

const CommandTable kDmdTable{kDmdRows, std::size(kDmdRows), TRACES_LAYER_DMD, "dmd_process"};

}  // namespace hidloxa

extern "C" void hidloxa_dmd_notifyEvent(dmd_callback_param_t* p_params) {
  using ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::IoxaDMDCallback;
  const char* fn = "hidloxa_dmd_notifyEvent";
  if (!p_params) {
    HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, TRACES_LAYER_DMD, fn, "Invalid event cb parameter p_params; NULL!");
    return;
  }
  ::android::sp<IoxaDMDCallback> cb =
      ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::impl::hidloxa::getInstance()->dmd_getCallback();
  if (cb == nullptr) return;
  hidloxa::CmdWriter event;
  event.write(p_params, sizeof *p_params);
  hidloxa::forwardOneway("void hidloxa_dmd_notifyEvent(dmd_callback_param_t *)", TRACES_LAYER_DMD, fn, cb,
                         event.data(), &IoxaDMDCallback::notifyEvent);
}
