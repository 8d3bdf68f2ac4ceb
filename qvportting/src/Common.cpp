// The COM commands: command names and revision, the trace switch, chip id.
#define PORTTING_UNIT "Common.cpp"
#include <string.h>

#include <vector>

#include <qv_hdi/qv_hdi.h>
#include <utils/String16.h>

#include "portting_log.h"
#include "request.h"

namespace {

constexpr char kNamePrefix[] = "HIDL_COMMAND_";

// The 122 names without their prefix, then the driver interface's revision.
std::vector<android::String16> commandTexts() {
  std::vector<android::String16> texts;
  texts.reserve(HIDL_COMMAND_COUNT + 1);
  for (const char* name : stringHidlCmd) {
    const char* p = strstr(name, kNamePrefix);
    texts.emplace_back(p != nullptr ? p + strlen(kNamePrefix) : name);
  }
  const char* revision = qv_hdi_bsp_get_hdi_revision();
  texts.emplace_back(revision != nullptr ? revision : "");
  return texts;
}

}  // namespace

void ComExcelCmd(int64_t client, int32_t cmd, const android::Parcel& request, android::Parcel* reply) {
  (void)client;
  P_ENTER();
  portting::RequestReader in(request);
  portting::ReplyWriter out(reply);
  switch (cmd) {
    case HIDL_COMMAND_COM_MIN:
      out.status(true);
      reply->writeString16Vector(commandTexts());
      break;
    case HIDL_COMMAND_COM_DEBUG: {
      const int32_t on = in.i32();
      __atomic_store_n(&s_info.debug, static_cast<uint32_t>(on), __ATOMIC_RELAXED);
      if (on != 0) P_LOGI("s_info.debug=%d", on);
      out.status(true);
      break;
    }
    case HIDL_COMMAND_COM_GET_CHIP_ID: {
      uint32_t chipId = 0;
      CHECK_PRINT(QV_SUCCESS == qv_hdi_adv_get_chip_id(&chipId));
      out.status(true);
      out.u32(chipId);
      break;
    }
    default:
      break;
  }
  P_EXIT();
}
