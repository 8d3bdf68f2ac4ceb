#pragma once
// Device and instance records of libqv_dmd and the driver's own exported
// functions (lists, driver lock, task, queues, state machine, delivery).
// Front ends fill a device record; the driver task and the interface work on
// it. Lists and status words are read and written under the driver lock
// unless a function says otherwise.
#include <qv_dmd/qv_hdi_dmd.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

typedef struct qv_hdi_dmd_device_s qv_hdi_dmd_device_s;
typedef struct qv_hdi_dmd_instance_s qv_hdi_dmd_instance_s;

// Status block of a device; instances point at it.
typedef struct {
  uint32_t current_status;   // qv_hdi_dmd_fe_status_e
  uint32_t previous_status;
  uint32_t current_fe_type;  // type of the current request
  uint32_t open_word;
  qv_hdi_dmd_scan_info_s current_params;
} qv_hdi_dmd_device_status_s;

#define QV_HDI_DMD_LNB_PWR_STATUS_ID "LNB_PWR_STATUS_ID"
typedef struct {
  char id[64];
  qv_hdi_dmd_lnb_pwr_status_e previous;
  qv_hdi_dmd_lnb_pwr_status_e current;
} qv_hdi_dmd_lnb_pwr_record_s;

#define QV_HDI_DMD_NAME_LEN 33

struct qv_hdi_dmd_device_s {
  // Operation table: a null slot is an operation the device does not offer.
  int (*common_init)(qv_hdi_dmd_device_s* dev);                                   // 0
  int (*open)(qv_hdi_dmd_device_s* dev, qv_hdi_dmd_instance_s** pp_instance);     // 1
  int (*close)(qv_hdi_dmd_device_s* dev, qv_hdi_dmd_instance_s* p_instance);      // 2
  int (*term)(qv_hdi_dmd_device_s* dev);                                          // 3
  int (*check_lock)(qv_hdi_dmd_device_s* dev);  // 3 locked, 4 lost, else not     // 4
  int (*blindscan_status)(qv_hdi_dmd_device_s* dev);                              // 5
  int (*get_quality)(qv_hdi_dmd_device_s* dev, int32_t* p_quality);               // 6
  int (*get_strength)(qv_hdi_dmd_device_s* dev, int32_t* p_strength);             // 7
  int (*get_quality_percent)(qv_hdi_dmd_device_s* dev, int32_t* p_percent);       // 8
  int (*get_strength_percent)(qv_hdi_dmd_device_s* dev, int32_t* p_percent);      // 9
  int (*get_bert)(qv_hdi_dmd_device_s* dev, float* p_bert);                       // 10
  int (*search)(qv_hdi_dmd_device_s* dev);                                        // 11
  int (*new_request)(qv_hdi_dmd_device_s* dev);                                   // 12
  int (*config_lnb)(qv_hdi_dmd_device_s* dev, const qv_hdi_dmd_lnb_info_s* p);    // 13
  int (*get_info_value)(qv_hdi_dmd_device_s* dev, uint32_t* p_value);             // 14
  int (*get_source_id)(qv_hdi_dmd_device_s* dev, uint32_t* p_source_id);          // 15
  int (*get_demux_group)(qv_hdi_dmd_device_s* dev, uint32_t* p_groups, uint32_t count);  // 16
  int (*get_lnb_pwr_status)(qv_hdi_dmd_device_s* dev, qv_hdi_dmd_lnb_pwr_status_e* p);   // 17
  int (*get_scan_info)(qv_hdi_dmd_device_s* dev, qv_hdi_dmd_scan_info_s* p_scan_info);  // 18
  int (*lnb_handler)(qv_hdi_dmd_device_s* dev);                                   // 19
  int (*reconfig_lnb)(qv_hdi_dmd_device_s* dev);                                  // 20
  int (*get_channel_num)(qv_hdi_dmd_device_s* dev, int32_t* p_num);               // 21
  int (*get_channel_info)(qv_hdi_dmd_device_s* dev, uint32_t index, void* p_info,
                          uint32_t extra);                                        // 22

  uint32_t fe_types[3];  // 0 = empty slot
  char name[QV_HDI_DMD_NAME_LEN];
  void* p_private;
  qv_id_t cc_sem_id;
  qv_hdi_dmd_device_status_s status;
  uint32_t source_words[2];
  uint32_t info_a;
  uint32_t tuner_on_chip;
  uint32_t tuner_index;
  int32_t last_check;
  qv_hdi_dmd_lnb_pwr_record_s lnb_pwr;
  // Lock state words.
  uint32_t param_set;
  uint32_t locked_param_set;
  uint32_t lnb_reconfig_count;
  uint32_t lnb_reconfig_threshold;
  uint32_t tick_count;
  uint32_t ticks_per_attempt;
  uint32_t attempts;
  uint32_t attempts_per_set;
  uint32_t set_switches;
  uint32_t switches_before_fail;
  uint32_t blindscan_flag;
  uint32_t relock_flag;
  uint32_t info_b;

  qv_hdi_dmd_instance_s* p_first_instance;
  qv_hdi_dmd_device_s* p_next;
};

typedef int (*qv_hdi_dmd_start_fn)(qv_hdi_dmd_instance_s* p_instance,
                                   const qv_hdi_dmd_scan_info_s* p_scan_param, uint32_t wait,
                                   uint32_t force);

struct qv_hdi_dmd_instance_s {
  qv_hdi_dmd_start_fn start;
  uint32_t fe_type;
  qv_hdi_dmd_reg_params_s callbacks[QV_HDI_DMD_NOTIFY_FUN_MAX_NUM];
  qv_hdi_dmd_scan_info_s requested;
  qv_hdi_dmd_device_s* p_device;
  qv_hdi_dmd_device_status_s* p_device_status;
  uint32_t* p_param_set;
  qv_hdi_dmd_instance_s* p_next;
  qv_handle_t handle;  // this host: the instance's entry in the handle table
};

// Tuner status table entry: words 0-4 zero, 5 BER (float bits), 6 quality,
// 7 strength.
typedef struct {
  uint32_t word[8];
} qv_hdi_dmd_tuner_status_s;

// Exported driver words.
extern qv_hdi_dmd_device_s* s_p_device_list;
extern qv_id_t s_dmd_driver_sem_id;
extern qv_id_t s_dmd_timer_sem_id;
extern qv_id_t s_dmd_event_queue_id;
extern qv_id_t s_dmd_status_queue_id;
extern qv_id_t s_dmd_process_task_id;

// Lists and records.
qv_hdi_dmd_device_s* qv_hdi_dmd_drv_find_dvice(qv_hdi_dmd_device_s* p_first, qv_handle_t handle);
qv_hdi_dmd_device_s* qv_hdi_dmd_drv_find_device_by_fe_type(qv_hdi_dmd_device_s* p_first, uint32_t type);
qv_hdi_dmd_device_s* qv_hdi_dmd_drv_get_device_free_handle(qv_hdi_dmd_device_s* p_first, uint32_t type);
qv_hdi_dmd_device_s* qv_hdi_dmd_drv_get_active_device(qv_hdi_dmd_device_s* p_first, uint32_t type);
uint32_t qv_hdi_dmd_drv_get_device_cnt(const qv_hdi_dmd_device_s* p_first);
uint32_t qv_hdi_dmd_drv_get_instance_cnt(const qv_hdi_dmd_instance_s* p_first);
void qv_hdi_dmd_drv_add_to_device_list(qv_hdi_dmd_device_s** pp_head, qv_hdi_dmd_device_s* p_device);
qv_hdi_dmd_device_s* qv_hdi_dmd_drv_del_from_device_list(qv_hdi_dmd_device_s** pp_head,
                                                         qv_hdi_dmd_device_s* p_device);
void qv_hdi_dmd_drv_add_instance(qv_hdi_dmd_instance_s** pp_head, qv_hdi_dmd_instance_s* p_instance);
qv_hdi_dmd_instance_s* qv_hdi_dmd_drv_del_instance(qv_hdi_dmd_instance_s** pp_head,
                                                   qv_hdi_dmd_instance_s* p_instance);
int qv_hdi_dmd_drv_is_valid_instance(const qv_hdi_dmd_device_s* p_device,
                                     const qv_hdi_dmd_instance_s* p_instance);
qv_hdi_dmd_instance_s* qv_hdi_dmd_drv_find_instance_by_fe_type(qv_hdi_dmd_instance_s* p_first,
                                                               uint32_t type);
void qv_hdi_dmd_drv_get_def_drv_name(const qv_hdi_dmd_device_s* p_first, char* p_name,
                                     const char* p_base);
int qv_hdi_dmd_drv_common_init(qv_hdi_dmd_device_s* p_device);

// Driver lock and completion semaphores.
int qv_hdi_dmd_drv_sem_init(void);
int qv_hdi_dmd_drv_sem_destroy(void);
int qv_hdi_dmd_drv_sem_lock(void);
int qv_hdi_dmd_drv_sem_release(void);
int qv_hdi_dmd_drv_open_cc_sem(qv_id_t* p_cc_sem_id);
int qv_hdi_dmd_drv_close_cc_sem(qv_id_t cc_sem_id);
int qv_hdi_dmd_drv_clear_msg(qv_id_t sem_id);
int qv_hdi_dmd_drv_stop_lock(qv_id_t sem_id);
int qv_hdi_dmd_drv_delay(qv_id_t sem_id, uint32_t ms);

// Lock-abort record.
// The parameters are words 3 to 14 of a scan record (QV_HDI_DMD_LOCK_ABORT_WORDS).
#define QV_HDI_DMD_LOCK_ABORT_WORDS 12
int qv_hdi_dmd_drv_set_lock_abort(uint32_t flag, const uint32_t* p_params);
int qv_hdi_dmd_drv_get_lock_abort(uint32_t* p_flag, uint32_t* p_params);
int qv_hdi_dmd_drv_check_lock_abort(const uint32_t* p_params);

// Tuner status table.
int qv_hdi_dmd_drv_update_tuner_status(qv_hdi_dmd_device_s* p_device);
qv_hdi_dmd_tuner_status_s* qv_hdi_dmd_drv_get_tuner_status(uint32_t index);

int qv_hdi_dmd_drv_i2c_handle_clean(uint32_t handle_a, uint32_t handle_b);
int qv_hdi_dmd_drv_print_statue(int value);

// Task, timer and event queue.
int qv_hdi_dmd_drv_create_process_task(uint32_t priority);
int qv_hdi_dmd_drv_destroy_process(void);
void qv_hdi_dmd_drv_process_task(void* arg);
int qv_hdi_dmd_drv_event_timer_init(void);
int qv_hdi_dmd_drv_event_timer_notify(void);
int qv_hdi_dmd_drv_event_timer_wait(void);
int qv_hdi_dmd_drv_create_event_msg_queue(void);
int qv_hdi_dmd_drv_del_event_msg_queue(void);
// The instance is named by its handle (0: none).
int qv_hdi_dmd_drv_send_event_msg(qv_hdi_dmd_device_s* p_device, qv_handle_t instance,
                                  uint32_t event, uint32_t value);
void qv_hdi_dmd_drv_event_manage(void);
void qv_hdi_dmd_drv_check_status(void);
void qv_hdi_dmd_drv_status_manage(qv_hdi_dmd_device_s* p_device);
int qv_hdi_dmd_drv_start_scan(qv_hdi_dmd_instance_s* p_instance,
                              const qv_hdi_dmd_scan_info_s* p_scan_param, uint32_t wait,
                              uint32_t force);
int qv_hdi_dmd_drv_wait_device_ack(qv_handle_t instance, const qv_hdi_dmd_scan_info_s* p_scan_param,
                                   int32_t timeout_ms);

// Status queue and delivery.
int qv_hdi_dmd_drv_create_status_msg_queue(void);
int qv_hdi_dmd_drv_del_status_msg_queue(void);
int qv_hdi_dmd_drv_send_status_msg(qv_hdi_dmd_device_s* p_device, int32_t a, int32_t b, void* p_data);
void qv_hdi_dmd_drv_status_notify(void);
void qv_hdi_dmd_drv_call_back(qv_handle_t instance, int32_t a, int32_t b, void* p_data);
void qv_hdi_dmd_drv_check_lnb_power(qv_hdi_dmd_device_s* p_device);

// The internal satellite front end.
int qv_hdi_dmd_soc_internal_sat_init(qv_hdi_dmd_device_s** pp_device_list);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif
