// Descrambler module: slots, PIDs, odd/even keys, the trel test data list
// and the CK key, each command one HAL core call inside the watchdog guard.
// Every buffer that held key bytes has an owner that wipes it before it is
// freed.
#include <hidloxa/key_buffers.h>
#include <hidloxa/serverfe_dsc.h>
#include <oxa_hal/oxa_hal.h>
#include <stdlib.h>

#include <iterator>
#include <vector>

namespace hidloxa {
namespace {

constexpr char kInit[] = "init";
constexpr const char* kTrelFn = "_handle_DSC_Load_Trel_Tdc_List";

#define DSC_ERROR(c, fn, fmt, ...) HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, (c).layer, fn, fmt, ##__VA_ARGS__)

// A key of the request (u32 length, bytes), or null for length 0.
bool readKey(CommandContext& c, KeyBuffer* key, uint32_t* len) {
  if (readKeyBlob(c.in, key, len)) return true;
  DSC_ERROR(c, c.method, "Malloc failed!");
  return false;
}

uint32_t setKeys(CommandContext& c, const CommandRow& row) {
  int32_t desc_id = c.in.readInt32();
  KeyBuffer odd_key, even_key;
  uint32_t odd_len = 0;
  uint32_t even_len = 0;
  if (!readKey(c, &odd_key, &odd_len)) return 1;
  if (!readKey(c, &even_key, &even_len)) return 1;
  int32_t odd_key_length = static_cast<int32_t>(odd_len);
  int32_t even_key_length = static_cast<int32_t>(even_len);
  return hidloxa_watchdog_guard(row.guard, [&] {
    return DSC_set_keys(desc_id, odd_key_length, odd_key.get(), even_key_length, even_key.get());
  });
}

uint32_t loadTrelTdcList(CommandContext& c, const CommandRow& row) {
  KeyDki taskey;
  dsc_trel_data_t trel_data{};
  dki_buffer_t* p_taskey = nullptr;

  int8_t has_taskey = c.in.readInt8();
  if (has_taskey != 0) {
    if (taskey.receive(c.in) != 0) {
      DSC_ERROR(c, kTrelFn, "deserialize taskey failed!");
      return 1;
    }
    p_taskey = taskey.get();
  }
  uint8_t wire[OXAHAL_WIRE_SIZE_dsc_trel_data_t] = {};
  c.in.read(wire, sizeof wire);
  trel_data.count = wire[0];  // the pointer word of the wire image is not used
  trel_data.p_tdc_list = nullptr;
  // count (at most 255) x the native record: 12 bytes is only the wire
  // image. The records are one array, as the HAL core reads them; the data of
  // each is owned beside it.
  std::vector<dki_buffer_t> list(trel_data.count);
  std::vector<KeyBuffer> listData(trel_data.count);
  for (unsigned i = 0; i < list.size(); ++i) {
    int r = hidloxa_utils_deserializeDKIBuffer(c.in, &list[i]);
    listData[i].reset(list[i].p_data, list[i].size);
    if (r != 0) {
      DSC_ERROR(c, kTrelFn, "deserialize trel_data.p_tdc_list[%u] failed!", i);
      return 1;
    }
  }
  if (!list.empty()) trel_data.p_tdc_list = list.data();
  return hidloxa_watchdog_guard(row.guard, [&] { return DSC_Load_Trel_Tdc_List(p_taskey, trel_data); });
}

uint32_t setCkKey(CommandContext& c, const CommandRow& row) {
  int32_t descr_id = c.in.readInt32();
  int32_t ckkey_protection = c.in.readInt32();
  KeyDki ckkey;
  dki_buffer_t* p_ckkey = nullptr;
  if (c.in.remaining() > 0) {
    if (ckkey.receive(c.in) != 0) {
      DSC_ERROR(c, c.method, "deserialize ckkey failed!");
      return 1;
    }
    p_ckkey = ckkey.get();
  }
  return hidloxa_watchdog_guard(row.guard, [&] { return DSC_set_CKKey_v2(descr_id, ckkey_protection, p_ckkey); });
}

const CommandRow kDscRows[] = {
    handRow(0, ackRow<kInit>),
    typedRow(1, "DSC_open(dmxId, &slot, algo)",
             +[](In<uint8_t>& dmxId, In<int32_t>& algo, Out<int32_t>& slot) -> uint32_t {
               return DSC_open(dmxId.v, &slot.v, algo.v);
             }),
    typedRow(2, "DSC_close(desc_id)", +[](In<int32_t>& desc_id) -> uint32_t { return DSC_close(desc_id.v); }),
    typedRow(3, "DSC_add_pid(desc_id, pid)",
             +[](In<int32_t>& desc_id, In<uint32_t>& pid) -> uint32_t { return DSC_add_pid(desc_id.v, pid.v); }),
    typedRow(4, "DSC_remove_pid(desc_id, pid)",
             +[](In<int32_t>& desc_id, In<uint32_t>& pid) -> uint32_t { return DSC_remove_pid(desc_id.v, pid.v); }),
    CommandRow{5, "DSC_set_keys(desc_id, odd_key_length, p_odd_key, even_key_length, p_even_key)", setKeys},
    typedRow(6, "DSC_get_nb_slots(&nb_slots)",
             +[](Out<uint32_t>& nb_slots) -> uint32_t { return DSC_get_nb_slots(&nb_slots.v); }),
    CommandRow{7, "DSC_Load_Trel_Tdc_List(p_taskey, trel_data)", loadTrelTdcList},
    CommandRow{8, "DSC_set_CKKey_v2(descr_id, ckkey_protection, p_ckkey)", setCkKey},
};

}  // namespace

const CommandTable kDscTable{kDscRows, std::size(kDscRows), TRACES_LAYER_DSC, "process"};

}  // namespace hidloxa
