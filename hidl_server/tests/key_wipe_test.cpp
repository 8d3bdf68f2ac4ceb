// No key bytes stay in memory the service gives back: every command that
// receives key material (DSC keys, TREL data and CK key, CRYPTO keys and HMAC
// key, PVR key ladder and data keys, ZCA key-ladder data), on its success and
// its error paths. The service's units are linked with -Wl,--wrap=free, so
// each block they free is scanned here before it goes back to the heap.
#include <hidloxa/serverfe.h>
#include <hidloxa/serverfe_crypto.h>
#include <hidloxa/serverfe_dsc.h>
#include <hidloxa/serverfe_zca.h>
#include <malloc.h>
#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#include "command_test_support.h"

namespace {

// The test key: distinctive bytes that no other data of the commands holds.
const uint8_t kKey[16] = {0x5A, 0xC3, 0x91, 0x2E, 0x7F, 0x08, 0xB4, 0x66,
                          0xD1, 0x3C, 0xA9, 0x40, 0x1B, 0xE7, 0x72, 0x9D};
// A freed block holding this many bytes of the key in a row counts.
constexpr size_t kTell = 6;

std::atomic<bool> g_watching{false};
std::atomic<int> g_freed{0};     // blocks freed while watching
std::atomic<int> g_withKey{0};   // of those, blocks that still held key bytes

bool holdsKey(const void* p, size_t n) {
  for (size_t at = 0; at + kTell <= sizeof kKey; ++at)
    if (memmem(p, n, kKey + at, kTell) != nullptr) return true;
  return false;
}

}  // namespace

extern "C" void __real_free(void* p);
extern "C" void __wrap_free(void* p) {
  if (p != nullptr && g_watching.load()) {
    ++g_freed;
    if (holdsKey(p, malloc_usable_size(p))) ++g_withKey;
  }
  __real_free(p);
}

namespace {

using namespace modtest;

Bytes key(size_t n = sizeof kKey) { return Bytes(kKey, kKey + n); }
// A dki on the wire: size, data_len, a pointer word, the data padded to 4.
Bytes dki(uint32_t size, const Bytes& data) { return padded(cat({w({size, uint32_t(data.size()), 0}), data})); }

struct KeyCase {
  const char* name;
  const hidloxa::CommandTable* table;
  Bytes request;
};

class KeyWipe : public ConfiguredTest {
 protected:
  KeyWipe() : ConfiguredTest("") {}
};

TEST_F(KeyWipe, FreedBlocksHoldNoKeyBytes) {
  const Bytes resp = w({8, 0, 0, 0, 4, 0, 0, 0});  // ZCA response records: 8 and 4 bytes offered
  const Bytes klData = cat({w({0x11223344}), w({4, 1, 0}), w({16, 16, 0}), w({7, 8, 9}), w({0, 0, 0}),
                            padded({0xE1}), key()});
  const KeyCase cases[] = {
      {"DSC 5 odd and even keys", &hidloxa::kDscTable, cat({w({5, 7, 16}), key(), w({16}), key()})},
      {"DSC 5 even key refused after the odd one", &hidloxa::kDscTable,
       cat({w({5, 7, 16}), key(), w({0x7FFFFFFF})})},
      {"DSC 7 taskey and two entries", &hidloxa::kDscTable,
       cat({w({7, 1}), dki(16, key()), w({2, 0}), dki(16, key()), dki(32, key())})},
      {"DSC 7 third entry refused", &hidloxa::kDscTable,
       cat({w({7, 1}), dki(16, key()), w({3, 0}), dki(16, key()), dki(16, key()), w({1, 2, 0})})},
      {"DSC 8 CK key", &hidloxa::kDscTable, cat({w({8, 2, 1}), dki(16, key())})},
      {"CRYPTO 5 key and iv", &hidloxa::kCryptoTable, cat({w({5, 0x77, 2, 16, 16}), key(), key()})},
      {"CRYPTO 9 iv refused after the key", &hidloxa::kCryptoTable, cat({w({9, 0x88, 2, 16, 64}), key()})},
      {"CRYPTO 12 HMAC key", &hidloxa::kCryptoTable, cat({w({12, 3}), dki(32, key())})},
      {"PVR 2 key ladder", &hidloxa::kPvrTable, cat({w({2, 1, 2}), dki(16, key()), dki(16, key())})},
      {"PVR 2 second key refused", &hidloxa::kPvrTable, cat({w({2, 1, 2}), dki(16, key()), w({1, 2, 0})})},
      {"PVR 5 playback data key", &hidloxa::kPvrTable, cat({w({5, 0xA0B, 7}), dki(16, key())})},
      {"PVR 33 record data key", &hidloxa::kPvrTable, cat({w({33, 0xA0B, 2}), dki(16, key())})},
      {"ZCA 4 key-ladder data", &hidloxa::kZcaTable, cat({w({4}), klData, resp})},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::resetScripts();
    sim::clearLog();
    g_freed = 0;
    g_withKey = 0;
    g_watching = true;
    Reply r = run(*c.table, c.request);
    g_watching = false;
    EXPECT_EQ(r.calls, 1);
    EXPECT_GT(g_freed.load(), 0) << "the command freed nothing: the case does not reach a key buffer";
    EXPECT_EQ(g_withKey.load(), 0) << "a freed block still held key bytes";
  }
}

}  // namespace
