// The release map and the release functions of handles a client left open.
#define PORTTING_UNIT "Resource.cpp"
#include "release_map.h"

#include <qv_hdi/qv_hdi.h>

#include "frontend_table.h"
#include "portting_log.h"

namespace portting {
namespace {

uint32_t g_open_cards = 0;  // atomic: smart cards open in the process

void release_channel(uint32_t h) {
  qv_hdi_close_params_s zero = {0};
  (void)qv_hdi_dmx_channel_destroy_all_filter(h);
  (void)qv_hdi_dmx_channel_close(h, &zero);
}

void release_descrambler(uint32_t h) { (void)qv_hdi_dmx_descrambler_close(h); }

void release_recoder(uint32_t h) {
  qv_hdi_close_params_s zero = {0};
  (void)qv_hdi_pvr_rec_close(h, &zero);
}

void release_playback(uint32_t h) { (void)qv_hdi_pvr_play_close(h); }

void release_fcc(uint32_t h) {
  qv_hdi_fcc_device_params_s zero = {0};
  (void)qv_hdi_fcc_device_stop(h);
  (void)qv_hdi_fcc_destroy_device(h, &zero);
}

void release_avplayer(uint32_t h) { (void)close_avplay(h); }

void release_smc(uint32_t h) {
  std::lock_guard<std::mutex> lk(smcModuleLock());
  (void)qv_hdi_smc_close(h);
  if (smcCardClosed()) {
    qv_hdi_close_params_s zero = {0};
    (void)qv_hdi_smc_term(&zero);
  }
}

}  // namespace

const ReleaseRow arr_release_map[kReleaseRows] = {
    {HIDL_COMMAND_DEMUX_CHANNEL_CREAT, HIDL_COMMAND_DEMUX_CHANNEL_DESTROY, release_channel},
    {HIDL_COMMAND_DESCRAMBLER_OPEN, HIDL_COMMAND_DESCRAMBLER_CLOSE, release_descrambler},
    {HIDL_COMMAND_PVR_RECORDER_START, HIDL_COMMAND_PVR_RECORDER_STOP, release_recoder},
    {HIDL_COMMAND_PVR_PLAYBACK_OPEN, HIDL_COMMAND_PVR_PLAYBACK_CLOSE, release_playback},
    {HIDL_COMMAND_FCC_START, HIDL_COMMAND_FCC_STOP, release_fcc},
    {HIDL_COMMAND_AVPLAYER_OPEN, HIDL_COMMAND_AVPLAYER_CLOSE, release_avplayer},
    {HIDL_COMMAND_SMC_OPEN, HIDL_COMMAND_SMC_CLOSE, release_smc},
};

const ReleaseRow* releaseRowOfOpen(hidl_command_e cmd) {
  for (const ReleaseRow& row : arr_release_map) {
    if (row.open_cmd == cmd) return &row;
  }
  return nullptr;
}

const ReleaseRow* releaseRowOfClose(hidl_command_e cmd) {
  for (const ReleaseRow& row : arr_release_map) {
    if (row.close_cmd == cmd) return &row;
  }
  return nullptr;
}

void smcCardOpened() { __atomic_add_fetch(&g_open_cards, 1u, __ATOMIC_ACQ_REL); }

std::mutex& smcModuleLock() {
  static std::mutex lock;
  return lock;
}

uint32_t smcCardsOpen() { return __atomic_load_n(&g_open_cards, __ATOMIC_ACQUIRE); }

bool smcCardClosed() {
  uint32_t n = __atomic_load_n(&g_open_cards, __ATOMIC_ACQUIRE);
  while (n > 0) {
    if (__atomic_compare_exchange_n(&g_open_cards, &n, n - 1, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE)) {
      return n == 1;
    }
  }
  return false;
}

}  // namespace portting
