// The TEE session to the CA trusted application, logging helpers, the
// version line, ca_file_echo and the chip identity.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "ca_internal.h"

#ifndef ORVANECA_BUILD_ID
#define ORVANECA_BUILD_ID "unknown"
#endif

namespace orv {

TEEC_Context g_ctx;
TEEC_Session g_session;

namespace {
// The CA trusted application, fixed by that application.
const TEEC_UUID kCaUuid = {0xb64fd559, 0x658d, 0x48a4, {0xbb, 0xc7, 0xb9, 0x5d, 0x86, 0x63, 0xf4, 0x57}};
// 1 while context and session are open. Opening and closing take g_open_mu;
// operations read the flag without it.
std::atomic<uint8_t> g_open{0};
std::mutex g_open_mu;
}  // namespace

int ensure_tee_initialized() {
  if (g_open.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::mutex> l(g_open_mu);
  if (g_open.load(std::memory_order_relaxed)) return 0;
  TEEC_Result r = TEEC_InitializeContext(nullptr, &g_ctx);
  if (r != TEEC_SUCCESS) {
    CALOG("%s:%d: result (%08x)\n", __func__, __LINE__, r);
    return static_cast<int>(r);
  }
  uint32_t origin = 0;
  r = TEEC_OpenSession(&g_ctx, &g_session, &kCaUuid, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin);
  if (r != TEEC_SUCCESS) {
    CALOG("%s:%d: result (%08x)\n", __func__, __LINE__, r);
    TEEC_FinalizeContext(&g_ctx);
    return static_cast<int>(r);
  }
  g_open.store(1, std::memory_order_release);
  CALOG("%s:%d Success\n", __func__, __LINE__);
  return 0;
}

static int uninit() {
  std::lock_guard<std::mutex> l(g_open_mu);
  if (g_open.load(std::memory_order_relaxed) != 1) return 0;
  TEEC_CloseSession(&g_session);
  TEEC_FinalizeContext(&g_ctx);
  g_open.store(0, std::memory_order_release);
  return 1;
}

TEEC_Result invoke(wire::TaCommand cmd, TEEC_Operation* op, uint32_t* origin) {
  return TEEC_InvokeCommand(&g_session, static_cast<uint32_t>(cmd), op, origin);
}

void dumpHeader(const char* name, uint32_t size) {
  CALOG("=== %s (size=%d) ===\n", name, static_cast<int>(size));
}

}  // namespace orv

using namespace orv;

extern "C" {

void print_version(void) { CALOG("Orvane CA/TA\t: %s\n", ORVANECA_BUILD_ID); }

int CA_init(void) {
  CALOG("[ca] %s called\n", __func__);
  print_version();
  return ensure_tee_initialized();
}

int CA_uninit(void) {
  CALOG("[ca] %s called\n", __func__);
  if (uninit()) CALOG("[ca] %s Exit\n", __func__);
  return 0;
}

void LOGDUMP(const char* name, const uint8_t* data, uint32_t size) {
  CALOG("=== %s (size=%d) ===\n", name ? name : "", static_cast<int>(size));
  if (size == 0 || data == nullptr) return;
  for (uint32_t at = 0; at < size; at += 8) {
    char line[64];
    int n = snprintf(line, sizeof line, "    %p: ", static_cast<const void*>(data + at));
    for (uint32_t i = at; i < size && i < at + 8 && n > 0 && size_t(n) < sizeof line; ++i)
      n += snprintf(line + n, sizeof line - size_t(n), "%02x ", data[i]);
    if (n > 0 && size_t(n) < sizeof line) snprintf(line + n, sizeof line - size_t(n), "\n");
    CALOG("%s", line);
  }
}

int ca_file_echo(const char* path, const char* text) {
  if (path == nullptr || text == nullptr) {
    CALOG("%s, bad parameters\n", __func__);
    return -1;
  }
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    CALOG("echo, cannot open file:%s, reason:%s", path, strerror(errno));
    return -1;
  }
  size_t len = strlen(text);
  ssize_t w = write(fd, text, len);
  if (w < 0 || size_t(w) != len) {
    CALOG("echo, write failed file:%s cmd:%s raason:%s", path, text,
          w < 0 ? strerror(errno) : "short write");
    close(fd);
    return -1;
  }
  close(fd);
  return 0;
}

int RKV_GetChipID(uint8_t* out) {
  if (out == nullptr) return static_cast<int>(TEEC_ERROR_BAD_PARAMETERS);
  TEEC_Operation op{};
  if (ensure_tee_initialized() < 0) return -1;
  op.started = 1;
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
  op.params[0].tmpref.buffer = out;
  op.params[0].tmpref.size = 8;
  return static_cast<int>(invoke(wire::TaCommand::kGetChipId, &op));
}

int RKV_ChipCfgCheckExt(const uint8_t* request, uint8_t* out) {
  TEEC_Operation op{};
  if (ensure_tee_initialized() < 0) return -1;
  if (request == nullptr || out == nullptr) {
    CALOG("%s, bad parameters\n", __func__);
    return -1;
  }
  TEEC_SharedMemory shm{};
  shm.size = 36;
  shm.flags = TEEC_MEM_INPUT | TEEC_MEM_OUTPUT;
  if (TEEC_AllocateSharedMemory(&g_ctx, &shm) != TEEC_SUCCESS) return -1;
  memset(shm.buffer, 0, 36);
  memcpy(shm.buffer, request, 16);
  op.started = 1;
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_WHOLE, TEEC_NONE, TEEC_NONE, TEEC_NONE);
  op.params[0].memref.parent = &shm;
  op.params[0].memref.size = 36;
  op.params[0].memref.offset = 0;
  TEEC_Result r = invoke(wire::TaCommand::kChipConfigCheck, &op);
  memcpy(out, shm.buffer, 36);
  TEEC_ReleaseSharedMemory(&shm);
  return r == TEEC_SUCCESS ? 0 : -1;
}

int RKV_ChipCfgCheck(uint8_t* out) {
  uint8_t request[16];
  memset(request, 0xFF, sizeof request);
  return RKV_ChipCfgCheckExt(request, out);
}

}  // extern "C"
