// The six PVR callbacks handed to the HAL core: each forwards one event to
// the IoxaPVRCallback held by oxaPVR. They run on HAL core threads.
#include <hidloxa/forwarder.h>
#include <hidloxa/serverfe.h>
#include <hidloxa/serverfe_forwarders.h>

#include <string>

namespace {

using ::vendor::orvane::hal::hidloxa::v30_0::pvr::V2_0::IoxaPVRCallback;
using ::vendor::orvane::hal::hidloxa::v30_0::pvr::V2_0::impl::oxaPVR;
using ::hidloxa::CmdReader;
using ::hidloxa::CmdWriter;

static_assert(sizeof(PVR_Play_Notify_t) == OXAHAL_WIRE_SIZE_PVR_Play_Notify_t, "play notification");
static_assert(sizeof(PVR_Record_Notify_t) == OXAHAL_WIRE_SIZE_PVR_Record_Notify_t, "record notification");
static_assert(sizeof(PVR_Crypto_Period_Info_t) == OXAHAL_WIRE_SIZE_PVR_Crypto_Period_Info_t, "crypto period");

#define FWD_TRACE(level, fn, format, ...) HIDLOXA_TRACE_AS(TRACES_LEVEL_##level, TRACES_LAYER_PVR, fn, format, ##__VA_ARGS__)

template <typename T>
T fieldAt(const void* record, size_t offset) {
  T v;
  memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
  return v;
}

::android::sp<IoxaPVRCallback> pvrCallback() { return oxaPVR::getInstance()->getCallback(); }

// The client's answer: up to three u32 values; a value the answer is too
// short to hold leaves that output as the HAL core passed it.
void readAnswer(const std::string& answer, u32_t* p_authorize_len, u32_t* p_start_authorized,
                u32_t* p_end_authorized) {
  CmdReader in(answer);
  for (u32_t* out : {p_authorize_len, p_start_authorized, p_end_authorized}) {
    if (in.remaining() < 4) break;
    *out = in.readUint32();
  }
}

}  // namespace

void hidloxa_pvr_play_notifyEvent(PVR_Handle_t handle, const PVR_Play_Notify_t* p_notify) {
  static const char* const kFn = "hidloxa_pvr_play_notifyEvent";
  if (p_notify == nullptr) {
    FWD_TRACE(ERROR, kFn, "Invalid parameter p_notify; NULL!");
    return;
  }
  ::android::sp<IoxaPVRCallback> cb = pvrCallback();
  if (cb == nullptr) return;
  CmdWriter event;
  event.write(&handle, sizeof handle);
  event.write(p_notify, sizeof *p_notify);
  FWD_TRACE(DEBUG, kFn,
            "calling cb play_notifyEvent(handle=0x%x, event=%d, status={state=%d, chunk_id=%llu, time_cur=%u, "
            "time_end=%u, speed=%d, flags=%u, ...})",
            handle, fieldAt<int32_t>(p_notify, 0), fieldAt<int32_t>(p_notify, 8),
            static_cast<unsigned long long>(fieldAt<uint64_t>(p_notify, 16)), fieldAt<uint32_t>(p_notify, 24),
            fieldAt<uint32_t>(p_notify, 28), fieldAt<int32_t>(p_notify, 72), fieldAt<uint32_t>(p_notify, 76));
  ::hidloxa::forwardOneway("void hidloxa_pvr_play_notifyEvent(PVR_Handle_t, const PVR_Play_Notify_t *)",
                           TRACES_LAYER_PVR, kFn, cb, event.data(), &IoxaPVRCallback::play_notifyEvent);
}

STATUS hidloxa_pvr_play_authorizeBlock(PVR_Handle_t handle, u32_t position, u32_t len, i32_t direction,
                                       u32_t* p_authorize_len, u32_t* p_start_authorized, u32_t* p_end_authorized) {
  static const char* const kFn = "hidloxa_pvr_play_authorizeBlock";
  if (p_authorize_len == nullptr || p_start_authorized == nullptr || p_end_authorized == nullptr) {
    FWD_TRACE(ERROR, kFn, "Invalid parameter p_authorize_len or p_start_authorized or p_end_authorized; NULL!");
    return 1;
  }
  STATUS result = 1;
  ::android::sp<IoxaPVRCallback> cb = pvrCallback();
  if (cb == nullptr) return result;
  CmdWriter event;
  event.write(&handle, sizeof handle);
  event.writeUint32(position);
  event.writeUint32(len);
  event.writeInt32(direction);
  FWD_TRACE(DEBUG, kFn, "calling cb play_authorizeBlock(handle=0x%x, position=%u, len=%u, direction=%d)", handle,
            position, len, direction);
  std::string answer;
  result = ::hidloxa::forwardStatusString(
      "STATUS hidloxa_pvr_play_authorizeBlock(PVR_Handle_t, u32_t, u32_t, i32_t, u32_t *, u32_t *, u32_t *)",
      TRACES_LAYER_PVR, kFn, cb, event.data(), &IoxaPVRCallback::play_authorizeBlock, &answer);
  readAnswer(answer, p_authorize_len, p_start_authorized, p_end_authorized);
  FWD_TRACE(DEBUG, kFn,
            "call cb play_authorizeBlock(...) returned: ret=%u, *p_authorize_len=%u, *p_start_authorized=%u, "
            "*p_end_authorized=%u",
            result, *p_authorize_len, *p_start_authorized, *p_end_authorized);
  return result;
}

STATUS hidloxa_pvr_play_requestKeyLoading(PVR_Handle_t handle, u32_t position, i32_t direction,
                                          u32_t* p_authorize_len, u32_t* p_start_authorized,
                                          u32_t* p_end_authorized) {
  static const char* const kFn = "hidloxa_pvr_play_requestKeyLoading";
  if (p_authorize_len == nullptr || p_start_authorized == nullptr || p_end_authorized == nullptr) {
    FWD_TRACE(ERROR, kFn, "Invalid parameter p_authorize_len or p_start_authorized or p_end_authorized; NULL!");
    return 1;
  }
  STATUS result = 1;
  ::android::sp<IoxaPVRCallback> cb = pvrCallback();
  if (cb == nullptr) return result;
  CmdWriter event;
  event.write(&handle, sizeof handle);
  event.writeUint32(position);
  event.writeInt32(direction);
  FWD_TRACE(DEBUG, kFn, "calling cb play_requestKeyLoading(handle=0x%x, position=%u, direction=%d)", handle, position,
            direction);
  std::string answer;
  result = ::hidloxa::forwardStatusString(
      "STATUS hidloxa_pvr_play_requestKeyLoading(PVR_Handle_t, u32_t, i32_t, u32_t *, u32_t *, u32_t *)",
      TRACES_LAYER_PVR, kFn, cb, event.data(), &IoxaPVRCallback::play_requestKeyLoading, &answer);
  readAnswer(answer, p_authorize_len, p_start_authorized, p_end_authorized);
  FWD_TRACE(DEBUG, kFn,
            "call cb play_requestKeyLoading(...) returned: ret=%u, *p_authorize_len=%u, *p_start_authorized=%u, "
            "*p_end_authorized=%u",
            result, *p_authorize_len, *p_start_authorized, *p_end_authorized);
  return result;
}

void hidloxa_pvr_record_notifyEvent(PVR_Handle_t handle, const PVR_Record_Notify_t* p_notify) {
  static const char* const kFn = "hidloxa_pvr_record_notifyEvent";
  if (p_notify == nullptr) {
    FWD_TRACE(ERROR, kFn, "Invalid parameter p_notify; NULL!");
    return;
  }
  ::android::sp<IoxaPVRCallback> cb = pvrCallback();
  if (cb == nullptr) return;
  CmdWriter event;
  event.write(&handle, sizeof handle);
  event.write(p_notify, sizeof *p_notify);
  ::hidloxa::forwardOneway("void hidloxa_pvr_record_notifyEvent(PVR_Handle_t, const PVR_Record_Notify_t *)",
                           TRACES_LAYER_PVR, kFn, cb, event.data(), &IoxaPVRCallback::record_notifyEvent);
}

void hidloxa_pvr_record_notifyCryptoPeriod(PVR_Handle_t handle, const PVR_Crypto_Period_Info_t* p_info) {
  static const char* const kFn = "hidloxa_pvr_record_notifyCryptoPeriod";
  if (p_info == nullptr) {
    FWD_TRACE(ERROR, kFn, "Invalid parameter p_info; NULL!");
    return;
  }
  ::android::sp<IoxaPVRCallback> cb = pvrCallback();
  if (cb == nullptr) return;
  CmdWriter event;
  event.write(&handle, sizeof handle);
  event.write(p_info, sizeof *p_info);
  ::hidloxa::forwardOneway(
      "void hidloxa_pvr_record_notifyCryptoPeriod(PVR_Handle_t, const PVR_Crypto_Period_Info_t *)", TRACES_LAYER_PVR,
      kFn, cb, event.data(), &IoxaPVRCallback::record_notifyCryptoPeriod);
}

void hidloxa_pvr_record_filter_notifySection(PVR_Filter_Handle_t filter_handle, const dki_buffer_t* p_info) {
  static const char* const kFn = "hidloxa_pvr_record_filter_notifySection";
  if (p_info == nullptr) {
    FWD_TRACE(ERROR, kFn, "Invalid parameter p_info; NULL!");
    return;
  }
  if (hidloxa_utils_checkDKIBufferSanity(p_info) != 0) {
    FWD_TRACE(ERROR, kFn, "Invalid parameter p_info; sanity check of dki_buffer_t failed!");
    return;
  }
  ::android::sp<IoxaPVRCallback> cb = pvrCallback();
  if (cb == nullptr) return;
  CmdWriter event;
  event.write(&filter_handle, sizeof filter_handle);
  hidloxa_utils_serializeDKIBuffer(p_info, event);
  ::hidloxa::forwardOneway("void hidloxa_pvr_record_filter_notifySection(PVR_Filter_Handle_t, const dki_buffer_t *)",
                           TRACES_LAYER_PVR, kFn, cb, event.data(), &IoxaPVRCallback::record_filter_notifySection);
}
