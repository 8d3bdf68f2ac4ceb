// DRM key store over the key-provisioning library, and the ETSI key-ladder
// derivation (command 512).
#include <key_provision.h>

#include <string.h>

#include <cstring>

#include "ca_internal.h"

using namespace orv;

namespace {

struct KeyPackage {
  const char* name;
  uint32_t type;
};
const KeyPackage kPackages[] = {
    {"widevine", 0x11},
    {"netflix", 0xA1},
    {"playready_key", 0x21},
    {"playready_certificate", 0x22},
};

constexpr int kNotProvisioned = static_cast<int>(TEEC_ERROR_ITEM_NOT_FOUND);
constexpr uint32_t kRpmb = 0x80000100u, kTee = 0x80000000u, kEfuse = 0xF0000000u;

int check_key_package_name(const char* name, uint32_t* out_type) {
  CALOG("[ZVP] check key package name [%s]\n", name);
  for (const auto& p : kPackages) {
    if (strcmp(name, p.name) == 0) {
      *out_type = p.type;
      return 0;
    }
  }
  return 1;
}

struct SharedBlock {
  TEEC_SharedMemory shm{};
  bool live = false;
  TEEC_Result alloc(size_t size) {
    shm.size = size;
    shm.flags = TEEC_MEM_INPUT | TEEC_MEM_OUTPUT;
    TEEC_Result r = TEEC_AllocateSharedMemory(&g_ctx, &shm);
    live = r == TEEC_SUCCESS;
    if (live) memset(shm.buffer, 0, size);
    return r;
  }
  uint8_t* bytes() { return static_cast<uint8_t*>(shm.buffer); }
  ~SharedBlock() {
    if (!live) return;
    explicit_bzero(shm.buffer, shm.size);
    TEEC_ReleaseSharedMemory(&shm);
  }
};

}  // namespace

extern "C" {

int zvp_drm_get_protect_format(const char* name, char* out, uint32_t out_len) {
  if (name == nullptr || out == nullptr || out_len <= 10) {
    CALOG("[ZVP] drm_get_protect_format invalid params\n");
    return -2;
  }
  uint32_t type = 0;
  if (check_key_package_name(name, &type) != 0) {
    CALOG("[ZVP] drm_get_protect_format invalid key name [%s]\n", name);
    return -2;
  }
  memcpy(out, "soc_keybox", 11);
  CALOG("[ZVP] drm_get_protect_format success, key_type 0x%02x\n", type);
  CALOG("[ZVP] drm_get_protect_format success, protect format [%s]\n", out);
  return 0;
}

int zvp_drm_store_key(const char* name, const uint8_t* data, uint32_t length) {
  if (name == nullptr || data == nullptr) {
    CALOG("[ZVP] drm_store_key invalidparams\n");
    return -2;
  }
  uint32_t type = 0;
  if (check_key_package_name(name, &type) != 0) {
    CALOG("[ZVP] zvp_drm_store_key invalid key name [%s]\n", name);
    return -2;
  }
  int r = key_provision_store(0, 0, data, length);
  if (r != 0) {
    CALOG("[ZVP] drm_store_key failed with code 0x%x\n", static_cast<unsigned>(r));
    return -1;
  }
  CALOG("[ZVP] drm_store_key success for key type 0x%02x\n", type);
  return 0;
}

int zvp_drm_query_key(const char* name) {
  if (name == nullptr) {
    CALOG("[ZVP] drm_query_key invalidparams\n");
    return -2;
  }
  uint32_t type = 0;
  if (check_key_package_name(name, &type) != 0) {
    CALOG("[ZVP] drm_query_key invalid key name [%s]\n", name);
    return -2;
  }
  CALOG("[ZVP] drm_query_key key_type 0x%02x\n", type);
  uint32_t location = 0, length = 0;
  int r = key_provision_query(0, 0, type, &location, &length);
  if (r != 0) {
    CALOG("[ZVP] drm_query_key failed with code 0x%x\n", static_cast<unsigned>(r));
    return r == kNotProvisioned ? -3 : -1;
  }
  int len = static_cast<int>(length);
  if (location == kRpmb)
    CALOG("[ZVP] drm_query_key [0x%02x %s] provisioned in RPMB, length = %d bytes.\n", type, name, len);
  else if (location == kTee)
    CALOG("[ZVP] drm_query_key [0x%02x %s] provisioned in TEE, length = %d bytes.\n", type, name, len);
  else if (location == kEfuse)
    CALOG("[ZVP] drm_query_key [0x%02x %s] provisioned in EFUSE, length = %d bytes.\n", type, name, len);
  else
    CALOG("[ZVP] drm_query_key [0x%02x %s] provisioned, length = %d bytes.\n", type, name, len);
  return 0;
}

int zvp_drm_delete_key(const char* name) {
  if (name == nullptr) {
    CALOG("[ZVP] drm_delete_key invalidparams\n");
    return -2;
  }
  uint32_t type = 0;
  if (check_key_package_name(name, &type) != 0) {
    CALOG("[ZVP] drm_delete_key invalid key name [%s]\n", name);
    return -2;
  }
  int r = key_provision_delete(type, 0);
  if (r != 0) {
    CALOG("[ZVP] drm_delete_key failed with code 0x%x\n", static_cast<unsigned>(r));
    return r == kNotProvisioned ? -3 : -1;
  }
  CALOG("[ZVP] drm_delete_key success for key type 0x%02x\n", type);
  return 0;
}

int zvp_drm_reset_all_key(void) {
  int ret = 0;
  for (const auto& p : kPackages) {
    uint32_t location = 0, length = 0;
    int r = key_provision_query(0, 0, p.type, &location, &length);
    if (r == 0) {
      r = key_provision_delete(p.type, 0);
      if (r != 0) {
        CALOG("[ZVP] drm_reset_all_key delete [%s] failed with code 0x%x\n", p.name, static_cast<unsigned>(r));
        ret = -1;
        break;
      }
      CALOG("[ZVP] drm_reset_all_key delete [%s] success\n", p.name);
    } else if (r == kNotProvisioned) {
      CALOG("[ZVP] drm_reset_all_key, query [%s] not exsit\n", p.name);
    } else {
      CALOG("[ZVP] drm_reset_all_key query [%s] failed with code 0x%x\n", p.name, static_cast<unsigned>(r));
      ret = -1;
      break;
    }
  }
  CALOG("[ZVP] drm_reset_all_key, ret %d\n", ret);
  return ret;
}

int zvp_etsi_kl_derive_key(const uint8_t* in1, uint32_t len1, const uint8_t* in2, uint32_t len2,
                           const uint8_t* in3, uint32_t len3, const uint8_t* enc, uint32_t enc_len,
                           uint8_t* out, uint32_t* io_out_len) {
  // Each input fills one 16-byte field; a longer one is refused.
  if (in1 == nullptr || in2 == nullptr || in3 == nullptr || enc == nullptr || out == nullptr ||
      io_out_len == nullptr || len1 > 16 || len2 > 16 || len3 > 16 || enc_len > 16) {
    CALOG("[ZVP] etsi_kl_derive_key invalidparams.\n");
    return -2;
  }
  if (ensure_tee_initialized() < 0) {
    CALOG("[ZVP] etsi_kl_derive_key ensure tee error.\n");
    return -1;
  }
  SharedBlock cfg, encBlock, outBlock;
  if (cfg.alloc(48) != TEEC_SUCCESS) {
    CALOG("[ZVP] etsi_kl_derive_key fpInputCfgDataShm alloc failed\n");
    return -1;
  }
  if (encBlock.alloc(16) != TEEC_SUCCESS) {
    CALOG("[ZVP] etsi_kl_derive_key fpInputEncDataShm alloc failed\n");
    return -1;
  }
  if (outBlock.alloc(16) != TEEC_SUCCESS) {
    CALOG("[ZVP] etsi_kl_derive_key fpOutputDataShm alloc failed\n");
    return -1;
  }
  memcpy(cfg.bytes(), in1, len1);
  memcpy(cfg.bytes() + 16, in2, len2);
  memcpy(cfg.bytes() + 32, in3, len3);
  memcpy(encBlock.bytes(), enc, enc_len);
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_WHOLE, TEEC_MEMREF_WHOLE, TEEC_MEMREF_WHOLE, TEEC_NONE);
  op.params[0].memref.parent = &cfg.shm;
  op.params[0].memref.size = 48;
  op.params[1].memref.parent = &encBlock.shm;
  op.params[1].memref.size = 16;
  op.params[2].memref.parent = &outBlock.shm;
  op.params[2].memref.size = 16;
  uint32_t origin = 0;
  TEEC_Result r = invoke(TaCommand::kEtsiDeriveKey, &op, &origin);
  if (r != TEEC_SUCCESS) {
    CALOG("[ZVP] etsi_kl_derive_key failed with code 0x%x origin 0x%x.\n", r, origin);
    return -1;
  }
  CALOG("[ZVP] etsi_kl_derive_key success!\n");
  size_t produced = op.params[2].memref.size;
  // More than the block holds is as unusable as more than the caller holds.
  if (produced > *io_out_len || produced > outBlock.shm.size) {
    CALOG("[ZVP] etsi_kl_derive_key enc out size too large!\n");
    *io_out_len = 0;
    return -1;
  }
  memcpy(out, outBlock.bytes(), produced);
  *io_out_len = static_cast<uint32_t>(produced);
  return 0;
}

}  // extern "C"
