// TEE Client API over the in-process registry of simulated trusted
// applications. Parameters are checked as the GlobalPlatform rules ask;
// shared memory is mapped below 4 GiB so its bytes have 32-bit addresses as on
// the 32-bit target.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "tee/tee_testing.h"

namespace stb::tee {
namespace {

struct ContextRec {
  int sessions = 0;
  int shm = 0;
};
struct SessionRec {
  ContextRec* ctx = nullptr;
  TEEC_UUID uuid{};
  std::shared_ptr<TrustedApp> app;
};
struct ShmRec {
  ContextRec* ctx = nullptr;
  void* map = nullptr;  // our mapping (allocated blocks)
  size_t mapLen = 0;
  bool allocated = false;
};

bool sameUuid(const TEEC_UUID& x, const TEEC_UUID& y) {
  return x.timeLow == y.timeLow && x.timeMid == y.timeMid &&
         x.timeHiAndVersion == y.timeHiAndVersion &&
         std::memcmp(x.clockSeqAndNode, y.clockSeqAndNode, 8) == 0;
}

struct Registry {
  std::mutex mu;
  std::vector<std::pair<TEEC_UUID, std::shared_ptr<TrustedApp>>> apps;
  std::vector<Invocation> log;
  bool recording = true;
  TEEC_Result failInit = 0, failOpen = 0;
  long failShmAt = -1;
  std::map<uint32_t, std::pair<TEEC_Result, unsigned>> failCmd;
  std::set<ContextRec*> contexts;
  std::set<SessionRec*> sessions;
  std::set<ShmRec*> shms;
  std::vector<uint8_t> lastReleased;
  // Shared memory comes from one pool mapped below 4 GiB, as a TEE driver
  // hands out blocks of its reserved shared area: offset -> length of the
  // free ranges, first fit.
  uint8_t* pool = nullptr;
  std::map<size_t, size_t> freeRanges;
};

constexpr size_t kPoolLen = size_t(256) << 20;
constexpr size_t kAlign = 64;

// Takes a block from the pool (registry lock held); nullptr when none fits.
uint8_t* poolTake(Registry& r, size_t len) {
  if (r.pool == nullptr) {
    void* m = mmap(nullptr, kPoolLen, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    r.pool = static_cast<uint8_t*>(m);
    r.freeRanges[0] = kPoolLen;
  }
  len = (len + kAlign - 1) & ~(kAlign - 1);
  for (auto it = r.freeRanges.begin(); it != r.freeRanges.end(); ++it) {
    if (it->second < len) continue;
    size_t off = it->first, rest = it->second - len;
    r.freeRanges.erase(it);
    if (rest) r.freeRanges[off + len] = rest;
    return r.pool + off;
  }
  return nullptr;
}

void poolGive(Registry& r, uint8_t* p, size_t len) {
  len = (len + kAlign - 1) & ~(kAlign - 1);
  size_t off = size_t(p - r.pool);
  auto next = r.freeRanges.lower_bound(off);
  if (next != r.freeRanges.end() && next->first == off + len) {
    len += next->second;
    next = r.freeRanges.erase(next);
  }
  if (next != r.freeRanges.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == off) {
      prev->second += len;
      return;
    }
  }
  r.freeRanges[off] = len;
}

Registry& reg() {
  static Registry* r = new Registry;  // outlives static destructors of users
  return *r;
}

bool validType(uint32_t t) {
  switch (t) {
    case TEEC_NONE: case TEEC_VALUE_INPUT: case TEEC_VALUE_OUTPUT: case TEEC_VALUE_INOUT:
    case TEEC_MEMREF_TEMP_INPUT: case TEEC_MEMREF_TEMP_OUTPUT: case TEEC_MEMREF_TEMP_INOUT:
    case TEEC_MEMREF_WHOLE: case TEEC_MEMREF_PARTIAL_INPUT: case TEEC_MEMREF_PARTIAL_OUTPUT:
    case TEEC_MEMREF_PARTIAL_INOUT:
      return true;
    default:
      return false;
  }
}

uint32_t addr32(const void* p) {
  uintptr_t v = reinterpret_cast<uintptr_t>(p);
  return v <= 0xFFFFFFFFu ? static_cast<uint32_t>(v) : 0;
}

}  // namespace

void registerTrustedApp(const TEEC_UUID& uuid, std::shared_ptr<TrustedApp> app) {
  auto& r = reg();
  std::lock_guard<std::mutex> l(r.mu);
  for (auto& e : r.apps) {
    if (sameUuid(e.first, uuid)) {
      e.second = std::move(app);
      return;
    }
  }
  r.apps.emplace_back(uuid, std::move(app));
}

void unregisterTrustedApp(const TEEC_UUID& uuid) {
  auto& r = reg();
  std::lock_guard<std::mutex> l(r.mu);
  for (auto it = r.apps.begin(); it != r.apps.end(); ++it) {
    if (sameUuid(it->first, uuid)) {
      r.apps.erase(it);
      return;
    }
  }
}

void clearTrustedApps() {
  auto& r = reg();
  std::lock_guard<std::mutex> l(r.mu);
  r.apps.clear();
}

std::vector<Invocation> invocations() {
  auto& r = reg();
  std::lock_guard<std::mutex> l(r.mu);
  return r.log;
}
void clearInvocations() {
  auto& r = reg();
  std::lock_guard<std::mutex> l(r.mu);
  r.log.clear();
}
void setRecording(bool on) {
  auto& r = reg();
  std::lock_guard<std::mutex> l(r.mu);
  r.recording = on;
}
void failNextInitializeContext(TEEC_Result res) {
  auto& r = reg();
  std::lock_guard<std::mutex> l(r.mu);
  r.failInit = res;
}
void failNextOpenSession(TEEC_Result res) {
  auto& r = reg();
  std::lock_guard<std::mutex> l(r.mu);
  r.failOpen = res;
}
void failSharedMemoryAllocation(unsigned n) {
  auto& r = reg();
  std::lock_guard<std::mutex> l(r.mu);
  r.failShmAt = n;
}
void failCommand(uint32_t cmd, TEEC_Result res, unsigned count) {
  auto& r = reg();
  std::lock_guard<std::mutex> l(r.mu);
  r.failCmd[cmd] = {res, count};
}
void clearFaults() {
  auto& r = reg();
  std::lock_guard<std::mutex> l(r.mu);
  r.failInit = r.failOpen = 0;
  r.failShmAt = -1;
  r.failCmd.clear();
}
int liveContexts() {
  auto& r = reg();
  std::lock_guard<std::mutex> l(r.mu);
  return static_cast<int>(r.contexts.size());
}
int liveSessions() {
  auto& r = reg();
  std::lock_guard<std::mutex> l(r.mu);
  return static_cast<int>(r.sessions.size());
}
int liveSharedMemory() {
  auto& r = reg();
  std::lock_guard<std::mutex> l(r.mu);
  return static_cast<int>(r.shms.size());
}
std::vector<uint8_t> lastReleasedSharedMemory() {
  auto& r = reg();
  std::lock_guard<std::mutex> l(r.mu);
  return r.lastReleased;
}

std::string uuidText(const TEEC_UUID& u) {
  char b[40];
  std::snprintf(b, sizeof b, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", u.timeLow,
                u.timeMid, u.timeHiAndVersion, u.clockSeqAndNode[0], u.clockSeqAndNode[1],
                u.clockSeqAndNode[2], u.clockSeqAndNode[3], u.clockSeqAndNode[4],
                u.clockSeqAndNode[5], u.clockSeqAndNode[6], u.clockSeqAndNode[7]);
  return b;
}

}  // namespace stb::tee

using namespace stb::tee;

extern "C" {

TEEC_Result TEEC_InitializeContext(const char* name, TEEC_Context* context) {
  if (context == nullptr) return TEEC_ERROR_BAD_PARAMETERS;
  // Only the default TEE exists on this host.
  if (name != nullptr && std::strcmp(name, "default") != 0) return TEEC_ERROR_ITEM_NOT_FOUND;
  auto& r = reg();
  std::lock_guard<std::mutex> l(r.mu);
  if (r.failInit != 0) {
    TEEC_Result res = r.failInit;
    r.failInit = 0;
    return res;
  }
  auto* c = new ContextRec;
  r.contexts.insert(c);
  context->imp = c;
  return TEEC_SUCCESS;
}

void TEEC_FinalizeContext(TEEC_Context* context) {
  if (context == nullptr || context->imp == nullptr) return;
  auto& r = reg();
  std::lock_guard<std::mutex> l(r.mu);
  auto* c = static_cast<ContextRec*>(context->imp);
  if (r.contexts.erase(c) == 0) return;
  if (c->sessions != 0 || c->shm != 0) {
    std::fprintf(stderr, "TEEC_FinalizeContext: %d sessions and %d shared blocks still open\n",
                 c->sessions, c->shm);
    // Keep the record alive for the objects that still point to it.
    r.contexts.insert(c);
    return;
  }
  delete c;
  context->imp = nullptr;
}

static TEEC_Result registerShm(TEEC_Context* context, TEEC_SharedMemory* shm, bool allocate) {
  if (context == nullptr || context->imp == nullptr || shm == nullptr) return TEEC_ERROR_BAD_PARAMETERS;
  if ((shm->flags & ~(TEEC_MEM_INPUT | TEEC_MEM_OUTPUT)) != 0 ||
      (shm->flags & (TEEC_MEM_INPUT | TEEC_MEM_OUTPUT)) == 0)
    return TEEC_ERROR_BAD_PARAMETERS;
  if (shm->size > TEEC_CONFIG_SHAREDMEM_MAX_SIZE) return TEEC_ERROR_OUT_OF_MEMORY;
  auto& r = reg();
  std::unique_lock<std::mutex> l(r.mu);
  auto* c = static_cast<ContextRec*>(context->imp);
  if (r.contexts.count(c) == 0) return TEEC_ERROR_BAD_PARAMETERS;
  auto rec = std::make_unique<ShmRec>();
  rec->ctx = c;
  if (allocate) {
    if (r.failShmAt == 0) {
      r.failShmAt = -1;
      return TEEC_ERROR_OUT_OF_MEMORY;
    }
    if (r.failShmAt > 0) r.failShmAt--;
    size_t len = shm->size == 0 ? 1 : shm->size;
    uint8_t* m = poolTake(r, len);
    if (m == nullptr) return TEEC_ERROR_OUT_OF_MEMORY;
    std::memset(m, 0, len);
    rec->map = m;
    rec->mapLen = len;
    rec->allocated = true;
    shm->buffer = m;
  } else if (shm->buffer == nullptr && shm->size != 0) {
    return TEEC_ERROR_BAD_PARAMETERS;
  }
  c->shm++;
  shm->imp = rec.get();
  r.shms.insert(rec.release());
  return TEEC_SUCCESS;
}

TEEC_Result TEEC_RegisterSharedMemory(TEEC_Context* context, TEEC_SharedMemory* sharedMem) {
  return registerShm(context, sharedMem, false);
}

TEEC_Result TEEC_AllocateSharedMemory(TEEC_Context* context, TEEC_SharedMemory* sharedMem) {
  return registerShm(context, sharedMem, true);
}

void TEEC_ReleaseSharedMemory(TEEC_SharedMemory* sharedMem) {
  if (sharedMem == nullptr || sharedMem->imp == nullptr) return;
  auto& r = reg();
  std::unique_lock<std::mutex> l(r.mu);
  auto* rec = static_cast<ShmRec*>(sharedMem->imp);
  if (r.shms.erase(rec) == 0) return;
  rec->ctx->shm--;
  if (rec->allocated) {
    auto* p = static_cast<uint8_t*>(rec->map);
    if (r.recording) r.lastReleased.assign(p, p + sharedMem->size);
    poolGive(r, p, rec->mapLen);
    sharedMem->buffer = nullptr;
  }
  l.unlock();
  delete rec;
  sharedMem->imp = nullptr;
}

TEEC_Result TEEC_OpenSession(TEEC_Context* context, TEEC_Session* session,
                             const TEEC_UUID* destination, uint32_t connectionMethod,
                             const void* connectionData, TEEC_Operation* operation,
                             uint32_t* returnOrigin) {
  (void)connectionData;
  (void)operation;
  auto setOrigin = [&](uint32_t o) {
    if (returnOrigin) *returnOrigin = o;
  };
  if (context == nullptr || context->imp == nullptr || session == nullptr || destination == nullptr) {
    setOrigin(TEEC_ORIGIN_API);
    return TEEC_ERROR_BAD_PARAMETERS;
  }
  if (connectionMethod != TEEC_LOGIN_PUBLIC) {
    setOrigin(TEEC_ORIGIN_API);
    return TEEC_ERROR_NOT_SUPPORTED;
  }
  auto& r = reg();
  std::lock_guard<std::mutex> l(r.mu);
  auto* c = static_cast<ContextRec*>(context->imp);
  if (r.contexts.count(c) == 0) {
    setOrigin(TEEC_ORIGIN_API);
    return TEEC_ERROR_BAD_PARAMETERS;
  }
  if (r.failOpen != 0) {
    TEEC_Result res = r.failOpen;
    r.failOpen = 0;
    setOrigin(TEEC_ORIGIN_TEE);
    return res;
  }
  std::shared_ptr<TrustedApp> app;
  for (auto& e : r.apps)
    if (sameUuid(e.first, *destination)) app = e.second;
  if (!app) {
    setOrigin(TEEC_ORIGIN_TEE);
    return TEEC_ERROR_ITEM_NOT_FOUND;
  }
  auto* s = new SessionRec;
  s->ctx = c;
  s->uuid = *destination;
  s->app = std::move(app);
  c->sessions++;
  r.sessions.insert(s);
  session->imp = s;
  setOrigin(TEEC_ORIGIN_TRUSTED_APP);
  return TEEC_SUCCESS;
}

void TEEC_CloseSession(TEEC_Session* session) {
  if (session == nullptr || session->imp == nullptr) return;
  auto& r = reg();
  std::lock_guard<std::mutex> l(r.mu);
  auto* s = static_cast<SessionRec*>(session->imp);
  if (r.sessions.erase(s) == 0) return;
  s->ctx->sessions--;
  delete s;
  session->imp = nullptr;
}

TEEC_Result TEEC_InvokeCommand(TEEC_Session* session, uint32_t commandID,
                               TEEC_Operation* operation, uint32_t* returnOrigin) {
  auto setOrigin = [&](uint32_t o) {
    if (returnOrigin) *returnOrigin = o;
  };
  auto& r = reg();
  std::shared_ptr<TrustedApp> app;
  Invocation inv;
  bool recording;
  TEEC_Result injected = 0;
  ContextRec* ctx = nullptr;
  {
    std::lock_guard<std::mutex> l(r.mu);
    auto* s = session ? static_cast<SessionRec*>(session->imp) : nullptr;
    if (s == nullptr || r.sessions.count(s) == 0) {
      setOrigin(TEEC_ORIGIN_API);
      return TEEC_ERROR_BAD_PARAMETERS;
    }
    app = s->app;
    ctx = s->ctx;
    inv.uuid = s->uuid;
    recording = r.recording;
    auto it = r.failCmd.find(commandID);
    if (it != r.failCmd.end() && it->second.second > 0) {
      injected = it->second.first;
      if (--it->second.second == 0) r.failCmd.erase(it);
    }
  }
  inv.cmd = commandID;
  TEEC_Operation none{};
  TEEC_Operation* op = operation ? operation : &none;
  inv.started = op->started;
  inv.paramTypes = op->paramTypes;

  // Check and translate the four parameters.
  TaParam p[4];
  // Private copies of temporary references, reused by the thread's later
  // calls (scrubbed after each call).
  thread_local std::vector<uint8_t> copies[4];
  TEEC_Result bad = TEEC_SUCCESS;
  for (int i = 0; i < 4 && bad == TEEC_SUCCESS; ++i) {
    uint32_t t = TEEC_PARAM_TYPE_GET(op->paramTypes, i);
    TaParam& tp = p[i];
    RecordedParam& rp = inv.params[i];
    tp.type = rp.type = t;
    TEEC_Parameter& par = op->params[i];
    if (!validType(t)) {
      bad = TEEC_ERROR_BAD_PARAMETERS;
      break;
    }
    switch (t) {
      case TEEC_NONE:
        break;
      case TEEC_VALUE_INPUT:
      case TEEC_VALUE_INOUT:
        tp.a = rp.a = par.value.a;
        tp.b = rp.b = par.value.b;
        break;
      case TEEC_VALUE_OUTPUT:
        break;
      case TEEC_MEMREF_TEMP_INPUT:
      case TEEC_MEMREF_TEMP_OUTPUT:
      case TEEC_MEMREF_TEMP_INOUT: {
        rp.size = par.tmpref.size;
        rp.null = par.tmpref.buffer == nullptr;
        if (par.tmpref.buffer == nullptr && par.tmpref.size != 0) {
          bad = TEEC_ERROR_BAD_PARAMETERS;
          break;
        }
        if (par.tmpref.size > TEEC_CONFIG_SHAREDMEM_MAX_SIZE) {
          bad = TEEC_ERROR_EXCESS_DATA;
          break;
        }
        tp.input = t != TEEC_MEMREF_TEMP_OUTPUT;
        tp.output = t != TEEC_MEMREF_TEMP_INPUT;
        if (copies[i].size() < par.tmpref.size) copies[i].resize(par.tmpref.size);
        if (tp.input && par.tmpref.size)
          std::memcpy(copies[i].data(), par.tmpref.buffer, par.tmpref.size);
        else if (par.tmpref.size)
          std::memset(copies[i].data(), 0, par.tmpref.size);
        if (tp.input && recording) rp.bytes.assign(copies[i].begin(), copies[i].begin() + par.tmpref.size);
        tp.data = par.tmpref.buffer ? copies[i].data() : nullptr;
        tp.size = tp.outSize = par.tmpref.size;
        break;
      }
      default: {  // registered memory
        TEEC_SharedMemory* shm = par.memref.parent;
        rp.null = shm == nullptr;
        if (shm == nullptr || shm->imp == nullptr) {
          bad = TEEC_ERROR_BAD_PARAMETERS;
          break;
        }
        {
          std::lock_guard<std::mutex> l(r.mu);
          auto* rec = static_cast<ShmRec*>(shm->imp);
          if (r.shms.count(rec) == 0 || rec->ctx != ctx) bad = TEEC_ERROR_BAD_PARAMETERS;
        }
        if (bad) break;
        size_t off = 0, len = shm->size;
        if (t == TEEC_MEMREF_WHOLE) {
          tp.input = shm->flags & TEEC_MEM_INPUT;
          tp.output = shm->flags & TEEC_MEM_OUTPUT;
        } else {
          off = par.memref.offset;
          len = par.memref.size;
          tp.input = t != TEEC_MEMREF_PARTIAL_OUTPUT;
          tp.output = t != TEEC_MEMREF_PARTIAL_INPUT;
          if ((tp.input && !(shm->flags & TEEC_MEM_INPUT)) ||
              (tp.output && !(shm->flags & TEEC_MEM_OUTPUT)) || off > shm->size ||
              len > shm->size - off) {
            bad = TEEC_ERROR_BAD_PARAMETERS;
            break;
          }
        }
        rp.size = len;
        rp.offset = off;
        tp.data = static_cast<uint8_t*>(shm->buffer) + off;
        tp.size = tp.outSize = len;
        tp.addr = addr32(tp.data);
        if (recording && tp.input) rp.bytes.assign(tp.data, tp.data + len);
        break;
      }
    }
  }

  TEEC_Result res;
  uint32_t origin = TEEC_ORIGIN_TRUSTED_APP;
  if (bad != TEEC_SUCCESS) {
    res = bad;
    origin = TEEC_ORIGIN_API;
  } else if (injected != 0) {
    res = injected;
  } else {
    res = app->invoke(commandID, op->paramTypes, p);
    // Write back what the application produced. Applications also answer
    // results of their own beside TEEC_SUCCESS together with output (a
    // key-ladder command answers 0x30 with a response), so outputs are
    // delivered whatever the application answered; with
    // TEEC_ERROR_SHORT_BUFFER only the needed sizes come back.
    const bool content = res != TEEC_ERROR_SHORT_BUFFER;
    for (int i = 0; i < 4; ++i) {
      uint32_t t = p[i].type;
      TEEC_Parameter& par = op->params[i];
      if (t == TEEC_VALUE_OUTPUT || t == TEEC_VALUE_INOUT) {
        par.value.a = p[i].a;
        par.value.b = p[i].b;
      } else if (t == TEEC_MEMREF_TEMP_OUTPUT || t == TEEC_MEMREF_TEMP_INOUT) {
        if (content) {
          size_t n = std::min(p[i].outSize, par.tmpref.size);
          if (n) std::memcpy(par.tmpref.buffer, copies[i].data(), n);
        }
        par.tmpref.size = p[i].outSize;
      } else if ((t == TEEC_MEMREF_WHOLE && p[i].output) || t == TEEC_MEMREF_PARTIAL_OUTPUT ||
                 t == TEEC_MEMREF_PARTIAL_INOUT) {
        par.memref.size = p[i].outSize;
      }
    }
  }
  setOrigin(origin);
  // Scrub the private copies: they may hold keys.
  for (int i = 0; i < 4; ++i) {
    uint32_t t = TEEC_PARAM_TYPE_GET(op->paramTypes, i);
    if (t >= TEEC_MEMREF_TEMP_INPUT && t <= TEEC_MEMREF_TEMP_INOUT && !copies[i].empty())
      explicit_bzero(copies[i].data(), std::min(copies[i].size(), size_t(inv.params[i].size)));
  }
  if (recording) {
    inv.result = res;
    inv.origin = origin;
    std::lock_guard<std::mutex> l(r.mu);
    r.log.push_back(std::move(inv));
  }
  return res;
}

void TEEC_RequestCancellation(TEEC_Operation* operation) { (void)operation; }

}  // extern "C"
