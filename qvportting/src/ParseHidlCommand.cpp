// Command names, the executor map and the dispatch of one command parcel.
#define PORTTING_UNIT "ParseHidlCommand.cpp"
#include "dispatch.h"

#include "portting_log.h"

extern "C" {

portting_info_s s_info = {1u, 0u, 0u, 0u};

const char* const stringHidlCmd[HIDL_COMMAND_COUNT] = {
#define QV_PORTTING_COMMAND_NAME(name) #name,
    QV_PORTTING_COMMAND_LIST(QV_PORTTING_COMMAND_NAME)
#undef QV_PORTTING_COMMAND_NAME
};

int is_debug_on(void) { return static_cast<int>(__atomic_load_n(&s_info.debug, __ATOMIC_RELAXED)); }

const char* pHidlCmd2Str(uint32_t id) {
  if (id >= HIDL_COMMAND_COUNT) {
    P_LOGE("bad hdi cmd(%d)", static_cast<int>(id));
    return stringHidlCmd[HIDL_COMMAND_COM_MIN];
  }
  return stringHidlCmd[id];
}

}  // extern "C"

namespace portting {

// Searched in this order; the first row with min <= command <= max (signed)
// serves the command.
const ExcelMapRow arr_cmd_excel_map[kExcelMapRows] = {
    {HIDL_COMMAND_DEMUX_MIN, HIDL_COMMAND_DEMUX_MAX, DemuxExcelCmd},
    {HIDL_COMMAND_AV_MIN, HIDL_COMMAND_AV_MAX, AvplayExcelCmd},
    {HIDL_COMMAND_FCC_MIN, HIDL_COMMAND_FCC_MAX, FccExcelCmd},
    {HIDL_COMMAND_DMD_MIN, HIDL_COMMAND_DMD_MAX, DmdExcelCmd},
    {HIDL_COMMAND_PVR_MIN, HIDL_COMMAND_PVR_MAX, PvrExcelCmd},
    {HIDL_COMMAND_SMC_MIN, HIDL_COMMAND_SMC_MAX, SmcardExcelCmd},
    {HIDL_COMMAND_GPIO_MIN, HIDL_COMMAND_GPIO_MAX, GpioExcelCmd},
    {HIDL_COMMAND_NOTIFY_MIN, HIDL_COMMAND_NOTIFY_MAX, CallbackExcelCmd},
    {HIDL_COMMAND_COM_MIN, HIDL_COMMAND_COM_MAX, ComExcelCmd},
};

ExcelCmd executorFor(int32_t cmd) {
  for (const ExcelMapRow& row : arr_cmd_excel_map) {
    if (row.min <= cmd && cmd <= row.max) return row.executor;
  }
  return nullptr;
}

}  // namespace portting

void portting_invoke(int64_t client, const android::Parcel& request, android::Parcel* reply) {
  const int32_t cmd = request.readInt32();
  (void)request.readInt32();  // a word the host writes and nobody reads
  portting::ExcelCmd executor = portting::executorFor(cmd);
  if (executor == nullptr || reply == nullptr) return;
  executor(client, cmd, request, reply);
}
