// The demodulator commands: front-end handles, tuning and scanning, lock
// state, signal quality and tuning data, and the satellite LNB (power,
// polarisation, 22 kHz tone, DiSEqC). Demodulator front ends go to the
// demodulator driver; the transport-stream injecters (types 100 to 107) take
// URLs instead of tuning parameters and go to the injector.
#define PORTTING_UNIT "Demodulator.cpp"
#include "portting_log.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <qv_dmd/qv_hdi_dmd.h>
#include <qv_os/qv_os.h>

#include "injector_link.h"
#include "reply_on_exit.h"
#include "request.h"

namespace {

using portting::ReplyOnExit;
using portting::ReplyWriter;
using portting::RequestReader;

static_assert(sizeof(qv_hdi_dmd_scan_info_s) == 60, "tuning record");
static_assert(sizeof(qv_hdi_dmd_lnb_info_s) == 32 + sizeof(void*), "LNB record");

// The DiSEqC message buffer that the LNB record points to.
constexpr size_t DISEQC_MSG_MAX_LEN = 20;
// The response flag that asks for a tone burst instead of a message.
constexpr int32_t DISEQC_FLAG_BURST = 2;
constexpr uint32_t DISEQC_BURST_ON = 6;
constexpr uint32_t DISEQC_BURST_OFF = 5;
// Items of an injecter's start-scan request before its URL list; unused.
constexpr int INJECTER_DROPPED_ITEMS = 6;
// The PLP record of qv_hdi_dmd_get_channel_info: 36 bytes, the PLP id at 8.
constexpr size_t PLP_INFO_SIZE = 36;
constexpr size_t PLP_INFO_ID_OFFSET = 8;
// The longest scan-info reply list (satellite; cable and terrestrial: 11).
constexpr size_t MAX_SCAN_INFO_VALUES = 15;
// Frequencies and symbol rates: the request carries them in units 1000 times
// smaller than the satellite record, and 1000 times larger than the cable and
// terrestrial records.
constexpr uint32_t UNIT_SCALE = 1000;

enum class FeKind { None, Satellite, Cable, Terrestrial, Injecter };

constexpr int32_t FIRST_INJECTER_TYPE = 100;
constexpr int32_t LAST_INJECTER_TYPE = 107;

// index << 4 | kind, index 0 to 3: kinds 1-2 satellite, 3-4 cable, 5-6
// terrestrial; 100 to 107 injecters; anything else has no kind.
FeKind kindOf(int32_t fe_type) {
  if (fe_type >= FIRST_INJECTER_TYPE && fe_type <= LAST_INJECTER_TYPE) return FeKind::Injecter;
  if (fe_type < 0 || (fe_type >> 4) > 3) return FeKind::None;
  switch (fe_type & 0xF) {
    case 1:
    case 2:
      return FeKind::Satellite;
    case 3:
    case 4:
      return FeKind::Cable;
    case 5:
    case 6:
      return FeKind::Terrestrial;
    default:
      return FeKind::None;
  }
}

// The bit error rate as an int32 item: the fraction dropped, a value that is
// not finite as 0, one beyond the int32 range clamped to it.
int32_t bertItem(float bert) {
  if (!isfinite(bert)) return 0;
  if (bert >= 2147483648.0f) return INT32_MAX;
  if (bert <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(bert);
}

// Values of the scan-info reply, after the count.
size_t scanInfoValues(const qv_hdi_dmd_scan_info_s& info, uint32_t* out) {
  const uint32_t* w = info.word;
  size_t n = 0;
  switch (kindOf(static_cast<int32_t>(w[1]))) {
    case FeKind::Satellite:
      out[n++] = w[0] & 0xFFFF;
      for (size_t i = 1; i <= 3; ++i) out[n++] = w[i];
      for (size_t i = 4; i <= 6; ++i) out[n++] = w[i] * UNIT_SCALE;
      for (size_t i = 7; i <= 14; ++i) out[n++] = w[i];
      break;
    case FeKind::Cable:
    case FeKind::Terrestrial:
      out[n++] = w[0] & 0xFFFF;
      out[n++] = w[1];
      out[n++] = w[2];
      out[n++] = static_cast<uint32_t>(static_cast<int32_t>(w[3]) / static_cast<int32_t>(UNIT_SCALE));
      for (size_t i = 4; i <= 10; ++i) out[n++] = w[i];
      break;
    default:
      break;
  }
  return n;
}

}  // namespace

void DmdExcelCmd(int64_t client, int32_t cmd, const android::Parcel& request, android::Parcel* reply) {
  (void)client;
  P_ENTER();
  P_LOGI("cmd=%s", pHidlCmd2Str(static_cast<uint32_t>(cmd)));
  RequestReader rd(request);

  switch (cmd) {
    case HIDL_COMMAND_DMD_CONSTRUCTOR: {
      const int fe_type = rd.i32();
      const uint32_t handle = qv_frontend_type2handle(fe_type);
      ReplyWriter out(reply);
      out.status(true);
      out.u32(handle);
      break;
    }

    case HIDL_COMMAND_DMD_DISCONNECT: {
      const qv_handle_t dmd_handle = rd.u32();
      ReplyOnExit answer(reply);
      CHECK_RET(QV_SUCCESS == qv_hdi_dmd_disconnect(dmd_handle));
      answer.success();
      break;
    }

    case HIDL_COMMAND_DMD_START_SCAN: {
      const qv_handle_t handle = rd.u32();
      const int32_t fe_type = rd.i32();
      const uint32_t system = rd.u32();
      const int32_t force = rd.i32();
      const int32_t timeout_ms = rd.i32();
      qv_hdi_dmd_scan_info_s scan_info;
      memset(&scan_info, 0, sizeof scan_info);
      scan_info.word[QV_HDI_DMD_SCAN_W_FE_TYPE] = static_cast<uint32_t>(fe_type);
      scan_info.word[QV_HDI_DMD_SCAN_W_SYSTEM] = system;

      const FeKind kind = kindOf(fe_type);
      if (kind == FeKind::Injecter) {
        for (int i = 0; i < INJECTER_DROPPED_ITEMS; ++i) (void)rd.i32();
        P_LOGI("to qv_inject_parse_url");
        ReplyWriter out(reply);
        if (qv_inject_parse_url == nullptr) {
          P_LOGE("injecter %d: no injector in this build", fe_type);
          out.status(false);
          break;
        }
        out.i32(qv_inject_parse_url(handle, request));
        break;
      }
      switch (kind) {
        case FeKind::Satellite:
          scan_info.word[QV_HDI_DMD_SCAN_W_SAT_FREQ_MHZ] = rd.u32() / UNIT_SCALE;
          scan_info.word[QV_HDI_DMD_SCAN_W_SAT_SYMRATE_KSYM] = rd.u32() / UNIT_SCALE;
          scan_info.word[QV_HDI_DMD_SCAN_W_SAT_MODULATION] = rd.u32();
          P_LOGI("dmd SAT(%u) to start scan frequency=%ld,symrates=%ld,modulation=%d", system,
                 static_cast<long>(scan_info.word[QV_HDI_DMD_SCAN_W_SAT_FREQ_MHZ]),
                 static_cast<long>(scan_info.word[QV_HDI_DMD_SCAN_W_SAT_SYMRATE_KSYM]),
                 static_cast<int>(scan_info.word[QV_HDI_DMD_SCAN_W_SAT_MODULATION]));
          break;
        case FeKind::Cable:
          scan_info.word[QV_HDI_DMD_SCAN_W_CAB_FREQ] = rd.u32() * UNIT_SCALE;
          scan_info.word[QV_HDI_DMD_SCAN_W_CAB_SYMRATE] = rd.u32();
          scan_info.word[QV_HDI_DMD_SCAN_W_CAB_QAM] = rd.u32();
          scan_info.word[QV_HDI_DMD_SCAN_W_CAB_BANDWIDTH] = rd.u32();
          P_LOGI("dmd CABLE(%u) to start scan frequency=%ld,symrates=%ld,qam=%d,band_width=%d", system,
                 static_cast<long>(scan_info.word[QV_HDI_DMD_SCAN_W_CAB_FREQ]),
                 static_cast<long>(scan_info.word[QV_HDI_DMD_SCAN_W_CAB_SYMRATE]),
                 static_cast<int>(scan_info.word[QV_HDI_DMD_SCAN_W_CAB_QAM]),
                 static_cast<int>(scan_info.word[QV_HDI_DMD_SCAN_W_CAB_BANDWIDTH]));
          break;
        case FeKind::Terrestrial:
          scan_info.word[QV_HDI_DMD_SCAN_W_TER_FREQ] = rd.u32() * UNIT_SCALE;
          P_LOGI("dmd TER(%d) to start scan frequency=%ld", static_cast<int>(system),
                 static_cast<long>(scan_info.word[QV_HDI_DMD_SCAN_W_TER_FREQ]));
          (void)rd.i32();
          (void)rd.i32();
          scan_info.word[QV_HDI_DMD_SCAN_W_TER_BANDWIDTH] = rd.u32();
          scan_info.word[QV_HDI_DMD_SCAN_W_TER_PLP_MODE] = rd.u32();
          if (scan_info.word[QV_HDI_DMD_SCAN_W_TER_PLP_MODE] == 0) {
            scan_info.word[QV_HDI_DMD_SCAN_W_TER_PLP_ID] = rd.u32();
          }
          break;
        default:
          break;
      }
      P_LOGI("dmd to lock");
      ReplyOnExit answer(reply);
      if (force != 0) {
        CHECK_RET(QV_SUCCESS == qv_hdi_dmd_force_start_scan(handle, &scan_info, 0, timeout_ms));
      } else {
        CHECK_RET(QV_SUCCESS == qv_hdi_dmd_start_scan(handle, &scan_info, 0, timeout_ms));
      }
      answer.success();
      break;
    }

    case HIDL_COMMAND_DMD_GET_LOCK_STATUS: {
      const qv_handle_t handle = rd.u32();
      const int32_t fe_type = rd.i32();
      if (kindOf(fe_type) == FeKind::Injecter) {
        if (qv_inject_get_url_data_status == nullptr) {
          P_LOGE("injecter %d: no injector in this build", fe_type);
          ReplyWriter out(reply);
          out.status(false);
          out.u32(QV_HDI_DMD_STATUS_NONE);
          break;
        }
        qv_inject_get_url_data_status(handle, request, reply);
        break;
      }
      qv_hdi_dmd_fe_status_e fe_status = QV_HDI_DMD_STATUS_NONE;
      ReplyOnExit answer(reply, [&fe_status](ReplyWriter& w) { w.u32(fe_status); });
      CHECK_RET(QV_SUCCESS == qv_hdi_dmd_get_connect_status(handle, &fe_status));
      answer.success();
      break;
    }

    case HIDL_COMMAND_DMD_GET_SIGNAL_QUALITY: {
      const qv_handle_t dmd_handle = rd.u32();
      int32_t quality = 0;
      ReplyOnExit answer(reply, [&quality](ReplyWriter& w) { w.i32(quality); });
      CHECK_RET(QV_SUCCESS == qv_hdi_dmd_get_signal_quality(dmd_handle, &quality));
      answer.success();
      break;
    }

    case HIDL_COMMAND_DMD_GET_SIGNAL_STRENGTH: {
      const qv_handle_t dmd_handle = rd.u32();
      int32_t strength = 0;
      ReplyOnExit answer(reply, [&strength](ReplyWriter& w) { w.i32(strength); });
      CHECK_RET(QV_SUCCESS == qv_hdi_dmd_get_signal_strength(dmd_handle, &strength));
      answer.success();
      break;
    }

    case HIDL_COMMAND_DMD_GET_BERT: {
      const qv_handle_t dmd_handle = rd.u32();
      float bert = 0.0f;
      ReplyOnExit answer(reply, [&bert](ReplyWriter& w) { w.i32(bertItem(bert)); });
      CHECK_RET(QV_SUCCESS == qv_hdi_dmd_get_bert(dmd_handle, &bert));
      answer.success();
      break;
    }

    case HIDL_COMMAND_DMD_GET_SCAN_INFO: {
      const qv_handle_t dmd_handle = rd.u32();
      qv_hdi_dmd_scan_info_s info;
      memset(&info, 0, sizeof info);
      ReplyOnExit answer(reply, [&info](ReplyWriter& w) {
        uint32_t values[MAX_SCAN_INFO_VALUES];
        const size_t n = scanInfoValues(info, values);
        if (n != 0) w.list(values, n);
      });
      CHECK_RET(QV_SUCCESS == qv_hdi_dmd_get_scan_info(dmd_handle, &info));
      answer.success();
      break;
    }

    case HIDL_COMMAND_DMD_SAT_LNB_PWR_SET:
    case HIDL_COMMAND_DMD_TER_SET_POWER:
    case HIDL_COMMAND_DMD_SAT_POLARIZATION_SET:
    case HIDL_COMMAND_DMD_SAT_22K_SWITCH_SET: {
      const qv_handle_t dmd_handle = rd.u32();
      const uint32_t value = rd.u32();
      qv_hdi_dmd_lnb_info_s lnb_info;
      memset(&lnb_info, 0, sizeof lnb_info);
      if (cmd == HIDL_COMMAND_DMD_SAT_POLARIZATION_SET) {
        lnb_info.cmd = QV_HDI_DMD_LNB_CMD_SET_VOLTAGE;
        lnb_info.voltage = value;
      } else if (cmd == HIDL_COMMAND_DMD_SAT_22K_SWITCH_SET) {
        lnb_info.cmd = QV_HDI_DMD_LNB_CMD_SET_22K;
        lnb_info.tone = value;
      } else {
        lnb_info.cmd = QV_HDI_DMD_LNB_CMD_SET_PWR;
        lnb_info.power = value != 0 ? 1 : 0;
      }
      ReplyOnExit answer(reply);
      CHECK_RET(QV_SUCCESS == qv_hdi_dmd_sat_config_lnb(dmd_handle, &lnb_info));
      answer.success();
      break;
    }

    case HIDL_COMMAND_DMD_SAT_DISEQC_SET: {
      const qv_handle_t dmd_handle = rd.u32();
      const int32_t is_response = rd.i32();
      uint8_t diseqc_buffer[DISEQC_MSG_MAX_LEN];
      memset(diseqc_buffer, 0, sizeof diseqc_buffer);
      qv_hdi_dmd_lnb_info_s lnb_info;
      memset(&lnb_info, 0, sizeof lnb_info);
      lnb_info.cmd = QV_HDI_DMD_LNB_CMD_DISEQC;

      if (is_response == DISEQC_FLAG_BURST) {
        lnb_info.tone_burst = rd.i32() != 0 ? DISEQC_BURST_ON : DISEQC_BURST_OFF;
        ReplyOnExit answer(reply);
        CHECK_RET(QV_SUCCESS == qv_hdi_dmd_sat_config_lnb(dmd_handle, &lnb_info));
        answer.success();
        break;
      }

      // A longer message is cut to the buffer; its further items are consumed.
      const int32_t requested_len = rd.i32();
      int32_t diseqc_len = requested_len < 0 ? 0 : requested_len;
      if (diseqc_len > static_cast<int32_t>(DISEQC_MSG_MAX_LEN)) diseqc_len = DISEQC_MSG_MAX_LEN;
      if (diseqc_len >= 1) {
        uint32_t items[DISEQC_MSG_MAX_LEN] = {};
        (void)rd.items(items, DISEQC_MSG_MAX_LEN, requested_len);
        for (int32_t i = 0; i < diseqc_len; ++i) diseqc_buffer[i] = static_cast<uint8_t>(items[i]);
      }
      P_LOGI("is_response = %#x, diseqc_len = %d", is_response != 0 ? 1 : 0, diseqc_len);
      for (int32_t i = 0; i < diseqc_len; ++i) P_LOGI("diseqc_buffer[%d] = %#x", i, diseqc_buffer[i]);
      lnb_info.response = is_response != 0 ? 1 : 0;
      lnb_info.diseqc_len = static_cast<uint32_t>(diseqc_len);
      lnb_info.p_diseqc = diseqc_buffer;

      ReplyOnExit answer(reply, [&lnb_info, &diseqc_buffer](ReplyWriter& w) {
        if (lnb_info.response == 0) {
          w.i32(0);
          return;
        }
        const uint32_t len = lnb_info.diseqc_len <= DISEQC_MSG_MAX_LEN ? lnb_info.diseqc_len : DISEQC_MSG_MAX_LEN;
        w.u32(len);
        w.bytesAsItems(diseqc_buffer, len);
      });
      CHECK_RET(QV_SUCCESS == qv_hdi_dmd_sat_config_lnb(dmd_handle, &lnb_info));
      answer.success();
      break;
    }

    case HIDL_COMMAND_DMD_TER_GET_PLP_LIST: {
      const qv_handle_t dmd_handle = rd.u32();
      // The driver writes an int32_t; its low byte is the PLP count.
      int32_t ch_count = 0;
      uint8_t plp_count = 0;
      uint32_t plp_ids[UINT8_MAX] = {};
      ReplyOnExit answer(reply, [&plp_count, &plp_ids](ReplyWriter& w) { w.list(plp_ids, plp_count); });
      CHECK_RET(QV_SUCCESS == qv_hdi_dmd_get_channel_num(dmd_handle, &ch_count));
      plp_count = static_cast<uint8_t>(ch_count & 0xFF);
      for (uint32_t index = 0; index < plp_count; ++index) {
        uint8_t plp_info[PLP_INFO_SIZE];
        memset(plp_info, 0, sizeof plp_info);
        // A failed index answers 0 and the next one is still asked.
        do {
          CHECK_BREAK(QV_SUCCESS == qv_hdi_dmd_get_channel_info(dmd_handle, index, plp_info, 0));
          memcpy(&plp_ids[index], plp_info + PLP_INFO_ID_OFFSET, sizeof plp_ids[index]);
        } while (0);
      }
      answer.success();
      break;
    }

    default:
      // HIDL_COMMAND_DMD_MIN, HIDL_COMMAND_DMD_SAT_12V_SWITCH_SET (the LNB
      // record has no field for it) and HIDL_COMMAND_DMD_MAX: no case, nothing
      // read, an empty reply.
      break;
  }
  P_EXIT();
}
