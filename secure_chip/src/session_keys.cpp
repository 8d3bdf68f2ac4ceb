// Session-key flows: load a session key through the key ladder into the
// key-table entry of a PVR session, an OTT session or a descrambler, naming
// the entry in the key-ladder info word soc_data.
#include <cstdlib>
#include <cstring>

#include "ca_internal.h"
#include "klc.h"
#include "secret_buffer.h"
#include "wire.h"

using namespace orv;

extern "C" {
// Key-ladder info word: kte bits 8-15, user 16-19, algo 20-23, bits 24-25.
uint32_t soc_data = 0x02090000u;
}

namespace {

constexpr uint32_t kUserTsn = 9;   // KT_USER_TSN
constexpr uint32_t kUserTse = 10;  // KT_USER_TSE
constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

void setKte(uint32_t v) { soc_data = (soc_data & ~0x0000FF00u) | ((v & 0xFFu) << 8); }
void setUser(uint32_t v) { soc_data = (soc_data & ~0x000F0000u) | ((v & 0xFu) << 16); }
void setAlgo(uint32_t v) { soc_data = (soc_data & ~0x00F00000u) | ((v & 0xFu) << 20); }
void setTop(uint32_t v) { soc_data = (soc_data & ~0x03000000u) | ((v & 0x3u) << 24); }
uint32_t user() { return (soc_data >> 16) & 0xFu; }

bool badArguments(const kl_info* info, const kl_output* out) {
  return info == nullptr || info->key_payload.p_data == nullptr || out == nullptr ||
         info->key_payload.length == 0 ||
         (info->extra_data.length != 0 && info->extra_data.p_data == nullptr);
}

// The extra-data buffer: the info word, then the caller's extra bytes.
void fillExtra(SecretBuffer& b, const kl_info& info) {
  uint32_t w = soc_data;
  std::memcpy(b.data(), &w, 4);
  if (info.extra_data.length != 0) std::memcpy(b.data() + 4, info.extra_data.p_data, info.extra_data.length);
}

// The application-control copy: the caller's bytes in a zero-filled buffer
// whose length is raised to a multiple of 4.
bool makeAppCopy(const kl_info& info, app_control* copy, SecretBuffer& data) {
  uint64_t l = (uint64_t(info.app_control.app_data.length) + 3) & ~uint64_t(3);
  if (!data.alloc(l)) return false;
  std::memcpy(data.data(), info.app_control.app_data.p_data, info.app_control.app_data.length);
  std::memcpy(copy->app_header, info.app_control.app_header, 12);
  copy->app_data = ca_buffer{uint32_t(l), uint32_t(l), data.data()};
  return true;
}

int pvrCryptoHandle(uint32_t pvr_id, uint32_t* handle) {
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE);
  op.params[0].value.a = pvr_id;
  TEEC_Result r = invoke(TaCommand::kPvrCryptoHandle, &op);
  *handle = op.params[1].value.a;
  return static_cast<int>(r);
}

int pvrQuery(const char* fn, TaCommand cmd, uint32_t handle, const char* what, uint32_t* out) {
  TEEC_Operation op{};
  CALOG("%s, get kte crypto_handle 0x%x\n", fn, handle);
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE);
  op.params[0].value.a = handle;
  TEEC_Result r = invoke(cmd, &op);
  *out = op.params[1].value.a;
  CALOG("%s, get %s result 0x%x\n", fn, what, r);
  CALOG("%s, get %s  0x%x\n", fn, what, *out);
  return static_cast<int>(r);
}

int getPvrPlaybackMode(uint32_t handle, uint32_t* out) {
  if (handle >= 3) return -1;
  return pvrQuery(__func__, TaCommand::kPvrGetPlayback, handle, "is_playback", out);
}

int getPvrCryptoMode(uint32_t handle, uint32_t* out) {
  if (handle > 2) return -1;
  return pvrQuery(__func__, TaCommand::kPvrGetCryptoMode, handle, "crypto_mode", out);
}

int setKeyIndex(TaCommand cmd, uint32_t handle, uint32_t index) {
  TEEC_Operation op{};
  op.started = 1;
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
  op.params[0].value.a = handle;
  op.params[0].value.b = index;
  return static_cast<int>(invoke(cmd, &op));
}

int pvr_crypto_set_key_index(uint32_t handle, uint32_t index) {
  if (ensure_tee_initialized() < 0) return -1;
  CALOG("%s PVR_set_key_index:%d\n", __func__, index);
  return setKeyIndex(TaCommand::kPvrSetKeyIndex, handle, index);
}

int ott_crypto_set_key_index(uint32_t handle, uint32_t index) {
  if (ensure_tee_initialized() < 0) return -1;
  CALOG("%s ott_set_key_index:%d\n", __func__, index);
  return setKeyIndex(TaCommand::kOttSetKeyIndex, handle, index);
}

int getDscAllocKte(uint32_t dsc_id, uint32_t key_version, uint32_t slots[4]) {
  TEEC_Operation op{};
  CALOG("%s, allocate kte type 0x%x\n", __func__, key_version);
  for (int i = 0; i < 4; ++i) slots[i] = kNoSlot;
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE);
  op.params[0].value.a = dsc_id;
  op.params[0].value.b = key_version;
  op.params[1].tmpref.buffer = slots;
  op.params[1].tmpref.size = 16;
  TEEC_Result r = invoke(TaCommand::kDscSessionEntries, &op);
  CALOG("%s, get allocate  kte result 0x%x\n", __func__, r);
  CALOG("%s, get allocate kte type  0x%x\n", __func__, static_cast<unsigned>(op.params[1].tmpref.size));
  return static_cast<int>(r);
}

int getDscAlgo(uint32_t dsc_id, uint32_t* out) {
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE);
  op.params[0].value.a = dsc_id;
  TEEC_Result r = invoke(TaCommand::kDscGetAlgo, &op);
  *out = op.params[1].value.a;
  CALOG("%s, get algo  0x%x result 0x%x\n", __func__, *out, r);
  return static_cast<int>(r);
}

bool pvrOttSuccess(uint32_t r) {
  return r == 0 || r == kKlcResponseReady || r == kKlcInlineAnswer || r == kKlcSessionKeyLoaded ||
         r == kKlcFailed;
}
bool dscSuccess(uint32_t r) {
  return r == 0 || r == kKlcResponseReady || r == kKlcInlineAnswer || r == kKlcDscResponseReady;
}

// Response handling shared by the PVR and OTT flows; true when the result
// is in the success set.
bool commonResponse(int& r, kl_output* out) {
  if (isResult(r, kKlcResponseReady)) {
    out->kl_response.response_len = out->kl_response.size;
    out->app_control_response.length = out->app_control_response.response_len = 0;
    r = TQVR_GetResponse(out->kl_response.p_data, &out->kl_response.response_len);
    CALOG("TQVR kl response ret:%#x", static_cast<unsigned>(r));
    out->kl_response.length = minLen(out->kl_response.response_len, out->kl_response.size);
  } else {
    clearResponses(out);
  }
  return pvrOttSuccess(static_cast<uint32_t>(r));
}

uint8_t kCleanKey[16] = {};

void setSlot(kl_response_slot& s, std::initializer_list<uint8_t> b) {
  uint8_t v[4];
  std::copy(b.begin(), b.end(), v);
  if (s.p_data) std::memcpy(s.p_data, v, 4);
  s.length = 4;
  s.response_len = 4;
}

}  // namespace

extern "C" {

int TQVR_SetPVRSessionKeyData(uint32_t pvr_id, uint32_t key_index, uint32_t algo,
                              const kl_info* info, kl_output* out) {
  if (badArguments(info, out)) {
    CALOG("%s, bad parameters\n", __func__);
    return -1;
  }
  if (ensure_tee_initialized() < 0) {
    CALOG("[%s]: get crypto handle failed with ret = 0x%x\n", __func__, -1);
    return -1;
  }
  uint32_t handle = 0;
  int r = pvrCryptoHandle(pvr_id, &handle);
  if (r != 0) {
    CALOG("[%s]: get crypto handle failed with ret = 0x%x\n", __func__, static_cast<unsigned>(r));
    return r;
  }
  uint32_t entry = 0;
  r = PVR_GetKeyTable(handle, key_index, &entry);
  if (r != 0) {
    CALOG("[%s]: PVR_GetKeyTable failed with ret = 0x%x\n", __func__, static_cast<unsigned>(r));
    return r;
  }
  CALOG("%s, getPvrAllocKte 0x%x\n", __func__, entry);
  CALOG("%s, getPvrAlgo 0x%x\n", __func__, algo);
  SecretBuffer extra;
  if (!extra.alloc(uint64_t(info->extra_data.length) + 4)) {
    CALOG("%s, malloc failed\n", __func__);
    return -1;
  }
  if (algo == 0) setAlgo(0);
  else if (algo == 1) setAlgo(1);
  setKte(entry);
  setTop(3);
  uint32_t playback = 0, mode = 0;
  r = getPvrPlaybackMode(handle, &playback);
  if (r != 0) {
    CALOG("[%s]: getPvrPlaybackMode failed with ret = 0x%x\n", __func__, static_cast<unsigned>(r));
    return r;
  }
  r = getPvrCryptoMode(handle, &mode);
  if (r != 0) {
    CALOG("[%s]: getPvrCryptoMode failed with ret = 0x%x\n", __func__, static_cast<unsigned>(r));
    return r;
  }
  if (mode == 0 || mode == 2) {
    setUser(3);
  } else if (mode == 3) {
    if (playback != 0) {
      setUser(kUserTsn);
      CALOG("%s, KT_USER_TSN soc_data.info.user %d\n", __func__, user());
    } else {
      setUser(kUserTse);
      CALOG("%s, KT_USER_TSE soc_data.info.user %d\n", __func__, user());
    }
  }
  CALOG("%s, soc_data.info.user %d\n", __func__, user());
  fillExtra(extra, *info);
  r = PVR_SetCryptoAlgo(handle, algo);
  if (r != 0) {
    CALOG("[%s]: set crypto algo failed with ret = 0x%x\n", __func__, static_cast<unsigned>(r));
    return r;
  }
  r = pvr_crypto_set_key_index(handle, key_index);
  if (r != 0) {
    CALOG("[%s]: set crypto index failed with ret = 0x%x\n", __func__, static_cast<unsigned>(r));
    return r;
  }
  uint8_t resp[12] = {};
  r = TQVR_SendKLC(wire::headerWord(*info) | (1u << 24), info->extra_data.size + 4,
                   info->extra_data.length + 4, extra.data(), info->key_payload.size,
                   info->key_payload.length, info->key_payload.p_data, nullptr, 2, pvr_id, resp);
  CALOG("%s, KLC result:%#x", __func__, static_cast<unsigned>(r));
  if (!commonResponse(r, out)) {
    CALOG("%s, PVR_SetCryptoKey clean RK \n", __func__);
    ca_buffer clean{0, 16, kCleanKey};
    PVR_SetCryptoKey(handle, key_index, &clean);
  }
  return r;
}

int TQVR_SetOTTSessionKeyData(uint32_t ott_handle, uint32_t key_index, uint32_t algo,
                              const kl_info* info, kl_output* out) {
  if (badArguments(info, out)) {
    CALOG("%s, bad parameters\n", __func__);
    return -1;
  }
  app_control appCopy{};
  SecretBuffer appData;
  const bool withBlock = blockPresent(info->app_control);
  if (withBlock && !makeAppCopy(*info, &appCopy, appData)) {
    CALOG("malloc appdata failed");
    return -1;
  }
  if (ott_handle > 2 || ensure_tee_initialized() < 0) {
    CALOG("[%s]: get crypto handle failed with ret = 0x%x\n", __func__, -1);
    return -1;
  }
  uint32_t entry = 0;
  int r = OTT_GetKeyTable(ott_handle, key_index, &entry);
  if (r != 0) {
    CALOG("[%s]: OTT_GetKeyTable failed with ret = 0x%x\n", __func__, static_cast<unsigned>(r));
    return r;
  }
  CALOG("%s, getOTTAllocKte 0x%x\n", __func__, entry);
  CALOG("%s, getOTTAlgo 0x%x\n", __func__, algo);
  SecretBuffer extra;
  if (!extra.alloc(uint64_t(info->extra_data.length) + 4)) {
    CALOG("%s, malloc failed\n", __func__);
    return -1;
  }
  if (algo <= 2) setAlgo(0);
  setKte(entry);
  setUser(3);
  setTop(3);
  CALOG("%s, soc_data.info.user %d\n", __func__, user());
  fillExtra(extra, *info);
  r = ott_crypto_set_key_index(ott_handle, key_index);
  if (r != 0) {
    CALOG("[%s]: set crypto index failed with ret = 0x%x\n", __func__, static_cast<unsigned>(r));
    return r;
  }
  uint8_t resp[12] = {};
  r = TQVR_SendKLC(wire::headerWord(*info) | (1u << 24), info->extra_data.size + 4,
                   info->extra_data.length + 4, extra.data(), info->key_payload.size,
                   info->key_payload.length, info->key_payload.p_data, withBlock ? &appCopy : nullptr,
                   4, ott_handle, resp);
  CALOG("%s, KLC result:%#x", __func__, static_cast<unsigned>(r));
  if (!commonResponse(r, out)) {
    CALOG("%s, OTT_SetCryptoKey clean RK \n", __func__);
    ca_buffer clean{0, 16, kCleanKey};
    OTT_SetCryptoKey(ott_handle, key_index, &clean);
  }
  return r;
}

int TQVR_SetDescramblingKeyData(uint32_t dsc_id, uint32_t key_version, const ca_buffer* iv,
                                const kl_info* info, kl_output* out) {
  CALOG("%s, key_version 0x%x\n", __func__, key_version);
  if (dsc_id >= 32 || key_version > 1 || badArguments(info, out)) {
    CALOG("%s, bad parameters\n", __func__);
    return -1;
  }
  if (ensure_tee_initialized() < 0) return -1;
  if (iv != nullptr && iv->p_data != nullptr && iv->length != 0) {
    int ivr = RKV_DscSetIV(dsc_id, key_version, iv->p_data, iv->length);
    CALOG("%s, RKV_DscSetIV result 0x%x\n", __func__, static_cast<unsigned>(ivr));
  }
  app_control appCopy{};
  SecretBuffer appData;
  const bool withBlock = blockPresent(info->app_control);
  if (withBlock && !makeAppCopy(*info, &appCopy, appData)) {
    CALOG("malloc appdata failed");
    return -1;
  }
  if (info->extra_data.length != 0) CALOG("%s, OXA has extra data , Todo ...\n", __func__);
  SecretBuffer extra;
  if (!extra.alloc(uint64_t(info->extra_data.length) + 4)) {
    CALOG("%s, malloc failed\n", __func__);
    return -1;
  }
  uint32_t slots[4];
  int r = getDscAllocKte(dsc_id, key_version, slots);
  if (r != 0) {
    CALOG("[%s]: getDscAllocKte failed with ret = 0x%x\n", __func__, static_cast<unsigned>(r));
    return r;
  }
  uint32_t dalgo = 0;
  r = getDscAlgo(dsc_id, &dalgo);
  if (r != 0) {
    CALOG("[%s]: getDscAlgo failed with ret = 0x%x\n", __func__, static_cast<unsigned>(r));
    return r;
  }
  if (dalgo == 0) setAlgo(0xA);
  else if (dalgo == 2) setAlgo(9);
  else if (dalgo == 1) setAlgo(0);
  else {
    CALOG("[%s]: Unsupport algo: %d\n", __func__, dalgo);
    return -1;
  }
  r = 0;
  for (int i = 0; i < 4; ++i) {
    if (slots[i] == kNoSlot) continue;
    setKte(slots[i]);
    setUser(kUserTsn);
    fillExtra(extra, *info);
    uint32_t header = wire::headerWord(*info) | (1u << 24);
    CALOG("%s, kl_info.extra_data_control_byte:%#x\n", __func__, header >> 24);
    uint32_t exSize = info->extra_data.size + 4, exLen = info->extra_data.length + 4;
    if (info->app_control.app_data.length == 0) {
      uint32_t again = 0;
      r = getDscAlgo(dsc_id, &again);
      if (r != 0) {
        CALOG("[%s]: getDscAlgo failed with ret = 0x%x\n", __func__, static_cast<unsigned>(r));
        return r;
      }
      uint32_t w = soc_data;
      std::memcpy(extra.data(), &w, 4);
      exSize = exLen = 4;
    }
    CALOG("%s, descrambler_id:%#x\n", __func__, dsc_id);
    dumpHeader("kl_info.extra_data.p_data", exLen);
    LOGDUMP("kl_info.key_payload.header", info->header, 3);
    dumpHeader("kl_info.key_payload.p_data", info->key_payload.length);
    uint8_t resp[12] = {};
    r = TQVR_SendKLC(header, exSize, exLen, extra.data(), info->key_payload.size, info->key_payload.length,
                     info->key_payload.p_data, withBlock ? &appCopy : nullptr, 0, dsc_id, resp);
    CALOG("%s,%d KLC result:0x%x\n", __func__, __LINE__, static_cast<unsigned>(r));
    wire::KlcResponse answer;
    std::memcpy(&answer, resp, sizeof answer);
    kl_response_slot& kl = out->kl_response;
    kl_response_slot& app = out->app_control_response;
    if (isResult(r, kKlcResponseReady) || isResult(r, kKlcDscResponseReady)) {
      if (withBlock) {
        CALOG("app_control_response.size = %d", app.size);
        if (app.size == 0) {
          setSlot(app, {0, 0, 0, 0});
        } else {
          app.response_len = app.size;
          kl.length = kl.response_len = 4;
          if (answer.pending != 0) {
            r = TQVR_GetResponse(app.p_data, &app.response_len);
          } else {
            putInline(app, answer.inline_bytes);
            dumpHeader("response1", 4);
            r = kKlcInlineAnswer;
          }
          CALOG("%s,%d TQVR app response ret:%#x response_len = %d\n", __func__, __LINE__,
                static_cast<unsigned>(r), app.response_len);
          app.length = minLen(app.response_len, app.size);
        }
      } else {
        CALOG("kl_response.size = %d", kl.size);
        if (kl.size == 0) {
          setSlot(kl, {6, 0, 0, 0});
        } else {
          kl.response_len = kl.size;
          app.length = app.response_len = 0;
          if (answer.pending != 0) {
            r = TQVR_GetResponse(kl.p_data, &kl.response_len);
          } else {
            putInline(kl, answer.inline_bytes);
            dumpHeader("response2", 4);
            r = kKlcInlineAnswer;
          }
          CALOG("%s,%d TQVR app response ret:%#x\n", __func__, __LINE__, static_cast<unsigned>(r));
          kl.length = minLen(kl.response_len, kl.size);
        }
      }
    } else if (isResult(r, kKlcInlineAnswer)) {
      clearResponses(out);
    } else {
      setSlot(kl, {6, 0, 0, 0});
      setSlot(app, {0, 0, 0, 0});
    }
  }
  if (!dscSuccess(static_cast<uint32_t>(r))) RKV_DscSetKey(dsc_id, key_version, kCleanKey, 16);
  int ret = isResult(r, kKlcFailed) ? -1 : 0;
  CALOG("%s,%d ret = 0x%x\n", __func__, __LINE__, static_cast<unsigned>(ret));
  return ret;
}

}  // extern "C"
