// Functions that reach a device operation or a device word through a handle.
// They run on the caller's thread without the driver lock, holding the device
// so that term does not free it under them.
#include "dmd_internal.h"

#include <string.h>

namespace {

// A handle of no device answers 1 and a device without the operation 8; the
// out value is then left as it was.
template <class Out, class Op>
int callStatistic(const char* func, int line, qv_handle_t h, Out* out, const char* checkText, Op op) {
  if (!QV_HDI_DMD_IS_VALID_HANDLE(h) || out == nullptr) {
    DMD_LOGE("[%s,%d]:assert failed %s", func, line, checkText);
    return QV_ERROR_BAD_PARAMETER;
  }
  DmdDeviceHold hold(dmd_device_hold(h));
  qv_hdi_dmd_device_s* dev = hold.get();
  if (dev == nullptr) {
    DMD_LOGE("[%s,%d]: %s = %s. ", func, line, func, qv_hdi_get_error_text(QV_ERROR_BAD_PARAMETER));
    return QV_ERROR_BAD_PARAMETER;
  }
  int r = op(dev, out);
  if (r != QV_SUCCESS) DMD_LOGE("[%s,%d]: %s = %s. ", func, line, func, qv_hdi_get_error_text(r));
  return r;
}

#define DMD_STAT(slot, h, out, text)                                                     \
  callStatistic(__func__, __LINE__, h, out, text, [](qv_hdi_dmd_device_s* d, auto* o) { \
    return d->slot != nullptr ? d->slot(d, o) : QV_ERROR_FEATURE_NOT_SUPPORTED;         \
  })

}  // namespace

extern "C" {

int qv_hdi_dmd_get_signal_quality(qv_handle_t dmd_handle, int32_t* p_quality) {
  return DMD_STAT(get_quality, dmd_handle, p_quality,
                  "( QV_HDI_DMD_IS_VALID_HANDLE ( dmd_handle ) ) && ( p_quality != NULL )");
}

int qv_hdi_dmd_get_signal_strength(qv_handle_t dmd_handle, int32_t* p_strength) {
  return DMD_STAT(get_strength, dmd_handle, p_strength,
                  "( QV_HDI_DMD_IS_VALID_HANDLE ( dmd_handle ) ) && ( p_strength != NULL )");
}

int qv_hdi_dmd_get_signal_quality_percent(qv_handle_t dmd_handle, int32_t* p_quality_percent) {
  return DMD_STAT(get_quality_percent, dmd_handle, p_quality_percent,
                  "( QV_HDI_DMD_IS_VALID_HANDLE ( dmd_handle ) ) && ( p_quality_percent != NULL )");
}

int qv_hdi_dmd_get_signal_strength_percent(qv_handle_t dmd_handle, int32_t* p_strength_percent) {
  return DMD_STAT(get_strength_percent, dmd_handle, p_strength_percent,
                  "( QV_HDI_DMD_IS_VALID_HANDLE ( dmd_handle ) ) && ( p_strength_percent != NULL )");
}

int qv_hdi_dmd_get_bert(qv_handle_t dmd_handle, float* p_bert) {
  return DMD_STAT(get_bert, dmd_handle, p_bert,
                  "( QV_HDI_DMD_IS_VALID_HANDLE ( dmd_handle ) ) && ( p_bert != NULL )");
}

// Not a statistics reading: a missing operation answers 1, like the LNB
// configuration.
int qv_hdi_dmd_get_lnb_pwr_status(qv_handle_t dmd_handle, qv_hdi_dmd_lnb_pwr_status_e* p_status) {
  return callStatistic(__func__, __LINE__, dmd_handle, p_status,
                       "( QV_HDI_DMD_IS_VALID_HANDLE ( dmd_handle ) ) && ( p_status != NULL )",
                       [](qv_hdi_dmd_device_s* d, qv_hdi_dmd_lnb_pwr_status_e* o) {
                         return d->get_lnb_pwr_status != nullptr ? d->get_lnb_pwr_status(d, o)
                                                                 : QV_ERROR_BAD_PARAMETER;
                       });
}

int qv_hdi_dmd_sat_config_lnb(qv_handle_t dmd_handle, const qv_hdi_dmd_lnb_info_s* p_lnb_info) {
  return callStatistic(__func__, __LINE__, dmd_handle, p_lnb_info,
                       "( QV_HDI_DMD_IS_VALID_HANDLE ( dmd_handle ) ) && ( p_lnb_info != NULL )",
                       [](qv_hdi_dmd_device_s* d, const qv_hdi_dmd_lnb_info_s* o) {
                         return d->config_lnb != nullptr ? d->config_lnb(d, o) : QV_ERROR_BAD_PARAMETER;
                       });
}

int qv_hdi_dmd_get_channel_num(qv_handle_t dmd_handle, int32_t* p_channel_num) {
  return callStatistic(__func__, __LINE__, dmd_handle, p_channel_num,
                       "( QV_HDI_DMD_IS_VALID_HANDLE ( dmd_handle ) ) && ( p_channel_num != NULL )",
                       [](qv_hdi_dmd_device_s* d, int32_t* o) {
                         return d->get_channel_num != nullptr ? d->get_channel_num(d, o)
                                                              : QV_ERROR_BAD_PARAMETER;
                       });
}

int qv_hdi_dmd_get_channel_info(qv_handle_t dmd_handle, uint32_t index, void* p_channel_info,
                                uint32_t extra) {
  return callStatistic(__func__, __LINE__, dmd_handle, p_channel_info,
                       "( QV_HDI_DMD_IS_VALID_HANDLE ( dmd_handle ) ) && ( p_channel_info != NULL )",
                       [index, extra](qv_hdi_dmd_device_s* d, void* o) {
                         return d->get_channel_info != nullptr ? d->get_channel_info(d, index, o, extra)
                                                               : QV_ERROR_BAD_PARAMETER;
                       });
}

int qv_hdi_dmd_get_tuner_index_by_dmdhandle(qv_handle_t dmd_handle, uint32_t* tuner_index) {
  return callStatistic(__func__, __LINE__, dmd_handle, tuner_index,
                       "( QV_HDI_DMD_IS_VALID_HANDLE ( dmd_handle ) ) && ( tuner_index != NULL )",
                       [](qv_hdi_dmd_device_s* d, uint32_t* o) {
                         *o = d->tuner_index;
                         return int(QV_SUCCESS);
                       });
}

int qv_hdi_dmd_drv_is_tune_on_chip(qv_handle_t dmd_handle, uint32_t* p_is_tune_on_chip) {
  return callStatistic(__func__, __LINE__, dmd_handle, p_is_tune_on_chip,
                       "( QV_HDI_DMD_IS_VALID_HANDLE ( dmd_handle ) ) && ( p_is_tune_on_chip != NULL )",
                       [](qv_hdi_dmd_device_s* d, uint32_t* o) {
                         *o = d->tuner_on_chip;
                         return int(QV_SUCCESS);
                       });
}

int qv_hdi_dmd_get_source_params(qv_handle_t dmd_handle, qv_hdi_dmd_source_params_s* p_source_params) {
  return callStatistic(__func__, __LINE__, dmd_handle, p_source_params,
                       "( QV_HDI_DMD_IS_VALID_HANDLE ( dmd_handle ) ) && ( p_source_params != NULL )",
                       [](qv_hdi_dmd_device_s* d, qv_hdi_dmd_source_params_s* o) {
                         o->word[0] = d->source_words[0];
                         o->word[1] = d->source_words[1];
                         return int(QV_SUCCESS);
                       });
}

int qv_hdi_dmd_abort(qv_handle_t) { return QV_SUCCESS; }

int qv_hdi_dmd_set_source_params(qv_handle_t, const qv_hdi_dmd_source_params_s*) {
  return QV_ERROR_FEATURE_NOT_SUPPORTED;
}

}  // extern "C"
