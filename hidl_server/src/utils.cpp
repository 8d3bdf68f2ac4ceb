// Utilities shared by the units of the service.
#include <hidloxa/utils.h>

#include <tuoxahal/chrono.h>

std::string hidloxa_utils_convertGlobalStatus2String(uint32_t status) {
  static const char* const kNames[] = {"INITIALIZING", "READY", "ABORTING", "RESETING"};
  if (status < sizeof kNames / sizeof kNames[0]) return kNames[status];
  return std::to_string(status);
}

// The chronometer and the sleep are the support library's own, shared with
// the DKI services.
uint32_t hidloxa_utils_startChrono(void) { return tuoxahal_chrono_start(); }

uint32_t hidloxa_utils_readChrono(uint32_t start) { return tuoxahal_chrono_read(start); }

void hidloxa_utils_sleep(uint32_t ms) { (void)tuoxahal_chrono_sleep(ms, nullptr); }
