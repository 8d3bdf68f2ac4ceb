// prst_process and pwr_process, one table per module: every command, one
// number the module does not serve and -1.
#include <hidloxa/serverfe_hal_modules.h>

#include <android/log.h>
#include <log/log_testing.h>

#include "module_test_support.h"

namespace {

using namespace modtest;

// Every trace layer on, down to VERBOSE, and the watchdog guard on.
class PrstPwrModule : public ModuleTest {
 protected:
  PrstPwrModule() : ModuleTest("ALL") {}
};
using sim::Fn;

TEST_F(PrstPwrModule, PersistentStorageCommands) {
  const std::vector<CmdCase> cases = {
      {"0 init", w32(0), {}, 0, {}, ANDROID_LOG_WARN,
       "prst_process()] 'init' ignored since managed HIDL server side..."},
      {"1 storages", w32(1), {{Fn::PRST_GetStorages_v2, "PRST_GetStorages_v2(&num_storages, &p_storages)"}}, 0,
       cat({w32(2), seq(32)}), ANDROID_LOG_VERBOSE, "prst_process()] step in... cmd = 1", [] {
         sim::setOutput(Fn::PRST_GetStorages_v2, "num_storages", sim::le32(2));
         sim::setOutput(Fn::PRST_GetStorages_v2, "p_storages", seq(32));
       }},
      {"1 count without array", w32(1), {{Fn::PRST_GetStorages_v2, "PRST_GetStorages_v2(&num_storages, &p_storages)"}},
       0, w32(3), 0, "", [] {
         sim::setOutput(Fn::PRST_GetStorages_v2, "num_storages", sim::le32(3));
         sim::setOutputNull(Fn::PRST_GetStorages_v2, "p_storages");
       }},
      {"2 read, failing", cat({w32(2), w32(0x11), w32(8), w32(6)}),
       {{Fn::PRST_Read, "PRST_Read(storage_id, first_byte, num_bytes, p_buffer)"}}, 4, Bytes{1, 2, 3, 4, 5, 6, 0, 0}, 0,
       "", [] {
         sim::setOutput(Fn::PRST_Read, "p_buffer", seq(6));
         sim::setResult(Fn::PRST_Read, 4);
       }, checkArgs({V("storage_id", 0x11), V("first_byte", 8), V("num_bytes", 6), P("p_buffer")})},
      {"2 read nothing", cat({w32(2), w32(0x11), w32(8), w32(0)}),
       {{Fn::PRST_Read, "PRST_Read(storage_id, first_byte, num_bytes, p_buffer)"}}, 0, {}, 0, "", nullptr,
       checkArgs({V("num_bytes", 0), N("p_buffer")})},
      {"2 read above the cap", cat({w32(2), w32(0x11), w32(0), w32(0xFFFFFFFF)}), {}, 1, {}, ANDROID_LOG_ERROR,
       "prst_process()] malloc failed!\n"},
      {"3 write", cat({w32(3), w32(0x12), w32(4), w32(5), Bytes{9, 8, 7, 6, 5, 0, 0, 0}}),
       {{Fn::PRST_Write, "PRST_Write(storage_id, first_byte, num_bytes, p_buffer)"}}, 0, {}, 0, "", nullptr,
       checkArgs({V("storage_id", 0x12), V("first_byte", 4), V("num_bytes", 5), D("p_buffer", Bytes{9, 8, 7, 6, 5})})},
      {"3 write longer than the request", cat({w32(3), w32(0x12), w32(4), w32(100), w32(1)}), {}, 1, {},
       ANDROID_LOG_ERROR, "prst_process()] malloc failed!\n"},
      {"4 reset", cat({w32(4), w32(0x22)}), {{Fn::PRST_Reset, "PRST_Reset(storage_id)"}}, 0, {}, 0, "", nullptr,
       checkArgs({V("storage_id", 0x22)})},
      {"5 core flash", w32(5), {{Fn::PRST_UseCoreFlashImpl, "PRST_UseCoreFlashImpl(&use_flash_impl)"}}, 0, w32(1), 0,
       "", [] { sim::setOutput(Fn::PRST_UseCoreFlashImpl, "use_flash_impl", {1}); }},
      {"6 unknown", w32(6), {}, 1, {}, ANDROID_LOG_ERROR, "prst_process()] received unknown cmd (6)!"},
      {"-1 unknown", w32(0xFFFFFFFF), {}, 1, {}, ANDROID_LOG_ERROR, "prst_process()] received unknown cmd (-1)!"},
  };
  runCases(hidloxa::kPrstTable, "hidloxa_serverfe_prst", cases);
}

TEST_F(PrstPwrModule, PowerCommands) {
  const std::vector<CmdCase> cases = {
      {"0 on reason", w32(0), {{Fn::PWR_OnReason, "PWR_OnReason(&reason)"}}, 0, w32(0x0A0B0C0D), ANDROID_LOG_VERBOSE,
       "pwr_process()] step out... ", [] { sim::setOutput(Fn::PWR_OnReason, "reason", sim::le32(0x0A0B0C0D)); }},
      {"1 off", cat({w32(1), w32(500)}), {{Fn::PWR_Off, "PWR_Off(delay)"}}, 0, {}, 0, "", nullptr,
       checkArgs({V("delay", 500)})},
      {"2 reboot", w32(2), {{Fn::PWR_Reboot, "PWR_Reboot()"}}, 6, {}, 0, "", [] { sim::setResult(Fn::PWR_Reboot, 6); }},
      {"3 capability", w32(3), {{Fn::PWR_GetCapability, "PWR_GetCapability(&capability)"}}, 0, Bytes{2, 1, 0, 0}, 0, "",
       [] { sim::setOutput(Fn::PWR_GetCapability, "capability", sim::le16(0x0102)); }},
      {"4 no time-out", w32(4), {{Fn::PWR_WatchDog_SetTimeout, "PWR_WatchDog_SetTimeout(p_timeout)"}}, 0, {}, 0, "",
       nullptr, checkArgs({N("p_timeout")})},
      {"4 time-out 3000", cat({w32(4), w32(3000)}),
       {{Fn::PWR_WatchDog_SetTimeout, "PWR_WatchDog_SetTimeout(p_timeout)"}}, 0, {}, 0, "", nullptr,
       checkArgs({D("p_timeout", w32(3000))})},
      {"5 get time-out", w32(5), {{Fn::PWR_WatchDog_GetTimeout, "PWR_WatchDog_GetTimeout(&timeout)"}}, 0, w32(7000), 0,
       "", [] { sim::setOutput(Fn::PWR_WatchDog_GetTimeout, "timeout", sim::le32(7000)); }},
      {"6 register", w32(6), {{Fn::PWR_WatchDog_Register, "PWR_WatchDog_Register()"}}, 0, {}, 0, ""},
      {"7 unregister", w32(7), {{Fn::PWR_WatchDog_Unregister, "PWR_WatchDog_Unregister()"}}, 0, {}, 0, ""},
      {"8 keep alive", w32(8), {{Fn::PWR_WatchDog_KeepAlive, "PWR_WatchDog_KeepAlive()"}}, 0, {}, 0, ""},
      {"9 power-on state", cat({w32(9), w32(2)}), {{Fn::PWR_SetPowerOnState, "PWR_SetPowerOnState(state)"}}, 0, {}, 0,
       "", nullptr, checkArgs({V("state", 2)})},
      {"10 get power-on state", w32(10), {{Fn::PWR_GetPowerOnState, "PWR_GetPowerOnState(&state)"}}, 0, w32(5), 0, "",
       [] { sim::setOutput(Fn::PWR_GetPowerOnState, "state", sim::le32(5)); }},
      {"11 status, failing", w32(11), {{Fn::PWR_GetStatus, "PWR_GetStatus(&power_status)"}}, 3, seq(16), 0, "", [] {
         sim::setOutput(Fn::PWR_GetStatus, "power_status", seq(16));
         sim::setResult(Fn::PWR_GetStatus, 3);
       }},
      {"12 unknown", w32(12), {}, 1, {}, ANDROID_LOG_ERROR, "pwr_process()] received unknown cmd (12)!"},
      {"-1 unknown", w32(0xFFFFFFFF), {}, 1, {}, ANDROID_LOG_ERROR, "pwr_process()] received unknown cmd (-1)!"},
  };
  runCases(hidloxa::kPwrTable, "hidloxa_serverfe_pwr", cases);
}

}  // namespace
