// ZCA module of the core object: secure-testing callbacks, capabilities,
// secure-core image, TQVR key ladders, TREL test data and the personalised
// data. Records with embedded buffers arrive as their wire image followed by
// the data of each buffer; every received buffer is wiped and freed when the
// command ends, and reply buffers are checked against the capacity the
// server allocated, whatever the HAL core did to their records.
#include <hidloxa/key_buffers.h>
#include <hidloxa/serverfe_zca.h>
#include <hidloxa/wire_record.h>

#include <iterator>
#include <vector>

namespace hidloxa {
namespace {

#define ZCA_ERROR(c, fn, fmt, ...) HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, (c).layer, fn, fmt, ##__VA_ARGS__)

constexpr char kInit[] = "init";
constexpr char kTerminate[] = "terminate";

const WireField kVantiqaFields[] = {
    HIDLOXA_WIRE_DKI(zca_vantiqa_data_t, activation_message, 0),
    HIDLOXA_WIRE_DKI(zca_vantiqa_data_t, vantiqa_ram_image, 12),
};
const WireField kKlDataFields[] = {
    HIDLOXA_WIRE_BYTES(zca_kl_data_t, kl_info_head, 0),
    HIDLOXA_WIRE_DKI(zca_kl_data_t, extra_data, 4),
    HIDLOXA_WIRE_DKI(zca_kl_data_t, key_payload, 16),
    HIDLOXA_WIRE_BYTES(zca_kl_data_t, app_info_head, 28),
    HIDLOXA_WIRE_DKI(zca_kl_data_t, app_control_payload, 40),
};
const WireField kKlResponseFields[] = {
    HIDLOXA_WIRE_DKI(zca_kl_response_t, kl_response, 0),
    HIDLOXA_WIRE_BYTES(zca_kl_response_t, reserved, 12),
    HIDLOXA_WIRE_DKI(zca_kl_response_t, app_control_response, 16),
    HIDLOXA_WIRE_BYTES(zca_kl_response_t, reserved2, 28),
};

// The buffers received for one command: their data pointers and the
// capacities allocated for them, kept apart from the records the HAL core
// may change.
class Received {
 public:
  // A dkt into `b` (header already decoded); false after the ERROR.
  bool finish(CommandContext& c, const char* fn, dki_buffer_t* b, const char* name) {
    if (hidloxa_utils_finishDeserializeDKIBuffer(c.in, b) != 0) {
      ZCA_ERROR(c, fn, "finish deserialize %s failed!", name);
      return false;
    }
    entries_.emplace_back(b->p_data, b->size);
    return true;
  }
  bool whole(CommandContext& c, const char* fn, dki_buffer_t* b, const char* name) {
    if (hidloxa_utils_deserializeDKIBuffer(c.in, b) != 0) {
      ZCA_ERROR(c, fn, "deserialize %s failed!", name);
      return false;
    }
    entries_.emplace_back(b->p_data, b->size);
    return true;
  }
  // The buffer as the server allocated it, with the HAL core's data_len;
  // an overflow of the capacity traces, clears data_len and gives 1.
  uint32_t reply(CommandContext& c, const char* fn, size_t index, dki_buffer_t* b) {
    const KeyBuffer& e = entries_[index];
    const uint32_t capacity = static_cast<uint32_t>(e.capacity());
    uint32_t status = 0;
    if (b->data_len > capacity) {
      ZCA_ERROR(c, fn, "Buffer overflow! input buffer max size (%u) is smaller than output data size (%u)!",
                capacity, b->data_len);
      b->data_len = 0;
      status = 1;
    }
    b->p_data = static_cast<decltype(b->p_data)>(e.get());
    b->size = capacity;
    return status;
  }

 private:
  std::vector<KeyBuffer> entries_;  // wiped and freed with the command
};

template <typename T, size_t N>
void readRecord(CmdReader& in, T* record, const WireField (&fields)[N], size_t wireSize) {
  uint8_t wire[64] = {};
  in.read(wire, wireSize);
  *record = T{};
  decodeWireRecord(wire, record, fields);
}

uint32_t setSecureTestingCallbacks(CommandContext& c, const CommandRow& row) {
  uint8_t slots[OXAHAL_WIRE_SIZE_zca_secure_testing_callbacks_t] = {};
  c.in.read(slots, sizeof slots);
  auto nonZero = [](const uint8_t* p) { return p[0] | p[1] | p[2] | p[3]; };
  zca_secure_testing_callbacks_t callbacks{};
  if (nonZero(slots)) callbacks.create_tsc_chip_record = hidloxa_zca_createTSCChipRecord;
  if (nonZero(slots + 4)) callbacks.set_testing_key_data = hidloxa_zca_setTestingKeyData_v2;
  return hidloxa_watchdog_guard(row.guard, [&] { return ZCA_SetSecureTestingCallbacks_v2(&callbacks); });
}

uint32_t loadVantiqaData(CommandContext& c, const CommandRow& row) {
  const char* fn = "_handle_ZCA_TQVR_Load_Vantiqa_Data";
  zca_vantiqa_data_t vantdata;
  readRecord(c.in, &vantdata, kVantiqaFields, OXAHAL_WIRE_SIZE_zca_vantiqa_data_t);
  Received rx;
  if (!rx.finish(c, fn, &vantdata.activation_message, "vantdata.activation_message") ||
      !rx.finish(c, fn, &vantdata.vantiqa_ram_image, "vantdata.vantiqa_ram_image"))
    return 1;
  return hidloxa_watchdog_guard(row.guard, [&] { return ZCA_TQVR_Load_Vantiqa_Data(&vantdata); });
}

// Key-ladder data (`name`), its three buffers, the response and its two.
bool readKeyLadder(CommandContext& c, const char* fn, Received& rx, zca_kl_data_t* kl, const char* name,
                   zca_kl_response_t* response) {
  readRecord(c.in, kl, kKlDataFields, OXAHAL_WIRE_SIZE_zca_kl_data_t);
  std::string n(name);
  if (!rx.finish(c, fn, &kl->extra_data, (n + ".kl_info.extra_data").c_str()) ||
      !rx.finish(c, fn, &kl->key_payload, (n + ".kl_info.key_payload").c_str()) ||
      !rx.finish(c, fn, &kl->app_control_payload, (n + ".app_info.app_control_payload").c_str()))
    return false;
  readRecord(c.in, response, kKlResponseFields, OXAHAL_WIRE_SIZE_zca_kl_response_t);
  return rx.finish(c, fn, &response->kl_response, "response.kl_response") &&
         rx.finish(c, fn, &response->app_control_response, "response.app_control_response");
}

// The response record, then the data of its two buffers. `first` is the
// index of kl_response among the received buffers.
uint32_t writeResponse(CommandContext& c, const char* fn, Received& rx, size_t first, zca_kl_response_t* response,
                       uint32_t status) {
  if (rx.reply(c, fn, first, &response->kl_response) != 0) status = 1;
  if (rx.reply(c, fn, first + 1, &response->app_control_response) != 0) status = 1;
  uint8_t wire[OXAHAL_WIRE_SIZE_zca_kl_response_t] = {};
  encodeWireRecord(response, wire, kKlResponseFields);
  c.out.write(wire, sizeof wire);
  hidloxa_utils_finishSerializeDKIBuffer(&response->kl_response, c.out);
  hidloxa_utils_finishSerializeDKIBuffer(&response->app_control_response, c.out);
  return status;
}

uint32_t loadTrelData(CommandContext& c, const CommandRow& row) {
  const char* fn = "_handle_ZCA_TQVR_Load_Trel_Data";
  zca_kl_data_t tdc_data;
  zca_kl_response_t response;
  Received rx;
  if (!readKeyLadder(c, fn, rx, &tdc_data, "tdc_data", &response)) return 1;
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return ZCA_TQVR_Load_Trel_Data(&tdc_data, &response); });
  return writeResponse(c, fn, rx, 3, &response, status);
}

uint32_t setDescramblingKeyData(CommandContext& c, const CommandRow& row) {
  const char* fn = "_handle_ZCA_TQVR_Set_Descrambling_KeyData";
  i32_t descrambler_id = c.in.readInt32();
  u32_t key_version = c.in.readUint32();
  dki_buffer_t init_vector{};
  zca_kl_data_t keydata;
  zca_kl_response_t response;
  Received rx;
  if (!rx.whole(c, fn, &init_vector, "init_vector")) return 1;
  if (!readKeyLadder(c, fn, rx, &keydata, "keydata", &response)) return 1;
  const dki_buffer_t* p_init_vector = init_vector.size == 0 ? nullptr : &init_vector;
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] {
    return ZCA_TQVR_Set_Descrambling_KeyData(descrambler_id, key_version, p_init_vector, &keydata, &response);
  });
  return writeResponse(c, fn, rx, 4, &response, status);
}

uint32_t setPvrSessionKeyData(CommandContext& c, const CommandRow& row) {
  const char* fn = "_handle_ZCA_TQVR_Set_PVR_Session_KeyData";
  u32_t pvr_handle = c.in.readUint32();
  u32_t key_index = c.in.readUint32();
  u32_t encryption_algo = 0;
  c.in.read(&encryption_algo, sizeof encryption_algo);
  zca_kl_data_t keydata;
  zca_kl_response_t response;
  Received rx;
  if (!readKeyLadder(c, fn, rx, &keydata, "keydata", &response)) return 1;
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] {
    return ZCA_TQVR_Set_PVR_Session_KeyData(pvr_handle, key_index, encryption_algo, &keydata, &response);
  });
  return writeResponse(c, fn, rx, 3, &response, status);
}

uint32_t getPersonalizedData(CommandContext& c, const CommandRow& row) {
  const char* fn = "_handle_ZCA_Get_Personalized_Data";
  dki_buffer_t spe_data{};
  Received rx;
  if (!rx.whole(c, fn, &spe_data, "spe_data")) return 1;
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return ZCA_Get_Personalized_Data(&spe_data); });
  if (rx.reply(c, fn, 0, &spe_data) != 0) status = 1;
  hidloxa_utils_serializeDKIBuffer(&spe_data, c.out);
  return status;
}

const CommandRow kZcaRows[] = {
    handRow(0, ackRow<kInit>),
    CommandRow{1, "ZCA_SetSecureTestingCallbacks_v2(&callbacks)", setSecureTestingCallbacks},
    typedRow(2, "ZCA_Get_Capabilities(&caps)",
             +[](Out<Raw<u16_t>>& caps) -> uint32_t { return ZCA_Get_Capabilities(&caps.v.v); }),
    CommandRow{3, "ZCA_TQVR_Load_Vantiqa_Data(&vantdata)", loadVantiqaData},
    CommandRow{4, "ZCA_TQVR_Load_Trel_Data(&tdc_data, &response)", loadTrelData},
    CommandRow{5,
               "ZCA_TQVR_Set_Descrambling_KeyData(descrambler_id, key_version, p_init_vector, &keydata, &response)",
               setDescramblingKeyData},
    CommandRow{6, "ZCA_TQVR_Set_PVR_Session_KeyData(pvr_handle, key_index, encryption_algo, &keydata, &response)",
               setPvrSessionKeyData},
    CommandRow{7, "ZCA_Get_Personalized_Data(&spe_data)", getPersonalizedData},
    handRow(8, ackRow<kTerminate>),
};

}  // namespace

const CommandTable kZcaTable{kZcaRows, std::size(kZcaRows), TRACES_LAYER_ZCA, "zca_process"};

}  // namespace hidloxa
