// DMX module of the core object: demultiplexer channels, filters, PIDs and
// pipe modes, and the section forwarder that hands sections to the client's
// DMX callback and returns them to the section allocator.
#include <hidloxa/forwarder.h>
#include <hidloxa/serverfe.h>
#include <hidloxa/serverfe_dmx.h>
#include <hidloxa/serverfe_dmx_acquisition.h>
#include <hidloxa/serverfe_dmx_commands.h>
#include <stdlib.h>
#include <string.h>

#include <iterator>

namespace hidloxa {
namespace {

#define DMX_TRACE(level, c, fmt, ...) HIDLOXA_TRACE_AS(TRACES_LEVEL_##level, (c).layer, (c).method, fmt, ##__VA_ARGS__)

constexpr char kInit[] = "init";
constexpr char kTerm[] = "term";
// Watchdog name of the give-back of a channel command 7 cannot track.
constexpr char kGiveBackGuard[] = "DMUX_DeallocatePesChannel(dmx_id, ch_id)";

static_assert(sizeof(dmux_capability_t) == OXAHAL_WIRE_SIZE_dmux_capability_t, "capability record");

uint32_t allocatePesChannel(CommandContext& c, const CommandRow& row) {
  u8_t dmx_id = c.in.readUint8();
  i32_t stream_type = c.in.readInt32();
  channel_id ch_id = 0;
  uint32_t status =
      hidloxa_watchdog_guard(row.guard, [&] { return DMUX_AllocatePesChannel(dmx_id, &ch_id, stream_type); });
  DMX_TRACE(VERBOSE, c, "called DMUX_AllocatePesChannel(dmx_id = %d, stream_type = %d) ret = %u, ch_id = 0x%lx",
            dmx_id, stream_type, status, static_cast<unsigned long>(ch_id));
  c.out.write(&ch_id, sizeof ch_id);
  if (status == 0 && hidloxa_dmx_subs_acquisition_gtrack(ch_id, stream_type) != 0) {
    // Both entries of its kind are taken: give the channel back.
    hidloxa_watchdog_guard(kGiveBackGuard, [&] { return DMUX_DeallocatePesChannel(dmx_id, ch_id); });
    return 1;
  }
  return status;
}

uint32_t deallocatePesChannel(CommandContext& c, const CommandRow& row) {
  u8_t dmx_id = c.in.readUint8();
  channel_id ch_id = static_cast<channel_id>(c.in.readInt32());
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return DMUX_DeallocatePesChannel(dmx_id, ch_id); });
  DMX_TRACE(VERBOSE, c, "called DMUX_DeallocatePesChannel(dmx_id = %d, ch_id = 0x%lx) ret = %u", dmx_id,
            static_cast<unsigned long>(ch_id), status);
  if (status == 0) {
    bool allDisabled;
    {
      std::lock_guard<std::mutex> g(acquisitionLock());
      hidloxa_dmx_subs_acquisition_guntrack(ch_id);
      allDisabled = hidloxa_dmx_subs_acquisition_areAllDisabled();
    }
    if (allDisabled) hidloxa_dmx_subs_acquisition_stop();
  }
  return status;
}

uint32_t controlChannel(CommandContext& c, const CommandRow& row) {
  channel_id ch_id = c.in.readUint32();
  DMUX_mode_t mode = c.in.readUint32();
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return DMUX_ControlChannel(ch_id, mode); });
  DMX_TRACE(VERBOSE, c, "called DMUX_ControlChannel(ch_id = 0x%lx, mode = %d) ret = %u",
            static_cast<unsigned long>(ch_id), static_cast<int>(mode), status);
  if (status == 0) hidloxa_dmx_subs_acquisition_control(ch_id, mode);
  return status;
}

uint32_t registerSectionCallback(CommandContext& c, const CommandRow& row) {
  channel_id ch_id = c.in.readUint32();
  u32_t flt_id = c.in.readUint32();
  uint32_t context = 0;
  c.in.read(&context, sizeof context);
  // The client's 4 bytes travel in the pointer-sized slot and come back in
  // every notification.
  void* p_context = reinterpret_cast<void*>(static_cast<uintptr_t>(context));
  // A copy of the record for the call: the HAL core always gets the
  // allocator whose free function the section forwarder calls.
  dmx_buffer_mgt_t record{};
  const dmx_buffer_mgt_t* p_buffer_mgt = dmx_bufferMgt(&record) ? &record : nullptr;
  dmx_notify_section_cb callback = hidloxa_dmx_notifySection;
  DMX_TRACE(VERBOSE, c,
            "call DMUX_RegisterSectionCallback_v2(ch_id = 0x%lx, flt_id = 0x%lx, callback = %p, p_context = %p, "
            "p_buffer_mgt = %p)",
            static_cast<unsigned long>(ch_id), static_cast<unsigned long>(flt_id), reinterpret_cast<void*>(callback),
            p_context, static_cast<const void*>(p_buffer_mgt));
  return hidloxa_watchdog_guard(
      row.guard, [&] { return DMUX_RegisterSectionCallback_v2(ch_id, flt_id, callback, p_context, p_buffer_mgt); });
}

uint32_t allocateFilter(CommandContext& c, const CommandRow& row) {
  u8_t dmx_id = c.in.readUint8();
  channel_id ch_id = c.in.readUint32();
  u32_t filter_depth = c.in.readUint32();
  u32_t flt_id = 0;
  uint32_t status =
      hidloxa_watchdog_guard(row.guard, [&] { return DMUX_AllocateFilter(dmx_id, ch_id, &flt_id, filter_depth); });
  DMX_TRACE(VERBOSE, c, "called DMUX_AllocateFilter(dmx_id = %d, ch_id = 0x%lx, flt_depth = %d) ret = %u, flt_id = 0x%lx",
            dmx_id, static_cast<unsigned long>(ch_id), static_cast<int>(filter_depth), status,
            static_cast<unsigned long>(flt_id));
  c.out.write(&flt_id, sizeof flt_id);
  return status;
}

uint32_t deallocateFilter(CommandContext& c, const CommandRow& row) {
  channel_id ch_id = c.in.readUint32();
  u32_t flt_id = c.in.readUint32();
  DMX_TRACE(VERBOSE, c, "call DMUX_DeallocateFilter(ch_id = 0x%lx, flt_id = 0x%lx)", static_cast<unsigned long>(ch_id),
            static_cast<unsigned long>(flt_id));
  return hidloxa_watchdog_guard(row.guard, [&] { return DMUX_DeallocateFilter(ch_id, flt_id); });
}

uint32_t setFilter(CommandContext& c, const CommandRow& row) {
  channel_id ch_id = c.in.readUint32();
  u32_t flt_id = c.in.readUint32();
  u32_t depth = c.in.readUint32();
  uint8_t* bufs[3] = {nullptr, nullptr, nullptr};
  if (depth != 0) {
    // Inputs come from the request: the three parts must all be there.
    bool ok = c.in.remaining() / 3 >= pad4(depth);
    for (int i = 0; ok && i < 3; ++i) {
      bufs[i] = static_cast<uint8_t*>(malloc(depth));
      if (!bufs[i]) ok = false;
      else c.in.read(bufs[i], depth);
    }
    if (!ok) {
      for (uint8_t* b : bufs) free(b);
      DMX_TRACE(ERROR, c, "malloc failure!\n");
      return 1;
    }
  }
  DMX_TRACE(VERBOSE, c, "call DMUX_SetFilter_v2(ch_id = 0x%lx, flt_id = 0x%lx, ...)", static_cast<unsigned long>(ch_id),
            static_cast<unsigned long>(flt_id));
  uint32_t status =
      hidloxa_watchdog_guard(row.guard, [&] { return DMUX_SetFilter_v2(ch_id, flt_id, bufs[0], bufs[1], bufs[2]); });
  for (uint8_t* b : bufs) free(b);
  return status;
}

uint32_t controlFilter(CommandContext& c, const CommandRow& row) {
  channel_id ch_id = c.in.readUint32();
  u32_t flt_id = c.in.readUint32();
  i32_t control = c.in.readInt32();
  DMX_TRACE(VERBOSE, c, "call DMUX_ControlFilter(ch_id = 0x%lx, flt_id = 0x%lx, control:%d)",
            static_cast<unsigned long>(ch_id), static_cast<unsigned long>(flt_id), control);
  return hidloxa_watchdog_guard(row.guard, [&] { return DMUX_ControlFilter(ch_id, flt_id, control); });
}

uint32_t allDmxInfo(CommandContext& c, const CommandRow&) {
  DMX_TRACE(ERROR, c, "DMUX_GET_ALL_DMXINFO not implemented!");
  return 1;
}
uint32_t silentlyRefused(CommandContext&, const CommandRow&) { return 1; }

const CommandRow kDmxRows[] = {
    handRow(0, ackRow<kInit>),
    handRow(1, ackRow<kTerm>),
    typedRow(2, "DMUX_GetCount(&p_count)", +[](Out<uint32_t>& n) -> uint32_t { return DMUX_GetCount(&n.v); }),
    typedRow(3, "DMUX_GetCapability(dmx_id, &p_caps)",
             +[](In<uint8_t>& d, Out<Raw<dmux_capability_t>>& caps) -> uint32_t {
               return DMUX_GetCapability(d.v, &caps.v.v);
             }),
    typedRow(4, "DMUX_SetPipeMode(dmx_id, mode)",
             +[](In<uint8_t>& d, In<int32_t>& m) -> uint32_t { return DMUX_SetPipeMode(d.v, m.v); }),
    typedRow(5, "DMUX_DeallocateSectionChannel(ch_id)",
             +[](In<uint32_t>& ch) -> uint32_t { return DMUX_DeallocateSectionChannel(ch.v); }),
    typedRow(6, "DMUX_AllocateSectionChannel(dmx_id, &ch_id, buffer_size, num_filters)",
             +[](In<uint8_t>& d, In<uint32_t>& size, In<Raw<u16_t>>& n, Out<Raw<channel_id>>& ch) -> uint32_t {
               return DMUX_AllocateSectionChannel(d.v, &ch.v.v, size.v, n.v.v);
             }),
    CommandRow{7, "DMUX_AllocatePesChannel(dmx_id, &ch_id, stream_type)", allocatePesChannel},
    CommandRow{8, "DMUX_DeallocatePesChannel(dmx_id, ch_id)", deallocatePesChannel},
    typedRow(9, "DMUX_SetPid(ch_id, dmx_pid)",
             +[](In<uint32_t>& ch, In<uint32_t>& pid) -> uint32_t { return DMUX_SetPid(ch.v, pid.v); }),
    CommandRow{10, "DMUX_ControlChannel(ch_id, mode)", controlChannel},
    CommandRow{11, "DMUX_RegisterSectionCallback_v2(ch_id, flt_id, hidloxa_dmx_notifySection, p_context, p_buffer_mgt)",
               registerSectionCallback},
    CommandRow{12, "DMUX_AllocateFilter(dmx_id, ch_id, &flt_id, filter_depth)", allocateFilter},
    CommandRow{13, "DMUX_DeallocateFilter(ch_id, flt_id)", deallocateFilter},
    CommandRow{14, "DMUX_SetFilter_v2(ch_id, flt_id, p_value, p_mask, p_mode)", setFilter},
    CommandRow{15, "DMUX_ControlFilter(ch_id, flt_id, control)", controlFilter},
    typedRow(16, "DMUX_GetSectionFilterDemuxInstances(&p_count)",
             +[](Out<uint8_t>& n) -> uint32_t { return DMUX_GetSectionFilterDemuxInstances(&n.v); }),
    handRow(17, allDmxInfo),
    handRow(18, silentlyRefused),
    handRow(19, silentlyRefused),
};

}  // namespace

const CommandTable kDmxTable{kDmxRows, std::size(kDmxRows), TRACES_LAYER_DMX, "dmx_process"};

namespace {
// The acquisition task delivers through the PES forwarder below.
const bool kPesSinkSet = (dmx_acquisition_setSink(hidloxa_dmx_subs_acquisition_notifyData), true);
}  // namespace

}  // namespace hidloxa

extern "C" STATUS hidloxa_dmx_notifySection(notifyData_v2_t* p_notify, pid_id pid) {
  using ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::IoxaDMXCallback;
  const char* fn = "hidloxa_dmx_notifySection";
  if (!p_notify) return 1;
  const bool hasSection = p_notify->notif_type == hidloxa::kSectionNotification && p_notify->section_size != 0;
  hidloxa::CmdWriter event;
  event.write(&pid, sizeof pid);
  // The 20-byte image: the client's context as its 4 bytes, no section address.
  uint8_t wire[OXAHAL_WIRE_SIZE_notifyData_v2_t] = {};
  uint32_t context = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p_notify->p_context));
  memcpy(wire, &p_notify->notif_type, 4);
  memcpy(wire + 4, &context, 4);
  memcpy(wire + 8, &p_notify->section_size, 2);
  memcpy(wire + 16, &p_notify->slot_id, 4);
  event.write(wire, sizeof wire);
  if (hasSection && p_notify->p_section) event.write(p_notify->p_section, p_notify->section_size);
  ::android::sp<IoxaDMXCallback> cb =
      ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::impl::hidloxa::getInstance()->dmx_getCallback();
  if (cb == nullptr) {
    HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, TRACES_LAYER_DMX, fn, "DMX callback NULL!");
    return 1;
  }
  HIDLOXA_TRACE_AS(TRACES_LEVEL_VERBOSE, TRACES_LAYER_DMX, fn,
                   "pid = 0x%x, notif_type = 0x%x, p_context = %p, section_size = 0x%x, slot_id = 0x%x", pid,
                   p_notify->notif_type, p_notify->p_context, p_notify->section_size, p_notify->slot_id);
  uint32_t ret = hidloxa::forwardUint32("STATUS hidloxa_dmx_notifySection(notifyData_v2_t *, pid_id)",
                                        TRACES_LAYER_DMX, fn, cb, event.data(), &IoxaDMXCallback::notifyFilterEvent);
  HIDLOXA_TRACE_AS(TRACES_LEVEL_VERBOSE, TRACES_LAYER_DMX, fn,
                   "pid = 0x%x, notif_type = 0x%x, p_context = %p, section_size = 0x%x, slot_id = 0x%x - ret = %d", pid,
                   p_notify->notif_type, p_notify->p_context, p_notify->section_size, p_notify->slot_id,
                   static_cast<int>(ret));
  if (ret == 0 && hasSection) hidloxa::dmx_freeSection(p_notify->p_section);
  return ret;
}

extern "C" void hidloxa_dmx_subs_acquisition_notifyData(channel_id ch_id, u8_t* data, u32_t size) {
  using ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::IoxaDMXCallback;
  const char* fn = "hidloxa_dmx_subs_acquisition_notifyData";
  hidloxa::CmdWriter event;
  event.write(&ch_id, sizeof ch_id);
  event.write(&size, sizeof size);
  if (size && data) event.write(data, size);
  ::android::sp<IoxaDMXCallback> cb =
      ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::impl::hidloxa::getInstance()->dmx_getCallback();
  if (cb == nullptr) return;
  HIDLOXA_TRACE_AS(TRACES_LEVEL_VERBOSE, TRACES_LAYER_DMX, fn, "notify subs acq data for ch_id = 0x%lx (data size %u)",
                   static_cast<unsigned long>(ch_id), size);
  hidloxa::forwardOneway("void hidloxa_dmx_subs_acquisition_notifyData(channel_id, u8_t *, u32_t)", TRACES_LAYER_DMX,
                         fn, cb, event.data(), &IoxaDMXCallback::notifyPESData);
}
