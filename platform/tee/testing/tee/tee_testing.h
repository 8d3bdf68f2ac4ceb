#pragma once
// Test-only API of the TEE stand-in: the registry of simulated trusted
// applications, the log of invoked commands, fault injection, and the
// simulated CA and system-information trusted applications.
//
// Threads: every function here may be called from any thread; the registry,
// the log and each simulated application guard their state with a lock.
#include <tee_client_api.h>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

namespace stb::tee {

// One parameter as a trusted application sees it. Memory references reach
// the application as `data`/`size`: a private copy for temporary references
// (output bytes are copied back to the caller), the block itself for
// registered memory. `addr` is the 32-bit address of a shared-memory block's
// bytes (0 for temporary references). The application writes the size it
// produced (or, with TEEC_ERROR_SHORT_BUFFER, the size it needs) to `outSize`.
struct TaParam {
  uint32_t type = TEEC_NONE;  // TEEC_VALUE_*, TEEC_MEMREF_TEMP_* or TEEC_MEMREF_WHOLE/PARTIAL_*
  bool input = false;         // memory the application may read
  bool output = false;        // memory the application may write
  uint32_t a = 0, b = 0;
  uint8_t* data = nullptr;
  size_t size = 0;
  size_t outSize = 0;
  uint32_t addr = 0;
};

class TrustedApp {
 public:
  virtual ~TrustedApp() = default;
  // Called on the caller's thread; the application locks its own state.
  virtual TEEC_Result invoke(uint32_t cmd, uint32_t paramTypes, TaParam (&params)[4]) = 0;
};

// Registry by UUID. Replacing or removing an application does not affect
// sessions already open on it.
void registerTrustedApp(const TEEC_UUID& uuid, std::shared_ptr<TrustedApp> app);
void unregisterTrustedApp(const TEEC_UUID& uuid);
void clearTrustedApps();

// A recorded command as the caller framed it.
struct RecordedParam {
  uint32_t type = TEEC_NONE;
  uint32_t a = 0, b = 0;           // value parameters (input words as sent)
  bool null = false;               // memory reference with a NULL buffer
  size_t size = 0;                 // size the caller gave
  size_t offset = 0;               // partial references
  std::vector<uint8_t> bytes;      // memory content at the call (input side)
};
struct Invocation {
  TEEC_UUID uuid{};
  uint32_t cmd = 0;
  uint32_t started = 0;
  uint32_t paramTypes = 0;
  RecordedParam params[4];
  TEEC_Result result = 0;
  uint32_t origin = 0;
};
std::vector<Invocation> invocations();
void clearInvocations();
void setRecording(bool on);  // default on

// Fault injection: the next call fails with the given result.
void failNextInitializeContext(TEEC_Result r);
void failNextOpenSession(TEEC_Result r);
// The n-th next TEEC_AllocateSharedMemory (0: the next one) fails.
void failSharedMemoryAllocation(unsigned n = 0);
// The next `count` invocations of `cmd` answer `r` (origin trusted app)
// without reaching the application.
void failCommand(uint32_t cmd, TEEC_Result r, unsigned count = 1);
void clearFaults();

// Live objects, for leak checks.
int liveContexts();
int liveSessions();
int liveSharedMemory();
// Bytes of the most recently released shared-memory block as they were
// when it was released (to check that secrets were wiped).
std::vector<uint8_t> lastReleasedSharedMemory();

// Formats a UUID as text (8-4-4-4-12).
std::string uuidText(const TEEC_UUID& u);

// ---------------------------------------------------------------------------
// The simulated CA trusted application.
class SimCaTa : public TrustedApp {
 public:
  static const TEEC_UUID kUuid;
  using Key = std::array<uint8_t, 16>;

  // Data commands transform with AES-128-CTR keyed by the key-table entry
  // (the default) or copy the data unchanged (benchmarks).
  enum class Transform { Aes128Ctr, Copy };

  SimCaTa();
  ~SimCaTa() override;
  TEEC_Result invoke(uint32_t cmd, uint32_t paramTypes, TaParam (&params)[4]) override;

  void setTransform(Transform t);
  void setChipId(const std::array<uint8_t, 8>& id);
  void setChipConfig(const std::array<uint8_t, 36>& answer);
  // Root key of the key ladder: a key-ladder command loads
  // AES-128-ECB(root key, first 16 payload bytes) into the entry it names.
  void setRootKey(const Key& k);
  Key rootKey() const;

  // Key table.
  bool kteKey(uint32_t kte, Key* out) const;
  bool kteAllocated(uint32_t kte) const;
  void setKteKey(uint32_t kte, const Key& k);  // allocates when needed

  // Key-ladder commands (5) and responses (4).
  void setKlcResult(uint32_t r);
  void setKlcAnswer(uint16_t pending, const std::array<uint8_t, 4>& inlineBytes);
  void setPendingResponse(const std::vector<uint8_t>& bytes);
  struct KlcRecord {
    uint32_t kind = 0, id = 0;
    std::vector<uint8_t> command, app;
    bool loaded = false;
    uint32_t kte = 0;
  };
  std::vector<KlcRecord> klcRecords() const;

  // Descramblers.
  void setDscKteSlots(const std::array<uint32_t, 4>& slots);
  void setDscAlgo(uint32_t dsc, uint32_t algo);
  std::vector<uint8_t> dscKey(uint32_t dsc, uint32_t slot) const;

  // PVR sessions.
  void setPvrPlayback(uint32_t handle, uint32_t flag);
  uint32_t pvrAlgo(uint32_t handle) const;
  uint32_t pvrKeyIndex(uint32_t handle) const;
  uint32_t pvrKte(uint32_t handle, uint32_t index) const;  // 0 when none
  uint32_t ottKte(uint32_t handle, uint32_t index) const;

  // Secure memory: one pool mapped below 4 GiB; addresses are usable as
  // pointers in this process.
  bool isSecure(uint32_t addr, uint32_t len) const;
  size_t secureBlocks() const;

  // Ramapp state (command 53) and the secure mailbox road (command 3).
  void setRamappState(uint32_t s);
  uint32_t ramappState() const;
  void setMboxAnswer(const std::vector<uint8_t>& bytes);
  std::vector<std::vector<uint8_t>> mboxInputs() const;

  // ETSI derivation (512): k1 = AES-ECB(root, in1), k2 = AES-ECB(k1, in2),
  // k3 = AES-ECB(k2, in3), output = AES-ECB-decrypt(k3, enc).
  void setEtsiOutputSize(size_t n);  // default 16

  struct State;

 private:
  std::unique_ptr<State> s_;
};

// The simulated system-information application: command 5 over a table of
// 32 records of 192 bytes (name 64, value 128).
class SimSysInfoTa : public TrustedApp {
 public:
  static const TEEC_UUID kUuid;
  TEEC_Result invoke(uint32_t cmd, uint32_t paramTypes, TaParam (&params)[4]) override;
  void setRecords(const std::vector<std::pair<std::string, std::string>>& recs);
  // Raw image of the table (6144 bytes) to answer instead of the records.
  void setRawTable(const std::vector<uint8_t>& image);

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> recs_;
  std::vector<uint8_t> raw_;
};

// AES-128 helpers over OpenSSL EVP shared by the simulated applications and
// the tests' independent checks.
std::vector<uint8_t> aes128Ecb(const uint8_t key[16], const uint8_t* in, size_t len, bool encrypt);
std::vector<uint8_t> aes128Ctr(const uint8_t key[16], const uint8_t iv[16], const uint8_t* in, size_t len);

}  // namespace stb::tee
