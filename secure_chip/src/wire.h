#pragma once
// Wire images of the records the trusted application receives. The target is
// 32-bit little-endian: a pointer travels as a 32-bit word. A host pointer
// that does not fit in 32 bits is normal memory the application cannot reach
// and travels as 0; it is never truncated. Nothing here turns a word back
// into a pointer.
#include <stdint.h>

#include <cstring>
#include <vector>

#include "orvaneca/orvaneca.h"

namespace orv::wire {

// Commands of the CA trusted application.
enum class TaCommand : uint32_t {
  kGetChipId = 0,
  kChipConfigCheck = 2,
  kMailbox = 3,               // secure mailbox road
  kKlcResponse = 4,           // long answer of the last key-ladder command
  kKlcSend = 5,               // key-ladder command
  kKlDeriveKey = 6,           // key-ladder derivation into a key-table entry
  kKtAllocEntry = 7,
  kKtFreeEntry = 8,
  kRunCryptoWithEntry = 9,
  kPipelineCreate = 10,
  kPipelineRelease = 11,
  kPipelineSetMode = 12,
  kPipelineAllocSecmem = 13,
  kPipelineFreeSecmem = 14,
  kPipelineSetPvrHandle = 15,
  kPipelineSetPvrExtraInfo = 16,
  kPvrOpen = 18,
  kPvrClose = 19,
  kPvrSetKey = 20,
  kPvrSetMode = 21,
  kPvrSetAlgo = 22,
  kPvrSetKeyIndex = 23,
  kPvrCryptoHandle = 24,
  kPvrRun = 25,
  kPipelineBufferStatus = 27,
  kDscOpen = 28,
  kDscSetKeyOrIv = 30,
  kDscSetCwsk = 31,
  kDscSetCwuk = 32,
  kDscClose = 35,
  kDscAllocKeyTable = 37,
  kDscFreeKeyTable = 38,
  kDscSessionEntries = 39,    // the key-table entries of a descrambler's slots
  kDscGetAlgo = 40,
  kPvrGetKeyTable = 41,
  kPvrGetPlayback = 43,
  kPvrGetCryptoMode = 44,
  kOttOpen = 45,
  kOttClose = 46,
  kOttGetKeyTable = 47,
  kOttSetAlgo = 48,
  kOttSetKey = 49,
  kOttDecryptDash = 50,
  kOttDecryptHls = 51,
  kOttSetKeyIndex = 52,
  kRamappState = 53,
  kEtsiDeriveKey = 512,
};

// Result words of the key-ladder command that the flows tell apart.
enum KlcResult : uint32_t {
  kKlcResponseReady = 0x30,        // an answer waits: inline or through kKlcResponse
  kKlcInlineAnswer = 0xCC,         // the answer came inline (set by the flows)
  kKlcDscResponseReady = 0x603,    // descrambler flow: an answer waits
  kKlcSessionKeyLoaded = 0x606,    // PVR and OTT flows: loaded, no answer
  kKlcFailed = 0x0EADBEEFu,        // the only result the flows turn into -1
};
inline bool isResult(int r, KlcResult k) { return static_cast<uint32_t>(r) == k; }

inline uint32_t ptrWord(const void* p) {
  uintptr_t v = reinterpret_cast<uintptr_t>(p);
  return v <= 0xFFFFFFFFu ? static_cast<uint32_t>(v) : 0;
}
inline bool fits32(const void* p) { return reinterpret_cast<uintptr_t>(p) <= 0xFFFFFFFFu; }

struct CaBuffer {
  uint32_t size;
  uint32_t length;
  uint32_t data;
};
static_assert(sizeof(CaBuffer) == 12, "ca_buffer image is 12 bytes");

// The 28 leading bytes of kl_info: header word, extra and payload descriptors.
struct KlcHead {
  uint32_t header_word;
  CaBuffer extra;
  CaBuffer payload;
};
static_assert(sizeof(KlcHead) == 28, "key-ladder command head is 28 bytes");

struct AppControl {
  uint8_t header[12];
  CaBuffer data;
};
static_assert(sizeof(AppControl) == 24, "app_control image is 24 bytes");

struct RunCrypto {
  uint32_t ctrl[3];
  uint32_t in, in_len, in2, in2_len, out, out_len;
  uint32_t ext[4];
};
static_assert(sizeof(RunCrypto) == 52, "run_crypto_params image is 52 bytes");

struct OttBlock {
  uint32_t handle;
  uint32_t word;
  uint32_t aux, aux_len, src, src_len, dst, dst_len;
  uint8_t dst_valid;
  uint8_t reserved[3];
  uint32_t ott_type;
};
static_assert(sizeof(OttBlock) == 40, "OTT decrypt block is 40 bytes");

struct PvrRunHeader {
  uint32_t address;
  uint32_t length;
  uint32_t secure;
};
static_assert(sizeof(PvrRunHeader) == 12, "PVR run block header is 12 bytes");

struct KlcResponse {
  uint16_t pending;
  uint8_t unused1[2];
  uint8_t inline_bytes[4];
  uint8_t unused2[4];
};
static_assert(sizeof(KlcResponse) == 12, "key-ladder answer is 12 bytes");

struct SysInfoRecord {
  char name[64];
  char value[128];
};
static_assert(sizeof(SysInfoRecord) == 192, "system-information record is 192 bytes");
static_assert(sizeof(SysInfoRecord) * 32 == 6144, "system-information table is 6144 bytes");

inline CaBuffer encode(const ca_buffer& b) { return CaBuffer{b.size, b.length, ptrWord(b.p_data)}; }

inline uint32_t headerWord(const kl_info& k) {
  return uint32_t(k.header[0]) | uint32_t(k.header[1]) << 8 | uint32_t(k.header[2]) << 16 |
         uint32_t(k.extra_data_control_byte) << 24;
}

inline AppControl encode(const app_control& a) {
  AppControl w{};
  std::memcpy(w.header, a.app_header, 12);
  w.data = encode(a.app_data);
  return w;
}

inline RunCrypto encode(const run_crypto_params& p) {
  RunCrypto w{};
  std::memcpy(w.ctrl, p.ctrl, sizeof w.ctrl);
  w.in = ptrWord(p.in);
  w.in_len = p.in_len;
  w.in2 = ptrWord(p.in2);
  w.in2_len = p.in2_len;
  w.out = ptrWord(p.out);
  w.out_len = p.out_len;
  std::memcpy(w.ext, p.ext, sizeof w.ext);
  return w;
}

inline OttBlock encode(uint32_t handle, const ott_decrypt_param& p) {
  OttBlock w{};
  w.handle = handle;
  w.word = p.word;
  w.aux = ptrWord(p.aux);
  w.aux_len = p.aux_len;
  w.src = ptrWord(p.src);
  w.src_len = p.src_len;
  w.dst = ptrWord(p.dst);
  w.dst_len = p.dst_len;
  w.dst_valid = p.dst_valid;
  w.ott_type = p.ott_type;
  return w;
}

template <typename T>
void put(std::vector<uint8_t>& out, size_t at, const T& v) {
  std::memcpy(out.data() + at, &v, sizeof v);
}

}  // namespace orv::wire
