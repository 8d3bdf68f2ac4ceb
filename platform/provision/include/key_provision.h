#pragma once
// Key-provisioning library (libprovision): stores the DRM key packages of the
// box. A package starts with its key type as a little-endian u32; the rest is
// the key material. All calls return 0 on success or a GlobalPlatform error
// code (0xFFFF0008 when no key of the type is provisioned).
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int key_provision_store(uint32_t flags, uint32_t reserved, const uint8_t* package, uint32_t length);
int key_provision_query(uint32_t flags, uint32_t reserved, uint32_t key_type, uint32_t* location,
                        uint32_t* length);
int key_provision_delete(uint32_t key_type, uint32_t reserved);

#ifdef __cplusplus
}
#endif
