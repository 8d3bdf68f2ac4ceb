#pragma once
// Helpers shared by the key-ladder command flows.
#include "ca_internal.h"

namespace orv {
ORV_HIDDEN void clearResponses(kl_output* out);
ORV_HIDDEN bool blockPresent(const app_control& a);
ORV_HIDDEN void putInline(kl_response_slot& slot, const uint8_t b[4]);
ORV_HIDDEN uint32_t minLen(uint32_t a, uint32_t b);
}  // namespace orv
