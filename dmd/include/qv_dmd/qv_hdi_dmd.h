#pragma once
// Demodulator driver libqv_dmd: the C interface of the tuner front ends.
//
// Records are native structs with their fields in the interface's order. A
// handle (qv_handle_t) names an opened front end; it is an index with a
// generation into the driver's handle table, never 0 and never all ones.
// Callbacks are called on the driver task, never with a driver lock held.
#include <qv_os/qv_os.h>

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

typedef uint32_t qv_handle_t;

#define QV_HDI_DMD_IS_VALID_HANDLE(h) (((h) != 0u) && ((h) != 0xFFFFFFFFu))
#define QV_HDI_DMD_IS_VALID_FE_TYPE(t)                                       \
  (((((uint32_t)(t)) & ~0x10u) >= 1u && (((uint32_t)(t)) & ~0x10u) <= 6u) || \
   ((((uint32_t)(t)) & ~0x10u) >= 33u && (((uint32_t)(t)) & ~0x10u) <= 38u))
#define QV_HDI_DMD_NOTIFY_FUN_MAX_NUM 10
#define QV_HDI_DMD_SCAN_WORDS 15

// Front-end status.
typedef enum {
  QV_HDI_DMD_STATUS_NONE = 0,
  QV_HDI_DMD_STATUS_UNLOCKED = 1,
  QV_HDI_DMD_STATUS_SCANNING = 2,
  QV_HDI_DMD_STATUS_LOCKED = 3,
  QV_HDI_DMD_STATUS_LOST = 4,
  QV_HDI_DMD_STATUS_IDLE = 6,
  QV_HDI_DMD_STATUS_BLINDSCAN_7 = 7,
  QV_HDI_DMD_STATUS_BLINDSCAN_8 = 8,
} qv_hdi_dmd_fe_status_e;

// LNB power status: a front end's value, compared and forwarded only.
typedef int32_t qv_hdi_dmd_lnb_pwr_status_e;

typedef void* (*qv_hdi_dmd_alloc_fn)(size_t size);
typedef void (*qv_hdi_dmd_release_fn)(void* p);

typedef struct {
  qv_hdi_dmd_alloc_fn p_malloc;
  qv_hdi_dmd_release_fn p_free;
  uint32_t task_priority;
} qv_hdi_dmd_init_paras_s;

typedef struct {
  uint32_t fe_type;
  uint32_t open_word;  // kept by the first open of a device, read by nobody
} qv_hdi_dmd_open_paras_s;

// Scan parameters: 15 words whose meaning depends on the class of word 1.
typedef struct {
  uint32_t word[QV_HDI_DMD_SCAN_WORDS];
} qv_hdi_dmd_scan_info_s;

enum {
  QV_HDI_DMD_SCAN_W_RESERVED = 0,  // low 16 bits read back only
  QV_HDI_DMD_SCAN_W_FE_TYPE = 1,
  QV_HDI_DMD_SCAN_W_SYSTEM = 2,    // 4 "S2", 2 "C2", 6 "T2"
  QV_HDI_DMD_SCAN_W_SAT_FREQ_MHZ = 4,
  QV_HDI_DMD_SCAN_W_SAT_SYMRATE_KSYM = 6,
  QV_HDI_DMD_SCAN_W_SAT_MODULATION = 7,
  QV_HDI_DMD_SCAN_W_CAB_FREQ = 3,
  QV_HDI_DMD_SCAN_W_CAB_SYMRATE = 4,
  QV_HDI_DMD_SCAN_W_CAB_QAM = 5,
  QV_HDI_DMD_SCAN_W_CAB_BANDWIDTH = 7,
  QV_HDI_DMD_SCAN_W_TER_FREQ = 3,
  QV_HDI_DMD_SCAN_W_TER_BANDWIDTH = 4,
  QV_HDI_DMD_SCAN_W_TER_MODULATION = 5,
  QV_HDI_DMD_SCAN_W_TER_PLP_MODE = 9,
  QV_HDI_DMD_SCAN_W_TER_PLP_ID = 10,
};

// LNB command bits.
#define QV_HDI_DMD_LNB_CMD_SET_PWR 1u
#define QV_HDI_DMD_LNB_CMD_SET_VOLTAGE 2u
#define QV_HDI_DMD_LNB_CMD_SET_22K 4u
#define QV_HDI_DMD_LNB_CMD_SET_12V 8u
#define QV_HDI_DMD_LNB_CMD_DISEQC 16u

typedef struct {
  uint32_t cmd;
  uint32_t power;       // 1 on
  uint32_t voltage;     // 1 = 18 V, 2 = 13 V
  uint32_t unused;
  uint32_t tone;        // 1 on
  uint32_t tone_burst;  // 5 or 6; carried only
  uint32_t response;    // carried only
  uint32_t diseqc_len;  // bytes
  const uint8_t* p_diseqc;
} qv_hdi_dmd_lnb_info_s;

// Callback types and signatures.
enum {
  QV_HDI_DMD_CALLBACK_LOCK_STATUS = 0,
  QV_HDI_DMD_CALLBACK_SAT_BLINDSCAN = 2,
  QV_HDI_DMD_CALLBACK_LNB_PWR_STATUS = 3,
};

typedef struct {
  uint32_t value;      // the front end's, passed on
  uint32_t count;      // entries (0 to 254)
  uint32_t* p_entries; // count entries of four words; valid during the call only
} qv_hdi_dmd_sat_blindscan_data_s;

typedef void (*qv_hdi_dmd_callback_t)(void);  // stored form; cast to the type's own signature
typedef void (*qv_hdi_dmd_lock_callback_t)(qv_handle_t handle, qv_hdi_dmd_fe_status_e old_status,
                                           qv_hdi_dmd_fe_status_e new_status);
typedef void (*qv_hdi_dmd_blindscan_callback_t)(qv_handle_t handle, uint32_t status,
                                                qv_hdi_dmd_sat_blindscan_data_s* p_data);
typedef void (*qv_hdi_dmd_lnb_pwr_callback_t)(qv_handle_t handle,
                                              qv_hdi_dmd_lnb_pwr_status_e old_status,
                                              qv_hdi_dmd_lnb_pwr_status_e new_status);

typedef struct {
  uint32_t type;
  qv_hdi_dmd_callback_t p_callback;
  uint32_t hold_back;  // 0 deliver, 1 hold back
} qv_hdi_dmd_reg_params_s;

enum { QV_HDI_DMD_CB_DELIVER = 0, QV_HDI_DMD_CB_HOLD_BACK = 1, QV_HDI_DMD_CB_REMOVE = 2 };

#define QV_HDI_DMD_DEMUX_GROUPS 24
typedef struct {
  char name[32];
  uint32_t zero;
  uint32_t callback_num;
  uint32_t source_id;
  uint32_t info_value;  // front-end operation slot 14
  uint32_t info_b;
  uint32_t demux_group[QV_HDI_DMD_DEMUX_GROUPS];
  uint32_t info_a;
} qv_hdi_dmd_info_s;

typedef struct {
  uint32_t word[4];  // word i: bit (kind - 1) for each kind offered at index i
} qv_hdi_dmd_capability_s;

typedef struct {
  uint32_t word[2];
} qv_hdi_dmd_source_params_s;

// Platform function table, owned by the caller that installs it. The driver
// calls i2c_release (I2C handle clean-up) and gpio_write (LNB power line).
typedef struct {
  void (*reserved0)(void);
  void (*reserved1)(void);
  void (*reserved2)(void);
  void (*reserved3)(void);
  void (*reserved4)(void);
  void (*reserved5)(void);
  void (*reserved6)(void);
  void (*reserved7)(void);
  int (*i2c_release)(uint32_t handle, uint8_t* p_result);
  void (*reserved9)(void);
  void (*reserved10)(void);
  int (*gpio_write)(uint32_t line, uint32_t level);
} qv_hdi_dmd_function_s;

struct qv_hdi_dmd_device_s;

const char* qv_hdi_get_error_text(int code);

// Life cycle and devices.
int qv_hdi_dmd_init(const qv_hdi_dmd_init_paras_s* p_init_paras);
int qv_hdi_dmd_term(const void* p_term_para);
int qv_hdi_dmd_open(qv_handle_t* dmd_handle, const qv_hdi_dmd_open_paras_s* p_open_paras);
int qv_hdi_dmd_close(qv_handle_t dmd_handle);
int qv_hdi_dmd_get_active(qv_handle_t* dmd_handle, uint32_t type);
struct qv_hdi_dmd_device_s* qv_hdi_dmd_get_device_list(void);
const char* qv_hdi_dmd_get_revision(void);
int qv_hdi_dmd_get_capability(qv_hdi_dmd_capability_s* p_capability);
int qv_hdi_dmd_get_info(qv_handle_t dmd_handle, qv_hdi_dmd_info_s* p_info);
int dmd_get_info(qv_handle_t dmd_handle, qv_hdi_dmd_info_s* p_info);
int qv_hdi_dmd_get_fe_info(uint32_t type, qv_hdi_dmd_info_s* p_info);
void* qv_hdi_dmd_malloc(size_t size);
void qv_hdi_dmd_free(void* p);
qv_hdi_dmd_function_s* qv_hdi_dmd_set_function(qv_hdi_dmd_function_s* p_function);
qv_hdi_dmd_function_s* qv_func(void);

// Tuning and state.
int qv_hdi_dmd_start_scan(qv_handle_t dmd_handle, const qv_hdi_dmd_scan_info_s* p_scan_param,
                          uint32_t wait, int32_t timeout_ms);
int qv_hdi_dmd_force_start_scan(qv_handle_t dmd_handle, const qv_hdi_dmd_scan_info_s* p_scan_param,
                                uint32_t wait, int32_t timeout_ms);
int qv_hdi_dmd_lock(qv_handle_t dmd_handle);
int qv_hdi_dmd_reconnect(qv_handle_t dmd_handle);
int qv_hdi_dmd_disconnect(qv_handle_t dmd_handle);
int qv_hdi_dmd_get_connect_status(qv_handle_t dmd_handle, qv_hdi_dmd_fe_status_e* p_status);
int qv_hdi_dmd_get_scan_info(qv_handle_t dmd_handle, qv_hdi_dmd_scan_info_s* p_scan_info);
int qv_hdi_dmd_abort(qv_handle_t dmd_handle);
int qv_hdi_dmd_set_source_params(qv_handle_t dmd_handle, const qv_hdi_dmd_source_params_s* p_params);
int qv_hdi_dmd_get_source_params(qv_handle_t dmd_handle, qv_hdi_dmd_source_params_s* p_source_params);

// Callbacks.
int qv_hdi_dmd_register_callback(qv_handle_t dmd_handle, const qv_hdi_dmd_reg_params_s* p_reg_params);
int qv_hdi_dmd_config_callback(qv_handle_t dmd_handle, qv_hdi_dmd_callback_t p_callback, uint32_t op);
uint32_t qv_hdi_dmd_query_callback(qv_handle_t dmd_handle, qv_hdi_dmd_callback_t p_callback);
uint32_t qv_hdi_dmd_get_callback_num(qv_handle_t dmd_handle);

// Device operations reached through the handle.
int qv_hdi_dmd_get_signal_quality(qv_handle_t dmd_handle, int32_t* p_quality);
int qv_hdi_dmd_get_signal_strength(qv_handle_t dmd_handle, int32_t* p_strength);
int qv_hdi_dmd_get_signal_quality_percent(qv_handle_t dmd_handle, int32_t* p_quality_percent);
int qv_hdi_dmd_get_signal_strength_percent(qv_handle_t dmd_handle, int32_t* p_strength_percent);
int qv_hdi_dmd_get_bert(qv_handle_t dmd_handle, float* p_bert);
int qv_hdi_dmd_sat_config_lnb(qv_handle_t dmd_handle, const qv_hdi_dmd_lnb_info_s* p_lnb_info);
int qv_hdi_dmd_get_lnb_pwr_status(qv_handle_t dmd_handle, qv_hdi_dmd_lnb_pwr_status_e* p_status);
int qv_hdi_dmd_get_channel_num(qv_handle_t dmd_handle, int32_t* p_channel_num);
int qv_hdi_dmd_get_channel_info(qv_handle_t dmd_handle, uint32_t index, void* p_channel_info,
                                uint32_t extra);
int qv_hdi_dmd_get_tuner_index_by_dmdhandle(qv_handle_t dmd_handle, uint32_t* tuner_index);
int qv_hdi_dmd_drv_is_tune_on_chip(qv_handle_t dmd_handle, uint32_t* p_is_tune_on_chip);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif
