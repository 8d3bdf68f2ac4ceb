// Key ladder, key table and descrambler keys: one CA trusted-application
// command each.
#include <cstring>

#include "ca_internal.h"
#include "wire.h"

using namespace orv;

namespace {
constexpr uint32_t kMaxDsc = 32;

void setValue(TEEC_Operation& op, int i, uint32_t a, uint32_t b) {
  op.params[i].value.a = a;
  op.params[i].value.b = b;
}
void setTemp(TEEC_Operation& op, int i, const void* p, uint32_t len) {
  op.params[i].tmpref.buffer = const_cast<void*>(p);
  op.params[i].tmpref.size = len;
}
}  // namespace

extern "C" {

int RKV_kl_derive_key(uint32_t kte, uint32_t crypto_handle, uint32_t algo, const ca_buffer* cssk,
                      const ca_buffer* key) {
  TEEC_Operation op{};
  if (ensure_tee_initialized() < 0) return -1;
  if (cssk == nullptr || key == nullptr) {
    CALOG("%s, bad params\n", __func__);
    return -1;
  }
  CALOG("%s:%d kte=0x%x crypto_handle=%d", __func__, __LINE__, kte, crypto_handle);
  CALOG("%s:%d algo=%s", __func__, __LINE__, algo == 1 ? "PVR_CRYPTO_ALGO_TDES" : "PVR_CRYPTO_ALGO_AES");
  dumpHeader("CSSK", cssk->length);
  dumpHeader("key", key->length);
  op.started = 1;
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT,
                                   TEEC_VALUE_INPUT);
  setValue(op, 0, kte, crypto_handle);
  setTemp(op, 1, cssk->p_data, cssk->length);
  setTemp(op, 2, key->p_data, key->length);
  setValue(op, 3, algo, 0);
  TEEC_Result r = invoke(TaCommand::kKlDeriveKey, &op);
  CALOG("%s, %d set key result 0x%x", __func__, __LINE__, r);
  return static_cast<int>(r);
}

int RKV_kt_alloc_kte(uint32_t* out) {
  TEEC_Operation op{};
  if (ensure_tee_initialized() < 0) return -1;
  if (out == nullptr) {
    CALOG("%s, bad params\n", __func__);
    return -1;
  }
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
  setValue(op, 0, 0, 0);
  TEEC_Result r = invoke(TaCommand::kKtAllocEntry, &op);
  *out = op.params[0].value.a;
  return static_cast<int>(r);
}

int RKV_kt_free_kte(uint32_t kte) {
  TEEC_Operation op{};
  if (ensure_tee_initialized() < 0) return -1;
  if (kte >= 256) {
    CALOG("%s, bad params\n", __func__);
    return -1;
  }
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
  setValue(op, 0, kte, 0);
  return static_cast<int>(invoke(TaCommand::kKtFreeEntry, &op));
}

int RKV_run_crypto_with_kt(const run_crypto_params* params) {
  TEEC_Operation op{};
  if (ensure_tee_initialized() < 0) return -1;
  if (params == nullptr) {
    CALOG("%s, bad params\n", __func__);
    return -1;
  }
  wire::RunCrypto rec = wire::encode(*params);
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT,
                                   TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_OUTPUT);
  setTemp(op, 0, &rec, sizeof rec);
  setTemp(op, 1, params->in, params->in_len);
  setTemp(op, 2, params->in2, params->in2_len);
  setTemp(op, 3, params->out, params->out_len);
  return static_cast<int>(invoke(TaCommand::kRunCryptoWithEntry, &op));
}

int RKV_DscOpen(const dsc_open_params* params, uint32_t* out_dsc_id) {
  TEEC_Operation op{};
  if (ensure_tee_initialized() < 0) return -3;
  if (params == nullptr || out_dsc_id == nullptr) {
    CALOG("%s, bad params\n", __func__);
    return -1;
  }
  op.started = 1;
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, TEEC_VALUE_INPUT, TEEC_NONE, TEEC_NONE);
  setValue(op, 0, params->dmx_id, params->algo);
  setValue(op, 1, params->ecm_pid, 0);
  TEEC_Result r = invoke(TaCommand::kDscOpen, &op);
  // A failed command leaves the in word unless the application wrote one.
  *out_dsc_id = r == TEEC_SUCCESS ? op.params[0].value.a : 0;
  CALOG("%s, open *dsc_id 0x%x dmx_id 0x%x algo 0x%x ecm_pid 0x%x result is 0x%x ", __func__,
        *out_dsc_id, params->dmx_id, params->algo, params->ecm_pid, r);
  return static_cast<int>(r);
}

int RKV_DscClose(uint32_t dsc_id) {
  TEEC_Operation op{};
  if (dsc_id >= kMaxDsc) return -1;
  if (ensure_tee_initialized() < 0) return -3;
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
  setValue(op, 0, dsc_id, 0);
  TEEC_Result r = invoke(TaCommand::kDscClose, &op);
  CALOG("%s, close dsc 0x%x result is 0x%x", __func__, dsc_id, r);
  return static_cast<int>(r);
}

int RKV_DscAllocKeytable(uint32_t dsc_id, uint32_t type, uint32_t* out_kte) {
  TEEC_Operation op{};
  if (dsc_id >= kMaxDsc) return -1;
  if (ensure_tee_initialized() < 0) return -3;
  if (out_kte == nullptr) {
    CALOG("%s, bad params\n", __func__);
    return -1;
  }
  CALOG("%s, allocate kte type 0x%x\n", __func__, type);
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE);
  setValue(op, 0, dsc_id, type);
  TEEC_Result r = invoke(TaCommand::kDscAllocKeyTable, &op);
  *out_kte = op.params[1].value.a;
  CALOG("%s, allocate kte result 0x%x\n", __func__, r);
  CALOG("%s, allocate kte type  0x%x\n", __func__, op.params[1].value.b);
  return static_cast<int>(r);
}

int RKV_DscFreeKeytable(uint32_t dsc_id, uint32_t kte) {
  TEEC_Operation op{};
  if (dsc_id >= kMaxDsc) return -1;
  if (kte == 0) {
    CALOG("%s, bad params\n", __func__);
    return -1;
  }
  if (ensure_tee_initialized() < 0) return -3;
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
  setValue(op, 0, dsc_id, kte);
  TEEC_Result r = invoke(TaCommand::kDscFreeKeyTable, &op);
  CALOG("%s, free kte  0x%x  result 0x%x \n", __func__, kte, r);
  return static_cast<int>(r);
}

int RKV_DscSetKey(uint32_t dsc_id, uint32_t parity, const uint8_t* key, uint32_t len) {
  TEEC_Operation op{};
  if (dsc_id >= kMaxDsc) return -1;
  if (ensure_tee_initialized() < 0) return -3;
  if (parity > 1) return -4;
  CALOG("%s, set %s key", __func__, parity == 0 ? "even" : "odd");
  dumpHeader("key", len);
  op.started = 1;
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_INPUT, TEEC_NONE, TEEC_NONE);
  setValue(op, 0, dsc_id, parity);
  setTemp(op, 1, key, len);
  TEEC_Result r = invoke(TaCommand::kDscSetKeyOrIv, &op);
  CALOG("%s, %d set key result 0x%x", __func__, __LINE__, r);
  return static_cast<int>(r);
}

int RKV_DscSetIV(uint32_t dsc_id, uint32_t parity, const uint8_t* iv, uint32_t len) {
  TEEC_Operation op{};
  CALOG("%s, key_version %d", __func__, parity);
  if (dsc_id >= kMaxDsc) return -1;
  if (ensure_tee_initialized() < 0) return -3;
  if (parity > 1) return -4;
  CALOG("%s, dsc_id %d", __func__, dsc_id);
  dumpHeader("key", len);
  op.started = 1;
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_INPUT, TEEC_NONE, TEEC_NONE);
  setValue(op, 0, dsc_id, parity == 0 ? 2 : 3);
  setTemp(op, 1, iv, len);
  TEEC_Result r = invoke(TaCommand::kDscSetKeyOrIv, &op);
  CALOG("%s, set %s IV", __func__, parity == 0 ? "even" : "odd");
  CALOG("%s, %d set iv result 0x%x", __func__, __LINE__, r);
  return static_cast<int>(r);
}

int RKV_DscSetCWSK(uint32_t dsc_id, uint32_t index, const uint8_t* key, uint32_t len) {
  TEEC_Operation op{};
  if (ensure_tee_initialized() < 0) return -1;
  CALOG("%s, dsc_id=0x%x set %d key", __func__, dsc_id, index);
  dumpHeader("key", len);
  op.started = 1;
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_INPUT, TEEC_NONE, TEEC_NONE);
  setValue(op, 0, dsc_id, index);
  setTemp(op, 1, key, len);
  TEEC_Result r = invoke(TaCommand::kDscSetCwsk, &op);
  CALOG("%s, %d set key result 0x%x", __func__, __LINE__, r);
  return static_cast<int>(r);
}

int RKV_DscSetCWUK(uint32_t first, uint32_t second, const uint8_t* key, uint32_t len) {
  TEEC_Operation op{};
  if (ensure_tee_initialized() < 0) return -1;
  op.started = 1;
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_INPUT, TEEC_NONE, TEEC_NONE);
  setValue(op, 0, first, second);
  setTemp(op, 1, key, len);
  return static_cast<int>(invoke(TaCommand::kDscSetCwuk, &op));
}

}  // extern "C"
