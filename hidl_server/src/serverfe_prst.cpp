// prst_process: the HAL core's persistent storage areas.
#include <hidloxa/serverfe_hal_modules.h>
#include <stdlib.h>
#include <string.h>

#include <iterator>
#include <oxa_hal/oxa_hal.h>

namespace hidloxa {

namespace {

constexpr char kInit[] = "init";
static_assert(sizeof(prst_storage_t) == OXAHAL_WIRE_SIZE_prst_storage_t, "storage descriptor");

uint32_t getStorages(CommandContext& c, const CommandRow& row) {
  u32_t count = 0;
  prst_storage_t* storages = nullptr;  // the HAL core's
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return PRST_GetStorages_v2(&count, &storages); });
  c.out.writeUint32(count);
  if (count != 0 && storages != nullptr) c.out.write(storages, size_t(count) * sizeof(prst_storage_t));
  return status;
}

// Commands 2 (read) and 3 (write): the buffer is num_bytes long.
template <bool Write>
uint32_t readWrite(CommandContext& c, const CommandRow& row) {
  u32_t storage_id = 0;
  c.in.read(&storage_id, sizeof storage_id);
  u32_t first_byte = c.in.readUint32();
  u32_t num_bytes = c.in.readUint32();
  uint8_t* buffer = nullptr;
  if (num_bytes != 0) {
    // Data sent must be in the request; data asked for stays under the cap.
    bool allowed = Write ? num_bytes <= c.in.remaining() : num_bytes <= outputCapacityLimit();
    if (allowed) buffer = static_cast<uint8_t*>(Write ? malloc(num_bytes) : calloc(1, num_bytes));
    if (buffer == nullptr) {
      HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, c.layer, c.method, "malloc failed!\n");
      return 1;
    }
    if (Write) {
      memset(buffer, 0, num_bytes);
      c.in.read(buffer, num_bytes);
    }
  }
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] {
    if (Write) return PRST_Write(storage_id, first_byte, num_bytes, buffer);
    return PRST_Read(storage_id, first_byte, num_bytes, buffer);
  });
  if (!Write && buffer != nullptr) c.out.write(buffer, num_bytes);
  free(buffer);
  return status;
}

const CommandRow kPrstRows[] = {
    handRow(0, ackRow<kInit>),
    CommandRow{1, "PRST_GetStorages_v2(&num_storages, &p_storages)", getStorages},
    CommandRow{2, "PRST_Read(storage_id, first_byte, num_bytes, p_buffer)", readWrite<false>},
    CommandRow{3, "PRST_Write(storage_id, first_byte, num_bytes, p_buffer)", readWrite<true>},
    typedRow(4, "PRST_Reset(storage_id)", +[](In<Raw<u32_t>>& id) -> uint32_t { return PRST_Reset(id.v.v); }),
    typedRow(5, "PRST_UseCoreFlashImpl(&use_flash_impl)",
             +[](Out<Raw<bool_t>>& use) -> uint32_t { return PRST_UseCoreFlashImpl(&use.v.v); }),
};

}  // namespace

const CommandTable kPrstTable{kPrstRows, std::size(kPrstRows), TRACES_LAYER_PRST, "prst_process"};

}  // namespace hidloxa
