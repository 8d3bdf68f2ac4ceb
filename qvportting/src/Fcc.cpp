// The fast channel change commands: a device described like an AV player is
// created, set up and started, then stopped and destroyed. A started device
// goes into the client's ledger.
#define PORTTING_UNIT "Fcc.cpp"
#include <stdint.h>
#include <string.h>

#include <qv_hdi/qv_hdi.h>

#include "av_records.h"
#include "client_registry.h"
#include "portting_log.h"
#include "request.h"

namespace portting {
namespace {

// A device created but not started is destroyed before the command answers.
// One the client's ledger cannot take is stopped and destroyed, and the
// command answers as when the creation fails: no device id.
void fcc_start(int64_t client, const RequestReader& in, ReplyWriter& out) {
  uint32_t dev_id = QV_INVALID_ID;
  qv_hdi_fcc_device_params_s param;
  memset(&param, 0, sizeof(param));
  qv_hdi_av_settings_s settings;
  memset(&settings, 0, sizeof(settings));
  bool created = false;
  bool refused = false;  // the ledger did not take the started device
  bool ok = false;
  do {
    CHECK_BREAK(QV_SUCCESS == qv_hdi_fcc_create_device(&dev_id, &param));
    CHECK_BREAK(QV_INVALID_ID != dev_id);
    created = true;
    CHECK_BREAK(QV_SUCCESS == qv_hdi_fcc_device_get(dev_id, &settings));
    settings.m_demux_id = in.u32();
    settings.m_vid_pid = in.pid();
    settings.m_vid_type = in.u32();
    settings.m_aud_pid = in.pid();
    settings.m_aud_type = in.u32();
    settings.m_pcr_pid = in.pid();
    CHECK_BREAK(QV_SUCCESS == qv_hdi_fcc_device_set(dev_id, &settings));
    CHECK_BREAK(QV_SUCCESS == qv_hdi_fcc_device_start(dev_id));
    // A device that cannot enter the client's ledger (the client is gone, or
    // its list is full) is stopped again: nobody else would.
    refused = !recoderClientSource(client, HIDL_COMMAND_FCC_START, dev_id);
    if (refused) {
      P_LOGE("dev_id=0x%lx not recorded, stopped", static_cast<unsigned long>(dev_id));
      CHECK_PRINT(QV_SUCCESS == qv_hdi_fcc_device_stop(dev_id));
      break;
    }
    ok = true;
  } while (0);
  if (!ok && created) {
    CHECK_PRINT(QV_SUCCESS == qv_hdi_fcc_destroy_device(dev_id, &param));
  }
  out.status(ok);
  out.u32(refused ? QV_INVALID_ID : dev_id);
}

// Stops and destroys only a device this client started.
void fcc_stop(int64_t client, const RequestReader& in, ReplyWriter& out) {
  const uint32_t dev_id = in.u32();
  qv_hdi_fcc_device_params_s param;
  memset(&param, 0, sizeof(param));
  bool ok = false;
  do {
    CHECK_BREAK(clientHoldsHandle(client, HIDL_COMMAND_FCC_START, dev_id));
    CHECK_BREAK(QV_SUCCESS == qv_hdi_fcc_device_stop(dev_id));
    CHECK_BREAK(QV_SUCCESS == qv_hdi_fcc_destroy_device(dev_id, &param));
    recoderClientSource(client, HIDL_COMMAND_FCC_STOP, dev_id);
    ok = true;
  } while (0);
  out.status(ok);
}

}  // namespace
}  // namespace portting

using namespace portting;

void FccExcelCmd(int64_t client, int32_t cmd, const android::Parcel& request, android::Parcel* reply) {
  P_ENTER();
  P_LOGI("cmd=%s", pHidlCmd2Str(static_cast<uint32_t>(cmd)));
  const RequestReader in(request);
  ReplyWriter out(reply);
  switch (cmd) {
    case HIDL_COMMAND_FCC_START:
      fcc_start(client, in, out);
      break;
    case HIDL_COMMAND_FCC_STOP:
      fcc_stop(client, in, out);
      break;
    default:  // the group's bounds: no case, an empty reply
      break;
  }
  P_EXIT();
}
