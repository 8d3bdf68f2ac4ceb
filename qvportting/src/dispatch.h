#pragma once
// The executor map of the command dispatch.
#include <stddef.h>
#include <stdint.h>

#include <qv_portting/portting.h>

namespace portting {

using ExcelCmd = void (*)(int64_t client, int32_t cmd, const android::Parcel& request,
                          android::Parcel* reply);

struct ExcelMapRow {
  int32_t min;
  int32_t max;
  ExcelCmd executor;
};

constexpr size_t kExcelMapRows = 9;
extern const ExcelMapRow arr_cmd_excel_map[kExcelMapRows];

// The executor of the first row that holds `cmd`, or null.
ExcelCmd executorFor(int32_t cmd);

}  // namespace portting
