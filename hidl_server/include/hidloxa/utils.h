#pragma once
// Small utilities shared by the units of hidloxa_service.
#include <stdint.h>

#include <string>

// Text of a global status value: "INITIALIZING" (0), "READY" (1),
// "ABORTING" (2), "RESETING" (3), any other value as its decimal number.
std::string hidloxa_utils_convertGlobalStatus2String(uint32_t status);

// Monotonic clock in milliseconds, modulo 2^32.
uint32_t hidloxa_utils_startChrono(void);
// Milliseconds since `start`, modulo 2^32 (correct across the wrap).
uint32_t hidloxa_utils_readChrono(uint32_t start);
// One sleep of `ms`; an interrupted sleep is not resumed.
void hidloxa_utils_sleep(uint32_t ms);
