#pragma once
// Shared frame of the library: the one TEE session to the CA trusted
// application, the command helper and the log.
#include <android/log.h>

#include <cstddef>
#include <cstdint>

#include "orvaneca/orvaneca.h"
#include "wire.h"

#define ORV_HIDDEN __attribute__((visibility("hidden")))
#define CALOG(...) __android_log_print(ANDROID_LOG_INFO, "caclient", __VA_ARGS__)

namespace orv {

using wire::isResult;
using wire::KlcResult;
using wire::kKlcDscResponseReady;
using wire::kKlcFailed;
using wire::kKlcInlineAnswer;
using wire::kKlcResponseReady;
using wire::kKlcSessionKeyLoaded;
using wire::TaCommand;

extern TEEC_Context g_ctx ORV_HIDDEN;
extern TEEC_Session g_session ORV_HIDDEN;

// Opens context and session on first use; 0 or a (negative) TEE result.
ORV_HIDDEN int ensure_tee_initialized();
// One command on the library's session.
ORV_HIDDEN TEEC_Result invoke(wire::TaCommand cmd, TEEC_Operation* op, uint32_t* origin = nullptr);
// Dump point for key material: the header line alone.
ORV_HIDDEN void dumpHeader(const char* name, uint32_t size);

ORV_HIDDEN int OTT_GetKeyTable(uint32_t handle, uint32_t type, uint32_t* out_kte);

}  // namespace orv
