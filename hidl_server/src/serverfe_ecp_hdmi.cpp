// ecp_process and hdmi_process with their HAL core callbacks, which forward
// ECP status buffers and HDMI events to the client callbacks held by the
// core object.
#include <hidloxa/forwarder.h>
#include <hidloxa/serverfe.h>
#include <hidloxa/serverfe_forwarders.h>
#include <stdlib.h>

#include <iterator>

namespace {
using CoreObject = ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::impl::hidloxa;
using ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::IoxaECPCallback;
using ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::IoxaHDMICallback;
static_assert(sizeof(hdmi_event_t) == OXAHAL_WIRE_SIZE_hdmi_event_t, "HDMI event");
}  // namespace

namespace hidloxa {
namespace {

constexpr char kInit[] = "init";
constexpr char kTerm[] = "term";

// ---- ECP ----------------------------------------------------------------------------
uint32_t ecpSetCallback(CommandContext& c, const CommandRow& row) {
  ecp_notify_status_cb cb = c.in.readInt8() != 0 ? hidloxa_ecp_notifyStatus : nullptr;
  return hidloxa_watchdog_guard(row.guard, [&] { return ECP_SetCallback(cb); });
}

uint32_t ecpApply(CommandContext& c, const CommandRow& row) {
  dki_buffer_t ecp{};
  const dki_buffer_t* p_ecp = nullptr;
  if (c.in.remaining() > 0) {
    if (hidloxa_utils_deserializeDKIBuffer(c.in, &ecp) != 0) {
      HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, c.layer, c.method, "deserialize ecp failed!");
      return 1;
    }
    p_ecp = &ecp;
  }
  void* data = ecp.p_data;
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return ECP_Apply(p_ecp); });
  free(data);
  return status;
}

const CommandRow kEcpRows[] = {
    handRow(0, ackRow<kInit>),
    CommandRow{1, "ECP_SetCallback(notifyStatus)", ecpSetCallback},
    CommandRow{2, "ECP_Apply(p_ecp)", ecpApply},
    handRow(3, ackRow<kTerm>),
};

// ---- HDMI ---------------------------------------------------------------------------
uint32_t hdmiSetCallback(CommandContext& c, const CommandRow& row) {
  hdmi_notify_cb cb = c.in.readInt8() != 0 ? hidloxa_hdmi_notify : nullptr;
  return hidloxa_watchdog_guard(row.guard, [&] { return HDMI_SetNotifyCallback(cb); });
}

const CommandRow kHdmiRows[] = {
    handRow(0, ackRow<kInit>),
    handRow(1, ackRow<kTerm>),
    typedRow(2, "HDMI_EnableOutput()", +[]() -> uint32_t { return HDMI_EnableOutput(); }),
    typedRow(3, "HDMI_DisableOutput()", +[]() -> uint32_t { return HDMI_DisableOutput(); }),
    typedRow(4, "HDMI_ControlMute(mute_cmd)", +[](In<int32_t>& mute) -> uint32_t { return HDMI_ControlMute(mute.v); }),
    typedRow(5, "HDMI_IsDeviceConnected(&is_connected)",
             +[](Out<Raw<bool_t>>& connected) -> uint32_t { return HDMI_IsDeviceConnected(&connected.v.v); }),
    typedRow(6, "HDMI_GetCapability_v2(&capability)",
             +[](Out<Raw<u16_t>>& capability) -> uint32_t { return HDMI_GetCapability_v2(&capability.v.v); }),
    CommandRow{7, "HDMI_SetNotifyCallback(notify)", hdmiSetCallback},
};

}  // namespace

const CommandTable kEcpTable{kEcpRows, std::size(kEcpRows), TRACES_LAYER_ECP, "ecp_process"};
const CommandTable kHdmiTable{kHdmiRows, std::size(kHdmiRows), TRACES_LAYER_HDMI, "hdmi_process"};

}  // namespace hidloxa

// ---- forwarders (HAL core threads) ----------------------------------------------------
void hidloxa_ecp_notifyStatus(const dki_buffer_t* p_status) {
  static const char* const kFn = "hidloxa_ecp_notifyStatus";
  if (hidloxa_utils_checkDKIBufferSanity(p_status) != 0) {
    HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, TRACES_LAYER_ECP, kFn,
                     "Invalid parameter p_status; sanity check of dki_buffer_t failed!");
    return;
  }
  ::android::sp<IoxaECPCallback> cb = CoreObject::getInstance()->ecp_getCallback();
  if (cb == nullptr) return;
  ::hidloxa::CmdWriter event;
  if (p_status != nullptr) hidloxa_utils_serializeDKIBuffer(p_status, event);
  ::hidloxa::forwardOneway("void hidloxa_ecp_notifyStatus(const dki_buffer_t *)", TRACES_LAYER_ECP, kFn, cb,
                           event.data(), &IoxaECPCallback::notifyStatus);
}

STATUS hidloxa_hdmi_notify(hdmi_event_t* p_event) {
  ::android::sp<IoxaHDMICallback> cb = CoreObject::getInstance()->hdmi_getCallback();
  if (cb == nullptr) return 1;
  ::hidloxa::CmdWriter event;
  if (p_event != nullptr) event.write(p_event, sizeof *p_event);
  return ::hidloxa::forwardUint32("STATUS hidloxa_hdmi_notify(hdmi_event_t *)", TRACES_LAYER_HDMI,
                                  "hidloxa_hdmi_notify", cb, event.data(), &IoxaHDMICallback::notifyEvent);
}
