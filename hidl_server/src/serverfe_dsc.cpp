// Descrambler module: slots, PIDs, odd/even keys, the trel test data list
// and the CK key, each command one HAL core call inside the watchdog guard.
// Every buffer that held key bytes is wiped before it is freed.
#include <hidloxa/key_buffers.h>
#include <hidloxa/serverfe_dsc.h>
#include <oxa_hal/oxa_hal.h>
#include <stdlib.h>

#include <iterator>

namespace hidloxa {
namespace {

constexpr char kInit[] = "init";
constexpr const char* kTrelFn = "_handle_DSC_Load_Trel_Tdc_List";

#define DSC_ERROR(c, fn, fmt, ...) HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, (c).layer, fn, fmt, ##__VA_ARGS__)

// A key of the request (u32 length, bytes), or null for length 0.
bool readKey(CommandContext& c, uint8_t** key, uint32_t* len) {
  if (readBlob(c.in, key, len) == 0) return true;
  DSC_ERROR(c, c.method, "Malloc failed!");
  return false;
}

uint32_t setKeys(CommandContext& c, const CommandRow& row) {
  int32_t desc_id = c.in.readInt32();
  uint8_t* p_odd_key = nullptr;
  uint32_t odd_len = 0;
  uint8_t* p_even_key = nullptr;
  uint32_t even_len = 0;
  if (!readKey(c, &p_odd_key, &odd_len)) return 1;
  if (!readKey(c, &p_even_key, &even_len)) {
    wipeAndFree(p_odd_key, odd_len);
    return 1;
  }
  int32_t odd_key_length = static_cast<int32_t>(odd_len);
  int32_t even_key_length = static_cast<int32_t>(even_len);
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] {
    return DSC_set_keys(desc_id, odd_key_length, p_odd_key, even_key_length, p_even_key);
  });
  wipeAndFree(p_odd_key, odd_len);
  wipeAndFree(p_even_key, even_len);
  return status;
}

uint32_t loadTrelTdcList(CommandContext& c, const CommandRow& row) {
  dki_buffer_t taskey{};
  dsc_trel_data_t trel_data{};
  dki_buffer_t* p_taskey = nullptr;
  dki_buffer_t* list = nullptr;
  unsigned count = 0;
  uint32_t status = 1;

  auto cleanup = [&] {
    wipeAndFreeDki(&taskey, taskey.size);
    for (unsigned i = 0; list && i < count; ++i) wipeAndFreeDki(&list[i], list[i].size);
    free(list);
  };

  int8_t has_taskey = c.in.readInt8();
  if (has_taskey != 0) {
    if (hidloxa_utils_deserializeDKIBuffer(c.in, &taskey) != 0) {
      DSC_ERROR(c, kTrelFn, "deserialize taskey failed!");
      cleanup();
      return 1;
    }
    p_taskey = &taskey;
  }
  uint8_t wire[OXAHAL_WIRE_SIZE_dsc_trel_data_t] = {};
  c.in.read(wire, sizeof wire);
  trel_data.count = wire[0];  // the pointer word of the wire image is not used
  trel_data.p_tdc_list = nullptr;
  if (trel_data.count != 0) {
    // count x the native record: 12 bytes is only the wire image.
    list = static_cast<dki_buffer_t*>(calloc(trel_data.count, sizeof(dki_buffer_t)));
    if (!list) {
      DSC_ERROR(c, kTrelFn, "Malloc failed!");
      cleanup();
      return 1;
    }
    count = trel_data.count;
    for (unsigned i = 0; i < count; ++i) {
      if (hidloxa_utils_deserializeDKIBuffer(c.in, &list[i]) != 0) {
        DSC_ERROR(c, kTrelFn, "deserialize trel_data.p_tdc_list[%u] failed!", i);
        cleanup();
        return 1;
      }
    }
    trel_data.p_tdc_list = list;
  }
  status = hidloxa_watchdog_guard(row.guard, [&] { return DSC_Load_Trel_Tdc_List(p_taskey, trel_data); });
  cleanup();
  return status;
}

uint32_t setCkKey(CommandContext& c, const CommandRow& row) {
  int32_t descr_id = c.in.readInt32();
  int32_t ckkey_protection = c.in.readInt32();
  dki_buffer_t ckkey{};
  dki_buffer_t* p_ckkey = nullptr;
  if (c.in.remaining() > 0) {
    if (hidloxa_utils_deserializeDKIBuffer(c.in, &ckkey) != 0) {
      DSC_ERROR(c, c.method, "deserialize ckkey failed!");
      return 1;
    }
    p_ckkey = &ckkey;
  }
  uint32_t status =
      hidloxa_watchdog_guard(row.guard, [&] { return DSC_set_CKKey_v2(descr_id, ckkey_protection, p_ckkey); });
  wipeAndFreeDki(&ckkey, ckkey.size);
  return status;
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
