#include <hidloxa/serverfe_modules.h>
#include <hidloxa/version.h>

#include <iterator>
#include <oxa_hal/oxa_hal.h>

namespace hidloxa {
namespace {

constexpr char kInitialize[] = "initialize";
constexpr char kTerminate[] = "terminate";
constexpr char kMonitoring[] = "set/reset monitoring";
constexpr char kBaseInit[] = "base init";
constexpr char kInfraInit[] = "infrastructure init";

// ---- VERSION ----------------------------------------------------------------------
template <STATUS (*Get)(const char**)>
uint32_t versionText(CommandContext& c, const CommandRow& row, const char* what) {
  const char* version = nullptr;  // owned by the HAL core
  uint32_t status = hidloxa_watchdog_guard(row.guard, [&] { return Get(&version); });
  HIDLOXA_TRACE_AS(TRACES_LEVEL_INFO, c.layer, c.method, "%s version: %s", what, version ? version : "null");
  c.out.writeCString(version);  // a null text goes out as the empty text
  return status;
}

uint32_t versionHalCore(CommandContext& c, const CommandRow& row) {
  return versionText<VERSION_GetHalCore>(c, row, "OXA HAL-Core");
}
uint32_t versionHalNonCore(CommandContext& c, const CommandRow& row) {
  return versionText<VERSION_GetHalNonCore>(c, row, "OXA HAL");
}
uint32_t versionBuild(CommandContext& c, const CommandRow&) {
  c.out.writeCString(hidloxa_version_get());
  return 0;
}

const CommandRow kVersionRows[] = {
    CommandRow{0, "VERSION_GetHalCore(&version)", versionHalCore},
    CommandRow{1, "VERSION_GetHalNonCore(&version)", versionHalNonCore},
    typedRow(2, "VERSION_GetSupportedHalApi(&major, &minor)",
             +[](Out<Raw<u16_t>>& major, Out<Raw<u16_t>>& minor) -> uint32_t {
               return VERSION_GetSupportedHalApi(&major.v.v, &minor.v.v);
             }),
    handRow(3, versionBuild),
};

// ---- INIT, platform ------------------------------------------------------------------
const CommandRow kInitRows[] = {
    handRow(0, ackRow<kInitialize>),
    handRow(1, ackRow<kTerminate>),
    handRow(2, ackRow<kMonitoring>),
};
const CommandRow kPlatformRows[] = {
    handRow(0, ackRow<kBaseInit>),
    handRow(1, ackRow<kInfraInit>),
};

}  // namespace

const CommandTable kVersionTable{kVersionRows, std::size(kVersionRows), TRACES_LAYER_VER, "version_process"};
const CommandTable kInitTable{kInitRows, std::size(kInitRows), TRACES_LAYER_INIT, "init_process"};
const CommandTable kPlatformTable{kPlatformRows, std::size(kPlatformRows), TRACES_LAYER_PLTF,
                                  "platform_process"};
const CommandTable kLedTable{nullptr, 0, TRACES_LAYER_LED, "led_process",
                             "received unknown cmd (%d)! Front Panel LED not implemented!"};
const CommandTable kSegTable{nullptr, 0, TRACES_LAYER_SEG, "seg_process",
                             "received unknown cmd (%d)! Front Panel SEG not implemented!"};

}  // namespace hidloxa
