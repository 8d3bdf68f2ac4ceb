// TEE Client API stand-in: context, session, parameter rules, shared memory,
// fault injection and the command log.
#include <gtest/gtest.h>
#include <tee/tee_testing.h>

#include <cstring>

using namespace stb::tee;

namespace {

// A probe application: command 1 echoes value a+1 into an output value;
// command 2 writes n bytes (n = value a of parameter 0) into parameter 1.
class Probe : public TrustedApp {
 public:
  TEEC_Result invoke(uint32_t cmd, uint32_t, TaParam (&p)[4]) override {
    if (cmd == 1) {
      p[1].a = p[0].a + 1;
      p[1].b = 7;
      return TEEC_SUCCESS;
    }
    if (cmd == 2) {
      size_t n = p[0].a;
      if (p[1].size < n) {
        p[1].outSize = n;
        return TEEC_ERROR_SHORT_BUFFER;
      }
      for (size_t i = 0; i < n; ++i) p[1].data[i] = uint8_t(i + 1);
      p[1].outSize = n;
      return TEEC_SUCCESS;
    }
    if (cmd == 3) {  // tries to write an input-only reference
      if (p[0].data) p[0].data[0] = 0xEE;
      return TEEC_SUCCESS;
    }
    return TEEC_ERROR_NOT_SUPPORTED;
  }
};

const TEEC_UUID kProbe = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};

class TeeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearTrustedApps();
    clearInvocations();
    clearFaults();
    registerTrustedApp(kProbe, std::make_shared<Probe>());
    ASSERT_EQ(TEEC_InitializeContext(nullptr, &ctx_), TEEC_SUCCESS);
    uint32_t origin = 0;
    ASSERT_EQ(TEEC_OpenSession(&ctx_, &sess_, &kProbe, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin),
              TEEC_SUCCESS);
  }
  void TearDown() override {
    TEEC_CloseSession(&sess_);
    TEEC_FinalizeContext(&ctx_);
    EXPECT_EQ(liveContexts(), 0);
    EXPECT_EQ(liveSessions(), 0);
    EXPECT_EQ(liveSharedMemory(), 0);
  }
  TEEC_Context ctx_{};
  TEEC_Session sess_{};
};

TEST_F(TeeTest, ValueParametersRoundTripAndAreLogged) {
  TEEC_Operation op{};
  op.started = 1;
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE);
  op.params[0].value.a = 41;
  EXPECT_EQ(TEEC_InvokeCommand(&sess_, 1, &op, nullptr), TEEC_SUCCESS);
  EXPECT_EQ(op.params[1].value.a, 42u);
  EXPECT_EQ(op.params[1].value.b, 7u);
  auto log = invocations();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].cmd, 1u);
  EXPECT_EQ(log[0].started, 1u);
  EXPECT_EQ(log[0].paramTypes, 0x0021u);
  EXPECT_EQ(log[0].params[0].a, 41u);
  EXPECT_EQ(uuidText(log[0].uuid), "01020304-0506-0708-090a-0b0c0d0e0f10");
}

TEST_F(TeeTest, ShortOutputAnswersNeededSizeAndWritesNothing) {
  uint8_t buf[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE);
  op.params[0].value.a = 10;
  op.params[1].tmpref.buffer = buf;
  op.params[1].tmpref.size = sizeof buf;
  EXPECT_EQ(TEEC_InvokeCommand(&sess_, 2, &op, nullptr), TEEC_ERROR_SHORT_BUFFER);
  EXPECT_EQ(op.params[1].tmpref.size, 10u);
  EXPECT_EQ(buf[0], 0xAA);
  op.params[0].value.a = 3;
  op.params[1].tmpref.size = sizeof buf;
  EXPECT_EQ(TEEC_InvokeCommand(&sess_, 2, &op, nullptr), TEEC_SUCCESS);
  EXPECT_EQ(op.params[1].tmpref.size, 3u);
  EXPECT_EQ(buf[2], 3);
  EXPECT_EQ(buf[3], 0xAA);
}

TEST_F(TeeTest, ParameterRulesRejectBadOperations) {
  TEEC_SharedMemory other{};
  TEEC_Context ctx2{};
  ASSERT_EQ(TEEC_InitializeContext(nullptr, &ctx2), TEEC_SUCCESS);
  other.size = 16;
  other.flags = TEEC_MEM_INPUT;
  ASSERT_EQ(TEEC_AllocateSharedMemory(&ctx2, &other), TEEC_SUCCESS);
  struct Case {
    const char* what;
    uint32_t types;
    void* buf;
    size_t size;
    TEEC_SharedMemory* parent;
  } cases[] = {
      {"unknown type 4", 0x0004, nullptr, 0, nullptr},
      {"unknown type 8", 0x0008, nullptr, 0, nullptr},
      {"NULL temp buffer with a size", 0x0005, nullptr, 4, nullptr},
      {"whole reference without a block", 0x000C, nullptr, 0, nullptr},
      {"block of another context", 0x000C, nullptr, 0, &other},
      {"partial output on an input block", 0x000E, nullptr, 4, &other},
  };
  for (auto& c : cases) {
    TEEC_Operation op{};
    op.paramTypes = c.types;
    if (c.parent || (c.types & 0xF) >= 0xC) {
      op.params[0].memref.parent = c.parent;
      op.params[0].memref.size = c.size;
    } else {
      op.params[0].tmpref.buffer = c.buf;
      op.params[0].tmpref.size = c.size;
    }
    uint32_t origin = 0;
    EXPECT_EQ(TEEC_InvokeCommand(&sess_, 1, &op, &origin), TEEC_ERROR_BAD_PARAMETERS) << c.what;
    EXPECT_EQ(origin, TEEC_ORIGIN_API) << c.what;
  }
  TEEC_ReleaseSharedMemory(&other);
  TEEC_FinalizeContext(&ctx2);
}

TEST_F(TeeTest, SharedMemoryIsBelow4GiBAndInputOnlyTempCopiesAreNotWrittenBack) {
  TEEC_SharedMemory shm{};
  shm.size = 100;
  shm.flags = TEEC_MEM_INPUT | TEEC_MEM_OUTPUT;
  ASSERT_EQ(TEEC_AllocateSharedMemory(&ctx_, &shm), TEEC_SUCCESS);
  EXPECT_LE(reinterpret_cast<uintptr_t>(shm.buffer), 0xFFFFFFFFu);
  EXPECT_EQ(liveSharedMemory(), 1);
  TEEC_ReleaseSharedMemory(&shm);
  EXPECT_EQ(shm.buffer, nullptr);

  uint8_t in[2] = {1, 2};
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
  op.params[0].tmpref.buffer = in;
  op.params[0].tmpref.size = 2;
  EXPECT_EQ(TEEC_InvokeCommand(&sess_, 3, &op, nullptr), TEEC_SUCCESS);
  EXPECT_EQ(in[0], 1);
  auto log = invocations();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].params[0].bytes, (std::vector<uint8_t>{1, 2}));
}

TEST_F(TeeTest, FaultInjectionAndUnknownApplication) {
  failNextInitializeContext(TEEC_ERROR_COMMUNICATION);
  TEEC_Context c{};
  EXPECT_EQ(TEEC_InitializeContext(nullptr, &c), TEEC_ERROR_COMMUNICATION);
  ASSERT_EQ(TEEC_InitializeContext(nullptr, &c), TEEC_SUCCESS);
  TEEC_Session s{};
  uint32_t origin = 0;
  const TEEC_UUID unknown = {1, 2, 3, {4}};
  EXPECT_EQ(TEEC_OpenSession(&c, &s, &unknown, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin),
            TEEC_ERROR_ITEM_NOT_FOUND);
  failNextOpenSession(TEEC_ERROR_BUSY);
  EXPECT_EQ(TEEC_OpenSession(&c, &s, &kProbe, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin),
            TEEC_ERROR_BUSY);
  TEEC_SharedMemory shm{};
  shm.size = 8;
  shm.flags = TEEC_MEM_OUTPUT;
  failSharedMemoryAllocation(1);
  ASSERT_EQ(TEEC_AllocateSharedMemory(&c, &shm), TEEC_SUCCESS);
  TEEC_SharedMemory shm2 = shm;
  EXPECT_EQ(TEEC_AllocateSharedMemory(&c, &shm2), TEEC_ERROR_OUT_OF_MEMORY);
  TEEC_ReleaseSharedMemory(&shm);
  TEEC_FinalizeContext(&c);

  failCommand(1, TEEC_ERROR_TARGET_DEAD, 1);
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE);
  EXPECT_EQ(TEEC_InvokeCommand(&sess_, 1, &op, &origin), TEEC_ERROR_TARGET_DEAD);
  EXPECT_EQ(origin, TEEC_ORIGIN_TRUSTED_APP);
  EXPECT_EQ(op.params[1].value.a, 0u);
  EXPECT_EQ(TEEC_InvokeCommand(&sess_, 1, &op, &origin), TEEC_SUCCESS);
}

TEST(SimCaTaTest, KeyLadderDerivationMatchesIndependentAes) {
  clearTrustedApps();
  auto ta = std::make_shared<SimCaTa>();
  registerTrustedApp(SimCaTa::kUuid, ta);
  TEEC_Context c{};
  TEEC_Session s{};
  ASSERT_EQ(TEEC_InitializeContext(nullptr, &c), TEEC_SUCCESS);
  ASSERT_EQ(TEEC_OpenSession(&c, &s, &SimCaTa::kUuid, TEEC_LOGIN_PUBLIC, nullptr, nullptr, nullptr),
            TEEC_SUCCESS);
  TEEC_Operation op{};
  op.paramTypes = 0x0003;
  ASSERT_EQ(TEEC_InvokeCommand(&s, 7, &op, nullptr), TEEC_SUCCESS);
  uint32_t kte = op.params[0].value.a;
  uint8_t cssk[16], key[16];
  for (int i = 0; i < 16; ++i) {
    cssk[i] = uint8_t(i);
    key[i] = uint8_t(0xF0 + i);
  }
  op = TEEC_Operation{};
  op.paramTypes = 0x1551;
  op.params[0].value.a = kte;
  op.params[1].tmpref = {cssk, 16};
  op.params[2].tmpref = {key, 16};
  ASSERT_EQ(TEEC_InvokeCommand(&s, 6, &op, nullptr), TEEC_SUCCESS);
  SimCaTa::Key k{};
  ASSERT_TRUE(ta->kteKey(kte, &k));
  EXPECT_EQ(std::vector<uint8_t>(k.begin(), k.end()), aes128Ecb(cssk, key, 16, true));
  TEEC_CloseSession(&s);
  TEEC_FinalizeContext(&c);
}

// Command 9 (crypto with a key-table entry) allows empty inputs: an absent
// second input is a zero IV, an absent first input transforms nothing.
TEST(SimCaTaTest, CryptoWithAnEntryTakesEmptyInputs) {
  clearTrustedApps();
  auto ta = std::make_shared<SimCaTa>();
  registerTrustedApp(SimCaTa::kUuid, ta);
  TEEC_Context c{};
  TEEC_Session s{};
  ASSERT_EQ(TEEC_InitializeContext(nullptr, &c), TEEC_SUCCESS);
  ASSERT_EQ(TEEC_OpenSession(&c, &s, &SimCaTa::kUuid, TEEC_LOGIN_PUBLIC, nullptr, nullptr, nullptr),
            TEEC_SUCCESS);
  const uint32_t kte = 5;
  SimCaTa::Key key{};
  for (int i = 0; i < 16; ++i) key[size_t(i)] = uint8_t(0x40 + i);
  ta->setKteKey(kte, key);
  const uint8_t zeroIv[16] = {};
  uint8_t data[32];
  for (int i = 0; i < 32; ++i) data[i] = uint8_t(3 * i);
  struct Case {
    const char* name;
    SimCaTa::Transform transform;
    size_t inLen;
  } cases[] = {
      {"no second input", SimCaTa::Transform::Aes128Ctr, 32},
      {"no inputs at all", SimCaTa::Transform::Aes128Ctr, 0},
      {"no inputs, copying", SimCaTa::Transform::Copy, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ta->setTransform(k.transform);
    uint32_t record[13] = {};
    record[0] = kte;
    record[4] = uint32_t(k.inLen);  // in_len
    record[6] = 0;                  // in2_len
    uint8_t out[32] = {};
    TEEC_Operation op{};
    op.paramTypes = 0x6555;
    op.params[0].tmpref = {record, sizeof record};
    op.params[1].tmpref = {k.inLen ? data : nullptr, k.inLen};
    op.params[2].tmpref = {nullptr, 0};
    op.params[3].tmpref = {out, sizeof out};
    ASSERT_EQ(TEEC_InvokeCommand(&s, 9, &op, nullptr), TEEC_SUCCESS);
    EXPECT_EQ(op.params[3].tmpref.size, k.inLen);
    EXPECT_EQ(std::vector<uint8_t>(out, out + k.inLen), aes128Ctr(key.data(), zeroIv, data, k.inLen));
  }
  TEEC_CloseSession(&s);
  TEEC_FinalizeContext(&c);
}

}  // namespace
