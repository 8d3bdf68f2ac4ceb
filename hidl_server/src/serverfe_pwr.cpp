// pwr_process: power-on reason, power off, reboot and the hardware watchdog.
#include <hidloxa/serverfe_hal_modules.h>

#include <iterator>
#include <oxa_hal/oxa_hal.h>

namespace hidloxa {
namespace {

static_assert(sizeof(pwr_status_t) == OXAHAL_WIRE_SIZE_pwr_status_t, "power status");

// Command 4: the time-out is optional; without it the HAL core gets null.
uint32_t setTimeout(CommandContext& c, const CommandRow& row) {
  u32_t timeout = 0;
  const u32_t* p_timeout = nullptr;
  if (c.in.remaining() > 0) {
    timeout = c.in.readUint32();
    p_timeout = &timeout;
  }
  return hidloxa_watchdog_guard(row.guard, [&] { return PWR_WatchDog_SetTimeout(p_timeout); });
}

const CommandRow kPwrRows[] = {
    typedRow(0, "PWR_OnReason(&reason)",
             +[](Out<Raw<u32_t>>& reason) -> uint32_t { return PWR_OnReason(&reason.v.v); }),
    typedRow(1, "PWR_Off(delay)", +[](In<uint32_t>& delay) -> uint32_t { return PWR_Off(delay.v); }),
    typedRow(2, "PWR_Reboot()", +[]() -> uint32_t { return PWR_Reboot(); }),
    typedRow(3, "PWR_GetCapability(&capability)",
             +[](Out<Raw<u16_t>>& capability) -> uint32_t { return PWR_GetCapability(&capability.v.v); }),
    CommandRow{4, "PWR_WatchDog_SetTimeout(p_timeout)", setTimeout},
    typedRow(5, "PWR_WatchDog_GetTimeout(&timeout)",
             +[](Out<uint32_t>& timeout) -> uint32_t { return PWR_WatchDog_GetTimeout(&timeout.v); }),
    typedRow(6, "PWR_WatchDog_Register()", +[]() -> uint32_t { return PWR_WatchDog_Register(); }),
    typedRow(7, "PWR_WatchDog_Unregister()", +[]() -> uint32_t { return PWR_WatchDog_Unregister(); }),
    typedRow(8, "PWR_WatchDog_KeepAlive()", +[]() -> uint32_t { return PWR_WatchDog_KeepAlive(); }),
    typedRow(9, "PWR_SetPowerOnState(state)",
             +[](In<Raw<u32_t>>& state) -> uint32_t { return PWR_SetPowerOnState(state.v.v); }),
    typedRow(10, "PWR_GetPowerOnState(&state)",
             +[](Out<Raw<u32_t>>& state) -> uint32_t { return PWR_GetPowerOnState(&state.v.v); }),
    typedRow(11, "PWR_GetStatus(&power_status)",
             +[](Out<Raw<pwr_status_t>>& status) -> uint32_t { return PWR_GetStatus(&status.v.v); }),
};

}  // namespace

const CommandTable kPwrTable{kPwrRows, std::size(kPwrRows), TRACES_LAYER_PWR, "pwr_process"};

}  // namespace hidloxa
