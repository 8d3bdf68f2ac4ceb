#pragma once
// The internal satellite front end: its private record and the functions its
// statistics part shares with the tuning part.
#include "dmd_internal.h"

#include <qv_dmd/qv_dmd_fe_io.h>

#include <sys/ioctl.h>
#include <linux/dvb/frontend.h>
#include <pthread.h>

// The frontend device file: frontend 0 of DVB adapter 0 under this
// platform's flat name, or under the standard Linux adapter path when the
// build asks for it.
#if defined(STB_DMD_LINUX_ADAPTER_PATH) && STB_DMD_LINUX_ADAPTER_PATH
#define SOC_FRONTEND_PATH "/dev/dvb/adapter0/frontend0"
#else
#define SOC_FRONTEND_PATH "/dev/dvb0.frontend0"
#endif

#define SOC_STAT_COUNT 9
#define SOC_STAT_BER 70  // the driver's own BER reading, after DTV_STAT_TOTAL_BLOCK_COUNT

typedef struct {
  int fd;
  uint32_t source_id;
  uint32_t api_version;
  struct dvb_frontend_info info;
  uint32_t v5;
  uint32_t delivery_system;
  struct dtv_property stats[SOC_STAT_COUNT];
  // The statistics list is shared by every caller thread; readings and the
  // fallback values stored into it are taken one at a time.
  pthread_mutex_t stats_mu;
} soc_demod_hal_s;

typedef struct {
  uint32_t cmd;
  const char* name;
} soc_stat_name_s;

#ifdef __cplusplus
extern "C" {
#endif

// Exported with the driver's interface: the names of the statistics list.
extern const soc_stat_name_s stmap[SOC_STAT_COUNT] __attribute__((visibility("default")));

// Replaces the frontend device access (NULL: back to the system's).
void soc_set_fe_io(const qv_dmd_fe_io_s* io_table);

// One ioctl under the retry rule: EAGAIN and EINTR are retried for about one
// second of the monotonic clock. Answers the ioctl's answer (-1 on failure).
int soc_xioctl(int fd, unsigned long request, void* arg);

int fe_update_stats(struct dtv_property* list, uint32_t cmd, uint32_t value);
int soc_demod_get_quality(qv_hdi_dmd_device_s* This, int32_t* p_quality);
int soc_demod_get_strength(qv_hdi_dmd_device_s* This, int32_t* p_strength);
int soc_demod_get_bert(qv_hdi_dmd_device_s* This, float* p_bert);

// Name tables of the front-end report.
typedef struct {
  uint32_t flag;
  const char* name;
} soc_fe_caps_name_s;
extern const soc_fe_caps_name_s soc_fe_caps_names[31];
extern const char* const soc_delivery_system_names[19];

#ifdef __cplusplus
}
#endif
