// The two secure-testing forwarders of the ZCA module: HAL core threads call
// them; each checks its record, packs it and calls the core object's ZCA
// callback two-way inside the watchdog guard.
#include <hidloxa/forwarder.h>
#include <hidloxa/serverfe.h>
#include <hidloxa/serverfe_zca.h>

namespace {

using ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::IoxaZCACallback;
using Core = ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::impl::hidloxa;

#define ZCA_FWD_ERROR(fn, fmt, ...) \
  HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, TRACES_LAYER_ZCA, fn, fmt, ##__VA_ARGS__)

bool sane(const dki_buffer_t* b) { return hidloxa_utils_checkDKIBufferSanity(b) == 0; }

}  // namespace

extern "C" STATUS hidloxa_zca_createTSCChipRecord(dki_buffer_t* p_tsc_data) {
  const char* fn = "hidloxa_zca_createTSCChipRecord";
  if (!sane(p_tsc_data)) {
    ZCA_FWD_ERROR(fn, "Invalid parameter p_tsc_data; sanity check of dki_buffer_t failed!");
    return 1;
  }
  ::android::sp<IoxaZCACallback> cb = Core::getInstance()->zca_getCallback();
  if (cb == nullptr) return 1;
  hidloxa::CmdWriter event;
  if (p_tsc_data) hidloxa_utils_serializeDKIBuffer(p_tsc_data, event);
  return hidloxa::forwardUint32("STATUS hidloxa_zca_createTSCChipRecord(dki_buffer_t *)", TRACES_LAYER_ZCA, fn, cb,
                                event.data(), &IoxaZCACallback::createTSCChipRecord);
}

extern "C" STATUS hidloxa_zca_setTestingKeyData_v2(const zca_test_keydata_v2_t* p) {
  const char* fn = "hidloxa_zca_setTestingKeyData_v2";
  hidloxa::CmdWriter event;
  if (p) {
    if (!sane(&p->odd_key)) {
      ZCA_FWD_ERROR(fn, "Invalid parameter p_key_data->odd_key; sanity check of dki_buffer_t failed!");
      return 1;
    }
    if (!sane(&p->even_key)) {
      ZCA_FWD_ERROR(fn, "Invalid parameter p_key_data->even_key; sanity check of dki_buffer_t failed!");
      return 1;
    }
    if (p->ladder_key_count != 0 && !p->p_key_list) {
      ZCA_FWD_ERROR(fn, "Invalid parameter p_key_data->ladder_keys.p_key_list; NULL!");
      return 1;
    }
    for (unsigned i = 0; i < p->ladder_key_count; ++i) {
      if (!sane(&p->p_key_list[i])) {
        ZCA_FWD_ERROR(fn, "Invalid parameter p_key_data->ladder_keys.p_key_list[%u]; sanity check of dki_buffer_t failed!",
                      i);
        return 1;
      }
    }
    if (p->tdc_count != 0 && !p->p_tdc_list) {
      ZCA_FWD_ERROR(fn, "Invalid parameter p_key_data->trel_test_info.trel_transform_data.p_tdc_list; NULL!");
      return 1;
    }
    for (unsigned i = 0; i < p->tdc_count; ++i) {
      if (!sane(&p->p_tdc_list[i])) {
        ZCA_FWD_ERROR(fn,
                      "Invalid parameter p_key_data->trel_test_info.trel_transform_data.p_tdc_list[%u]; sanity check "
                      "of dki_buffer_t failed!",
                      i);
        return 1;
      }
    }
    if (!sane(&p->tas_key)) {
      ZCA_FWD_ERROR(fn, "Invalid parameter p_key_data->trel_test_info.tas_key; sanity check of dki_buffer_t failed!");
      return 1;
    }
    if (!sane(&p->level2_key)) {
      ZCA_FWD_ERROR(fn,
                    "Invalid parameter p_key_data->trel_test_info.level2_key; sanity check of dki_buffer_t failed!");
      return 1;
    }
  }
  ::android::sp<IoxaZCACallback> cb = Core::getInstance()->zca_getCallback();
  if (cb == nullptr) return 1;
  if (p) {
    // The 84-byte image: pointer words 0.
    uint8_t wire[OXAHAL_WIRE_SIZE_zca_test_keydata_v2_t] = {};
    memcpy(wire, p->head, sizeof p->head);
    hidloxa::encodeDkiHeader(p->odd_key, wire + 12);
    hidloxa::encodeDkiHeader(p->even_key, wire + 24);
    wire[36] = p->ladder_key_count;
    memcpy(wire + 37, p->pad0, sizeof p->pad0);
    memcpy(wire + 44, p->middle, sizeof p->middle);
    wire[52] = p->tdc_count;
    memcpy(wire + 53, p->pad1, sizeof p->pad1);
    hidloxa::encodeDkiHeader(p->tas_key, wire + 60);
    hidloxa::encodeDkiHeader(p->level2_key, wire + 72);
    event.write(wire, sizeof wire);
    hidloxa_utils_finishSerializeDKIBuffer(&p->odd_key, event);
    hidloxa_utils_finishSerializeDKIBuffer(&p->even_key, event);
    for (unsigned i = 0; i < p->ladder_key_count; ++i) hidloxa_utils_serializeDKIBuffer(&p->p_key_list[i], event);
    event.write(wire + 52, 8);
    for (unsigned i = 0; i < p->tdc_count; ++i) hidloxa_utils_serializeDKIBuffer(&p->p_tdc_list[i], event);
    hidloxa_utils_finishSerializeDKIBuffer(&p->tas_key, event);
    hidloxa_utils_finishSerializeDKIBuffer(&p->level2_key, event);
  }
  return hidloxa::forwardUint32("STATUS hidloxa_zca_setTestingKeyData_v2(const zca_test_keydata_v2_t *)",
                                TRACES_LAYER_ZCA, fn, cb, event.data(), &IoxaZCACallback::setTestingKeydata);
}
