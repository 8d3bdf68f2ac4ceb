// Signal quality, strength and bit error rate of the internal satellite front
// end: the kernel's v5 statistics first, the older single-value ioctls when
// the kernel has none. Called on caller threads without the driver lock.
#include "soc_sat_internal.h"

#include <string.h>

namespace {

#define SOC_IN() DMD_LOGI("[%s,%d]: ===>", __func__, __LINE__)
#define SOC_OUT() DMD_LOGI("[%s,%d]: <===", __func__, __LINE__)

enum V5 { kV5Failed, kV5Empty, kV5Answered };

soc_demod_hal_s* halOf(qv_hdi_dmd_device_s* dev) { return static_cast<soc_demod_hal_s*>(dev->p_private); }

// FE_GET_PROPERTY with the first eight entries of the statistics list.
V5 queryV5(soc_demod_hal_s* hal) {
  struct dtv_properties props = {8, hal->stats};
  if (soc_xioctl(hal->fd, FE_GET_PROPERTY, &props) != 0) return kV5Failed;
  for (int i = 0; i < 8; ++i)
    if (hal->stats[i].u.st.len != 0) return kV5Answered;
  return kV5Empty;
}

const struct dtv_property* entry(const soc_demod_hal_s* hal, uint32_t cmd) {
  for (const auto& p : hal->stats)
    if (p.cmd == cmd) return &p;
  return nullptr;
}

int qualityFromSnr(uint16_t raw) {
  int q = int(float(raw) * 0.1f);
  if (q <= 19) return q + 40;
  if (q <= 29) return q + 38;
  if (q <= 42) return q + 37;
  if (q <= 44) return q + 38;
  if (q == 45) return 84;
  return 85;
}

struct Guard {
  explicit Guard(soc_demod_hal_s* h) : hal(h) { pthread_mutex_lock(&hal->stats_mu); }
  ~Guard() { pthread_mutex_unlock(&hal->stats_mu); }
  soc_demod_hal_s* hal;
};

}  // namespace

extern "C" {

int fe_update_stats(struct dtv_property* list, uint32_t cmd, uint32_t value) {
  if (list == nullptr) return -1;
  for (int i = 0; i < SOC_STAT_COUNT; ++i) {
    if (list[i].cmd != cmd) continue;
    list[i].u.st.len = 1;
    list[i].u.st.stat[0].scale = 0;
    list[i].u.st.stat[0].uvalue = value;
    if (cmd == DTV_STAT_SIGNAL_STRENGTH)
      DMD_LOGI("[%s,%d]: cmd:%s scale:%d, value:%d", __func__, __LINE__, stmap[i].name, 0, int(int16_t(value)));
    else
      DMD_LOGI("[%s,%d]: cmd:%s scale:%d, value:%u", __func__, __LINE__, stmap[i].name, 0, value);
    return 0;
  }
  return -1;
}

int soc_demod_get_quality(qv_hdi_dmd_device_s* This, int32_t* p_quality) {
  SOC_IN();
  if (This == nullptr || p_quality == nullptr) {
    SOC_OUT();
    return QV_ERROR_BAD_PARAMETER;
  }
  soc_demod_hal_s* hal = halOf(This);
  Guard g(hal);
  int result = QV_SUCCESS;
  V5 v5 = queryV5(hal);
  if (v5 == kV5Failed) DMD_LOGE("[%s,%d]: dtv v5 Get frontend statistics fail, try v3", __func__, __LINE__);
  if (v5 == kV5Answered) {
    const struct dtv_property* cnr = entry(hal, DTV_STAT_CNR);
    if (cnr->u.st.len == 1 && cnr->u.st.stat[0].scale == FE_SCALE_DECIBEL)
      *p_quality = int32_t(uint32_t(cnr->u.st.stat[0].svalue));
    else
      result = QV_ERROR_FEATURE_NOT_SUPPORTED;
  } else {
    uint16_t raw = 0;
    if (soc_xioctl(hal->fd, FE_READ_SNR, &raw) != 0) {
      DMD_LOGE("[%s,%d]: FE_READ_SNR fail", __func__, __LINE__);
      result = QV_FAILED;
    } else if (fe_update_stats(hal->stats, DTV_STAT_CNR, raw) != 0) {
      DMD_LOGE("[%s,%d]: fe_update_stats fail.", __func__, __LINE__);
      result = QV_FAILED;
    } else {
      int32_t answer = dmd_current(This) == QV_HDI_DMD_STATUS_LOCKED ? qualityFromSnr(raw) : 0;
      DMD_LOGI("[%s,%d]: SNR:%ld", __func__, __LINE__, long(answer));
      *p_quality = answer;
    }
  }
  SOC_OUT();
  return result;
}

int soc_demod_get_strength(qv_hdi_dmd_device_s* This, int32_t* p_strength) {
  SOC_IN();
  if (This == nullptr || p_strength == nullptr) {
    SOC_OUT();
    return QV_ERROR_BAD_PARAMETER;
  }
  soc_demod_hal_s* hal = halOf(This);
  Guard g(hal);
  int result = QV_SUCCESS;
  V5 v5 = queryV5(hal);
  if (v5 == kV5Failed) DMD_LOGE("[%s,%d]: dtv v5 Get frontend statistics fail, try v3", __func__, __LINE__);
  if (v5 == kV5Answered) {
    const struct dtv_property* s = entry(hal, DTV_STAT_SIGNAL_STRENGTH);
    DMD_LOGI("[%s,%d]: len:%d, scale:%d", __func__, __LINE__, int(s->u.st.len), int(s->u.st.stat[0].scale));
    if (s->u.st.len == 1 && s->u.st.stat[0].scale == FE_SCALE_DECIBEL)
      *p_strength = int32_t(uint32_t(s->u.st.stat[0].svalue));
    else
      result = QV_ERROR_FEATURE_NOT_SUPPORTED;
  } else {
    uint16_t raw = 0;
    if (soc_xioctl(hal->fd, FE_READ_SIGNAL_STRENGTH, &raw) != 0) {
      DMD_LOGE("[%s,%d]: FE_READ_SIGNAL_STRENGTH fail", __func__, __LINE__);
      result = QV_FAILED;
    } else if (fe_update_stats(hal->stats, DTV_STAT_SIGNAL_STRENGTH, raw) != 0) {
      DMD_LOGE("[%s,%d]: fe_update_stats fail.", __func__, __LINE__);
      result = QV_FAILED;
    } else {
      int16_t value = int16_t(raw);
      if (value >= 30 && value <= 37) value = int16_t(value - 1);
      int32_t answer = dmd_current(This) == QV_HDI_DMD_STATUS_LOCKED ? int32_t(value) : 0;
      DMD_LOGI("[%s,%d]: strength:%ld", __func__, __LINE__, long(answer));
      *p_strength = answer;
    }
  }
  SOC_OUT();
  return result;
}

int soc_demod_get_bert(qv_hdi_dmd_device_s* This, float* p_bert) {
  SOC_IN();
  if (This == nullptr || p_bert == nullptr) {
    SOC_OUT();
    return QV_ERROR_BAD_PARAMETER;
  }
  soc_demod_hal_s* hal = halOf(This);
  Guard g(hal);
  int result = QV_SUCCESS;
  V5 v5 = queryV5(hal);
  if (v5 == kV5Failed) DMD_LOGE("[%s,%d]: v5 Get ber fail, try v3", __func__, __LINE__);
  if (v5 == kV5Answered) {
    const struct dtv_property* err = entry(hal, DTV_STAT_POST_ERROR_BIT_COUNT);
    const struct dtv_property* total = entry(hal, DTV_STAT_POST_TOTAL_BIT_COUNT);
    bool ok = err->u.st.len == 1 && err->u.st.stat[0].scale != FE_SCALE_NOT_AVAILABLE;
    if (ok && err->u.st.stat[0].scale == FE_SCALE_COUNTER)
      DMD_LOGI("[%s,%d]: post error bit:%llu", __func__, __LINE__,
               (unsigned long long)err->u.st.stat[0].uvalue);
    ok = ok && total->u.st.len == 1 && total->u.st.stat[0].scale != FE_SCALE_NOT_AVAILABLE;
    if (ok && total->u.st.stat[0].scale == FE_SCALE_COUNTER)
      DMD_LOGI("[%s,%d]: post total bit:%llu", __func__, __LINE__,
               (unsigned long long)total->u.st.stat[0].uvalue);
    if (!ok) {
      result = QV_ERROR_FEATURE_NOT_SUPPORTED;
    } else if (total->u.st.stat[0].uvalue == 0) {
      result = QV_FAILED;
    } else {
      *p_bert = float(err->u.st.stat[0].uvalue) / float(total->u.st.stat[0].uvalue);
    }
  } else {
    uint32_t raw = 0;
    if (soc_xioctl(hal->fd, FE_READ_BER, &raw) != 0) {
      DMD_LOGE("[%s,%d]: FE_READ_BER fail", __func__, __LINE__);
      result = QV_FAILED;
    } else if (fe_update_stats(hal->stats, SOC_STAT_BER, raw) != 0) {
      DMD_LOGE("[%s,%d]: fe_update_stats fail.", __func__, __LINE__);
      result = QV_FAILED;
    } else {
      float ber = float(double(raw) / 1000000000.0);
      DMD_LOGI("[%s,%d]: BER:%.9f", __func__, __LINE__, double(ber));
      *p_bert = ber;
    }
  }
  SOC_OUT();
  return result;
}

}  // extern "C"
