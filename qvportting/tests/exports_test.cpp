// The shared library exports its entry points and nothing else: no internal
// step of the layer and no test control.
#include <gtest/gtest.h>
#include <stbtest/symbols.h>

#include <set>
#include <string>

namespace {

const std::set<std::string> kCNames = {
    "portting_init", "portting_term", "portting_open", "portting_close", "portting_notify",
    "stringHidlCmd", "pHidlCmd2Str", "s_info", "is_debug_on", "arr_cb_enable",
    "qv_frontend_type2handle", "qv_frontend_handle2type", "avplay_decoder2handle",
    "open_avplay", "close_avplay", "dmd_callback_contorl", "dmx_callback_control",
    "avplay_callback_control", "qv_inject_config_callback", "qv_inject_callback_event",
    "qv_inject_destroy", "qv_inject_url_data_disconnect"};

// The C++ entry points, each exported once, by its mangled name's start.
const std::set<std::string> kCxxNames = {
    "portting_set_callback", "portting_invoke", "ComExcelCmd", "CallbackExcelCmd",
    "DemuxExcelCmd", "DmdExcelCmd", "AvplayExcelCmd", "FccExcelCmd", "PvrExcelCmd",
    "SmcardExcelCmd", "GpioExcelCmd", "qv_inject_parse_url", "qv_inject_get_url_data_status"};

std::string cxxEntryOf(const std::string& symbol) {
  for (const auto& n : kCxxNames) {
    const std::string start = "_Z" + std::to_string(n.size()) + n;
    if (symbol.compare(0, start.size(), start) == 0) return n;
  }
  return "";
}

TEST(PorttingExports, DynamicSymbolsAreTheEntryPoints) {
  std::set<std::string> cSeen, cxxSeen, unexpected;
  for (const auto& s : stb::testing::dynamicSymbols(QV_PORTTING_SO_PATH)) {
    if (kCNames.count(s)) {
      cSeen.insert(s);
    } else if (auto n = cxxEntryOf(s); !n.empty()) {
      EXPECT_TRUE(cxxSeen.insert(n).second) << n << " is exported twice";
    } else {
      unexpected.insert(s);
    }
  }
  EXPECT_EQ(cSeen, kCNames);
  EXPECT_EQ(cxxSeen, kCxxNames);
  EXPECT_TRUE(unexpected.empty()) << "exported beyond the interface: " << *unexpected.begin()
                                  << " and " << unexpected.size() - 1 << " more";
}

}  // namespace
