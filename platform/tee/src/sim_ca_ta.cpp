// The simulated CA trusted application: key ladder and key table,
// descramblers, secure pipelines with a secure-memory pool below 4 GiB, PVR
// and OTT crypto sessions, key-ladder commands, the ramapp state and the
// secure mailbox road. Data commands apply AES-128-CTR keyed by the key-table
// entry (or a plain copy for benchmarks).
#include <openssl/evp.h>
#include <sys/mman.h>

#include <cstring>
#include <map>
#include <mutex>

#include "tee/tee_testing.h"

namespace stb::tee {

const TEEC_UUID SimCaTa::kUuid = {0xb64fd559, 0x658d, 0x48a4,
                                  {0xbb, 0xc7, 0xb9, 0x5d, 0x86, 0x63, 0xf4, 0x57}};

namespace {

constexpr size_t kPoolLen = 64u << 20;
constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

uint32_t rd32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void wr32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace

std::vector<uint8_t> aes128Ecb(const uint8_t key[16], const uint8_t* in, size_t len, bool encrypt) {
  std::vector<uint8_t> out(len + 16);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int n = 0, m = 0;
  EVP_CipherInit_ex(c, EVP_aes_128_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(c, 0);
  EVP_CipherUpdate(c, out.data(), &n, in, static_cast<int>(len));
  EVP_CipherFinal_ex(c, out.data() + n, &m);
  EVP_CIPHER_CTX_free(c);
  out.resize(static_cast<size_t>(n + m));
  return out;
}

std::vector<uint8_t> aes128Ctr(const uint8_t key[16], const uint8_t iv[16], const uint8_t* in, size_t len) {
  std::vector<uint8_t> out(len);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int n = 0, m = 0;
  EVP_EncryptInit_ex(c, EVP_aes_128_ctr(), nullptr, key, iv);
  if (len) EVP_EncryptUpdate(c, out.data(), &n, in, static_cast<int>(len));
  EVP_EncryptFinal_ex(c, out.data() + n, &m);
  EVP_CIPHER_CTX_free(c);
  return out;
}

struct SimCaTa::State {
  mutable std::mutex mu;
  Transform transform = Transform::Aes128Ctr;
  std::array<uint8_t, 8> chipId{{0x11, 0x22, 0x33, 0x44, 0xa5, 0x5a, 0x0f, 0xf0}};
  std::array<uint8_t, 36> cfg{};
  Key root{{0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c}};
  std::map<uint32_t, Key> kte;
  uint32_t klcResult = 0;
  uint16_t pending = 0;
  std::array<uint8_t, 4> inlineBytes{{0xde, 0xad, 0x00, 0x01}};
  std::vector<uint8_t> pendingResp;
  std::vector<KlcRecord> klc;
  std::array<uint32_t, 4> dscSlots{{kNoSlot, kNoSlot, kNoSlot, kNoSlot}};
  struct Dsc {
    bool open = false;
    uint32_t dmx = 0, algo = 0, ecm = 0;
    std::map<uint32_t, std::vector<uint8_t>> keys;
  };
  Dsc dsc[32];
  struct Pipe {
    uint32_t dmx = 0, mode = 0, info0 = 0, info1 = 0;
  };
  std::map<uint32_t, Pipe> pipes;
  uint32_t nextPipe = 0x100;
  struct Crypto {
    bool open = false;
    uint32_t w[3] = {0, 0, 0};
    uint32_t algo = 0, mode = 0, keyIndex = 0, playback = 0;
    std::map<uint32_t, uint32_t> ktes;
  };
  Crypto pvr[3], ott[3];
  uint8_t* pool = nullptr;
  std::map<uint32_t, uint32_t> secure;  // address -> length
  uint32_t ramapp = 0;
  std::vector<uint8_t> mboxAnswer{0, 0, 0, 0x0A};
  std::vector<std::vector<uint8_t>> mboxIn;
  size_t etsiOut = 16;

  uint32_t allocKte() {
    for (uint32_t i = 1; i < 256; ++i) {
      if (kte.count(i) == 0) {
        kte[i] = Key{};
        return i;
      }
    }
    return 0;
  }
  uint32_t sessionKte(Crypto& c, uint32_t index) {
    auto it = c.ktes.find(index);
    if (it != c.ktes.end() && kte.count(it->second)) return it->second;
    uint32_t e = allocKte();
    if (e) c.ktes[index] = e;
    return e;
  }
  bool secureRange(uint32_t addr, uint32_t len) const {
    auto it = secure.upper_bound(addr);
    if (it == secure.begin()) return false;
    --it;
    uint64_t end = uint64_t(it->first) + it->second;
    return addr >= it->first && uint64_t(addr) + len <= end;
  }
  uint32_t allocSecure(uint32_t size) {
    if (pool == nullptr) {
      void* m = mmap(nullptr, kPoolLen, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT | MAP_NORESERVE, -1, 0);
      if (m == MAP_FAILED) return 0;
      pool = static_cast<uint8_t*>(m);
    }
    if (size == 0) return 0;
    uint64_t base = reinterpret_cast<uintptr_t>(pool);
    uint64_t want = (uint64_t(size) + 63) & ~uint64_t(63);
    uint64_t at = base;
    for (auto& e : secure) {
      if (e.first >= at + want) break;
      at = (uint64_t(e.first) + e.second + 63) & ~uint64_t(63);
    }
    if (at + want > base + kPoolLen) return 0;
    secure[static_cast<uint32_t>(at)] = size;
    return static_cast<uint32_t>(at);
  }
  void transformData(const Key& key, const uint8_t iv[16], const uint8_t* in, size_t len, uint8_t* out) {
    if (transform == Transform::Copy) {
      if (len) std::memmove(out, in, len);
      return;
    }
    auto v = aes128Ctr(key.data(), iv, in, len);
    if (len) std::memcpy(out, v.data(), len);
  }
};

SimCaTa::SimCaTa() : s_(std::make_unique<State>()) {
  for (size_t i = 0; i < s_->cfg.size(); ++i) s_->cfg[i] = uint8_t(0xC0 + i);
}
SimCaTa::~SimCaTa() {
  if (s_->pool) munmap(s_->pool, kPoolLen);
}

#define LOCK std::lock_guard<std::mutex> lock_(s_->mu)

void SimCaTa::setTransform(Transform t) { LOCK; s_->transform = t; }
void SimCaTa::setChipId(const std::array<uint8_t, 8>& id) { LOCK; s_->chipId = id; }
void SimCaTa::setChipConfig(const std::array<uint8_t, 36>& a) { LOCK; s_->cfg = a; }
void SimCaTa::setRootKey(const Key& k) { LOCK; s_->root = k; }
SimCaTa::Key SimCaTa::rootKey() const { LOCK; return s_->root; }
bool SimCaTa::kteKey(uint32_t kte, Key* out) const {
  LOCK;
  auto it = s_->kte.find(kte);
  if (it == s_->kte.end()) return false;
  if (out) *out = it->second;
  return true;
}
bool SimCaTa::kteAllocated(uint32_t kte) const { LOCK; return s_->kte.count(kte) != 0; }
void SimCaTa::setKteKey(uint32_t kte, const Key& k) { LOCK; s_->kte[kte] = k; }
void SimCaTa::setKlcResult(uint32_t r) { LOCK; s_->klcResult = r; }
void SimCaTa::setKlcAnswer(uint16_t pending, const std::array<uint8_t, 4>& b) {
  LOCK;
  s_->pending = pending;
  s_->inlineBytes = b;
}
void SimCaTa::setPendingResponse(const std::vector<uint8_t>& b) { LOCK; s_->pendingResp = b; }
std::vector<SimCaTa::KlcRecord> SimCaTa::klcRecords() const { LOCK; return s_->klc; }
void SimCaTa::setDscKteSlots(const std::array<uint32_t, 4>& s) { LOCK; s_->dscSlots = s; }
void SimCaTa::setDscAlgo(uint32_t dsc, uint32_t algo) { LOCK; if (dsc < 32) s_->dsc[dsc].algo = algo; }
std::vector<uint8_t> SimCaTa::dscKey(uint32_t dsc, uint32_t slot) const {
  LOCK;
  if (dsc >= 32) return {};
  auto it = s_->dsc[dsc].keys.find(slot);
  return it == s_->dsc[dsc].keys.end() ? std::vector<uint8_t>{} : it->second;
}
void SimCaTa::setPvrPlayback(uint32_t h, uint32_t f) { LOCK; if (h < 3) s_->pvr[h].playback = f; }
uint32_t SimCaTa::pvrAlgo(uint32_t h) const { LOCK; return h < 3 ? s_->pvr[h].algo : 0; }
uint32_t SimCaTa::pvrKeyIndex(uint32_t h) const { LOCK; return h < 3 ? s_->pvr[h].keyIndex : 0; }
uint32_t SimCaTa::pvrKte(uint32_t h, uint32_t i) const {
  LOCK;
  if (h >= 3) return 0;
  auto it = s_->pvr[h].ktes.find(i);
  return it == s_->pvr[h].ktes.end() ? 0 : it->second;
}
uint32_t SimCaTa::ottKte(uint32_t h, uint32_t i) const {
  LOCK;
  if (h >= 3) return 0;
  auto it = s_->ott[h].ktes.find(i);
  return it == s_->ott[h].ktes.end() ? 0 : it->second;
}
bool SimCaTa::isSecure(uint32_t addr, uint32_t len) const { LOCK; return s_->secureRange(addr, len); }
size_t SimCaTa::secureBlocks() const { LOCK; return s_->secure.size(); }
void SimCaTa::setRamappState(uint32_t v) { LOCK; s_->ramapp = v; }
uint32_t SimCaTa::ramappState() const { LOCK; return s_->ramapp; }
void SimCaTa::setMboxAnswer(const std::vector<uint8_t>& b) { LOCK; s_->mboxAnswer = b; }
std::vector<std::vector<uint8_t>> SimCaTa::mboxInputs() const { LOCK; return s_->mboxIn; }
void SimCaTa::setEtsiOutputSize(size_t n) { LOCK; s_->etsiOut = n; }

TEEC_Result SimCaTa::invoke(uint32_t cmd, uint32_t types, TaParam (&p)[4]) {
  LOCK;
  State& s = *s_;
  auto expect = [&](uint32_t t) { return types == t; };
  auto pvrOpen = [&](uint32_t h) { return h < 3 && s.pvr[h].open; };
  auto ottOpen = [&](uint32_t h) { return h < 3 && s.ott[h].open; };
  auto dscOpen = [&](uint32_t d) { return d < 32 && s.dsc[d].open; };
  const TEEC_Result BAD = TEEC_ERROR_BAD_PARAMETERS;

  switch (cmd) {
    case 0:  // chip identifier
      if (!expect(0x0006)) return BAD;
      if (p[0].size < 8) {
        p[0].outSize = 8;
        return TEEC_ERROR_SHORT_BUFFER;
      }
      std::memcpy(p[0].data, s.chipId.data(), 8);
      p[0].outSize = 8;
      return TEEC_SUCCESS;
    case 2:  // chip configuration over a 36-byte shared block
      if (!expect(0x000C) || !p[0].input || !p[0].output) return BAD;
      if (p[0].size < 36) {
        p[0].outSize = 36;
        return TEEC_ERROR_SHORT_BUFFER;
      }
      std::memcpy(p[0].data, s.cfg.data(), 36);
      p[0].outSize = 36;
      return TEEC_SUCCESS;
    case 3: {  // secure mailbox exchange
      if (!expect(0x2651)) return BAD;
      if (p[0].a != p[1].size) return BAD;
      s.mboxIn.emplace_back(p[1].data, p[1].data + p[1].size);
      if (p[2].size < s.mboxAnswer.size()) {
        p[2].outSize = s.mboxAnswer.size();
        return TEEC_ERROR_SHORT_BUFFER;
      }
      if (!s.mboxAnswer.empty()) std::memcpy(p[2].data, s.mboxAnswer.data(), s.mboxAnswer.size());
      p[2].outSize = s.mboxAnswer.size();
      p[3].a = static_cast<uint32_t>(s.mboxAnswer.size());
      return TEEC_SUCCESS;
    }
    case 4: {  // long key-ladder response
      if (!expect(0x0026)) return BAD;
      if (s.pendingResp.empty()) return TEEC_ERROR_NO_DATA;
      if (p[0].size < s.pendingResp.size()) {
        p[0].outSize = s.pendingResp.size();
        return TEEC_ERROR_SHORT_BUFFER;
      }
      std::memcpy(p[0].data, s.pendingResp.data(), s.pendingResp.size());
      p[0].outSize = s.pendingResp.size();
      p[1].a = static_cast<uint32_t>(s.pendingResp.size());
      return TEEC_SUCCESS;
    }
    case 5: {  // key-ladder command
      if (!expect(0x6155)) return BAD;
      if (p[0].size < 28 || p[3].size < 12) return BAD;
      const uint8_t* c = p[0].data;
      uint32_t elen = rd32(c + 8), plen = rd32(c + 20);
      size_t total = p[0].size;
      bool extra = false;
      if (uint64_t(28) + elen + plen == total) extra = true;
      else if (uint64_t(28) + plen != total) return TEEC_ERROR_BAD_FORMAT;
      const uint8_t* payload = c + 28 + (extra ? elen : 0);
      KlcRecord rec;
      rec.kind = p[2].a;
      rec.id = p[2].b;
      rec.command.assign(c, c + total);
      if (p[1].data) rec.app.assign(p[1].data, p[1].data + p[1].size);
      uint32_t r = s.klcResult;
      bool ok = r == 0 || r == 0x30 || r == 0xCC || r == 0x603 || r == 0x606;
      if (ok && plen >= 16 && extra && elen >= 4 && (c[3] & 1)) {
        uint32_t word = rd32(c + 28);
        uint32_t e = (word >> 8) & 0xFF;
        auto k = aes128Ecb(s.root.data(), payload, 16, true);
        std::memcpy(s.kte[e].data(), k.data(), 16);
        rec.loaded = true;
        rec.kte = e;
      }
      s.klc.push_back(std::move(rec));
      std::memset(p[3].data, 0, 12);
      p[3].data[0] = uint8_t(s.pending);
      p[3].data[1] = uint8_t(s.pending >> 8);
      std::memcpy(p[3].data + 4, s.inlineBytes.data(), 4);
      p[3].outSize = 12;
      return r;
    }
    case 6: {  // key-ladder derivation into an entry
      if (!expect(0x1551)) return BAD;
      if (s.kte.count(p[0].a) == 0) return TEEC_ERROR_ITEM_NOT_FOUND;
      if (p[1].size != 16 || p[2].size != 16) return BAD;
      auto k = aes128Ecb(p[1].data, p[2].data, 16, true);
      std::memcpy(s.kte[p[0].a].data(), k.data(), 16);
      return TEEC_SUCCESS;
    }
    case 7:
      if (!expect(0x0003)) return BAD;
      p[0].a = s.allocKte();
      return p[0].a ? TEEC_SUCCESS : TEEC_ERROR_OUT_OF_MEMORY;
    case 8:
      if (!expect(0x0001)) return BAD;
      return s.kte.erase(p[0].a) ? TEEC_SUCCESS : TEEC_ERROR_ITEM_NOT_FOUND;
    case 9: {  // crypto with an entry: record word 0 names the entry
      if (!expect(0x6555) || p[0].size != 52) return BAD;
      auto it = s.kte.find(rd32(p[0].data));
      if (it == s.kte.end()) return TEEC_ERROR_ITEM_NOT_FOUND;
      if (rd32(p[0].data + 16) != p[1].size || rd32(p[0].data + 24) != p[2].size) return BAD;
      if (p[3].size < p[1].size) {
        p[3].outSize = p[1].size;
        return TEEC_ERROR_SHORT_BUFFER;
      }
      uint8_t iv[16] = {};
      if (p[2].data) std::memcpy(iv, p[2].data, std::min<size_t>(16, p[2].size));
      s.transformData(it->second, iv, p[1].data, p[1].size, p[3].data);
      p[3].outSize = p[1].size;
      return TEEC_SUCCESS;
    }
    case 10: {
      if (!expect(0x0031)) return BAD;
      uint32_t id = s.nextPipe++;
      s.pipes[id] = State::Pipe{p[0].a, p[0].b, 0, 0};
      p[1].a = id;
      return TEEC_SUCCESS;
    }
    case 11:
      if (!expect(0x0001)) return BAD;
      return s.pipes.erase(p[0].a) ? TEEC_SUCCESS : TEEC_ERROR_ITEM_NOT_FOUND;
    case 12:
      if (!expect(0x0001)) return BAD;
      if (!s.pipes.count(p[0].a)) return TEEC_ERROR_ITEM_NOT_FOUND;
      s.pipes[p[0].a].mode = p[0].b;
      return TEEC_SUCCESS;
    case 13: {
      if (!expect(0x0013)) return BAD;
      if (!s.pipes.count(p[1].a)) return TEEC_ERROR_ITEM_NOT_FOUND;
      uint32_t a = s.allocSecure(p[0].a);
      if (a == 0) return TEEC_ERROR_OUT_OF_MEMORY;
      p[0].b = a;
      return TEEC_SUCCESS;
    }
    case 14:
      if (!expect(0x0001)) return BAD;
      return s.secure.erase(p[0].a) ? TEEC_SUCCESS : TEEC_ERROR_ITEM_NOT_FOUND;
    case 15:
      if (!expect(0x0011)) return BAD;
      return pvrOpen(p[1].a) ? TEEC_SUCCESS : TEEC_ERROR_ITEM_NOT_FOUND;
    case 16:
      if (!expect(0x0013)) return BAD;
      if (!s.pipes.count(p[0].a)) return TEEC_ERROR_ITEM_NOT_FOUND;
      s.pipes[p[0].a].info0 = p[0].b;
      s.pipes[p[0].a].info1 = p[1].a;
      return TEEC_SUCCESS;
    case 18:
      if (!expect(0x0211)) return BAD;
      for (uint32_t h = 0; h < 3; ++h) {
        if (!s.pvr[h].open) {
          s.pvr[h] = State::Crypto{};
          s.pvr[h].open = true;
          s.pvr[h].w[0] = p[0].a;
          s.pvr[h].w[1] = p[0].b;
          s.pvr[h].w[2] = p[1].a;
          p[2].a = h;
          return TEEC_SUCCESS;
        }
      }
      return TEEC_ERROR_BUSY;
    case 19:
    case 46: {
      if (!expect(0x0001)) return BAD;
      State::Crypto* c = cmd == 19 ? s.pvr : s.ott;
      if (p[0].a >= 3 || !c[p[0].a].open) return TEEC_ERROR_ITEM_NOT_FOUND;
      for (auto& e : c[p[0].a].ktes) s.kte.erase(e.second);
      c[p[0].a] = State::Crypto{};
      return TEEC_SUCCESS;
    }
    case 20:
    case 49: {
      if (!expect(0x0051)) return BAD;
      State::Crypto* c = cmd == 20 ? s.pvr : s.ott;
      if (p[0].a >= 3 || !c[p[0].a].open) return TEEC_ERROR_ITEM_NOT_FOUND;
      if (p[1].size != 16) return BAD;
      uint32_t e = s.sessionKte(c[p[0].a], p[0].b);
      if (!e) return TEEC_ERROR_OUT_OF_MEMORY;
      std::memcpy(s.kte[e].data(), p[1].data, 16);
      return TEEC_SUCCESS;
    }
    case 21:
    case 22:
    case 23:
    case 48:
    case 52: {
      if (!expect(0x0001)) return BAD;
      bool pvr = cmd <= 23;
      if (!(pvr ? pvrOpen(p[0].a) : ottOpen(p[0].a))) return TEEC_ERROR_ITEM_NOT_FOUND;
      State::Crypto& c = pvr ? s.pvr[p[0].a] : s.ott[p[0].a];
      if (cmd == 21) c.mode = p[0].b;
      else if (cmd == 22 || cmd == 48) c.algo = p[0].b;
      else c.keyIndex = p[0].b;
      return TEEC_SUCCESS;
    }
    case 24:
      if (!expect(0x0021)) return BAD;
      for (uint32_t h = 0; h < 3; ++h) {
        if (s.pvr[h].open && s.pvr[h].w[0] == p[0].a) {
          p[1].a = h;
          return TEEC_SUCCESS;
        }
      }
      return TEEC_ERROR_ITEM_NOT_FOUND;
    case 25: {  // PVR crypto over two shared blocks
      if (!expect(0x2CC1)) return BAD;
      if (!pvrOpen(p[0].a)) return TEEC_ERROR_ITEM_NOT_FOUND;
      if (!p[1].input || !p[2].output || p[1].size < 12 || p[2].size < 12) return BAD;
      State::Crypto& c = s.pvr[p[0].a];
      auto ki = c.ktes.find(c.keyIndex);
      if (ki == c.ktes.end() || !s.kte.count(ki->second)) return TEEC_ERROR_BAD_STATE;
      uint32_t inAddr = rd32(p[1].data), inLen = rd32(p[1].data + 4), inSec = rd32(p[1].data + 8);
      uint32_t outAddr = rd32(p[2].data), outCap = rd32(p[2].data + 4), outSec = rd32(p[2].data + 8);
      const uint8_t* in;
      uint8_t* out;
      if (inSec == 1) {
        if (!s.secureRange(inAddr, inLen)) return TEEC_ERROR_ACCESS_DENIED;
        in = reinterpret_cast<const uint8_t*>(uintptr_t(inAddr));
      } else {
        if (inSec != 0 || inAddr != p[1].addr + 12 || inLen > p[1].size - 12) return BAD;
        in = p[1].data + 12;
      }
      if (outSec == 1) {
        if (!s.secureRange(outAddr, outCap)) return TEEC_ERROR_ACCESS_DENIED;
        out = reinterpret_cast<uint8_t*>(uintptr_t(outAddr));
      } else {
        if (outSec != 0 || outAddr != p[2].addr + 12 || outCap > p[2].size - 12) return BAD;
        out = p[2].data + 12;
      }
      if (outCap < inLen) {
        p[3].a = inLen;
        return TEEC_ERROR_SHORT_BUFFER;
      }
      uint8_t iv[16] = {};
      s.transformData(s.kte[ki->second], iv, in, inLen, out);
      p[3].a = inLen;
      return TEEC_SUCCESS;
    }
    case 27:
      if (!expect(0x0031)) return BAD;
      p[1].b = s.secureRange(p[0].b, p[1].a) ? 1 : 0;
      return TEEC_SUCCESS;
    case 28:
      if (!expect(0x0013)) return BAD;
      for (uint32_t d = 0; d < 32; ++d) {
        if (!s.dsc[d].open) {
          s.dsc[d] = State::Dsc{};
          s.dsc[d].open = true;
          s.dsc[d].dmx = p[0].a;
          s.dsc[d].algo = p[0].b;
          s.dsc[d].ecm = p[1].a;
          p[0].a = d;
          return TEEC_SUCCESS;
        }
      }
      return TEEC_ERROR_BUSY;
    case 30:
    case 31:
    case 32:
      if (!expect(0x0051)) return BAD;
      if (cmd == 30) {
        if (!dscOpen(p[0].a) || p[0].b > 3) return TEEC_ERROR_ITEM_NOT_FOUND;
        s.dsc[p[0].a].keys[p[0].b].assign(p[1].data, p[1].data + p[1].size);
      } else if (cmd == 31) {
        if (!dscOpen(p[0].a)) return TEEC_ERROR_ITEM_NOT_FOUND;
        s.dsc[p[0].a].keys[0x100 + p[0].b].assign(p[1].data, p[1].data + p[1].size);
      }
      return TEEC_SUCCESS;
    case 35:
      if (!expect(0x0001)) return BAD;
      if (!dscOpen(p[0].a)) return TEEC_ERROR_ITEM_NOT_FOUND;
      s.dsc[p[0].a] = State::Dsc{};
      return TEEC_SUCCESS;
    case 37:
      if (!expect(0x0021)) return BAD;
      if (!dscOpen(p[0].a)) return TEEC_ERROR_ITEM_NOT_FOUND;
      p[1].a = s.allocKte();
      p[1].b = p[0].b;
      return p[1].a ? TEEC_SUCCESS : TEEC_ERROR_OUT_OF_MEMORY;
    case 38:
      if (!expect(0x0001)) return BAD;
      if (!dscOpen(p[0].a)) return TEEC_ERROR_ITEM_NOT_FOUND;
      return s.kte.erase(p[0].b) ? TEEC_SUCCESS : TEEC_ERROR_ITEM_NOT_FOUND;
    case 39:
      if (!expect(0x0061)) return BAD;
      if (!dscOpen(p[0].a)) return TEEC_ERROR_ITEM_NOT_FOUND;
      if (p[1].size < 16) {
        p[1].outSize = 16;
        return TEEC_ERROR_SHORT_BUFFER;
      }
      for (int i = 0; i < 4; ++i) wr32(p[1].data + 4 * i, s.dscSlots[i]);
      p[1].outSize = 16;
      return TEEC_SUCCESS;
    case 40:
      if (!expect(0x0021)) return BAD;
      if (!dscOpen(p[0].a)) return TEEC_ERROR_ITEM_NOT_FOUND;
      p[1].a = s.dsc[p[0].a].algo;
      return TEEC_SUCCESS;
    case 41:
    case 47: {
      if (!expect(0x0021)) return BAD;
      bool pvr = cmd == 41;
      if (!(pvr ? pvrOpen(p[0].a) : ottOpen(p[0].a))) return TEEC_ERROR_ITEM_NOT_FOUND;
      uint32_t e = s.sessionKte(pvr ? s.pvr[p[0].a] : s.ott[p[0].a], p[0].b);
      if (!e) return TEEC_ERROR_OUT_OF_MEMORY;
      p[1].a = e;
      return TEEC_SUCCESS;
    }
    case 43:
    case 44:
      if (!expect(0x0021)) return BAD;
      if (!pvrOpen(p[0].a)) return TEEC_ERROR_ITEM_NOT_FOUND;
      p[1].a = cmd == 43 ? s.pvr[p[0].a].playback : s.pvr[p[0].a].mode;
      return TEEC_SUCCESS;
    case 45:
      if (!expect(0x0021)) return BAD;
      for (uint32_t h = 0; h < 3; ++h) {
        if (!s.ott[h].open) {
          s.ott[h] = State::Crypto{};
          s.ott[h].open = true;
          s.ott[h].w[0] = p[0].a;
          p[1].a = h;
          return TEEC_SUCCESS;
        }
      }
      return TEEC_ERROR_BUSY;
    case 50:
    case 51: {  // OTT decryption: DASH (50) or HLS (51)
      if (!expect(cmd == 50 ? 0x6555 : 0x0555) || p[0].size != 40) return BAD;
      const uint8_t* b = p[0].data;
      uint32_t h = rd32(b);
      if (!ottOpen(h)) return TEEC_ERROR_ITEM_NOT_FOUND;
      if (rd32(b + 12) != p[1].size || rd32(b + 20) != p[2].size) return BAD;
      if (rd32(b + 36) != (cmd == 50 ? 0u : 1u)) return BAD;
      State::Crypto& c = s.ott[h];
      auto ki = c.ktes.find(c.keyIndex);
      if (ki == c.ktes.end() || !s.kte.count(ki->second)) return TEEC_ERROR_BAD_STATE;
      uint8_t iv[16] = {};
      if (p[1].data) std::memcpy(iv, p[1].data, std::min<size_t>(16, p[1].size));
      size_t n = p[2].size;
      if (cmd == 50 && p[3].size != 0) {
        if (p[3].size < n) {
          p[3].outSize = n;
          return TEEC_ERROR_SHORT_BUFFER;
        }
        s.transformData(s.kte[ki->second], iv, p[2].data, n, p[3].data);
        p[3].outSize = n;
        return TEEC_SUCCESS;
      }
      // Output into secure memory named by the block's destination word.
      uint32_t dst = rd32(b + 24);
      if (!s.secureRange(dst, static_cast<uint32_t>(n))) return TEEC_ERROR_ACCESS_DENIED;
      s.transformData(s.kte[ki->second], iv, p[2].data, n, reinterpret_cast<uint8_t*>(uintptr_t(dst)));
      if (cmd == 50) p[3].outSize = 0;
      return TEEC_SUCCESS;
    }
    case 53:
      if (!expect(0x0003)) return BAD;
      if (p[0].a == 1) s.ramapp = 1;
      p[0].a = s.ramapp;
      return TEEC_SUCCESS;
    case 512: {  // ETSI key-ladder derivation
      if (!expect(0x0CCC)) return BAD;
      if (p[0].size < 48 || p[1].size < 16 || p[2].size < 16 || !p[2].output) return BAD;
      auto k1 = aes128Ecb(s.root.data(), p[0].data, 16, true);
      auto k2 = aes128Ecb(k1.data(), p[0].data + 16, 16, true);
      auto k3 = aes128Ecb(k2.data(), p[0].data + 32, 16, true);
      auto out = aes128Ecb(k3.data(), p[1].data, 16, false);
      std::memcpy(p[2].data, out.data(), 16);
      p[2].outSize = s.etsiOut;
      return TEEC_SUCCESS;
    }
    default:
      return TEEC_ERROR_NOT_SUPPORTED;
  }
}

// ---------------------------------------------------------------------------

const TEEC_UUID SimSysInfoTa::kUuid = {0x7a7050be, 0xb5f8, 0x4c06,
                                       {0x81, 0xca, 0x52, 0x3a, 0xb2, 0x02, 0xa3, 0x8a}};

void SimSysInfoTa::setRecords(const std::vector<std::pair<std::string, std::string>>& recs) {
  std::lock_guard<std::mutex> l(mu_);
  recs_ = recs;
  raw_.clear();
}
void SimSysInfoTa::setRawTable(const std::vector<uint8_t>& image) {
  std::lock_guard<std::mutex> l(mu_);
  raw_ = image;
}

TEEC_Result SimSysInfoTa::invoke(uint32_t cmd, uint32_t types, TaParam (&p)[4]) {
  std::lock_guard<std::mutex> l(mu_);
  if (cmd != 5) return TEEC_ERROR_NOT_SUPPORTED;
  if (types != 0x0007) return TEEC_ERROR_BAD_PARAMETERS;
  if (p[0].size < 6144) {
    p[0].outSize = 6144;
    return TEEC_ERROR_SHORT_BUFFER;
  }
  std::memset(p[0].data, 0, 6144);
  if (!raw_.empty()) {
    std::memcpy(p[0].data, raw_.data(), std::min<size_t>(6144, raw_.size()));
  } else {
    for (size_t i = 0; i < recs_.size() && i < 32; ++i) {
      uint8_t* r = p[0].data + 192 * i;
      std::strncpy(reinterpret_cast<char*>(r), recs_[i].first.c_str(), 63);
      std::strncpy(reinterpret_cast<char*>(r + 64), recs_[i].second.c_str(), 127);
    }
  }
  p[0].outSize = 6144;
  return TEEC_SUCCESS;
}

}  // namespace stb::tee
