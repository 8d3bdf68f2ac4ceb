// Library start-up and shutdown, the front-end table and the AV decoders.
#define PORTTING_UNIT "Resource.cpp"
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include <qv_dmd/qv_hdi_dmd.h>
#include <qv_hdi/qv_hdi.h>
#include <qv_os/qv_os.h>

#include "frontend_table.h"
#include "portting_log.h"

extern "C" void* qv_mem_malloc(size_t size) { return malloc(size); }

namespace portting {

FrontendRow arr_frontend_handle[kFrontendRows] = {
    // Transport-stream injecters.
    {100, kNoHandle}, {101, kNoHandle}, {102, kNoHandle}, {103, kNoHandle},
    {104, kNoHandle}, {105, kNoHandle}, {106, kNoHandle}, {107, kNoHandle},
    // Cable.
    {3, kNoHandle}, {4, kNoHandle}, {19, kNoHandle}, {20, kNoHandle},
    {35, kNoHandle}, {36, kNoHandle}, {51, kNoHandle}, {52, kNoHandle},
    // Satellite.
    {1, kNoHandle}, {2, kNoHandle}, {17, kNoHandle}, {18, kNoHandle},
    {33, kNoHandle}, {34, kNoHandle}, {49, kNoHandle}, {50, kNoHandle},
    // Terrestrial.
    {5, kNoHandle}, {6, kNoHandle}, {21, kNoHandle}, {22, kNoHandle},
    {37, kNoHandle}, {38, kNoHandle}, {53, kNoHandle}, {54, kNoHandle},
    // AV decoders, by decoder id.
    {1, kNoHandle}, {2, kNoHandle}, {4, kNoHandle}, {8, kNoHandle}, {16, kNoHandle}, {32, kNoHandle},
};

namespace {

constexpr size_t kDecoders = kFrontendRows - kFirstDecoderRow;

// Keeps two threads off one decoder row: a row is claimed (busy) under the
// lock, opened or closed without it, and released under it. Guards
// decoder_busy and the writes of the decoder rows' handles. Taken alone.
std::mutex g_decoder_mu;
bool decoder_busy[kDecoders];  // guarded by g_decoder_mu

void storeHandle(size_t row, uint32_t h) {
  __atomic_store_n(&arr_frontend_handle[row].handle, h, __ATOMIC_RELEASE);
}

bool isInjecterType(int32_t type) { return type >= 100 && type <= 107; }

// Initialisation records (the functions are the layer's allocator and the C
// library's free). Written only by portting_init, which the host calls while
// no command runs.
qv_hdi_bsp_init_params_s bsp_init_params = {{64, 0, 0, 0, 0, 0}};
qv_hdi_pio_init_params_s pio_init_param = {0};
qv_hdi_mem_params_s i2c_init_params = {qv_mem_malloc, free};
qv_hdi_dmd_init_paras_s dmd_init_params = {qv_mem_malloc, free, QV_TASK_PRIORITY_NORMAL};
qv_hdi_dmx_init_params_s dmx_init_params = {qv_mem_malloc, free, QV_TASK_PRIORITY_NORMAL};
qv_hdi_fcc_init_params_s fcc_init_params = {{0, 0, 0}};
qv_hdi_mem_params_s pvr_init_params = {qv_mem_malloc, free};
qv_hdi_av_init_params_s av_init_params;

// The AV module's constant template, copied into av_init_params before use.
const qv_hdi_av_init_params_s av_init_template = {
    malloc, free,
    {64, 1, 15, 0, 1, 3, 8, 1, 100, 0, 0x32323232, 0, 15, 0, 1, 3, 1, 1, 100, 0, 0x32323232, 0, 15, 0,
     1, 15, 0, 1}};

}  // namespace

void open_frontend() {
  for (size_t row = 0; row < kFirstDecoderRow; ++row) {
    const int32_t type = arr_frontend_handle[row].type;
    uint32_t handle = kNoHandle;
    if (isInjecterType(type)) {
      qv_hdi_av_injecter_open_params_s inj = {{1, 0, 2, 0, 0}};
      if (QV_SUCCESS == qv_hdi_av_injecter_open(&handle, &inj) && handle != kNoHandle) {
        storeHandle(row, handle);
        P_LOGI("Open Inject[%d]<=>(0x%lx,%lu)", static_cast<int>(row), static_cast<unsigned long>(handle),
               static_cast<unsigned long>(handle));
      } else {
        P_LOGI("Open Inject[%d] failed", static_cast<int>(row));
      }
    } else {
      qv_hdi_dmd_open_paras_s open = {static_cast<uint32_t>(type), 0};
      if (QV_SUCCESS == qv_hdi_dmd_open(&handle, &open) && handle != kNoHandle) {
        storeHandle(row, handle);
        P_LOGI("Open DMD[%d]<=>(0x%lx,%lu)", static_cast<int>(row), static_cast<unsigned long>(handle),
               static_cast<unsigned long>(handle));
      } else {
        P_LOGI("Open DMD[%d] failed", static_cast<int>(row));
      }
    }
  }
  dmd_callback_contorl(1);
}

}  // namespace portting

using namespace portting;

extern "C" {

void portting_init(void) {
  P_ENTER();
  uint32_t expected = 0;
  if (!__atomic_compare_exchange_n(&s_info.initialised, &expected, 1u, false, __ATOMIC_ACQ_REL,
                                   __ATOMIC_ACQUIRE)) {
    return;
  }
  memcpy(&av_init_params, &av_init_template, sizeof(av_init_params));
  do {
    CHECK_BREAK(QV_SUCCESS == qv_hdi_bsp_init(&bsp_init_params));
    (void)qv_os_init();
    (void)qv_os_start();
    (void)qv_tick_init();
    CHECK_BREAK(QV_SUCCESS == qv_hdi_pio_init(&pio_init_param));
    CHECK_BREAK(QV_SUCCESS == qv_hdi_i2c_init(&i2c_init_params));
    CHECK_BREAK(QV_SUCCESS == qv_hdi_dmd_init(&dmd_init_params));
    CHECK_BREAK(QV_SUCCESS == qv_hdi_dmx_init(&dmx_init_params));
    CHECK_BREAK(QV_SUCCESS == qv_hdi_av_init(&av_init_params));
    CHECK_BREAK(QV_SUCCESS == qv_hdi_fcc_init(&fcc_init_params));
    CHECK_BREAK(QV_SUCCESS == qv_hdi_pvr_init(&pvr_init_params));
    CHECK_BREAK(QV_SUCCESS == qv_hdi_adv_init());
  } while (0);
  uint32_t not_opened = 0;
  if (__atomic_compare_exchange_n(&s_info.frontends_opened, &not_opened, 1u, false, __ATOMIC_ACQ_REL,
                                  __ATOMIC_ACQUIRE)) {
    open_frontend();
  }
  P_EXIT();
}

}  // extern "C"

extern "C" {

void portting_term(void) {
  P_ENTER();
  uint32_t expected = 1;
  if (!__atomic_compare_exchange_n(&s_info.initialised, &expected, 0u, false, __ATOMIC_ACQ_REL,
                                   __ATOMIC_ACQUIRE)) {
    return;
  }
  qv_hdi_term_params_s zero = {0};
  (void)qv_hdi_adv_term();
  (void)qv_hdi_pvr_term(&zero);
  (void)qv_hdi_fcc_term(&zero);
  (void)qv_hdi_av_term(&zero);
  (void)qv_hdi_dmx_term(&zero);
  (void)qv_hdi_dmd_term(&zero);
  (void)qv_hdi_i2c_term(&zero);
  (void)qv_hdi_pio_term(&zero);
  P_EXIT();
}

uint32_t qv_frontend_type2handle(int type) {
  for (size_t row = 0; row < kFirstDecoderRow; ++row) {
    if (arr_frontend_handle[row].type == type) return rowHandle(row);
  }
  P_LOGE("Not fount fetype(%d)", type);
  return kNoHandle;
}

int qv_frontend_handle2type(uint32_t handle) {
  for (size_t row = 0; row < kFirstDecoderRow; ++row) {
    if (rowHandle(row) == handle) return arr_frontend_handle[row].type;
  }
  P_LOGE("Not fount frontend handle(0x%lx)", static_cast<unsigned long>(handle));
  return 0;
}

uint32_t avplay_decoder2handle(int decoder_id) {
  for (size_t row = kFirstDecoderRow; row < kFrontendRows; ++row) {
    if (arr_frontend_handle[row].type == decoder_id) return rowHandle(row);
  }
  P_LOGE("error decoder type(%d)", decoder_id);
  return kNoHandle;
}

uint32_t open_avplay(int decoder_id) {
  size_t row = kFrontendRows;
  {
    std::lock_guard<std::mutex> lock(g_decoder_mu);
    for (size_t r = kFirstDecoderRow; r < kFrontendRows; ++r) {
      if (arr_frontend_handle[r].type == decoder_id && rowHandle(r) == kNoHandle &&
          !decoder_busy[r - kFirstDecoderRow]) {
        decoder_busy[r - kFirstDecoderRow] = true;
        row = r;
        break;
      }
    }
  }
  if (row == kFrontendRows) return kNoHandle;
  const unsigned index = static_cast<unsigned>(row - kFirstDecoderRow);
  uint32_t handle = kNoHandle;
  qv_hdi_av_open_params_s open_record = {1};
  const int rc = qv_hdi_av_open(&handle, static_cast<uint32_t>(decoder_id), &open_record);
  const bool ok = (rc == QV_SUCCESS && handle != kNoHandle);
  {
    std::lock_guard<std::mutex> lock(g_decoder_mu);
    if (ok) storeHandle(row, handle);
    decoder_busy[index] = false;
  }
  if (!ok) {
    P_LOGE("Open AV[%u]<=>(0x%ld-0x%lx) failed!", index, static_cast<long>(handle),
           static_cast<unsigned long>(handle));
    return kNoHandle;
  }
  P_LOGI("Open AV[%u]<=>(0x%ld-0x%lx)", index, static_cast<long>(handle), static_cast<unsigned long>(handle));
  avplay_callback_control(handle, 0, 0);
  avplay_callback_control(handle, 1, 0);
  return handle;
}

int close_avplay(uint32_t handle) {
  size_t row = kFrontendRows;
  {
    std::lock_guard<std::mutex> lock(g_decoder_mu);
    for (size_t r = kFirstDecoderRow; r < kFrontendRows; ++r) {
      if (rowHandle(r) == handle && !decoder_busy[r - kFirstDecoderRow]) {
        decoder_busy[r - kFirstDecoderRow] = true;
        row = r;
        break;
      }
    }
  }
  if (row == kFrontendRows) return 1;
  const unsigned index = static_cast<unsigned>(row - kFirstDecoderRow);
  avplay_callback_control(handle, 0, 0);
  avplay_callback_control(handle, 1, 0);
  (void)qv_hdi_av_stop(handle);
  qv_hdi_term_params_s zero = {0};
  const bool ok = (QV_SUCCESS == qv_hdi_av_close(handle, &zero));
  {
    std::lock_guard<std::mutex> lock(g_decoder_mu);
    storeHandle(row, kNoHandle);
    decoder_busy[index] = false;
  }
  if (!ok) {
    P_LOGE("Close AV[%u]<=>(0x%lx,0x%ld) failed!", index, static_cast<unsigned long>(handle),
           static_cast<long>(handle));
    return 0;
  }
  P_LOGI("Close AV[%u]<=>(0x%lx,0x%ld)", index, static_cast<unsigned long>(handle), static_cast<long>(handle));
  return 1;
}

}  // extern "C"
