#pragma once
// liborvaneca: the CA secure-chip adaptation library. A plain C interface over
// the CA trusted application (chip identity, key ladder, key table,
// descramblers, secure pipelines, PVR and OTT crypto, key-ladder commands),
// the secure-processor mailbox, the DRM key store and the device identity.
//
// Results are ints: a GlobalPlatform TEE result passed through, or the
// library's own small negative values. The library has no threads; call
// CA_init before using it from several threads.
//
// On this 64-bit host the records below keep native pointers; what the
// trusted application receives is the 32-bit image of each record. Secure
// memory is named by the 32-bit addresses the trusted application hands out.
#include <stdint.h>

#include <tee_client_api.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

// Buffer descriptor of keys, IVs, key-ladder parts, images and responses.
typedef struct ca_buffer {
  uint32_t size;    // capacity, read only where a function says so
  uint32_t length;  // valid bytes
  uint8_t* p_data;
} ca_buffer;

typedef struct app_control {
  uint8_t app_header[12];
  ca_buffer app_data;
} app_control;

typedef struct kl_info {
  uint8_t header[3];
  uint8_t extra_data_control_byte;
  ca_buffer extra_data;
  ca_buffer key_payload;
  app_control app_control;
} kl_info;

typedef struct kl_response_slot {
  uint32_t size;          // in: capacity of p_data (at least 4 bytes)
  uint32_t length;        // out: bytes delivered
  uint8_t* p_data;
  uint32_t response_len;  // out: length the trusted application reported
} kl_response_slot;

typedef struct kl_output {
  kl_response_slot kl_response;
  kl_response_slot app_control_response;
} kl_output;

// Record of RKV_run_crypto_with_kt. `ctrl` and `ext` belong to the caller and
// the trusted application (the simulated application reads ctrl[0] as the
// key-table entry).
typedef struct run_crypto_params {
  uint32_t ctrl[3];
  const uint8_t* in;
  uint32_t in_len;
  const uint8_t* in2;
  uint32_t in2_len;
  uint8_t* out;
  uint32_t out_len;
  uint32_t ext[4];
} run_crypto_params;

typedef struct dsc_open_params {
  uint32_t dmx_id;
  uint32_t algo;
  uint32_t ecm_pid;
} dsc_open_params;

typedef struct pvr_open_params {
  uint32_t word0;
  uint32_t word1;
  uint32_t word2;
} pvr_open_params;

typedef struct ott_decrypt_param {
  uint32_t word;  // caller's word, passed through
  const uint8_t* aux;
  uint32_t aux_len;
  const uint8_t* src;
  uint32_t src_len;
  uint8_t* dst;
  uint32_t dst_len;  // in: capacity; out: length produced
  uint8_t dst_valid;  // 1: the output buffer is passed (DASH only)
  uint8_t reserved[3];
  uint32_t ott_type;  // 0 DASH, 1 HLS
} ott_decrypt_param;

typedef struct ramapp_image {
  ca_buffer act_message;
  ca_buffer ram_app;
} ramapp_image;

// Data objects.
extern uint32_t soc_data;
extern int mb_send_fd;
extern int mb_recv_fd;
extern uint8_t sys_info_state[6144];

// Session, version, utilities, chip identity.
int CA_init(void);
int CA_uninit(void);
void print_version(void);
void LOGDUMP(const char* name, const uint8_t* data, uint32_t size);
int ca_file_echo(const char* path, const char* text);
int RKV_GetChipID(uint8_t* out);
int RKV_ChipCfgCheckExt(const uint8_t* request, uint8_t* out);
int RKV_ChipCfgCheck(uint8_t* out);

// Key ladder, key table, descramblers.
int RKV_kl_derive_key(uint32_t kte, uint32_t crypto_handle, uint32_t algo, const ca_buffer* cssk,
                      const ca_buffer* key);
int RKV_kt_alloc_kte(uint32_t* out);
int RKV_kt_free_kte(uint32_t kte);
int RKV_run_crypto_with_kt(const run_crypto_params* params);
int RKV_DscOpen(const dsc_open_params* params, uint32_t* out_dsc_id);
int RKV_DscClose(uint32_t dsc_id);
int RKV_DscAllocKeytable(uint32_t dsc_id, uint32_t type, uint32_t* out_kte);
int RKV_DscFreeKeytable(uint32_t dsc_id, uint32_t kte);
int RKV_DscSetKey(uint32_t dsc_id, uint32_t parity, const uint8_t* key, uint32_t len);
int RKV_DscSetIV(uint32_t dsc_id, uint32_t parity, const uint8_t* iv, uint32_t len);
int RKV_DscSetCWSK(uint32_t dsc_id, uint32_t index, const uint8_t* key, uint32_t len);
int RKV_DscSetCWUK(uint32_t first, uint32_t second, const uint8_t* key, uint32_t len);

// Key-ladder commands.
int TQVR_SendKLC(uint32_t header_word, uint32_t extra_size, uint32_t extra_length,
                 const uint8_t* extra, uint32_t payload_size, uint32_t payload_length,
                 const uint8_t* payload, const app_control* block, uint32_t kind, uint32_t id,
                 uint8_t* response);
int TQVR_GetResponse(uint8_t* buffer, uint32_t* io_length);
int TQVR_LoadTrelData(const kl_info* info, kl_output* out);
int TQVR_SetPVRSessionKeyData(uint32_t pvr_id, uint32_t key_index, uint32_t algo,
                              const kl_info* info, kl_output* out);
int TQVR_SetOTTSessionKeyData(uint32_t ott_handle, uint32_t key_index, uint32_t algo,
                              const kl_info* info, kl_output* out);
int TQVR_SetDescramblingKeyData(uint32_t dsc_id, uint32_t key_version, const ca_buffer* iv,
                                const kl_info* info, kl_output* out);

// Secure pipelines, PVR and OTT crypto.
int PIPELINE_Create(uint32_t dmx_id, uint32_t mode, uint32_t* out_pipe);
int PIPELINE_Release(uint32_t pipe);
int PIPELINE_SetMode(uint32_t pipe, uint32_t mode);
int PIPELINE_AllocSecmem(uint32_t pipe, uint32_t size, uint32_t* out_paddr);
int PIPELINE_FreeSecmem(uint32_t pipe, uint32_t paddr);
int pipeline_get_buffer_status(uint32_t pipe, const void* addr, uint32_t len);
int pipeline_set_pvr_extra_info(uint32_t pipe, const uint32_t info[2]);
int PVR_OpenCrypto(const pvr_open_params* params, uint32_t* out_handle);
int PVR_SetCryptoAlgo(uint32_t handle, uint32_t algo);
int PVR_SetCryptoMode(uint32_t handle, uint32_t mode);
int PVR_SetCryptoKey(uint32_t handle, uint32_t key_index, const ca_buffer* key);
int PVR_CloseCrypto(uint32_t handle);
int PVR_GetKeyTable(uint32_t handle, uint32_t type, uint32_t* out_kte);
int PVR_RunCrypto(uint32_t handle, const uint8_t* src, uint32_t src_len, uint8_t* dst,
                  uint32_t* io_dst_len, uint32_t mode_word);
int OTT_OpenCrypto(const uint32_t* in, uint32_t* out_handle);
int OTT_SetCryptoAlgo(uint32_t handle, uint32_t algo);
int OTT_SetCryptoKey(uint32_t handle, uint32_t key_index, const ca_buffer* key);
int OTT_CloseCrypto(uint32_t handle);
int OTT_Decrypt(uint32_t handle, ott_decrypt_param* param);

// Secure-processor mailbox and ramapp loading.
int mailbox_release(void);
int TQVR_GetVersion(void);
int TQVR_LoadRamApp(const uint8_t* ram_app, uint32_t ram_app_len, const uint8_t* act_message,
                    uint32_t act_len);
int TQVR_Ramapp_state(uint32_t* state);
int TQVR_LoadImage(const ramapp_image* image);
int tee_mbox_write_and_read(const TEEC_Session* session, const uint8_t* in, uint32_t in_len,
                            uint8_t* out, uint32_t* io_len);
int secure_send_command(const TEEC_Session* session, uint32_t cmd, const uint8_t* data, uint32_t len,
                        uint8_t* out, uint32_t* io_len);

// DRM key store and ETSI derivation.
int zvp_drm_get_protect_format(const char* name, char* out, uint32_t out_len);
int zvp_drm_store_key(const char* name, const uint8_t* data, uint32_t length);
int zvp_drm_query_key(const char* name);
int zvp_drm_delete_key(const char* name);
int zvp_drm_reset_all_key(void);
int zvp_etsi_kl_derive_key(const uint8_t* in1, uint32_t len1, const uint8_t* in2, uint32_t len2,
                           const uint8_t* in3, uint32_t len3, const uint8_t* enc, uint32_t enc_len,
                           uint8_t* out, uint32_t* io_out_len);

// Device identity.
int zvp_get_soc_oui(uint32_t* out);
int zvp_get_chipset_model(char* out);
int zvp_get_chipset_identifier(char* out);
int zvp_get_stb_model(char* out);
int zvp_get_stb_serial_number(char* out);
int zvp_get_stb_software_version(char* out);
int zvp_get_stb_mac_address(uint8_t* out);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif
