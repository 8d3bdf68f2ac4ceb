// Built-in behaviour of the simulated HAL core: bringing it up and down,
// keeping what the service registers, version texts, handles and secure
// memory. Each behaviour gets the scripted result and returns the result of
// the call; registrations are kept only when the call succeeds.
#include <cstdlib>

#include <tuoxahal/dki.h>
#include <tuoxahal/units.h>

#include "oxa_hal_builtins.h"
#include "sim_core.h"

using namespace oxahal::sim;
using namespace oxahal::sim::detail;

namespace {

const char kHalCoreVersion[] = "OXA HAL core simulator 30.0";
const char kHalNonCoreVersion[] = "OXA HAL non-core simulator 30.0";

}  // namespace

namespace oxahal::sim::detail {

// The key-reading task of the HAL core. It owns its state, so it may outlive
// the oxahal_term that told it to stop; it is never joined.
struct KeyReader {
  std::atomic<bool> stop{false};
};

static void* keyTask(void* arg) {
  std::shared_ptr<KeyReader> kr = *static_cast<std::shared_ptr<KeyReader>*>(arg);
  delete static_cast<std::shared_ptr<KeyReader>*>(arg);
  Sim& s = Sim::get();
  while (!kr->stop.load()) {
    uint32_t code = 0, flags = 0;
    ++s.keyParked;
    UIN_ReadKey(&code, &flags);  // parks until UIN_Term while input is active
    --s.keyParked;
    if (!kr->stop.load()) DKI_Sleep(20);
  }
  ++s.keyExited;
  return nullptr;
}

// Starts the key-reading task (mu held).
void startKeyReader(Sim& s) {
  if (s.keyReader) return;
  auto kr = std::make_shared<KeyReader>();
  auto* arg = new std::shared_ptr<KeyReader>(kr);
  if (DKI_CreateTask(keyTask, arg, nullptr, 0, 0, "oxahal_keys") == DKI_INVALID_TASK_ID)
    delete arg;
  else
    s.keyReader = kr;
}

}  // namespace oxahal::sim::detail

uint64_t builtin_oxahal_init(Call&, uint64_t result) {
  if (result != 0) return result;
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  if (s.up) return result;
  s.up = true;
  s.heartbeatStop = false;
  s.events = std::make_unique<Worker>();
  s.events->start();
  s.heartbeat = std::thread([&s] { s.heartbeatLoop(); });
  if (s.keyReaderOn) startKeyReader(s);
  return result;
}

uint64_t builtin_oxahal_term(Call&, uint64_t result) {
  Sim& s = Sim::get();
  std::unique_ptr<Worker> events;
  std::thread heartbeat;
  {
    std::lock_guard<std::mutex> l(s.mu);
    s.up = false;
    s.reg.clear();
    s.filterDepths.clear();
    if (s.keyReader) s.keyReader->stop = true;  // not waited for: UIN_Term releases it
    s.keyReader.reset();
    s.heartbeatStop = true;
    s.cv.notify_all();
    events = std::move(s.events);
    heartbeat = std::move(s.heartbeat);
  }
  // Events not started yet are dropped; one running now finishes first.
  if (events) {
    bool self = events->onThisThread();
    for (auto& dropped : events->stop()) dropped(false);
    // Stopped from one of its own events: the worker's loop still runs on.
    if (self) {
      std::lock_guard<std::mutex> l(s.mu);
      s.retiredWorkers.push_back(std::move(events));
    }
  }
  if (heartbeat.joinable()) {
    if (heartbeat.get_id() == std::this_thread::get_id())
      heartbeat.detach();
    else
      heartbeat.join();
  }
  return result;
}

uint64_t builtin_hal_set_monitor(Call&, uint64_t result, const hal_monitor_t* p_monitor) {
  if (result != 0) return result;
  Sim& s = Sim::get();
  std::unique_lock<std::mutex> l(s.mu);
  if (p_monitor) {
    s.reg.monitor = *p_monitor;  // the service's record lives only during the call
  } else {
    s.reg.monitor.reset();
  }
  ++s.reg.monitorGeneration;
  s.cv.notify_all();
  // Nothing is delivered once this returns: wait out a delivery in flight
  // (unless it is the caller itself).
  if (!inMonitorDelivery()) s.cv.wait(l, [&] { return s.monitorInflight == 0; });
  return result;
}

uint64_t builtin_VERSION_GetHalCore(Call& c, uint64_t result, const char** version) {
  if (version && !c.output(0)) *version = kHalCoreVersion;
  return result;
}

uint64_t builtin_VERSION_GetHalNonCore(Call& c, uint64_t result, const char** version) {
  if (version && !c.output(0)) *version = kHalNonCoreVersion;
  return result;
}

uint64_t builtin_VERSION_GetSupportedHalApi(Call& c, uint64_t result, u16_t* major, u16_t* minor) {
  if (major && !c.output(0)) *major = 30;
  if (minor && !c.output(1)) *minor = 0;
  return result;
}

uint64_t builtin_AV_SetCallbacks(Call&, uint64_t result, const av_callbacks_t* callbacks) {
  if (result != 0) return result;
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  s.reg.av = callbacks ? *callbacks : av_callbacks_t{};
  return result;
}

uint64_t builtin_ZCA_SetSecureTestingCallbacks_v2(Call&, uint64_t result,
                                                  const zca_secure_testing_callbacks_t* callbacks) {
  if (result != 0) return result;
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  s.reg.zca = callbacks ? *callbacks : zca_secure_testing_callbacks_t{};
  return result;
}

uint64_t builtin_CRYPTO_Memory_Alloc(Call& c, uint64_t result, u32_t buffer_len, void** p_buffer) {
  if (result != 0 || !p_buffer) return result;
  if (const Output* o = c.output(1); o && o->null) {
    *p_buffer = nullptr;
    return result;
  }
  void* p = std::calloc(buffer_len ? buffer_len : 1, 1);
  if (!p) return 1;
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  s.secureBuffers.insert(p);
  *p_buffer = p;
  return result;
}

uint64_t builtin_CRYPTO_Memory_Free(Call&, uint64_t result, void* p_buffer) {
  if (!p_buffer) return result;
  Sim& s = Sim::get();
  {
    std::lock_guard<std::mutex> l(s.mu);
    // A buffer this HAL core never handed out is refused, never freed.
    if (s.secureBuffers.erase(p_buffer) == 0) return result ? result : 1;
  }
  std::free(p_buffer);
  return result;
}

// Request 1 registers the demodulator event callback: the record handed over
// starts with the callback's native pointer (null withdraws it).
uint64_t builtin_DMD_SysSet(Call& c, uint64_t result, i32_t, u32_t req, void* pSet) {
  if (req != 1 || !pSet) return result;
  c.amendBytes(2, pSet, sizeof(dmd_notify_event_cb));  // the callback word, for the log
  if (result != 0) return result;
  dmd_notify_event_cb cb = nullptr;
  std::memcpy(&cb, pSet, sizeof cb);
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  s.reg.dmd = cb;
  return result;
}

// Result sizes of the get requests.
static size_t sysGetSize(int32_t req) {
  static const size_t kSizes[] = {4, 2, 2140, 4, 4, 12};
  return req >= 0 && req < 6 ? kSizes[req] : 0;
}

uint64_t builtin_DMD_SysGet(Call& c, uint64_t result, i32_t, i32_t req, void* pGet) {
  if (!pGet) return result;
  if (const Output* o = c.output(2); o && !o->null)
    copyOut(static_cast<uint8_t*>(pGet), sysGetSize(req), o->bytes);
  return result;
}

// The result record comes back as the test chose (setQueryResultMode).
uint64_t builtin_DMD_SysQuery(Call&, uint64_t result, i32_t, const dki_buffer_t*, dki_buffer_t* p_result) {
  if (!p_result) return result;
  QueryResultMode mode;
  uint32_t size;
  std::vector<uint8_t> data;
  {
    Sim& s = Sim::get();
    std::lock_guard<std::mutex> l(s.mu);
    mode = s.queryMode;
    size = s.querySize;
    data = s.queryData;
  }
  switch (mode) {
    case QueryResultMode::Keep:
      break;
    case QueryResultMode::Resize:
      if (p_result->p_data) copyOut(static_cast<uint8_t*>(p_result->p_data), p_result->size, data);
      p_result->size = size;
      p_result->data_len = uint32_t(data.size());
      break;
    case QueryResultMode::Replace: {
      // The C heap: the caller gives it back with free().
      auto* p = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
      if (!p) return 1;
      copyOut(p, size, data);
      p_result->p_data = p;
      p_result->size = size;
      p_result->data_len = uint32_t(data.size());
      break;
    }
  }
  return result;
}

uint64_t builtin_DMUX_RegisterSectionCallback_v2(Call&, uint64_t result, channel_id ch_id, u32_t flt_id,
                                                 dmx_notify_section_cb callback, void* p_context,
                                                 const dmx_buffer_mgt_t* p_buffer_mgt) {
  if (result != 0) return result;
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  if (!callback) {
    s.reg.sections.erase({ch_id, flt_id});
    return result;
  }
  SectionReg& r = s.reg.sections[{ch_id, flt_id}];
  r.cb = callback;
  r.context = p_context;
  r.hasMgt = p_buffer_mgt != nullptr;
  r.mgt = p_buffer_mgt ? *p_buffer_mgt : dmx_buffer_mgt_t{};
  return result;
}

// Ids are issued by the HAL core unless a test scripted one.
static uint32_t issueId(Call& c, int arg, uint32_t* out, uint32_t Sim::*next) {
  if (!c.output(arg)) {
    Sim& s = Sim::get();
    std::lock_guard<std::mutex> l(s.mu);
    *out = (s.*next)++;
  }
  return *out;
}

uint64_t builtin_DMUX_AllocateSectionChannel(Call& c, uint64_t result, u8_t, channel_id* ch_id, u32_t, u16_t) {
  if (result == 0 && ch_id) issueId(c, 1, ch_id, &Sim::nextChannel);
  return result;
}

uint64_t builtin_DMUX_AllocatePesChannel(Call& c, uint64_t result, u8_t, channel_id* ch_id, i32_t) {
  if (result == 0 && ch_id) issueId(c, 1, ch_id, &Sim::nextChannel);
  return result;
}

uint64_t builtin_DMUX_AllocateFilter(Call& c, uint64_t result, u8_t, channel_id ch_id, u32_t* flt_id,
                                     u32_t filter_depth) {
  if (result != 0 || !flt_id) return result;
  uint32_t id = issueId(c, 2, flt_id, &Sim::nextFilter);
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  s.filterDepths[{ch_id, id}] = filter_depth;
  return result;
}

uint64_t builtin_DMUX_DeallocateFilter(Call&, uint64_t result, channel_id ch_id, u32_t flt_id) {
  if (result != 0) return result;
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  s.filterDepths.erase({ch_id, flt_id});
  return result;
}

// The call log gets the filter's depth of bytes from each array.
uint64_t builtin_DMUX_SetFilter_v2(Call& c, uint64_t result, channel_id ch_id, u32_t flt_id, void* p_value,
                                   void* p_mask, void* p_mode) {
  size_t depth = 0;
  {
    Sim& s = Sim::get();
    std::lock_guard<std::mutex> l(s.mu);
    auto it = s.filterDepths.find({ch_id, flt_id});
    if (it != s.filterDepths.end()) depth = it->second;
  }
  c.amendBytes(2, p_value, depth);
  c.amendBytes(3, p_mask, depth);
  c.amendBytes(4, p_mode, depth);
  return result;
}

// Handles are issued by the HAL core unless a test scripted one.
static PVR_Handle_t issueHandle(Call& c, int arg, PVR_Handle_t* handle) {
  if (!c.output(arg)) {
    Sim& s = Sim::get();
    std::lock_guard<std::mutex> l(s.mu);
    *handle = s.nextHandle++;
  }
  return *handle;
}

uint64_t builtin_PVR_Play_Open_v2(Call& c, uint64_t result, i32_t, i32_t, i32_t, pvr_play_notify_cb func,
                                  PVR_Handle_t* handle) {
  if (result != 0 || !handle) return result;
  PVR_Handle_t h = issueHandle(c, 4, handle);
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  s.reg.plays[h].notify = func;
  return result;
}

uint64_t builtin_PVR_Play_Set_Descrambling_Callbacks(Call&, uint64_t result, PVR_Handle_t handle,
                                                     pvr_play_authorize_block_cb authorize_block,
                                                     pvr_play_request_key_loading_cb load_key) {
  if (result != 0) return result;
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  PvrPlayReg& r = s.reg.plays[handle];
  r.authorize = authorize_block;
  r.keyLoading = load_key;
  return result;
}

uint64_t builtin_PVR_Play_Close(Call&, uint64_t result, PVR_Handle_t handle) {
  if (result != 0) return result;
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  s.reg.plays.erase(handle);
  return result;
}

uint64_t builtin_PVR_Record_Open_v2(Call& c, uint64_t result, const pvr_record_params_t* params,
                                    pvr_record_notify_cb func, u64_t, PVR_Handle_t* handle) {
  if (result != 0 || !handle) return result;
  PVR_Handle_t h = issueHandle(c, 3, handle);
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  PvrRecordReg& r = s.reg.records[h];
  r.notify = func;
  r.cryptoPeriod = params ? params->notify_crypto_period : nullptr;
  return result;
}

uint64_t builtin_PVR_Record_Close(Call&, uint64_t result, PVR_Handle_t handle) {
  if (result != 0) return result;
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  s.reg.records.erase(handle);
  return result;
}

uint64_t builtin_PVR_Record_Filter_Open(Call& c, uint64_t result, PVR_Handle_t, pvr_filter_pid_t,
                                        pvr_record_filter_section_cb fct, PVR_Filter_Handle_t* filter_handle) {
  if (result != 0 || !filter_handle) return result;
  PVR_Filter_Handle_t h = issueHandle(c, 3, filter_handle);
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  s.reg.filters[h] = fct;
  return result;
}

uint64_t builtin_PVR_Record_Filter_Close(Call&, uint64_t result, PVR_Filter_Handle_t filter_handle) {
  if (result != 0) return result;
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  s.reg.filters.erase(filter_handle);
  return result;
}

uint64_t builtin_ECP_SetCallback(Call&, uint64_t result, ecp_notify_status_cb notifyStatus) {
  if (result != 0) return result;
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  s.reg.ecp = notifyStatus;
  return result;
}

uint64_t builtin_HDMI_SetNotifyCallback(Call&, uint64_t result, hdmi_notify_cb notify) {
  if (result != 0) return result;
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> l(s.mu);
  s.reg.hdmi = notify;
  return result;
}
