#include <hidloxa/command_table.h>
#include <hidloxa/forwarder.h>

namespace hidloxa {

bool inspectTransport(const ::android::hardware::details::return_status& r, traces_layer_t layer, const char* fn) {
  if (r.isOk()) return true;
  HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, layer, fn, "HIDL call error '%s'", r.description().c_str());
  if (r.isDeadObject()) HIDLOXA_TRACE_AS(TRACES_LEVEL_ERROR, layer, fn, "service is dead!");
  return false;
}

}  // namespace hidloxa
