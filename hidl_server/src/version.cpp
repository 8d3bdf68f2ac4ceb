// Version texts of the service.
#include <hidloxa/version.h>

const char* hidloxa_version_get(void) { return "HIDLOXA 30.0-5 build 25"; }

void hidloxa_version_getSupportedHalApi(uint32_t* major, uint32_t* minor) {
  if (major != nullptr) *major = 30;
  if (minor != nullptr) *minor = 0;
}
