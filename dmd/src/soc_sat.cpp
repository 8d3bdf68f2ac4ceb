// The internal satellite front end over the Linux DVB frontend API v5: device
// creation, report, tuning, lock check and LNB commands. Its operations run
// on the driver task under the driver lock (lock check, tune, retry) and on
// caller threads without it (LNB command, statistics, scan information).
#include "soc_sat_internal.h"

#include <qv_dmd/qv_dmd_fe_io.h>

#include <cutils/properties.h>
#include <stbroot/root.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

int sysOpen(const char* path, int flags) { return stb_root_open(path, flags); }
int sysIoctl(int fd, unsigned long request, void* arg) { return ioctl(fd, request, arg); }
int sysClose(int fd) { return close(fd); }
void sysMonotonic(struct timespec* ts) { clock_gettime(CLOCK_MONOTONIC, ts); }
void sysSleepMs(uint32_t ms) {
  struct timespec ts = {time_t(ms / 1000), long(ms % 1000) * 1000000L};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
  }
}

const qv_dmd_fe_io_s kSystemIo = {sysOpen, sysIoctl, sysClose, sysMonotonic, sysSleepMs};
const qv_dmd_fe_io_s* g_io = &kSystemIo;

const qv_dmd_fe_io_s* io() { return __atomic_load_n(&g_io, __ATOMIC_ACQUIRE); }

// Pause between two tries of a refused ioctl.
constexpr uint32_t kRetryPauseMs = 5;

const char* const kBaseName = "QVYDMD.SOC_INTERNAL_SAT";
const char* const kTunerValue = "rda:rda5815m/avl:DVB-S dtv demod soc";
constexpr uint32_t kLnbPowerGpio = 505;

// Devices this front end created.
std::mutex g_local_mu;
std::vector<qv_hdi_dmd_device_s*> g_local_devices;

soc_demod_hal_s* halOf(qv_hdi_dmd_device_s* dev) { return static_cast<soc_demod_hal_s*>(dev->p_private); }

uint64_t tenths(const struct timespec& ts) { return uint64_t(ts.tv_sec) * 10 + uint64_t(ts.tv_nsec) / 100000000; }

#define SOC_BAD_PARAMS(text) DMD_LOGE("[%s,%d]: bad params(%s)!", __func__, __LINE__, text)
#define SOC_CHECK_BREAK(text) DMD_LOGE("[%s,%d]: CHECK_BREAK(%s)", __func__, __LINE__, text)
#define SOC_IN() DMD_LOGI("[%s,%d]: ===>", __func__, __LINE__)
#define SOC_OUT() DMD_LOGI("[%s,%d]: <===", __func__, __LINE__)

fe_modulation modulationOf(uint32_t code) {
  switch (code) {
    case 1: return QAM_16;
    case 2: return QAM_32;
    case 3: return QAM_64;
    case 4: return QAM_128;
    case 5: return QAM_256;
    case 6: return QPSK;
    case 7: return PSK_8;
    case 12: return APSK_16;
    case 13: return APSK_32;
    case 14: return VSB_8;
    case 15: return VSB_16;
    default: return QAM_AUTO;  // 8 to 11 and every other code
  }
}

void dumpFe(soc_demod_hal_s* hal) {
  const char* fn = "dump_fe";
  if (soc_xioctl(hal->fd, FE_GET_INFO, &hal->info) != 0) {
    DMD_LOGE("[%s,%d]: CHECK_BREAK(%s)", fn, __LINE__, "0==xioctl(p_hal->fd, FE_GET_INFO, &p_hal->info)");
    return;
  }
  hal->info.name[sizeof(hal->info.name) - 1] = '\0';
  DMD_LOGI("[%s,%d]: frontend name:%s,handle:%d", fn, __LINE__, hal->info.name, hal->fd);
  for (const auto& cap : soc_fe_caps_names)
    if (cap.flag != 0 && (hal->info.caps & cap.flag) == cap.flag)
      DMD_LOGI("[%s,%d]: capacity support %s", fn, __LINE__, cap.name);
  struct dtv_property props[2];
  memset(props, 0, sizeof(props));
  props[0].cmd = DTV_API_VERSION;
  props[1].cmd = DTV_DELIVERY_SYSTEM;
  struct dtv_properties dtv_prop = {2, props};
  if (soc_xioctl(hal->fd, FE_GET_PROPERTY, &dtv_prop) != 0) {
    DMD_LOGE("[%s,%d]: CHECK_BREAK(%s)", fn, __LINE__, "0==xioctl(p_hal->fd, FE_GET_PROPERTY, &dtv_prop)");
    return;
  }
  hal->api_version = props[0].u.data;
  hal->delivery_system = props[1].u.data;
  hal->v5 = 1;
  if (hal->api_version >= 0x0505 && hal->delivery_system == SYS_UNDEFINED) {
    struct dtv_property en;
    memset(&en, 0, sizeof(en));
    en.cmd = DTV_ENUM_DELSYS;
    struct dtv_properties en_prop = {1, &en};
    if (soc_xioctl(hal->fd, FE_GET_PROPERTY, &en_prop) != 0) {
      DMD_LOGE("[%s,%d]: CHECK_BREAK(%s)", fn, __LINE__, "0==xioctl(p_hal->fd, FE_GET_PROPERTY, &dtv_prop)");
      return;
    }
    uint32_t n = std::min<uint32_t>(en.u.buffer.len, sizeof(en.u.buffer.data));
    DMD_LOGI("[%s,%d]: delivey cnt:%d", fn, __LINE__, int(n));
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t sys = en.u.buffer.data[i];
      const char* name = sys < 19 ? soc_delivery_system_names[sys] : "UNKNOWN";
      DMD_LOGI("[%s,%d]: support delivery:%s", fn, __LINE__, name);
    }
  }
  DMD_LOGI("[%s,%d]: API version:%#x", fn, __LINE__, hal->api_version);
}

void releaseDevice(qv_hdi_dmd_device_s* dev) {
  soc_demod_hal_s* hal = halOf(dev);
  if (hal != nullptr) {
    if (hal->fd > 0) io()->close(hal->fd);
    pthread_mutex_destroy(&hal->stats_mu);
    qv_hdi_dmd_free(hal);
  }
  qv_hdi_dmd_free(dev);
}

void soc_dmd_deinit(qv_hdi_dmd_device_s* dev) {
  std::vector<qv_hdi_dmd_device_s*> gone;
  {
    std::lock_guard<std::mutex> lk(g_local_mu);
    for (auto it = g_local_devices.begin(); it != g_local_devices.end();) {
      if (dev == nullptr || *it == dev) {
        gone.push_back(*it);
        it = g_local_devices.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (qv_hdi_dmd_device_s* d : gone) releaseDevice(d);
}

int soc_demod_open(qv_hdi_dmd_device_s* This, qv_hdi_dmd_instance_s** pp_instance) {
  SOC_IN();
  if (This == nullptr || pp_instance == nullptr) {
    SOC_BAD_PARAMS("NULL!=This&&NULL!=pp_instance");
    SOC_OUT();
    return QV_ERROR_BAD_PARAMETER;
  }
  auto* inst = static_cast<qv_hdi_dmd_instance_s*>(dmd_alloc_zeroed(sizeof(qv_hdi_dmd_instance_s)));
  if (inst == nullptr) {
    SOC_CHECK_BREAK("NULL!=p_instance");
    DMD_LOGE("[%s,%d]: Error:%s-%s", __func__, __LINE__, "error_status", qv_hdi_get_error_text(QV_FAILED));
    SOC_OUT();
    return QV_FAILED;
  }
  *pp_instance = inst;
  SOC_OUT();
  return QV_SUCCESS;
}

int soc_demod_close(qv_hdi_dmd_device_s*, qv_hdi_dmd_instance_s* p_instance) {
  SOC_IN();
  if (p_instance == nullptr) {
    SOC_BAD_PARAMS("NULL!=p_instance");
    SOC_OUT();
    return QV_ERROR_BAD_PARAMETER;
  }
  qv_hdi_dmd_free(p_instance);
  SOC_OUT();
  return QV_SUCCESS;
}

int soc_demod_term(qv_hdi_dmd_device_s* This) {
  SOC_IN();
  soc_dmd_deinit(This);
  SOC_OUT();
  return QV_SUCCESS;
}

int soc_demod_check_lock(qv_hdi_dmd_device_s* This) {
  SOC_IN();
  fe_status_t status = fe_status_t(0);
  int answer = QV_HDI_DMD_STATUS_UNLOCKED;
  if (soc_xioctl(halOf(This)->fd, FE_READ_STATUS, &status) != 0) {
    DMD_LOGE("[%s,%d]: Get fe status fail", __func__, __LINE__);
  } else if ((status & FE_HAS_LOCK) != 0) {
    answer = QV_HDI_DMD_STATUS_LOCKED;
  } else {
    DMD_LOGE("[%s,%d]: UNLOCKED UNLOCKED UNLOCKED", __func__, __LINE__);
  }
  SOC_OUT();
  return answer;
}

int soc_demod_set_seach_para(qv_hdi_dmd_device_s* This) {
  const qv_hdi_dmd_scan_info_s& p = This->status.current_params;
  uint32_t freq = p.word[QV_HDI_DMD_SCAN_W_SAT_FREQ_MHZ];
  uint32_t sym = p.word[QV_HDI_DMD_SCAN_W_SAT_SYMRATE_KSYM];
  uint32_t code = p.word[QV_HDI_DMD_SCAN_W_SAT_MODULATION];
  if (freq == 0 && sym == 0 && code == 0) {
    DMD_LOGE("[%s,%d]: success", __func__, __LINE__);
    return QV_SUCCESS;
  }
  fe_modulation mod = modulationOf(code);
  DMD_LOGE("[%s,%d]: DEMOD freq[%u] sym[%u] qam[%u]", __func__, __LINE__, freq * 1000u, sym * 1000u,
           unsigned(mod));
  struct dtv_property props[5];
  memset(props, 0, sizeof(props));
  props[0].cmd = DTV_DELIVERY_SYSTEM;
  props[0].u.data = SYS_DVBS;
  props[1].cmd = DTV_FREQUENCY;
  props[1].u.data = freq * 1000u;  // kHz
  props[2].cmd = DTV_MODULATION;
  props[2].u.data = mod;
  props[3].cmd = DTV_SYMBOL_RATE;
  props[3].u.data = sym * 1000u;  // symbols per second
  props[4].cmd = DTV_TUNE;
  props[4].u.data = 0;
  struct dtv_properties cmd = {5, props};
  int result = QV_SUCCESS;
  if (soc_xioctl(halOf(This)->fd, FE_SET_PROPERTY, &cmd) != 0) {
    DMD_LOGE("[%s,%d]: soc demod tune fail.", __func__, __LINE__);
    result = QV_FAILED;
  }
  return result;
}

int soc_demod_new_req(qv_hdi_dmd_device_s* This) {
  SOC_IN();
  int result = soc_demod_set_seach_para(This);
  SOC_OUT();
  return result;
}

int soc_demod_search(qv_hdi_dmd_device_s* This) {
  SOC_IN();
  int result = soc_demod_set_seach_para(This);
  SOC_OUT();
  return result;
}

int soc_demod_sat_config_lnb(qv_hdi_dmd_device_s* This, const qv_hdi_dmd_lnb_info_s* p_lnb_info) {
  SOC_IN();
  if (This == nullptr || p_lnb_info == nullptr) {
    DMD_CHECK(false, "(This != NULL) && (p_lnb_info != NULL)");
    SOC_OUT();
    return QV_SUCCESS;
  }
  int fd = halOf(This)->fd;
  int result = QV_SUCCESS;
  uint32_t cmd = p_lnb_info->cmd;
  if (cmd & QV_HDI_DMD_LNB_CMD_SET_PWR) {
    DMD_LOGV("[%s,%d]: QV_HDI_DMD_LNB_CMD_SET_PWR : %d", __func__, __LINE__, int(p_lnb_info->power));
    uint32_t level = p_lnb_info->power == 1 ? 1 : 0;
    qv_hdi_dmd_function_s* table = qv_func();
    if (table != nullptr && table->gpio_write != nullptr)
      (void)table->gpio_write(kLnbPowerGpio, level);
    else
      DMD_LOGI("[%s,%d]: no platform function table, LNB power line left as it is", __func__, __LINE__);
    if (level)
      DMD_LOGI("[%s,%d]: Enable LNB power supply!!", __func__, __LINE__);
    else
      DMD_LOGI("[%s,%d]: Disable LNB power supply!!", __func__, __LINE__);
  }
  if (cmd & QV_HDI_DMD_LNB_CMD_SET_VOLTAGE) {
    if (p_lnb_info->voltage == 1 || p_lnb_info->voltage == 2) {
      fe_sec_voltage v = p_lnb_info->voltage == 2 ? SEC_VOLTAGE_13 : SEC_VOLTAGE_18;
      DMD_LOGE("[%s,%d]: %s: %d(0:13,1:18,2:off)", __func__, __LINE__, __func__, int(v));
      if (soc_xioctl(fd, FE_SET_VOLTAGE, reinterpret_cast<void*>(uintptr_t(v))) != 0) {
        DMD_LOGE("[%s,%d]: %s:failed!!!\n", __func__, __LINE__, __func__);
        result = QV_FAILED;
      }
    } else {
      DMD_LOGI("[%s,%d]: lnb config:bad param!!", __func__, __LINE__);
      DMD_LOGE("[%s,%d]: %s: %d(0:13,1:18,2:off)", __func__, __LINE__, __func__, int(SEC_VOLTAGE_OFF));
    }
  }
  if (cmd & QV_HDI_DMD_LNB_CMD_SET_22K) {
    bool on = p_lnb_info->tone == 1;
    fe_sec_tone_mode t = on ? SEC_TONE_ON : SEC_TONE_OFF;
    // Any answer but -1 counts as done for the tone.
    if (soc_xioctl(fd, FE_SET_TONE, reinterpret_cast<void*>(uintptr_t(t))) == -1) {
      if (on)
        DMD_LOGE("[%s,%d]: SET 22K ON failed\n", __func__, __LINE__);
      else
        DMD_LOGE("[%s,%d]: SET 22K OFF failed\n", __func__, __LINE__);
      result = QV_FAILED;
    }
  }
  if (cmd & QV_HDI_DMD_LNB_CMD_SET_12V) {
    DMD_LOGI("[%s,%d]: 0/12v: Not support!!", __func__, __LINE__);
    result = QV_ERROR_FEATURE_NOT_SUPPORTED;
  }
  if (cmd & QV_HDI_DMD_LNB_CMD_DISEQC) {
    struct dvb_diseqc_master_cmd msg;
    memset(&msg, 0, sizeof(msg));
    if (p_lnb_info->diseqc_len > sizeof(msg.msg) ||
        (p_lnb_info->diseqc_len > 0 && p_lnb_info->p_diseqc == nullptr)) {
      DMD_LOGE("[%s,%d]: diseqc data_len error!!", __func__, __LINE__);
      SOC_OUT();
      return QV_ERROR_BAD_PARAMETER;
    }
    if (p_lnb_info->diseqc_len > 0) memcpy(msg.msg, p_lnb_info->p_diseqc, p_lnb_info->diseqc_len);
    msg.msg_len = uint8_t(p_lnb_info->diseqc_len);
    if (soc_xioctl(fd, FE_DISEQC_SEND_MASTER_CMD, &msg) != 0) {
      DMD_LOGE("[%s,%d]: Sent Diseqc messgae failed\n", __func__, __LINE__);
      SOC_OUT();
      return QV_FAILED;
    }
  }
  SOC_OUT();
  return result;
}

int soc_demod_get_source_id(qv_hdi_dmd_device_s* This, uint32_t* p_source_id) {
  SOC_IN();
  int result = QV_ERROR_BAD_PARAMETER;
  if (This != nullptr && p_source_id != nullptr) {
    *p_source_id = halOf(This)->source_id;
    result = QV_SUCCESS;
  }
  SOC_OUT();
  return result;
}

int soc_demod_get_demux_group(qv_hdi_dmd_device_s* This, uint32_t* p_groups, uint32_t count) {
  SOC_IN();
  int result = QV_ERROR_BAD_PARAMETER;
  if (This != nullptr && p_groups != nullptr) {
    for (uint32_t i = 0; i < count; ++i) p_groups[i] = 15;
    result = QV_SUCCESS;
  }
  SOC_OUT();
  return result;
}

int soc_demod_get_scan_info(qv_hdi_dmd_device_s* This, qv_hdi_dmd_scan_info_s* p_scan_info) {
  SOC_IN();
  int result = QV_SUCCESS;
  if (This == nullptr || p_scan_info == nullptr) {
    SOC_BAD_PARAMS(This == nullptr ? "NULL!=This" : "NULL!=p_scan_info");
    result = QV_ERROR_BAD_PARAMETER;
  } else {
    *p_scan_info = This->status.current_params;
  }
  SOC_OUT();
  return result;
}

void exportTunerProperty(uint32_t n) {
  char name[PROPERTY_KEY_MAX];
  snprintf(name, sizeof(name), "ro.vendor.velmorradigital.tuner%u", n);
  char value[PROP_VALUE_MAX];
  property_get(name, value, "Unknown");
  if (strcmp(value, kTunerValue) == 0) return;
  if (property_set(name, kTunerValue) < 0)
    DMD_LOGE("[%s,%d]: failed to export tuner property", __func__, __LINE__);
}

}  // namespace

extern "C" {

void soc_set_fe_io(const qv_dmd_fe_io_s* io_table) {
  __atomic_store_n(&g_io, io_table != nullptr ? io_table : &kSystemIo, __ATOMIC_RELEASE);
}

int soc_xioctl(int fd, unsigned long request, void* arg) {
  const qv_dmd_fe_io_s* fe = io();
  struct timespec ts;
  bool started = false;
  uint64_t limit = 0;
  for (;;) {
    int r = fe->ioctl(fd, request, arg);
    if (r != -1) return r;
    if (errno != EAGAIN && errno != EINTR) return -1;
    int saved = errno;
    fe->monotonic(&ts);
    // The second of retries counts from the first refusal.
    if (!started) {
      started = true;
      limit = tenths(ts) + 10;
    }
    if (tenths(ts) > limit) {
      errno = saved;
      return -1;
    }
    fe->sleep_ms(kRetryPauseMs);
  }
}

int qv_hdi_dmd_soc_internal_sat_init(qv_hdi_dmd_device_s** pp_device_list) {
  if (pp_device_list == nullptr) {
    SOC_BAD_PARAMS("NULL!=pp_device_list");
    return QV_ERROR_BAD_PARAMETER;
  }
  SOC_IN();
  uint32_t n = qv_hdi_dmd_drv_get_device_cnt(*pp_device_list);
  qv_hdi_dmd_device_s* dev = nullptr;
  soc_demod_hal_s* hal = nullptr;
  const char* failed = nullptr;
  do {
    dev = static_cast<qv_hdi_dmd_device_s*>(dmd_alloc_zeroed(sizeof(qv_hdi_dmd_device_s)));
    if (dev == nullptr) {
      failed = "NULL!=p_device";
      break;
    }
    dev->cc_sem_id = QV_INVALID_ID;
    qv_hdi_dmd_drv_get_def_drv_name(*pp_device_list, dev->name, kBaseName);
    hal = static_cast<soc_demod_hal_s*>(dmd_alloc_zeroed(sizeof(soc_demod_hal_s)));
    if (hal == nullptr) {
      failed = "NULL!=p_hal";
      break;
    }
    hal->fd = -1;
    hal->source_id = 1;
    pthread_mutex_init(&hal->stats_mu, nullptr);
    for (int i = 0; i < SOC_STAT_COUNT; ++i) hal->stats[i].cmd = stmap[i].cmd;
    dev->p_private = hal;
    dev->ticks_per_attempt = 6;
    dev->attempts_per_set = 1;
    dev->switches_before_fail = 1;
    dev->lnb_reconfig_threshold = 0;
    dev->common_init = qv_hdi_dmd_drv_common_init;
    dev->open = soc_demod_open;
    dev->close = soc_demod_close;
    dev->term = soc_demod_term;
    dev->check_lock = soc_demod_check_lock;
    dev->get_quality = soc_demod_get_quality;
    dev->get_strength = soc_demod_get_strength;
    dev->get_bert = soc_demod_get_bert;
    dev->search = soc_demod_search;
    dev->new_request = soc_demod_new_req;
    dev->config_lnb = soc_demod_sat_config_lnb;
    dev->get_source_id = soc_demod_get_source_id;
    dev->get_demux_group = soc_demod_get_demux_group;
    dev->get_scan_info = soc_demod_get_scan_info;
    if (dev->common_init(dev) != QV_SUCCESS) {
      failed = "QV_SUCCESS==errorcode";
      break;
    }
    dev->fe_types[2] = 1;
    dev->status.current_fe_type = 1;
    hal->fd = io()->open(SOC_FRONTEND_PATH, O_RDWR | O_NONBLOCK);
    if (hal->fd == -1) {
      failed = "-1!=fd";
      break;
    }
  } while (false);
  if (failed != nullptr) {
    SOC_CHECK_BREAK(failed);
    if (hal != nullptr) {
      pthread_mutex_destroy(&hal->stats_mu);
      qv_hdi_dmd_free(hal);
    }
    qv_hdi_dmd_free(dev);
    DMD_LOGE("[%s,%d]: Init soc demod failed! ret = %d", __func__, __LINE__, int(QV_FAILED));
    SOC_OUT();
    return QV_FAILED;
  }
  {
    std::lock_guard<std::mutex> lk(g_local_mu);
    g_local_devices.push_back(dev);
  }
  DMD_LOGI("[%s,%d]: soc dmd local device list add a device [%p]", "soc_dmd_local_add_device", __LINE__,
           static_cast<void*>(dev));
  dumpFe(hal);
  DMD_LOGI("[%s,%d]: add a soc demod device:%p", __func__, __LINE__, static_cast<void*>(dev));
  exportTunerProperty(n);
  qv_hdi_dmd_drv_add_to_device_list(pp_device_list, dev);
  SOC_OUT();
  return QV_SUCCESS;
}

}  // extern "C"
