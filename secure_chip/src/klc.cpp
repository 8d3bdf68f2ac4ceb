// Key-ladder commands: packing into command 5, long responses (command 4)
// and the TREL test-data flow.
#include <cstdlib>
#include <cstring>

#include "ca_internal.h"
#include "klc.h"
#include "secret_buffer.h"
#include "wire.h"

using namespace orv;

namespace orv {

void clearResponses(kl_output* out) {
  out->kl_response.length = out->kl_response.response_len = 0;
  out->app_control_response.length = out->app_control_response.response_len = 0;
}

bool blockPresent(const app_control& a) { return a.app_data.length != 0 && a.app_data.p_data != nullptr; }

void putInline(kl_response_slot& slot, const uint8_t b[4]) {
  if (slot.p_data) std::memcpy(slot.p_data, b, 4);
  slot.response_len = 4;
}

uint32_t minLen(uint32_t a, uint32_t b) { return a < b ? a : b; }

}  // namespace orv

extern "C" {

int TQVR_SendKLC(uint32_t header_word, uint32_t extra_size, uint32_t extra_length,
                 const uint8_t* extra, uint32_t payload_size, uint32_t payload_length,
                 const uint8_t* payload, const app_control* block, uint32_t kind, uint32_t id,
                 uint8_t* response) {
  TEEC_Operation op{};
  if (ensure_tee_initialized() < 0) return -1;
  // A length without its bytes would make the trusted application read
  // bytes that were never copied.
  if (response == nullptr || (extra == nullptr && extra_length != 0) ||
      (block != nullptr && block->app_data.p_data == nullptr && block->app_data.length != 0)) {
    CALOG("%s, bad parameters\n", __func__);
    return -1;
  }
  CALOG("@==============extra len:%d======================\n", static_cast<int>(extra_length));
  const uint8_t header[3] = {uint8_t(header_word), uint8_t(header_word >> 8), uint8_t(header_word >> 16)};
  const uint8_t ctrl = uint8_t(header_word >> 24);
  LOGDUMP("klc_header", header, 3);
  LOGDUMP("klc_ctrl", &ctrl, 1);
  if (extra_length != 0) dumpHeader("klc_extra", extra_length);
  dumpHeader("klc_keypayload", payload_length);
  if (block != nullptr) {
    LOGDUMP("app_header", block->app_header, 12);
    if (block->app_data.length != 0 && block->app_data.p_data != nullptr)
      dumpHeader("app_data", block->app_data.length);
  }
  CALOG("================================================\n");

  uint64_t cmdSize = 28 + (extra ? uint64_t(extra_length) : 0) + (payload ? uint64_t(payload_length) : 0);
  uint64_t appSize = block ? 24 + (block->app_data.p_data ? uint64_t(block->app_data.length) : 0) : 0;
  if (cmdSize > TEEC_CONFIG_SHAREDMEM_MAX_SIZE || appSize > TEEC_CONFIG_SHAREDMEM_MAX_SIZE) {
    CALOG("%s, bad parameters\n", __func__);
    return -1;
  }
  SecretBuffer cmdBuf, appBuf;
  if (!cmdBuf.alloc(cmdSize) || (block && !appBuf.alloc(appSize))) {
    CALOG("%s, malloc failed\n", __func__);
    return -1;
  }
  uint8_t* cmd = cmdBuf.data();
  uint8_t* app = appBuf.data();
  wire::KlcHead head{header_word, {extra_size, extra_length, wire::ptrWord(extra)},
                     {payload_size, payload_length, wire::ptrWord(payload)}};
  std::memcpy(cmd, &head, sizeof head);
  if (extra && extra_length) std::memcpy(cmd + 28, extra, extra_length);
  if (payload && payload_length) std::memcpy(cmd + 28 + (extra ? extra_length : 0), payload, payload_length);
  if (block) {
    wire::AppControl a = wire::encode(*block);
    std::memcpy(app, &a, sizeof a);
    if (block->app_data.p_data && block->app_data.length)
      std::memcpy(app + 24, block->app_data.p_data, block->app_data.length);
  }

  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT, TEEC_VALUE_INPUT,
                                   TEEC_MEMREF_TEMP_OUTPUT);
  op.params[0].tmpref.buffer = cmd;
  op.params[0].tmpref.size = size_t(cmdSize);
  op.params[1].tmpref.buffer = app;
  op.params[1].tmpref.size = app ? size_t(appSize) : 0;
  op.params[2].value.a = kind;
  op.params[2].value.b = id;
  op.params[3].tmpref.buffer = response;
  op.params[3].tmpref.size = 12;
  uint32_t origin = 0;
  TEEC_Result r = invoke(TaCommand::kKlcSend, &op, &origin);
  if (r != TEEC_SUCCESS && r != kKlcResponseReady)
    CALOG("TEEC_InvokeCommand failed with code 0x%x origin 0x%x", r, origin);
  return static_cast<int>(r);
}

int TQVR_GetResponse(uint8_t* buffer, uint32_t* io_length) {
  TEEC_Operation op{};
  if (ensure_tee_initialized() < 0) return -1;
  if (io_length == nullptr) {
    CALOG("%s, bad parameters\n", __func__);
    return -1;
  }
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_OUTPUT, TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE);
  op.params[0].tmpref.buffer = buffer;
  op.params[0].tmpref.size = buffer ? *io_length : 0;
  uint32_t origin = 0;
  TEEC_Result r = invoke(TaCommand::kKlcResponse, &op, &origin);
  if (r != TEEC_SUCCESS) CALOG("TEEC_InvokeCommand failed with code 0x%x origin 0x%x", r, origin);
  *io_length = op.params[1].value.a;
  return 0;
}

int TQVR_LoadTrelData(const kl_info* info, kl_output* out) {
  if (ensure_tee_initialized() < 0) return -1;
  if (info == nullptr || info->key_payload.p_data == nullptr || out == nullptr ||
      info->key_payload.length == 0 ||
      (info->extra_data.length != 0 && info->extra_data.p_data == nullptr)) {
    CALOG("%s, bad parameters\n", __func__);
    return -1;
  }
  const bool withBlock = blockPresent(info->app_control);
  if (withBlock) {
    LOGDUMP("app-header", info->app_control.app_header, 12);
    dumpHeader("app-info-data", info->app_control.app_data.length);
  }
  if (info->extra_data.length != 0 && info->extra_data.p_data != nullptr)
    CALOG("%s, OXA has extra data , Todo ...\n", __func__);
  wire::KlcResponse resp{};
  int r = TQVR_SendKLC(wire::headerWord(*info), info->extra_data.size, info->extra_data.length,
                       info->extra_data.p_data, info->key_payload.size, info->key_payload.length,
                       info->key_payload.p_data, withBlock ? &info->app_control : nullptr, 1,
                       0xFFFFFFFFu, reinterpret_cast<uint8_t*>(&resp));
  CALOG("%s, TREL KLC result:%#x", __func__, static_cast<unsigned>(r));
  if (isResult(r, kKlcResponseReady)) {
    kl_response_slot& slot = withBlock ? out->app_control_response : out->kl_response;
    kl_response_slot& other = withBlock ? out->kl_response : out->app_control_response;
    other.length = other.response_len = 0;
    slot.response_len = slot.size;
    if (resp.pending != 0) {
      TQVR_GetResponse(slot.p_data, &slot.response_len);
    } else {
      putInline(slot, resp.inline_bytes);
      dumpHeader(withBlock ? "response1" : "response2", 4);
    }
    slot.length = minLen(slot.response_len, slot.size);
    return 0;
  }
  clearResponses(out);
  return isResult(r, kKlcFailed) ? -1 : 0;
}

}  // extern "C"
