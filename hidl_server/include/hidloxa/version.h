#pragma once
// Version texts of hidloxa_service.
#include <stdint.h>

const char* hidloxa_version_get(void);  // "HIDLOXA 30.0-5 build 25"
// Writes 30 and 0 into the pointers that are not null.
void hidloxa_version_getSupportedHalApi(uint32_t* major, uint32_t* minor);
