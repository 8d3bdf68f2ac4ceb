// The demultiplexer and descrambler commands: routing a demultiplexer to a
// front end, section and PES channels with their filters, and the
// descramblers (open, keys, settings, association with a channel or PID).
// Channel and descrambler handles go into the caller's ledger; a channel that
// is created gets the layer's data callback.
#define PORTTING_UNIT "Demux.cpp"
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>

#include <qv_hdi/qv_hdi.h>

#include "client_registry.h"
#include "descrambler_key.h"
#include "portting_log.h"
#include "request.h"

// Pointer-free records: their layout is the driver's.
static_assert(sizeof(qv_hdi_dmx_source_params_s) == 260, "source_param layout");
static_assert(offsetof(qv_hdi_dmx_source_params_s, source_kind) == 0, "source_param layout");
static_assert(offsetof(qv_hdi_dmx_source_params_s, source_handle) == 4, "source_param layout");
static_assert(offsetof(qv_hdi_dmx_source_params_s, reserved) == 8, "source_param layout");
static_assert(sizeof(qv_hdi_dmx_channel_open_params_s) == 36, "channel open layout");
static_assert(offsetof(qv_hdi_dmx_channel_open_params_s, word0) == 0, "channel open layout");
static_assert(offsetof(qv_hdi_dmx_channel_open_params_s, buffer_len) == 4, "channel open layout");
static_assert(offsetof(qv_hdi_dmx_channel_open_params_s, channel_type) == 8, "channel open layout");
static_assert(offsetof(qv_hdi_dmx_channel_open_params_s, word5) == 20, "channel open layout");
static_assert(sizeof(qv_hdi_dmx_desc_setting_s) == 84, "desc_setting layout");
static_assert(offsetof(qv_hdi_dmx_desc_setting_s, word) == 0, "desc_setting layout");
static_assert(offsetof(qv_hdi_dmx_desc_setting_s, data) == 16, "desc_setting layout");
static_assert(offsetof(qv_hdi_dmx_desc_setting_s, data_len) == 80, "desc_setting layout");
static_assert(sizeof(qv_hdi_dmx_associate_params_s) == 8, "associate_params layout");
static_assert(offsetof(qv_hdi_dmx_associate_params_s, value) == 4, "associate_params layout");

namespace portting {
namespace {

constexpr uint32_t kNoId = 0xFFFFFFFFu;  // channel and descrambler ids before an open
constexpr uint32_t kChannelTypeSection = 2;
constexpr uint32_t kChannelTypePes = 3;
constexpr uint32_t kSourceKindFrontend = 0;
constexpr uint32_t kSourceKindFrontendAlt = 2;
constexpr uint32_t kAssociateWholeValue = 1;  // any other kind carries a 16-bit PID
constexpr int32_t kFilterArray = 16;          // bytes of each filter array, and the largest depth
constexpr size_t kDescSettingBytes = sizeof(qv_hdi_dmx_desc_setting_s::data);
constexpr int32_t kCallbackAdd = 1;
constexpr int32_t kCallbackRemove = 0;

// The value of an associate record: the whole word for kind 1, else a PID.
uint32_t associateValue(uint32_t kind, uint32_t value) {
  return kind == kAssociateWholeValue ? value : (value & 0xFFFFu);
}

// A count item clamped into the reader's signed count (a count above the
// int32 range consumes whatever the request still holds).
int32_t readCount(uint32_t n) { return static_cast<int32_t>(std::min<uint32_t>(n, INT32_MAX)); }

bool applySource(uint32_t demux_id, const qv_hdi_dmx_source_params_s& source_param) {
  CHECK_RET(QV_SUCCESS == qv_hdi_dmx_set_source_params(demux_id, &source_param), false);
  return true;
}

void setSource(const RequestReader& in, ReplyWriter& out) {
  const uint32_t demux_id = in.u32();
  const uint32_t source_kind = in.u32();
  const uint32_t source_id = in.u32();
  P_LOGI("hidl source demux(%u)-frontend(%u)", demux_id, source_id);
  qv_hdi_dmx_source_params_s source_param;
  memset(&source_param, 0, sizeof source_param);
  source_param.source_kind = source_kind;
  if (source_kind == kSourceKindFrontend || source_kind == kSourceKindFrontendAlt) {
    source_param.source_handle = qv_frontend_type2handle(static_cast<int>(source_id));
  }
  out.status(applySource(demux_id, source_param));
}

// A channel the ledger cannot hold would outlive its client: it is closed
// again and the creation fails as a failed open does.
bool keepChannel(int64_t client, uint32_t channel_id) {
  if (recoderClientSource(client, HIDL_COMMAND_DEMUX_CHANNEL_CREAT, channel_id)) return true;
  P_LOGE("channel 0x%lx not recorded for client %lld, closed", static_cast<unsigned long>(channel_id),
         static_cast<long long>(client));
  dmx_callback_control(channel_id, kCallbackRemove);
  qv_hdi_close_params_s close_param;
  memset(&close_param, 0, sizeof close_param);
  (void)qv_hdi_dmx_channel_destroy_all_filter(channel_id);
  (void)qv_hdi_dmx_channel_close(channel_id, &close_param);
  return false;
}

void channelCreate(int64_t client, const RequestReader& in, ReplyWriter& out) {
  const int32_t dmx_id = in.i32();
  const int32_t type_flag = in.i32();
  const uint32_t buff_len = in.u32();
  const uint32_t word0 = in.u32();
  const uint32_t word5 = in.u32();
  const uint32_t channel_type = type_flag == 0 ? kChannelTypePes : kChannelTypeSection;
  P_LOGI("channel type =%u", channel_type);
  P_LOGI("dmx_id=%d,channel_type=%x,buff_len=%ld", dmx_id, channel_type, static_cast<long>(buff_len));
  qv_hdi_dmx_channel_open_params_s open_params;
  memset(&open_params, 0, sizeof open_params);
  open_params.word0 = word0;
  open_params.buffer_len = buff_len;
  open_params.channel_type = channel_type;
  open_params.word5 = word5;
  uint32_t channel_id = kNoId;
  // A failed creation writes no condition line.
  bool ok = qv_hdi_dmx_channel_open(static_cast<uint32_t>(dmx_id), &channel_id, &open_params) == QV_SUCCESS &&
            channel_id != kNoId;
  if (ok) {
    dmx_callback_control(channel_id, kCallbackAdd);
    ok = keepChannel(client, channel_id);
    if (!ok) channel_id = kNoId;
  }
  P_LOGI("channel id=0x%lx-0x%ld", static_cast<unsigned long>(channel_id), static_cast<long>(channel_id));
  out.status(ok);
  out.u32(channel_id);
}

bool closeChannel(uint32_t channel_id) {
  qv_hdi_close_params_s close_param;
  memset(&close_param, 0, sizeof close_param);
  CHECK_RET(QV_SUCCESS == qv_hdi_dmx_channel_close(channel_id, &close_param), false);
  return true;
}

void channelDestroy(int64_t client, const RequestReader& in, ReplyWriter& out) {
  const uint32_t channel_id = in.u32();
  P_LOGI("channel_id=%lx", static_cast<unsigned long>(channel_id));
  bool ok = false;
  do {
    // Only the client that created a channel closes it.
    CHECK_BREAK(clientHoldsHandle(client, HIDL_COMMAND_DEMUX_CHANNEL_CREAT, channel_id));
    dmx_callback_control(channel_id, kCallbackRemove);
    CHECK_PRINT(QV_SUCCESS == qv_hdi_dmx_channel_destroy_all_filter(channel_id));
    if (!closeChannel(channel_id)) break;
    (void)recoderClientSource(client, HIDL_COMMAND_DEMUX_CHANNEL_DESTROY, channel_id);
    ok = true;
  } while (0);
  out.status(ok);
}

// The filter arrays of a set-filter request, in the order match, mask,
// not-mask, each only when its flag is set: a count, then the items, each
// giving one byte. At most 16 bytes are kept; further items are consumed so
// that what follows is read right. The depth is the smallest count present,
// at most 16 and at least 1.
struct FilterArrays {
  uint8_t arr_match[kFilterArray];
  uint8_t arr_mask[kFilterArray];
  uint8_t arr_not_mask[kFilterArray];
  int32_t depth;
};

void readFilterArray(const RequestReader& in, uint8_t* arr, const char* name, int32_t* depth) {
  const int32_t n = in.i32();
  uint32_t items[kFilterArray] = {0};
  if (n >= 1) {
    in.items(items, kFilterArray, n);
    const int32_t kept = std::min(n, kFilterArray);
    for (int32_t i = 0; i < kept; ++i) {
      arr[i] = static_cast<uint8_t>(items[i] & 0xFFu);
      P_LOGI("%s[%d]=0x%x", name, i, arr[i]);
    }
  }
  *depth = std::min(*depth, n);
}

void readFilterArrays(const RequestReader& in, bool has_match, bool has_mask, bool has_not_mask,
                      FilterArrays* f) {
  memset(f, 0, sizeof *f);
  int32_t depth = kFilterArray;
  if (has_match) readFilterArray(in, f->arr_match, "arr_match", &depth);
  if (has_mask) readFilterArray(in, f->arr_mask, "arr_mask", &depth);
  if (has_not_mask) readFilterArray(in, f->arr_not_mask, "arr_not_mask", &depth);
  // A zero or negative count leaves the smallest depth the driver matches.
  if (depth < 1) depth = 1;
  P_LOGI("mfilter_size[%d]", depth);
  f->depth = depth;
}

void filterData(FilterArrays* f, qv_hdi_dmx_filter_data_s* filter_data) {
  memset(filter_data, 0, sizeof *filter_data);
  filter_data->depth = static_cast<uint32_t>(f->depth);
  filter_data->p_match = f->arr_match;
  filter_data->p_mask = f->arr_mask;
  filter_data->p_not_mask = f->arr_not_mask;
}

bool addChannelFilter(uint32_t channel_id, uint32_t* p_filter_id, qv_hdi_dmx_filter_data_s* p_filter_data) {
  uint32_t& filter_id = *p_filter_id;
  qv_hdi_dmx_filter_data_s& filter_data = *p_filter_data;
  CHECK_RET(QV_SUCCESS == qv_hdi_dmx_channel_add_filter(channel_id, &filter_id, &filter_data), false);
  return true;
}

void addFilter(const RequestReader& in, ReplyWriter& out) {
  const uint32_t channel_id = in.u32();
  FilterArrays arrays;
  memset(&arrays, 0, sizeof arrays);
  arrays.depth = kFilterArray;
  qv_hdi_dmx_filter_data_s filter_data;
  filterData(&arrays, &filter_data);
  uint32_t filter_id = 0;
  P_LOGI("add filter channel_id=%lx", static_cast<unsigned long>(channel_id));
  const bool ok = addChannelFilter(channel_id, &filter_id, &filter_data);
  P_LOGI("filter id=0x%lx", static_cast<unsigned long>(filter_id));
  out.status(ok);
  out.u32(filter_id);
}

bool setChannelFilter(uint32_t channel_id, uint32_t filter_id, const qv_hdi_dmx_filter_data_s& filter_data) {
  CHECK_RET(QV_SUCCESS == qv_hdi_dmx_channel_set_filter(channel_id, filter_id, &filter_data), false);
  return true;
}

void setFilter(const RequestReader& in, ReplyWriter& out) {
  const uint32_t channel_id = in.u32();
  const uint32_t filter_id = in.u32();
  const bool has_match = in.i32() != 0;
  const bool has_mask = in.i32() != 0;
  const bool has_not_mask = in.i32() != 0;
  FilterArrays arrays;
  readFilterArrays(in, has_match, has_mask, has_not_mask, &arrays);
  qv_hdi_dmx_filter_data_s filter_data;
  filterData(&arrays, &filter_data);
  out.status(setChannelFilter(channel_id, filter_id, filter_data));
}

// The commands on a channel, or on a channel and one of its filters, that
// answer only the driver's status.
bool channelCall(int32_t cmd, const RequestReader& in) {
  const uint32_t channel_id = in.u32();
  switch (cmd) {
    case HIDL_COMMAND_DEMUX_CHANNEL_SET_PID: {
      const uint16_t pid = in.pid();
      P_LOGI("channel_id=%lx,pid=0x%x", static_cast<unsigned long>(channel_id), pid);
      CHECK_RET(QV_SUCCESS == qv_hdi_dmx_channel_set_pid(channel_id, pid), false);
      return true;
    }
    case HIDL_COMMAND_DEMUX_CHANNEL_REMOVE_FILTER: {
      const uint32_t filter_id = in.u32();
      P_LOGI("add filter channel_id=%lx,filter_id=0x%lx", static_cast<unsigned long>(channel_id),
             static_cast<unsigned long>(filter_id));
      CHECK_RET(QV_SUCCESS == qv_hdi_dmx_channel_destroy_filter(channel_id, filter_id), false);
      return true;
    }
    case HIDL_COMMAND_DEMUX_CHANNEL_ENABLE:
      CHECK_RET(QV_SUCCESS == qv_hdi_dmx_channel_enable(channel_id), false);
      return true;
    case HIDL_COMMAND_DEMUX_CHANNEL_DISABLE:
      P_LOGI("channel_id=%lx", static_cast<unsigned long>(channel_id));
      CHECK_RET(QV_SUCCESS == qv_hdi_dmx_channel_disable(channel_id), false);
      return true;
    case HIDL_COMMAND_DEMUX_CHANNEL_RESET:
      P_LOGI("channel_id=%lx", static_cast<unsigned long>(channel_id));
      CHECK_RET(QV_SUCCESS == qv_hdi_dmx_channel_reset(channel_id), false);
      return true;
    default:
      break;
  }
  const uint32_t filter_id = in.u32();
  P_LOGI("channel_id=%ld,filter_id=%ld", static_cast<long>(channel_id), static_cast<long>(filter_id));
  switch (cmd) {
    case HIDL_COMMAND_DEMUX_FILTER_ENABLE:
      CHECK_RET(QV_SUCCESS == qv_hdi_dmx_channel_enable_filter(channel_id, filter_id), false);
      return true;
    case HIDL_COMMAND_DEMUX_FILTER_DISABLE:
      CHECK_RET(QV_SUCCESS == qv_hdi_dmx_channel_disable_filter(channel_id, filter_id), false);
      return true;
    default:  // HIDL_COMMAND_DEMUX_FILTER_RESET
      CHECK_RET(QV_SUCCESS == qv_hdi_dmx_channel_reset_filter(channel_id, filter_id), false);
      return true;
  }
}

bool openDescrambler(uint32_t demux_id, uint32_t* p_desc_id, uint32_t mode) {
  uint32_t& desc_id = *p_desc_id;
  CHECK_RET(QV_SUCCESS == qv_hdi_dmx_descrambler_open(demux_id, &desc_id, mode), false);
  return true;
}

void descramblerOpen(int64_t client, const RequestReader& in, ReplyWriter& out) {
  const uint32_t demux_id = in.u32();
  const uint32_t mode = in.u32();
  uint32_t desc_id = kNoId;
  bool ok = openDescrambler(demux_id, &desc_id, mode);
  if (ok && !recoderClientSource(client, HIDL_COMMAND_DESCRAMBLER_OPEN, desc_id)) {
    // A descrambler the ledger cannot hold would outlive its client.
    P_LOGE("descrambler 0x%lx not recorded for client %lld, closed", static_cast<unsigned long>(desc_id),
           static_cast<long long>(client));
    (void)qv_hdi_dmx_descrambler_close(desc_id);
    desc_id = kNoId;
    ok = false;
  }
  out.status(ok);
  out.u32(desc_id);
}

bool closeDescrambler(uint32_t desc_id) {
  CHECK_RET(QV_SUCCESS == qv_hdi_dmx_descrambler_close(desc_id), false);
  return true;
}

void descramblerClose(int64_t client, const RequestReader& in, ReplyWriter& out) {
  const uint32_t desc_id = in.u32();
  bool ok = false;
  do {
    // Only the client that opened a descrambler closes it.
    CHECK_BREAK(clientHoldsHandle(client, HIDL_COMMAND_DESCRAMBLER_OPEN, desc_id));
    if (!closeDescrambler(desc_id)) break;
    (void)recoderClientSource(client, HIDL_COMMAND_DESCRAMBLER_CLOSE, desc_id);
    ok = true;
  } while (0);
  out.status(ok);
}

bool applyKey(int32_t cmd, uint32_t desc_id, const uint8_t* arr_key, uint32_t size, uint32_t option) {
  if (cmd == HIDL_COMMAND_DESCRAMBLER_SET_EVEN_KEY) {
    CHECK_RET(QV_SUCCESS == qv_hdi_dmx_descrambler_set_even_key(desc_id, arr_key, size, option), false);
  } else {
    CHECK_RET(QV_SUCCESS == qv_hdi_dmx_descrambler_set_odd_key(desc_id, arr_key, size, option), false);
  }
  return true;
}

// Keys are never logged; the buffer is wiped when it goes.
void setKey(int32_t cmd, const android::Parcel& request, const RequestReader& in, ReplyWriter& out) {
  const uint32_t desc_id = in.u32();
  const uint32_t option = in.u32();
  uint32_t size = in.u32();
  if (size > DescramblerKey::kCapacity) {
    P_LOGE("Key length is too long(%ld > %ld)", static_cast<long>(static_cast<int32_t>(size)),
           static_cast<long>(DescramblerKey::kCapacity));
    size = DescramblerKey::kCapacity;
  }
  DescramblerKey key;
  uint8_t* arr_key = key.data();
  // A request shorter than the length leaves the buffer zero, as every
  // item past its end reads zero.
  if (size > 0) (void)request.read(arr_key, size);
  const bool ok = applyKey(cmd, desc_id, arr_key, size, option);
  key.wipe();
  out.status(ok);
}

bool getDescrambler(uint32_t desc_id, qv_hdi_dmx_desc_setting_s* p_desc_setting) {
  qv_hdi_dmx_desc_setting_s& desc_setting = *p_desc_setting;
  CHECK_RET(QV_SUCCESS == qv_hdi_dmx_descrambler_get(desc_id, &desc_setting), false);
  return true;
}

void descramblerGet(const RequestReader& in, ReplyWriter& out) {
  const uint32_t desc_id = in.u32();
  qv_hdi_dmx_desc_setting_s desc_setting;
  memset(&desc_setting, 0, sizeof desc_setting);
  const bool ok = getDescrambler(desc_id, &desc_setting);
  const uint32_t n = std::min<uint32_t>(desc_setting.data_len, kDescSettingBytes);
  out.status(ok);
  out.u32(n + 4);
  for (uint32_t w : desc_setting.word) out.u32(w);
  out.bytesAsItems(desc_setting.data, n);
}

bool setDescrambler(uint32_t desc_id, const qv_hdi_dmx_desc_setting_s& desc_setting) {
  CHECK_RET(QV_SUCCESS == qv_hdi_dmx_descrambler_set(desc_id, &desc_setting), false);
  return true;
}

void descramblerSet(const RequestReader& in, ReplyWriter& out) {
  const uint32_t desc_id = in.u32();
  qv_hdi_dmx_desc_setting_s desc_setting;
  memset(&desc_setting, 0, sizeof desc_setting);
  for (uint32_t& w : desc_setting.word) w = in.u32();
  const uint32_t length = in.u32();
  const uint32_t kept = std::min<uint32_t>(length, kDescSettingBytes);
  uint32_t items[kDescSettingBytes] = {0};
  // Items beyond the array are consumed, so that nothing after them is misread.
  in.items(items, kDescSettingBytes, readCount(length));
  for (uint32_t i = 0; i < kept; ++i) desc_setting.data[i] = static_cast<uint8_t>(items[i] & 0xFFu);
  desc_setting.data_len = kept;
  out.status(setDescrambler(desc_id, desc_setting));
}

bool associateDescrambler(uint32_t desc_id, const qv_hdi_dmx_associate_params_s& associate_params) {
  CHECK_RET(QV_SUCCESS == qv_hdi_dmx_descrambler_associate(desc_id, &associate_params), false);
  return true;
}

void descramblerAssociate(const RequestReader& in, ReplyWriter& out) {
  const uint32_t desc_id = in.u32();
  const uint32_t kind = in.u32();
  const uint32_t value = in.u32();
  qv_hdi_dmx_associate_params_s associate_params;
  memset(&associate_params, 0, sizeof associate_params);
  associate_params.kind = kind;
  associate_params.value = associateValue(kind, value);
  out.status(associateDescrambler(desc_id, associate_params));
}

bool associateInfo(uint32_t desc_id, qv_hdi_dmx_associate_params_s* p_associate_params) {
  qv_hdi_dmx_associate_params_s& associate_params = *p_associate_params;
  CHECK_RET(QV_SUCCESS == qv_hdi_dmx_descrambler_get_associate_info(desc_id, &associate_params), false);
  return true;
}

void descramblerAssociateInfo(const RequestReader& in, ReplyWriter& out) {
  const uint32_t desc_id = in.u32();
  qv_hdi_dmx_associate_params_s associate_params;
  memset(&associate_params, 0, sizeof associate_params);
  const bool ok = associateInfo(desc_id, &associate_params);
  out.status(ok);
  out.u32(2);
  out.u32(associate_params.kind);
  out.u32(associateValue(associate_params.kind, associate_params.value));
}

// The single-status commands on a descrambler.
bool descramblerCall(int32_t cmd, const RequestReader& in) {
  const uint32_t desc_id = in.u32();
  if (cmd == HIDL_COMMAND_DESCRAMBLER_ENABLE) {
    CHECK_RET(QV_SUCCESS == qv_hdi_dmx_descrambler_enable(desc_id), false);
  } else {
    CHECK_RET(QV_SUCCESS == qv_hdi_dmx_descrambler_disable(desc_id), false);
  }
  return true;
}

}  // namespace
}  // namespace portting

using namespace portting;

void DemuxExcelCmd(int64_t client, int32_t cmd, const android::Parcel& request, android::Parcel* reply) {
  P_ENTER();
  P_LOGI("cmd=%s", pHidlCmd2Str(static_cast<uint32_t>(cmd)));
  RequestReader in(request);
  ReplyWriter out(reply);
  switch (cmd) {
    case HIDL_COMMAND_DEMUX_SET_SOURCE:
      setSource(in, out);
      break;
    case HIDL_COMMAND_DEMUX_CHANNEL_CREAT:
      channelCreate(client, in, out);
      break;
    case HIDL_COMMAND_DEMUX_CHANNEL_DESTROY:
      channelDestroy(client, in, out);
      break;
    case HIDL_COMMAND_DEMUX_CHANNEL_ADD_FILTER:
      addFilter(in, out);
      break;
    case HIDL_COMMAND_DEMUX_CHANNEL_SET_FILTER:
      setFilter(in, out);
      break;
    case HIDL_COMMAND_DEMUX_CHANNEL_SET_PID:
    case HIDL_COMMAND_DEMUX_CHANNEL_REMOVE_FILTER:
    case HIDL_COMMAND_DEMUX_CHANNEL_ENABLE:
    case HIDL_COMMAND_DEMUX_CHANNEL_DISABLE:
    case HIDL_COMMAND_DEMUX_CHANNEL_RESET:
    case HIDL_COMMAND_DEMUX_FILTER_ENABLE:
    case HIDL_COMMAND_DEMUX_FILTER_DISABLE:
    case HIDL_COMMAND_DEMUX_FILTER_RESET:
      out.status(channelCall(cmd, in));
      break;
    case HIDL_COMMAND_DESCRAMBLER_OPEN:
      descramblerOpen(client, in, out);
      break;
    case HIDL_COMMAND_DESCRAMBLER_CLOSE:
      descramblerClose(client, in, out);
      break;
    case HIDL_COMMAND_DESCRAMBLER_ENABLE:
    case HIDL_COMMAND_DESCRAMBLER_DISABLE:
      out.status(descramblerCall(cmd, in));
      break;
    case HIDL_COMMAND_DESCRAMBLER_SET_EVEN_KEY:
    case HIDL_COMMAND_DESCRAMBLER_SET_ODD_KEY:
      setKey(cmd, request, in, out);
      break;
    case HIDL_COMMAND_DESCRAMBLER_GET:
      descramblerGet(in, out);
      break;
    case HIDL_COMMAND_DESCRAMBLER_SET:
      descramblerSet(in, out);
      break;
    case HIDL_COMMAND_DESCRAMBLER_ASSOCIATE:
      descramblerAssociate(in, out);
      break;
    case HIDL_COMMAND_DESCRAMBLER_GET_ASSOCIATE_INFO:
      descramblerAssociateInfo(in, out);
      break;
    default:
      // The group's bounds and the filter commands 25 and 26 read nothing and
      // answer an empty reply.
      break;
  }
  P_EXIT();
}
