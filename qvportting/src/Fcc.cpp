// The fast channel change commands. No command of this group has a case yet: the
// reply of each stays empty, as for every command an executor does not serve.
#define PORTTING_UNIT "Fcc.cpp"
#include "portting_log.h"

void FccExcelCmd(int64_t client, int32_t cmd, const android::Parcel& request, android::Parcel* reply) {
  (void)client;
  (void)request;
  (void)reply;
  P_ENTER();
  P_LOGI("cmd=%s", pHidlCmd2Str(static_cast<uint32_t>(cmd)));
  P_EXIT();
}
