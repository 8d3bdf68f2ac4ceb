// Secure pipelines, secure memory, PVR crypto and OTT crypto.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ca_internal.h"
#include "secret_buffer.h"
#include "wire.h"

using namespace orv;

namespace {

// PVR_RunCrypto: the two shared blocks of a call, guarded by their mutex.
std::mutex g_pvr_mu;
TEEC_SharedMemory g_pvr_in;
TEEC_SharedMemory g_pvr_out;
// OTT_Decrypt calls are serialised by their own mutex.
std::mutex g_ott_mu;

void setValue(TEEC_Operation& op, int i, uint32_t a, uint32_t b) {
  op.params[i].value.a = a;
  op.params[i].value.b = b;
}

void* addrPtr(uint32_t a) { return reinterpret_cast<void*>(static_cast<uintptr_t>(a)); }

// One value command with {a, b} in parameter 0.
int valueCommand(TaCommand cmd, uint32_t started, uint32_t a, uint32_t b) {
  TEEC_Operation op{};
  op.started = started;
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
  setValue(op, 0, a, b);
  return static_cast<int>(invoke(cmd, &op));
}

// Command with {a, b} in and a value out; the answer's first word through out.
int queryCommand(TaCommand cmd, uint32_t started, uint32_t a, uint32_t b, uint32_t* out) {
  TEEC_Operation op{};
  op.started = started;
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE);
  setValue(op, 0, a, b);
  TEEC_Result r = invoke(cmd, &op);
  *out = op.params[1].value.a;
  return static_cast<int>(r);
}

int keyCommand(TaCommand cmd, uint32_t handle, uint32_t index, const ca_buffer* key) {
  TEEC_Operation op{};
  op.started = 1;
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_INPUT, TEEC_NONE, TEEC_NONE);
  setValue(op, 0, handle, index);
  op.params[1].tmpref.buffer = key->p_data;
  op.params[1].tmpref.size = key->length;
  return static_cast<int>(invoke(cmd, &op));
}

int pipeline_set_pvr_handle(const pvr_open_params* params, uint32_t handle) {
  TEEC_Operation op{};
  if (ensure_tee_initialized() < 0) {
    CALOG("%s error:%d\n", __func__, __LINE__);
    return -1;
  }
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_INPUT, TEEC_NONE, TEEC_NONE);
  setValue(op, 0, params->word0, params->word2);
  setValue(op, 1, handle, 0);
  int r = static_cast<int>(invoke(TaCommand::kPipelineSetPvrHandle, &op));
  CALOG("%s pipeline_set_pvr_handle ret :%d\n", __func__, r);
  return r;
}

}  // namespace

namespace orv {

int OTT_GetKeyTable(uint32_t handle, uint32_t type, uint32_t* out_kte) {
  if (handle > 2 || ensure_tee_initialized() < 0 || out_kte == nullptr) return -1;
  CALOG("%s, get kte crypto_handle 0x%x\n", __func__, handle);
  CALOG("%s, get kte type 0x%x\n", __func__, type);
  int r = queryCommand(TaCommand::kOttGetKeyTable, 0, handle, type, out_kte);
  CALOG("%s, get allocate kte result 0x%x\n", __func__, static_cast<unsigned>(r));
  CALOG("%s, get allocate kte  0x%x\n", __func__, *out_kte);
  return r;
}

}  // namespace orv

extern "C" {

int PIPELINE_Create(uint32_t dmx_id, uint32_t mode, uint32_t* out_pipe) {
  TEEC_Operation op{};
  if (ensure_tee_initialized() < 0) return -1;
  if (out_pipe == nullptr) {
    CALOG("%s, bad parameters\n", __func__);
    return -1;
  }
  *out_pipe = 0xFFFFFFFFu;
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_INOUT, TEEC_NONE, TEEC_NONE);
  setValue(op, 0, dmx_id, mode);
  TEEC_Result r = invoke(TaCommand::kPipelineCreate, &op);
  if (r == TEEC_SUCCESS) *out_pipe = op.params[1].value.a;
  CALOG("%s %d PIPELINE_Create 0x%x\n", __func__, __LINE__, r);
  CALOG("%s %d dmx_id %d, mode %d, pipe_id 0x%x\n", __func__, __LINE__, dmx_id, mode, *out_pipe);
  return static_cast<int>(r);
}

int PIPELINE_Release(uint32_t pipe) {
  if (ensure_tee_initialized() < 0) return -1;
  int r = valueCommand(TaCommand::kPipelineRelease, 0, pipe, 0);
  CALOG("%s %d pipeline_release 0x%x %d\n", __func__, __LINE__, static_cast<unsigned>(r), pipe);
  return r;
}

int PIPELINE_SetMode(uint32_t pipe, uint32_t mode) {
  if (ensure_tee_initialized() < 0) return -1;
  int r = valueCommand(TaCommand::kPipelineSetMode, 0, pipe, mode);
  CALOG("%s %d PIPELINE_SetMode %d, 0x%x\n", __func__, __LINE__, mode, static_cast<unsigned>(r));
  return r;
}

int PIPELINE_AllocSecmem(uint32_t pipe, uint32_t size, uint32_t* out_paddr) {
  TEEC_Operation op{};
  if (ensure_tee_initialized() < 0) return -1;
  if (out_paddr == nullptr) {
    CALOG("%s, bad parameters\n", __func__);
    return -1;
  }
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, TEEC_VALUE_INPUT, TEEC_NONE, TEEC_NONE);
  setValue(op, 0, size, 0);
  setValue(op, 1, pipe, 0);
  TEEC_Result r = invoke(TaCommand::kPipelineAllocSecmem, &op);
  if (r != TEEC_SUCCESS) return static_cast<int>(r);
  *out_paddr = op.params[0].value.b;
  CALOG("%s: pipe_id=%d size=%d *paddr=%p\n", __func__, pipe, size, addrPtr(*out_paddr));
  return 0;
}

int PIPELINE_FreeSecmem(uint32_t pipe, uint32_t paddr) {
  if (ensure_tee_initialized() < 0) return -1;
  int r = valueCommand(TaCommand::kPipelineFreeSecmem, 0, paddr, pipe);
  CALOG("%s: pipe_id=%d paddr=0x%x ret=%d\n", __func__, pipe, paddr, r);
  return r;
}

int pipeline_get_buffer_status(uint32_t pipe, const void* addr, uint32_t len) {
  TEEC_Operation op{};
  if (ensure_tee_initialized() < 0) return -1;
  // Secure memory has 32-bit addresses: anything else is normal memory.
  if (!wire::fits32(addr)) return 0;
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_INOUT, TEEC_NONE, TEEC_NONE);
  setValue(op, 0, pipe, wire::ptrWord(addr));
  setValue(op, 1, len, 0);
  if (invoke(TaCommand::kPipelineBufferStatus, &op) != TEEC_SUCCESS) return -2;
  return static_cast<int>(op.params[1].value.b);
}

int pipeline_set_pvr_extra_info(uint32_t pipe, const uint32_t info[2]) {
  TEEC_Operation op{};
  if (ensure_tee_initialized() < 0) return -3;
  if (info == nullptr) {
    CALOG("%s, bad parameters\n", __func__);
    return -1;
  }
  op.started = 1;
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, TEEC_VALUE_INPUT, TEEC_NONE, TEEC_NONE);
  setValue(op, 0, pipe, info[0]);
  setValue(op, 1, info[1], 0);
  TEEC_Result r = invoke(TaCommand::kPipelineSetPvrExtraInfo, &op);
  CALOG("%s, pipeline_set_pvr_extra_info result is 0x%x ", __func__, r);
  return static_cast<int>(r);
}

int PVR_OpenCrypto(const pvr_open_params* params, uint32_t* out_handle) {
  TEEC_Operation op{};
  if (ensure_tee_initialized() < 0 || params == nullptr || out_handle == nullptr) {
    CALOG("%s error:%d\n", __func__, __LINE__);
    return -1;
  }
  op.started = 1;
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, TEEC_NONE);
  setValue(op, 0, params->word0, params->word1);
  setValue(op, 1, params->word2, 0);
  int r = static_cast<int>(invoke(TaCommand::kPvrOpen, &op));
  if (r == 0) {
    *out_handle = op.params[2].value.a;
    r = pipeline_set_pvr_handle(params, *out_handle);
    CALOG("%s PVR_OpenCrypto pipeline_set_pvr_handle ret :%d\n", __func__, r);
  }
  CALOG("%s PVR_OpenCrypto:*p_crypto_handle %d\n", __func__, *out_handle);
  return r;
}

int PVR_SetCryptoAlgo(uint32_t handle, uint32_t algo) {
  if (ensure_tee_initialized() < 0) return -1;
  CALOG("%s PVR_SetCryptoAlgo:%d\n", __func__, algo);
  return valueCommand(TaCommand::kPvrSetAlgo, 1, handle, algo);
}

int PVR_SetCryptoMode(uint32_t handle, uint32_t mode) {
  if (ensure_tee_initialized() < 0) return -1;
  CALOG("%s crypto_handle:%d mode:%d\n", __func__, handle, mode);
  return valueCommand(TaCommand::kPvrSetMode, 1, handle, mode);
}

int PVR_SetCryptoKey(uint32_t handle, uint32_t key_index, const ca_buffer* key) {
  if (ensure_tee_initialized() < 0) return -1;
  if (key == nullptr || key->p_data == nullptr || key->length == 0) {
    CALOG("%s error:%d\n", __func__, __LINE__);
    return -1;
  }
  return keyCommand(TaCommand::kPvrSetKey, handle, key_index, key);
}

int PVR_CloseCrypto(uint32_t handle) {
  if (ensure_tee_initialized() < 0) return -1;
  return valueCommand(TaCommand::kPvrClose, 1, handle, 0);
}

int PVR_GetKeyTable(uint32_t handle, uint32_t type, uint32_t* out_kte) {
  if (handle > 2 || ensure_tee_initialized() < 0) return -1;
  if (out_kte == nullptr) {
    CALOG("%s, bad parameters\n", __func__);
    return -1;
  }
  CALOG("%s, get kte crypto_handle 0x%x\n", __func__, handle);
  CALOG("%s, get kte type 0x%x\n", __func__, type);
  int r = queryCommand(TaCommand::kPvrGetKeyTable, 0, handle, type, out_kte);
  CALOG("%s, get allocate kte result 0x%x\n", __func__, static_cast<unsigned>(r));
  CALOG("%s, get allocate kte  0x%x\n", __func__, *out_kte);
  return r;
}

int PVR_RunCrypto(uint32_t handle, const uint8_t* src, uint32_t src_len, uint8_t* dst,
                  uint32_t* io_dst_len, uint32_t mode_word) {
  if (ensure_tee_initialized() < 0) return -1;
  if (src == nullptr || src_len == 0 || dst == nullptr || io_dst_len == nullptr) {
    CALOG("%s error:%d\n", __func__, __LINE__);
    return -1;
  }
  const uint32_t cap = *io_dst_len;
  if (cap < src_len) {
    CALOG("%s %d error in_len %d more than p_out_len %d:\n", __func__, __LINE__, src_len, cap);
    return -1;
  }
  std::lock_guard<std::mutex> lock(g_pvr_mu);
  int ret = -1;
  bool haveIn = false, haveOut = false;
  do {
    // Input block: header, then the data of a normal-memory range.
    int inStatus = pipeline_get_buffer_status(handle, src, src_len);
    g_pvr_in = TEEC_SharedMemory{};
    g_pvr_in.size = uint64_t(src_len) + 12;
    g_pvr_in.flags = TEEC_MEM_INPUT;
    TEEC_Result a = uint64_t(src_len) + 12 > UINT32_MAX ? TEEC_ERROR_OUT_OF_MEMORY
                                                        : TEEC_AllocateSharedMemory(&g_ctx, &g_pvr_in);
    if (a != TEEC_SUCCESS) {
      CALOG("%s %d allocshm input failed %d:\n", __func__, __LINE__, static_cast<int>(a));
      break;
    }
    haveIn = true;
    uint8_t* inBlock = static_cast<uint8_t*>(g_pvr_in.buffer);
    if (inStatus < 0) {
      CALOG("%s:%d check in buffer error:%d\n", __func__, __LINE__, inStatus);
      CALOG("%s: p_in_buf=%p in_len=%d\n", __func__, static_cast<const void*>(src), src_len);
      CALOG("%s: p_out_buf=%p p_out_len=%d\n", __func__, static_cast<void*>(dst), cap);
      break;
    }
    wire::PvrRunHeader inHead{};
    if (inStatus == 1) {
      inHead = {wire::ptrWord(src), src_len, 1};
    } else {
      inHead = {wire::ptrWord(inBlock + 12), src_len, 0};
      std::memcpy(inBlock + 12, src, src_len);
    }
    std::memcpy(inBlock, &inHead, sizeof inHead);

    // Output block: header, then room for a normal-memory result.
    int outStatus = pipeline_get_buffer_status(handle, dst, cap);
    g_pvr_out = TEEC_SharedMemory{};
    g_pvr_out.size = uint64_t(cap) + 12;
    g_pvr_out.flags = TEEC_MEM_OUTPUT;
    a = uint64_t(cap) + 12 > UINT32_MAX ? TEEC_ERROR_OUT_OF_MEMORY
                                        : TEEC_AllocateSharedMemory(&g_ctx, &g_pvr_out);
    if (a != TEEC_SUCCESS) {
      CALOG("%s %d allocshm output failed %d:\n", __func__, __LINE__, static_cast<int>(a));
      break;
    }
    haveOut = true;
    uint8_t* outBlock = static_cast<uint8_t*>(g_pvr_out.buffer);
    if (outStatus < 0) {
      CALOG("%s:%d check out buffer error:%d\n", __func__, __LINE__, outStatus);
      CALOG("%s: p_in_buf=%p in_len=%d\n", __func__, static_cast<const void*>(src), src_len);
      CALOG("%s: p_out_buf=%p p_out_len=%d\n", __func__, static_cast<void*>(dst), cap);
      break;
    }
    const bool copyBack = outStatus != 1;
    wire::PvrRunHeader outHead = copyBack ? wire::PvrRunHeader{wire::ptrWord(outBlock + 12), cap, 0}
                                          : wire::PvrRunHeader{wire::ptrWord(dst), cap, 1};
    std::memcpy(outBlock, &outHead, sizeof outHead);

    TEEC_Operation op{};
    op.started = 1;
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_WHOLE, TEEC_MEMREF_WHOLE,
                                     TEEC_VALUE_OUTPUT);
    setValue(op, 0, handle, mode_word);
    op.params[1].memref.parent = &g_pvr_in;
    op.params[1].memref.size = g_pvr_in.size;
    op.params[2].memref.parent = &g_pvr_out;
    op.params[2].memref.size = g_pvr_out.size;
    TEEC_Result r = invoke(TaCommand::kPvrRun, &op);
    uint32_t outLen = op.params[3].value.a;
    ret = static_cast<int>(r);
    if (copyBack && r == TEEC_SUCCESS) {
      if (outLen > cap) {
        CALOG("%s:%d error out length :%d\n", __func__, __LINE__, outLen);
        ret = -1;
      } else {
        std::memcpy(dst, outBlock + 12, outLen);
      }
    }
    *io_dst_len = outLen;
  } while (false);
  if (haveIn) TEEC_ReleaseSharedMemory(&g_pvr_in);
  if (haveOut) TEEC_ReleaseSharedMemory(&g_pvr_out);
  return ret;
}

int OTT_OpenCrypto(const uint32_t* in, uint32_t* out_handle) {
  if (ensure_tee_initialized() < 0 || in == nullptr || out_handle == nullptr) {
    CALOG("%s error:%d\n", __func__, __LINE__);
    return -1;
  }
  // The returned word is stored whatever the result (0 when the
  // application answered none).
  int r = queryCommand(TaCommand::kOttOpen, 1, *in, 0, out_handle);
  CALOG("%s OTT_OpenCrypto : *p_ott_handle%d\n", __func__, *out_handle);
  return r;
}

int OTT_SetCryptoAlgo(uint32_t handle, uint32_t algo) {
  if (ensure_tee_initialized() < 0) return -1;
  CALOG("%s OTT_SetCryptoAlgo:%d\n", __func__, algo);
  return valueCommand(TaCommand::kOttSetAlgo, 1, handle, algo);
}

int OTT_SetCryptoKey(uint32_t handle, uint32_t key_index, const ca_buffer* key) {
  if (ensure_tee_initialized() < 0) return -1;
  if (key == nullptr || key->p_data == nullptr || key->length == 0) {
    CALOG("%s error:%d\n", __func__, __LINE__);
    return -1;
  }
  return keyCommand(TaCommand::kOttSetKey, handle, key_index, key);
}

int OTT_CloseCrypto(uint32_t handle) {
  if (ensure_tee_initialized() < 0) return -1;
  return valueCommand(TaCommand::kOttClose, 1, handle, 0);
}

int OTT_Decrypt(uint32_t handle, ott_decrypt_param* param) {
  if (param == nullptr) {
    CALOG("%s, bad params\n", __func__);
    return -1;
  }
  if (param->ott_type != 0 && param->ott_type != 1) {
    CALOG("%s:%d error:bad params ott_type %d\n", __func__, __LINE__, param->ott_type);
    return -1;
  }
  if (ensure_tee_initialized() < 0) return -1;
  std::lock_guard<std::mutex> lock(g_ott_mu);
  SecretBuffer block;
  if (!block.alloc(sizeof(wire::OttBlock))) {
    CALOG("malloc failed");
    return static_cast<int>(TEEC_ERROR_GENERIC);
  }
  const wire::OttBlock image = wire::encode(handle, *param);
  std::memcpy(block.data(), &image, sizeof image);
  TEEC_Operation op{};
  op.params[0].tmpref.buffer = block.data();
  op.params[0].tmpref.size = block.size();
  op.params[1].tmpref.buffer = const_cast<uint8_t*>(param->aux);
  op.params[1].tmpref.size = param->aux_len;
  op.params[2].tmpref.buffer = const_cast<uint8_t*>(param->src);
  op.params[2].tmpref.size = param->src_len;
  TEEC_Result r;
  if (param->ott_type == 0) {
    const char* name = "ott_decrypt_dash";
    CALOG("%s, ca param->dst %p\n", name, static_cast<void*>(param->dst));
    CALOG("%s, ca param->dst_len %d\n", name, param->dst_len);
    CALOG("%s, ca param->src %p\n", name, static_cast<const void*>(param->src));
    CALOG("%s, ca param->src_len %d\n", name, param->src_len);
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT,
                                     TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_OUTPUT);
    if (param->dst_valid == 1) {
      op.params[3].tmpref.buffer = param->dst;
      op.params[3].tmpref.size = param->dst_len;
    }
    r = invoke(TaCommand::kOttDecryptDash, &op);
    param->dst_len = static_cast<uint32_t>(op.params[3].tmpref.size);
    CALOG("%s, param->dst_len %d\n", name, param->dst_len);
  } else {
    const char* name = "ott_decrypt_hls";
    CALOG("%s:%d, memref param->src %p\n", name, __LINE__, static_cast<const void*>(param->src));
    CALOG("%s:%d, memref param->src_len %d\n", name, __LINE__, param->src_len);
    CALOG("%s, ca param->dst %p\n", name, static_cast<void*>(param->dst));
    CALOG("%s, ca param->dst_len %d\n", name, param->dst_len);
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT,
                                     TEEC_MEMREF_TEMP_INPUT, TEEC_NONE);
    r = invoke(TaCommand::kOttDecryptHls, &op);
    param->dst_len = 0;
  }
  return static_cast<int>(r);
}

}  // extern "C"
