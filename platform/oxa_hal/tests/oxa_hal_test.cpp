// Tests of the simulated HAL core: scripting, the call log, hang and release,
// events from its own threads, term semantics, the key reader and the
// control socket across a real process.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <oxa_hal/oxa_hal.h>
#include <oxa_hal/oxa_hal_testing.h>
#include <stbtest/process.h>
#include <tuoxahal/dki.h>
#include <tuoxahal/tuoxahal_testing.h>
#include <tuoxahal/units.h>

namespace sim = oxahal::sim;
using sim::Event;
using sim::Fn;
using std::chrono::milliseconds;

namespace {

uint64_t gettid_() { return uint64_t(syscall(SYS_gettid)); }

class OxaHalSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oxahal_term();
    sim::resetScripts();
  }
  void TearDown() override {
    sim::resetScripts();  // releases hung calls first
    oxahal_term();
  }
};

// ---- the table ---------------------------------------------------------------

TEST_F(OxaHalSimTest, EveryFunctionIsDeclaredOnceByName) {
  EXPECT_EQ(sim::kFnCount, 253);
  std::set<std::string> names;
  for (int i = 0; i < sim::kFnCount; ++i) {
    std::string n = sim::fnName(Fn(i));
    EXPECT_TRUE(names.insert(n).second) << n;
    auto back = sim::fnByName(n);
    ASSERT_TRUE(back.has_value()) << n;
    EXPECT_EQ(int(*back), i);
  }
  EXPECT_FALSE(sim::fnByName("AV_NoSuchCall").has_value());
  // Families and their sizes as the service uses them.
  auto count = [&](const std::string& prefix) {
    int n = 0;
    for (auto& s : names) n += s.compare(0, prefix.size(), prefix) == 0;
    return n;
  };
  EXPECT_EQ(count("AV_"), 81);
  EXPECT_EQ(count("PVR_"), 37);
  EXPECT_EQ(count("OTA_"), 19);
  EXPECT_EQ(count("DMUX_"), 17);
  EXPECT_EQ(count("CRYPTO_"), 16);
  EXPECT_EQ(count("ORVANE_Loader"), 13);
  EXPECT_EQ(count("PWR_"), 12);
  EXPECT_EQ(count("SYS_"), 9);
  EXPECT_EQ(count("DSC_"), 8);
  EXPECT_EQ(count("SVCPIPE_HAL_"), 2);
  EXPECT_EQ(sim::argNames(Fn::AV_GetVideoClipping),
            (std::vector<std::string>{"vid_id", "x", "y", "width", "height"}));
}

TEST_F(OxaHalSimTest, WireSizesOfRecordsFollowTheInterface) {
  struct Case {
    int wire;
    int expected;
  } cases[] = {
      {OXAHAL_WIRE_SIZE_dki_buffer_t, 12},          {OXAHAL_WIRE_SIZE_av_callbacks_t, 24},
      {OXAHAL_WIRE_SIZE_zca_vantiqa_data_t, 24},    {OXAHAL_WIRE_SIZE_zca_kl_data_t, 52},
      {OXAHAL_WIRE_SIZE_zca_kl_response_t, 32},     {OXAHAL_WIRE_SIZE_zca_test_keydata_v2_t, 84},
      {OXAHAL_WIRE_SIZE_zca_secure_testing_callbacks_t, 8}, {OXAHAL_WIRE_SIZE_notifyData_v2_t, 20},
      {OXAHAL_WIRE_SIZE_dmx_buffer_mgt_t, 12},      {OXAHAL_WIRE_SIZE_dsc_trel_data_t, 8},
      {OXAHAL_WIRE_SIZE_pvr_encryption_t, 16},      {OXAHAL_WIRE_SIZE_pvr_record_params_t, 40},
      {OXAHAL_WIRE_SIZE_secure_chip_config_t, 24},  {OXAHAL_WIRE_SIZE_svcpipe_input_t, 8},
      {OXAHAL_WIRE_SIZE_svcpipe_output_t, 28},      {OXAHAL_WIRE_SIZE_svcpipe_chid_t, 20},
      {OXAHAL_WIRE_SIZE_pvr_record_chunk_t, 784},   {OXAHAL_WIRE_SIZE_dmd_delivery_t, 56},
  };
  for (auto& c : cases) EXPECT_EQ(c.wire, c.expected);
  // Opaque records are exactly their bytes natively too.
  static_assert(std::is_same_v<svcpipe_chid_t, vendor::orvane::hal::hidloxa::v30_0::base::svcpipe::V2_0::Chid>);
  static_assert(sizeof(svcpipe_output_t) == 28 && sizeof(pvr_chunk_info_t) == 288 &&
                sizeof(hdmi_event_t) == 44 && sizeof(dmd_callback_param_t) == 20);
}

// ---- results, overrides, outputs ------------------------------------------------

// A PES read without data waits for the read time-out and fails; scripted
// data or a scripted failure answer at once.
TEST_F(OxaHalSimTest, PesReadsBlockUpToTheTimeOutOrAnswerAsScripted) {
  std::vector<uint8_t> buffer(16, 0);
  u32_t length = 7;
  sim::setPesReadTimeout(std::chrono::milliseconds(40));
  for (auto read : {DMUX_GetSubtitlePES, DMUX_GetTeletextPES}) {
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_NE(read(3, buffer.data(), 16, &length), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(40));
  }
  // Long enough that an answer "at once" is told apart from a time-out.
  sim::setPesReadTimeout(std::chrono::seconds(60));
  sim::setResult(Fn::DMUX_GetSubtitlePES, 5);
  EXPECT_EQ(DMUX_GetSubtitlePES(3, buffer.data(), 16, &length), 5u);
  sim::setOutput(Fn::DMUX_GetTeletextPES, "length", sim::le32(3));
  sim::setOutput(Fn::DMUX_GetTeletextPES, "buffer", {1, 2, 3});
  EXPECT_EQ(DMUX_GetTeletextPES(3, buffer.data(), 16, &length), 0u);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(buffer[2], 3u);
  sim::setPesReadTimeout(std::chrono::milliseconds(50));
}

TEST_F(OxaHalSimTest, QueuedResultsComeFirstThenTheDefault) {
  EXPECT_EQ(AV_VideoFreeze(1), 0u);
  sim::setResult(Fn::AV_VideoFreeze, 9);
  sim::queueResults(Fn::AV_VideoFreeze, {3, 4});
  EXPECT_EQ(AV_VideoFreeze(1), 3u);
  EXPECT_EQ(AV_VideoFreeze(1), 4u);
  EXPECT_EQ(AV_VideoFreeze(1), 9u);
  EXPECT_EQ(AV_VideoFreeze(1), 9u);
  EXPECT_EQ(AV_VideoPause(1), 0u);  // other functions untouched
  sim::resetScripts();
  EXPECT_EQ(AV_VideoFreeze(1), 0u);
}

TEST_F(OxaHalSimTest, OverrideWritesOutParametersAndReplacesTheBehaviour) {
  sim::setOverride<Fn::AV_GetVideoClipping>([](av_vid_t vid, i32_t* x, i32_t* y, u32_t* w, u32_t* h) {
    *x = -vid;
    *y = 2;
    *w = 640;
    *h = 480;
    return STATUS(7);
  });
  i32_t x = 0, y = 0;
  u32_t w = 0, h = 0;
  EXPECT_EQ(AV_GetVideoClipping(5, &x, &y, &w, &h), 7u);
  EXPECT_EQ(x, -5);
  EXPECT_EQ(y, 2);
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);
  // An override of a built-in replaces it: the version text is the override's.
  sim::setOverride<Fn::VERSION_GetHalCore>([](const char** v) {
    *v = "overridden";
    return STATUS(0);
  });
  const char* v = nullptr;
  EXPECT_EQ(VERSION_GetHalCore(&v), 0u);
  EXPECT_STREQ(v, "overridden");
  sim::clearOverride(Fn::VERSION_GetHalCore);
  VERSION_GetHalCore(&v);
  EXPECT_STRNE(v, "overridden");
}

TEST_F(OxaHalSimTest, ScriptedOutputsAreWrittenThroughEachKindOfParameter) {
  // scalars
  sim::setOutput(Fn::AV_GetVideoClipping, "x", sim::le32(uint32_t(-3)));
  sim::setOutput(Fn::AV_GetVideoClipping, "height", sim::le32(576));
  i32_t x = 0, y = 11;
  u32_t w = 0, h = 0;
  AV_GetVideoClipping(1, &x, &y, &w, &h);
  EXPECT_EQ(x, -3);
  EXPECT_EQ(y, 11);  // not scripted: untouched
  EXPECT_EQ(h, 576u);
  // an opaque record, shorter script: the rest untouched
  sim::setOutput(Fn::AV_GetCapability_v2, "capability", {1, 2, 3});
  av_capability_t cap;
  std::memset(&cap, 0xEE, sizeof cap);
  AV_GetCapability_v2(&cap);
  EXPECT_EQ(cap.bytes[0], 1);
  EXPECT_EQ(cap.bytes[2], 3);
  EXPECT_EQ(cap.bytes[3], 0xEE);
  // a buffer: header image (data_len) then data, copied up to its size
  std::vector<uint8_t> script = {0, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 40; ++i) script.push_back(uint8_t(i));
  sim::setOutput(Fn::CRYPTO_Hmac_Finalize, "digest", script);
  std::vector<uint8_t> storage(32 + 8, 0xAA);  // 8 guard bytes
  dki_buffer_t digest{32, 0, storage.data()};
  CRYPTO_Hmac_Finalize(1, &digest);
  EXPECT_EQ(digest.size, 32u);
  EXPECT_EQ(digest.data_len, 40u);  // the overflow the service must catch
  EXPECT_EQ(storage[31], 31);
  EXPECT_EQ(storage[32], 0xAA);
  // a record with embedded buffers: image, then the data of each buffer
  std::vector<uint8_t> resp(32, 0);
  resp[4] = 3;   // kl_response.data_len
  resp[20] = 2;  // app_control_response.data_len
  resp[12] = 0x55;  // reserved bytes between the buffers
  for (uint8_t b : {1, 2, 3, 9, 8}) resp.push_back(b);
  sim::setOutput(Fn::ZCA_TQVR_Load_Trel_Data, "response", resp);
  uint8_t kl[4] = {}, app[4] = {};
  zca_kl_response_t r{};
  r.kl_response = {4, 0, kl};
  r.app_control_response = {4, 0, app};
  ZCA_TQVR_Load_Trel_Data(nullptr, &r);
  EXPECT_EQ(r.kl_response.data_len, 3u);
  EXPECT_EQ(r.app_control_response.data_len, 2u);
  EXPECT_EQ(r.reserved[0], 0x55);
  EXPECT_EQ(kl[2], 3);
  EXPECT_EQ(app[0], 9);
  EXPECT_EQ(app[1], 8);
  EXPECT_EQ(r.kl_response.p_data, kl);  // pointers never come from a script
  // out bytes bounded by the length argument
  sim::setOutput(Fn::OTA_ImageRead, "dest_buf", {1, 2, 3, 4, 5});
  uint8_t img[3] = {};
  OTA_ImageRead(img, 3, 0);
  EXPECT_EQ(img[2], 3);
}

TEST_F(OxaHalSimTest, TextsAndListsStayTheHalCoresExceptTheChunkList) {
  const char* s = nullptr;
  EXPECT_EQ(SYS_GetSerialNumber(&s), 0u);
  EXPECT_EQ(s, nullptr);  // nothing scripted: untouched
  sim::setOutputText(Fn::SYS_GetSerialNumber, "serialNumber", "AB");
  SYS_GetSerialNumber(&s);
  EXPECT_STREQ(s, "AB");
  sim::setOutputText(Fn::SYS_GetSerialNumber, "serialNumber", "CD");
  const char* s2 = nullptr;
  SYS_GetSerialNumber(&s2);
  EXPECT_STREQ(s, "AB");  // an earlier text stays valid
  EXPECT_STREQ(s2, "CD");
  sim::setOutputNull(Fn::SYS_GetSerialNumber, "serialNumber");
  SYS_GetSerialNumber(&s2);
  EXPECT_EQ(s2, nullptr);

  sim::setOutput(Fn::PRST_GetStorages_v2, "num_storages", sim::le32(1));
  sim::setOutput(Fn::PRST_GetStorages_v2, "p_storages", std::vector<uint8_t>(16, 7));
  u32_t n = 0;
  prst_storage_t* st = nullptr;
  PRST_GetStorages_v2(&n, &st);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(st->bytes[15], 7);

  // The chunk list is the service's to release with DKI_ReleaseFree (ASan
  // checks the allocator pairing).
  std::vector<uint8_t> ids = {1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  sim::setOutput(Fn::PVR_Chunk_Get_List, "chunk_nb", sim::le32(2));
  sim::setOutput(Fn::PVR_Chunk_Get_List, "p_chunk_ids", ids);
  pvr_location_t loc{};
  u32_t nb = 0;
  u64_t* list = nullptr;
  EXPECT_EQ(PVR_Chunk_Get_List(&loc, &nb, &list), 0u);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(nb, 2u);
  EXPECT_EQ(list[1], 2u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(list) % 4096, 0u);
  EXPECT_EQ(DKI_ReleaseFree(list), 0);
}

TEST_F(OxaHalSimTest, VersionsAndSecureMemory) {
  const char* core = nullptr;
  const char* noncore = nullptr;
  u16_t major = 0, minor = 9;
  EXPECT_EQ(VERSION_GetHalCore(&core), 0u);
  EXPECT_EQ(VERSION_GetHalNonCore(&noncore), 0u);
  EXPECT_EQ(VERSION_GetSupportedHalApi(&major, &minor), 0u);
  ASSERT_NE(core, nullptr);
  ASSERT_NE(noncore, nullptr);
  EXPECT_STRNE(core, noncore);
  EXPECT_EQ(major, 30);
  EXPECT_EQ(minor, 0);

  void* p = nullptr;
  EXPECT_EQ(CRYPTO_Memory_Alloc(64, &p), 0u);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(sim::secureBuffersHeld(), 1u);
  int local = 0;
  EXPECT_EQ(CRYPTO_Memory_Free(&local), 1u);  // never handed out: refused
  EXPECT_EQ(CRYPTO_Memory_Free(p), 0u);
  EXPECT_EQ(CRYPTO_Memory_Free(p), 1u);  // a second free is refused, not a double free
  EXPECT_EQ(sim::secureBuffersHeld(), 0u);
}

// The result record of DMD_SysQuery in each mode: the caller's buffer of 8
// bytes sits in a 16-byte area whose tail must stay untouched.
TEST_F(OxaHalSimTest, QueryResultComesBackKeptResizedOrInANewBuffer) {
  using M = sim::QueryResultMode;
  using Bytes = std::vector<uint8_t>;
  struct Case {
    const char* name;
    std::function<void()> script;
    uint32_t result, size, dataLen;
    bool replaced;
    Bytes data;  // at p_data: the caller's 16-byte area, or the new buffer's `size` bytes
  };
  auto area = [](Bytes head) {
    head.resize(16, 0xEE);
    return head;
  };
  const std::vector<Case> cases = {
      {"keep: the scripted outputs only",
       [] { sim::setOutput(Fn::DMD_SysQuery, "p_result", {8, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}); }, 0, 8, 3,
       false, area({1, 2, 3})},
      {"resize: data written into the caller's buffer, new size",
       [] { sim::setQueryResultMode(M::Resize, 32, {4, 5}); }, 0, 32, 2, false, area({4, 5})},
      {"resize: no more than the buffer's present size is written",
       [] { sim::setQueryResultMode(M::Resize, 4, Bytes(12, 0x44)); }, 0, 4, 12, false, area(Bytes(8, 0x44))},
      {"replace, even on a failing result",
       [] {
         sim::setResult(Fn::DMD_SysQuery, 4);
         sim::setQueryResultMode(M::Replace, 6, {7, 8, 9});
       },
       4, 6, 3, true, {7, 8, 9, 0, 0, 0}},
      {"replace: the new buffer holds no more than its size", [] { sim::setQueryResultMode(M::Replace, 2, {1, 2, 3}); },
       0, 2, 3, true, {1, 2}},
      {"a reset returns to keep",
       [] {
         sim::setQueryResultMode(M::Replace, 6, {7});
         sim::resetScripts();
       },
       0, 8, 0, false, area({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::resetScripts();
    c.script();
    Bytes own = area({});
    dki_buffer_t r{8, 0, own.data()};
    const uint8_t query[2] = {1, 2};
    dki_buffer_t q{2, 2, const_cast<uint8_t*>(query)};
    EXPECT_EQ(DMD_SysQuery(1, &q, &r), c.result);
    EXPECT_EQ(r.size, c.size);
    EXPECT_EQ(r.data_len, c.dataLen);
    if (c.replaced) {
      EXPECT_NE(r.p_data, own.data());
      EXPECT_EQ(own, area({}));  // the caller's buffer is left alone
      EXPECT_EQ(Bytes(static_cast<uint8_t*>(r.p_data), static_cast<uint8_t*>(r.p_data) + r.size), c.data);
      std::free(r.p_data);  // what the service does with it
    } else {
      EXPECT_EQ(r.p_data, own.data());
      EXPECT_EQ(own, c.data);
    }
    // The log keeps what the caller handed over.
    auto log = sim::callsOf(Fn::DMD_SysQuery);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].arg("p_result").bytes, Bytes({8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  }
  sim::setQueryResultMode(M::Replace, 6, {7});
  EXPECT_EQ(DMD_SysQuery(1, nullptr, nullptr), 0u);  // nothing to replace: nothing allocated
}

// ---- call log ---------------------------------------------------------------------

TEST_F(OxaHalSimTest, LogRecordsOrderArgumentsAndRecordBytes) {
  sim::setResult(Fn::TSPIPE_HAL_Connect, 4);
  TSPIPE_HAL_Connect(-1, 2);
  svcpipe_input_t in{0x04030201u, 0x08070605u};  // the svcpipe package's Input
  SVCPIPE_HAL_Connects(&in, nullptr, 0x80000001u, nullptr);
  uint8_t extra[3] = {0xA, 0xB, 0xC}, payload[2] = {0xD, 0xE};
  zca_kl_data_t kd{};
  kd.kl_info_head[0] = 0x11;
  kd.extra_data = {8, 3, extra};
  kd.key_payload = {2, 2, payload};
  ZCA_TQVR_Load_Trel_Data(&kd, nullptr);

  auto log = sim::callLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_LT(log[0].seq, log[1].seq);
  EXPECT_LT(log[1].seq, log[2].seq);
  EXPECT_EQ(log[0].fn, Fn::TSPIPE_HAL_Connect);
  EXPECT_EQ(int64_t(log[0].arg("in").value), -1);
  EXPECT_EQ(log[0].arg("out").value, 2u);
  EXPECT_TRUE(log[0].returned);
  EXPECT_EQ(log[0].result, 4u);

  EXPECT_EQ(log[1].arg("p_in").bytes, std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(log[1].arg("p_out").null);
  EXPECT_TRUE(log[1].arg("p_chid").null);
  EXPECT_EQ(log[1].arg("mask").value, 0x80000001u);

  // The 52-byte image (pointer words 0), then the data of each buffer.
  const auto& b = log[2].arg("tdc_data").bytes;
  ASSERT_EQ(b.size(), 52u + 3 + 2);
  EXPECT_EQ(b[0], 0x11);
  EXPECT_EQ(b[4], 8);   // extra_data.size
  EXPECT_EQ(b[8], 3);   // extra_data.data_len
  EXPECT_EQ(b[12], 0);  // its pointer word
  EXPECT_EQ(b[16], 2);  // key_payload.size
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 52, b.end()), std::vector<uint8_t>({0xA, 0xB, 0xC, 0xD, 0xE}));
  EXPECT_EQ(log[2].arg("tdc_data").ptrs[0], uint64_t(reinterpret_cast<uintptr_t>(extra)));
  EXPECT_TRUE(log[2].arg("response").null);
}

TEST_F(OxaHalSimTest, LogRecordsCallbackSlotsAndArrays) {
  av_callbacks_t cbs{};
  cbs.video_first_frame = [](av_vid_t) {};
  cbs.dolby_atmos = [](av_aud_t, bool_t) {};
  AV_SetCallbacks(&cbs);
  uint8_t k0[1] = {0x42};
  dki_buffer_t keys[2] = {{1, 1, k0}, {0, 0, nullptr}};
  PVR_Set_Key_Ladder(3, 2, keys);
  auto log = sim::callLog();
  ASSERT_EQ(log.size(), 2u);
  const auto& slots = log[0].arg("callbacks");
  EXPECT_EQ(slots.bytes, std::vector<uint8_t>(24, 0));
  ASSERT_EQ(slots.ptrs.size(), 6u);
  EXPECT_NE(slots.ptrs[0], 0u);
  EXPECT_EQ(slots.ptrs[1] | slots.ptrs[2] | slots.ptrs[3] | slots.ptrs[4], 0u);
  EXPECT_NE(slots.ptrs[5], 0u);
  // Two keys: header and data of the first, header of the second.
  EXPECT_EQ(log[1].arg("p_kl_keys").bytes,
            std::vector<uint8_t>({1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x42, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(OxaHalSimTest, FilterBytesAreLoggedWithTheAllocatedDepth) {
  channel_id ch = 0, ch2 = 0;
  DMUX_AllocateSectionChannel(0, &ch, 4096, 2);
  DMUX_AllocatePesChannel(0, &ch2, 5);
  EXPECT_NE(ch, 0u);
  EXPECT_NE(ch2, ch);  // ids are issued by the HAL core
  u32_t flt = 0;
  DMUX_AllocateFilter(0, ch, &flt, 3);
  uint8_t value[3] = {1, 2, 3}, mask[3] = {4, 5, 6}, mode[3] = {7, 8, 9};
  DMUX_SetFilter_v2(ch, flt, value, mask, mode);
  DMUX_SetFilter_v2(ch, flt + 1, value, mask, mode);  // unknown filter: pointers only
  DMUX_DeallocateFilter(ch, flt);
  DMUX_SetFilter_v2(ch, flt, value, mask, mode);
  auto calls = sim::callsOf(Fn::DMUX_SetFilter_v2);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].arg("p_value").bytes, std::vector<uint8_t>({1, 2, 3}));
  EXPECT_EQ(calls[0].arg("p_mask").bytes, std::vector<uint8_t>({4, 5, 6}));
  EXPECT_EQ(calls[0].arg("p_mode").bytes, std::vector<uint8_t>({7, 8, 9}));
  EXPECT_TRUE(calls[1].arg("p_value").bytes.empty());
  EXPECT_FALSE(calls[1].arg("p_value").null);
  EXPECT_TRUE(calls[2].arg("p_value").bytes.empty());
  // A scripted id wins.
  sim::setOutput(Fn::DMUX_AllocateFilter, "flt_id", sim::le32(0x55));
  DMUX_AllocateFilter(0, ch, &flt, 1);
  EXPECT_EQ(flt, 0x55u);
}

TEST_F(OxaHalSimTest, LogIsBoundedAndCanBeSwitchedOff) {
  sim::setLogCapacity(3);
  for (int i = 0; i < 5; ++i) AV_VideoPlay(i, 0, 0);
  auto log = sim::callLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].arg("vid_id").value, 2u);  // the oldest went first
  EXPECT_EQ(log[2].arg("vid_id").value, 4u);
  EXPECT_EQ(sim::droppedRecords(), 2u);

  sim::clearLog();
  sim::setLogEnabled(false);
  sim::setResult(Fn::AV_VideoPlay, 6);
  EXPECT_EQ(AV_VideoPlay(1, 0, 0), 6u);  // scripting still applies
  EXPECT_TRUE(sim::callLog().empty());
  sim::setLogEnabled(true);
  AV_VideoPlay(1, 0, 0);
  EXPECT_EQ(sim::callLog().size(), 1u);
}

TEST_F(OxaHalSimTest, ConcurrentCallsAreAllLoggedInOrder) {
  constexpr int kThreads = 4, kCalls = 200;
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([t] {
      for (int i = 0; i < kCalls; ++i) DSC_add_pid(t, uint32_t(i));
    });
  for (auto& t : ts) t.join();
  auto log = sim::callLog();
  ASSERT_EQ(log.size(), size_t(kThreads * kCalls));
  std::vector<uint32_t> next(kThreads, 0);
  for (size_t i = 0; i < log.size(); ++i) {
    if (i) {
      EXPECT_LT(log[i - 1].seq, log[i].seq);
    }
    int t = int(log[i].arg("desc_id").value);
    EXPECT_EQ(log[i].arg("pid").value, next[size_t(t)]++);  // each thread's calls in its order
  }
}

// ---- hang and release ------------------------------------------------------------

TEST_F(OxaHalSimTest, HungCallsWaitForReleaseAndAreLoggedMeanwhile) {
  sim::setResult(Fn::TSPIPE_HAL_Connect, 5);
  sim::hang(Fn::TSPIPE_HAL_Connect);
  auto a = std::async(std::launch::async, [] { return TSPIPE_HAL_Connect(1, 2); });
  auto b = std::async(std::launch::async, [] { return TSPIPE_HAL_Connect(3, 4); });
  ASSERT_TRUE(sim::waitHung(Fn::TSPIPE_HAL_Connect, 2, milliseconds(5000)));
  EXPECT_EQ(sim::hungCount(Fn::TSPIPE_HAL_Connect), 2u);
  EXPECT_EQ(a.wait_for(milliseconds(50)), std::future_status::timeout);
  auto log = sim::callsOf(Fn::TSPIPE_HAL_Connect);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_FALSE(log[0].returned);
  EXPECT_EQ(TSPIPE_HAL_Disconnect(1, 2), 0u);  // other functions do not hang
  sim::release(Fn::TSPIPE_HAL_Connect);
  EXPECT_EQ(a.get(), 5u);
  EXPECT_EQ(b.get(), 5u);
  EXPECT_EQ(sim::hungCount(Fn::TSPIPE_HAL_Connect), 0u);
  EXPECT_EQ(TSPIPE_HAL_Connect(1, 2), 5u);  // released: no longer hangs
  for (auto& r : sim::callsOf(Fn::TSPIPE_HAL_Connect)) EXPECT_TRUE(r.returned);
}

// ---- events ------------------------------------------------------------------------

struct Seen {
  std::mutex mu;
  std::vector<std::string> what;
  std::vector<uint64_t> tids;
  void add(std::string s) {
    std::lock_guard<std::mutex> l(mu);
    what.push_back(std::move(s));
    tids.push_back(gettid_());
  }
  size_t count(const std::string& s) {
    std::lock_guard<std::mutex> l(mu);
    return size_t(std::count(what.begin(), what.end(), s));
  }
};
Seen* gSeen = nullptr;

void fatalCb(const char* d) { gSeen->add(std::string("fatal:") + (d ? d : "null")); }
void setHbCb(uint32_t ms) { gSeen->add("set:" + std::to_string(ms)); }
void sendHbCb() { gSeen->add("send"); }

class OxaHalEventTest : public OxaHalSimTest {
 protected:
  void SetUp() override {
    OxaHalSimTest::SetUp();
    gSeen = &seen;
  }
  void TearDown() override {
    OxaHalSimTest::TearDown();
    gSeen = nullptr;
  }
  void upWithMonitor() {
    ASSERT_EQ(oxahal_init(), 0);
    hal_monitor_t m{fatalCb, setHbCb, sendHbCb};
    ASSERT_EQ(hal_set_monitor(&m), 0u);
    std::memset(&m, 0, sizeof m);  // the HAL core keeps its own copy
  }
  Seen seen;
};

TEST_F(OxaHalEventTest, MonitorEventsRunOnTheHalCoresThread) {
  EXPECT_EQ(sim::raiseSendHeartbeat().wait(), Event::State::Dropped);  // not up
  upWithMonitor();
  EXPECT_TRUE(sim::monitorSet());
  Event a = sim::raiseFatalError("disk on fire");
  Event b = sim::raiseFatalError(nullptr);
  Event c = sim::raiseSetHeartbeat(1234);
  Event d = sim::raiseSendHeartbeat();
  for (Event* e : {&a, &b, &c, &d}) {
    EXPECT_EQ(e->wait(), Event::State::Delivered);
    EXPECT_NE(e->threadId(), gettid_());
    EXPECT_EQ(e->threadId(), sim::eventThreadId());
  }
  std::lock_guard<std::mutex> l(seen.mu);
  EXPECT_EQ(seen.what, (std::vector<std::string>{"fatal:disk on fire", "fatal:null", "set:1234", "send"}));
  for (uint64_t t : seen.tids) EXPECT_NE(t, gettid_());
}

TEST_F(OxaHalEventTest, NothingIsDeliveredAfterTheMonitorIsWithdrawnOrTheCoreIsDown) {
  upWithMonitor();
  ASSERT_EQ(hal_set_monitor(nullptr), 0u);
  EXPECT_FALSE(sim::monitorSet());
  EXPECT_EQ(sim::raiseSendHeartbeat().wait(), Event::State::Dropped);
  hal_monitor_t m{fatalCb, setHbCb, sendHbCb};
  hal_set_monitor(&m);
  EXPECT_EQ(sim::raiseSendHeartbeat().wait(), Event::State::Delivered);
  oxahal_term();
  EXPECT_FALSE(sim::monitorSet());  // term forgets what the service registered
  EXPECT_EQ(sim::raiseSendHeartbeat().wait(), Event::State::Dropped);
  EXPECT_EQ(seen.count("send"), 1u);
  // A refused registration keeps nothing.
  ASSERT_EQ(oxahal_init(), 0);
  sim::setResult(Fn::hal_set_monitor, 1);
  EXPECT_EQ(hal_set_monitor(&m), 1u);
  EXPECT_FALSE(sim::monitorSet());
}

std::promise<void>* gBlock = nullptr;
std::atomic<int> gEntered{0};
void blockingSendHb() {
  ++gEntered;
  gBlock->get_future().wait();
  gSeen->add("send");
}

TEST_F(OxaHalEventTest, WithdrawingTheMonitorWaitsForADeliveryInFlight) {
  std::promise<void> block;
  gBlock = &block;
  gEntered = 0;
  ASSERT_EQ(oxahal_init(), 0);
  hal_monitor_t m{fatalCb, setHbCb, blockingSendHb};
  hal_set_monitor(&m);
  Event e = sim::raiseSendHeartbeat();
  while (gEntered.load() == 0) std::this_thread::sleep_for(milliseconds(1));
  auto withdraw = std::async(std::launch::async, [] { return hal_set_monitor(nullptr); });
  EXPECT_EQ(withdraw.wait_for(milliseconds(100)), std::future_status::timeout);
  block.set_value();
  EXPECT_EQ(withdraw.get(), 0u);
  EXPECT_EQ(e.wait(), Event::State::Delivered);
  EXPECT_EQ(seen.count("send"), 1u);
}

std::promise<void>* gAvBlock = nullptr;
std::atomic<int> gAvEntered{0};
void avFirstFrame(av_vid_t vid) {
  ++gAvEntered;
  if (gAvBlock) gAvBlock->get_future().wait();
  gSeen->add("first:" + std::to_string(vid));
}
void avAtmos(av_aud_t aud, bool_t d) { gSeen->add("atmos:" + std::to_string(aud) + ":" + std::to_string(d)); }

TEST_F(OxaHalEventTest, TermFinishesTheRunningEventAndDropsTheQueuedOnes) {
  std::promise<void> block;
  gAvBlock = &block;
  gAvEntered = 0;
  ASSERT_EQ(oxahal_init(), 0);
  av_callbacks_t cbs{};
  cbs.video_first_frame = avFirstFrame;
  cbs.dolby_atmos = avAtmos;
  AV_SetCallbacks(&cbs);
  Event running = sim::raiseAvFirstFrame(1);
  while (gAvEntered.load() == 0) std::this_thread::sleep_for(milliseconds(1));
  Event queued = sim::raiseAvDolbyAtmos(2, 1);
  auto term = std::async(std::launch::async, [] { return oxahal_term(); });
  EXPECT_EQ(term.wait_for(milliseconds(100)), std::future_status::timeout);
  block.set_value();
  term.get();
  gAvBlock = nullptr;
  EXPECT_EQ(running.wait(), Event::State::Delivered);
  EXPECT_EQ(queued.wait(), Event::State::Dropped);
  EXPECT_EQ(seen.count("atmos:2:1"), 0u);
  EXPECT_EQ(sim::eventThreadId(), 0u);
}

TEST_F(OxaHalEventTest, ClientEventsReachTheRegisteredCallbacks) {
  ASSERT_EQ(oxahal_init(), 0);
  EXPECT_EQ(sim::raiseAvFirstFrame(1).wait(), Event::State::Dropped);  // nothing registered
  av_callbacks_t cbs{};
  cbs.video_first_frame = avFirstFrame;
  AV_SetCallbacks(&cbs);
  EXPECT_EQ(sim::raiseAvFirstFrame(4).wait(), Event::State::Delivered);
  EXPECT_EQ(sim::raiseAvDolbyAtmos(1, 1).wait(), Event::State::Dropped);  // null slot
  EXPECT_EQ(seen.count("first:4"), 1u);
  av_callbacks_t none{};
  AV_SetCallbacks(&none);
  EXPECT_EQ(sim::raiseAvFirstFrame(5).wait(), Event::State::Dropped);

  // HDMI: two-way, the callback's answer comes back.
  HDMI_SetNotifyCallback([](hdmi_event_t* e) -> STATUS { return e ? e->bytes[0] : 99; });
  Event h = sim::raiseHdmiEvent(std::vector<uint8_t>(44, 7));
  ASSERT_EQ(h.wait(), Event::State::Delivered);
  EXPECT_EQ(h.result(), 7u);
  Event hn = sim::raiseHdmiEvent({}, true);
  ASSERT_EQ(hn.wait(), Event::State::Delivered);
  EXPECT_EQ(hn.result(), 99u);

  // DMD registration through request 1 of DMD_SysSet.
  static std::atomic<int> dmdSeen{0};
  struct {
    dmd_notify_event_cb cb;
    uint8_t rest[4];
  } reg{[](dmd_callback_param_t* p) { dmdSeen = p ? p->bytes[19] : -1; }, {}};
  DMD_SysSet(0, 1, &reg);
  auto set = sim::callsOf(Fn::DMD_SysSet);
  ASSERT_EQ(set.size(), 1u);
  ASSERT_EQ(set[0].arg("pSet").bytes.size(), sizeof(void*));
  uint64_t word = 0;
  std::memcpy(&word, set[0].arg("pSet").bytes.data(), sizeof word);
  EXPECT_EQ(word, uint64_t(reinterpret_cast<uintptr_t>(reg.cb)));
  std::vector<uint8_t> rec(20, 0);
  rec[19] = 42;
  EXPECT_EQ(sim::raiseDmdEvent(rec).wait(), Event::State::Delivered);
  EXPECT_EQ(dmdSeen.load(), 42);
}

std::string gKeyData;
STATUS keyDataCb(const zca_test_keydata_v2_t* k) {
  if (!k) {
    gKeyData = "null";
    return 2;
  }
  auto data = [](const dki_buffer_t& d) {
    std::string s = std::to_string(d.size) + "/" + std::to_string(d.data_len) + ":";
    if (!d.p_data) return s + "null";
    for (uint32_t i = 0; i < d.data_len; ++i) s += char('0' + d.p_data[i]);
    return s;
  };
  std::string s = "head" + std::to_string(k->head[0]) + " odd " + data(k->odd_key) + " even " + data(k->even_key);
  s += " ladder" + std::to_string(k->ladder_key_count);
  if (!k->p_key_list) s += " null";
  for (unsigned i = 0; k->p_key_list && i < k->ladder_key_count; ++i) s += " " + data(k->p_key_list[i]);
  s += " tdc" + std::to_string(k->tdc_count);
  for (unsigned i = 0; k->p_tdc_list && i < k->tdc_count; ++i) s += " " + data(k->p_tdc_list[i]);
  s += " tas " + data(k->tas_key) + " l2 " + data(k->level2_key);
  gKeyData = s;
  return 0;
}

void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (8 * i));
}

TEST_F(OxaHalEventTest, TestingKeyDataIsBuiltFromItsImage) {
  ASSERT_EQ(oxahal_init(), 0);
  zca_secure_testing_callbacks_t cbs{nullptr, keyDataCb};
  ZCA_SetSecureTestingCallbacks_v2(&cbs);
  std::vector<uint8_t> img(84, 0);
  img[0] = 9;
  put32(img, 12, 4);  // odd_key: size 4, data_len 2
  put32(img, 16, 2);
  put32(img, 28, 1);  // even_key: size 0, data_len 1 (an overflowing buffer)
  img[36] = 2;        // two ladder keys
  img[52] = 1;        // one transform entry
  put32(img, 60, 3);  // tas_key: size 3, data_len 0
  // odd, even data; ladder keys (header + data); transform entry; tas, level2 data.
  std::vector<uint8_t> tail = {1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               0, 0, 0, 0, 0, 0, 0, 0};
  img.insert(img.end(), tail.begin(), tail.end());
  Event e = sim::raiseZcaSetTestingKeyData(img);
  ASSERT_EQ(e.wait(), Event::State::Delivered);
  EXPECT_EQ(e.result(), 0u);
  EXPECT_EQ(gKeyData,
            "head9 odd 4/2:12 even 0/1:3 ladder2 1/1:5 0/0:null tdc1 0/0:null tas 3/0: l2 0/0:null");
  // A count with a null list (pointer word 0xFFFFFFFF).
  std::vector<uint8_t> bad(84, 0);
  bad[36] = 3;
  put32(bad, 40, 0xFFFFFFFFu);
  ASSERT_EQ(sim::raiseZcaSetTestingKeyData(bad).wait(), Event::State::Delivered);
  EXPECT_EQ(gKeyData, "head0 odd 0/0:null even 0/0:null ladder3 null tdc0 tas 0/0:null l2 0/0:null");
  Event n = sim::raiseZcaSetTestingKeyData(std::shared_ptr<const zca_test_keydata_v2_t>());
  ASSERT_EQ(n.wait(), Event::State::Delivered);
  EXPECT_EQ(n.result(), 2u);
}

std::atomic<uint32_t> gPvrHandle{0};
STATUS authorize(PVR_Handle_t h, u32_t pos, u32_t len, i32_t dir, u32_t* a, u32_t* s, u32_t* e) {
  gPvrHandle = h;
  *a = len;
  *s = pos;
  *e = pos + len + uint32_t(dir);
  return 5;
}

TEST_F(OxaHalEventTest, PvrCallbacksAreKeptPerHandle) {
  ASSERT_EQ(oxahal_init(), 0);
  PVR_Handle_t h1 = 0, h2 = 0;
  PVR_Play_Open_v2(0, 0, 0, nullptr, &h1);
  sim::setOutput(Fn::PVR_Play_Open_v2, "handle", sim::le32(0x777));
  PVR_Play_Open_v2(0, 0, 0, nullptr, &h2);
  EXPECT_NE(h1, 0u);
  EXPECT_EQ(h2, 0x777u);
  PVR_Play_Set_Descrambling_Callbacks(h2, authorize, nullptr);
  Event e = sim::raisePvrAuthorizeBlock(h2, 100, 10, 1, {9, 9, 9});
  ASSERT_EQ(e.wait(), Event::State::Delivered);
  EXPECT_EQ(e.result(), 5u);
  EXPECT_EQ(e.outs(), (std::vector<uint32_t>{10, 100, 111}));
  EXPECT_EQ(gPvrHandle.load(), 0x777u);
  EXPECT_EQ(sim::raisePvrAuthorizeBlock(h1, 0, 0, 0).wait(), Event::State::Dropped);
  EXPECT_EQ(sim::raisePvrRequestKeyLoading(h2, 0, 0).wait(), Event::State::Dropped);
  PVR_Play_Close(h2);
  EXPECT_EQ(sim::raisePvrAuthorizeBlock(h2, 0, 0, 0).wait(), Event::State::Dropped);

  // The record's crypto-period slot comes from the parameters record.
  static std::atomic<int> crypto{0};
  pvr_record_params_t params{};
  params.notify_crypto_period = [](PVR_Handle_t, const PVR_Crypto_Period_Info_t* i) {
    crypto = i ? i->bytes[0] : -1;
  };
  PVR_Handle_t rh = 0;
  PVR_Record_Open_v2(&params, nullptr, 0, &rh);
  EXPECT_EQ(sim::raisePvrCryptoPeriod(rh, {3}).wait(), Event::State::Delivered);
  EXPECT_EQ(crypto.load(), 3);
  EXPECT_EQ(sim::raisePvrRecordEvent(rh, {}).wait(), Event::State::Dropped);  // no notify given
}

// A buffer-management record that counts what passes through it.
struct Pool {
  std::mutex mu;
  std::set<void*> live;
  int allocs = 0, frees = 0;
};
int poolAlloc(void* ctx, uint32_t size, void** out) {
  auto* p = static_cast<Pool*>(ctx);
  std::lock_guard<std::mutex> l(p->mu);
  *out = std::malloc(size);
  p->live.insert(*out);
  ++p->allocs;
  return 0;
}
int poolFree(void* ctx, void* buf) {
  auto* p = static_cast<Pool*>(ctx);
  std::lock_guard<std::mutex> l(p->mu);
  if (!p->live.erase(buf)) return 1;
  std::free(buf);
  ++p->frees;
  return 0;
}
std::atomic<uint32_t> gSectionAnswer{0};
std::vector<uint8_t> gSectionBytes;
void* gSectionContext = nullptr;
void* gPool = nullptr;
STATUS sectionCb(notifyData_v2_t* n, pid_id pid) {
  gSectionBytes.assign(static_cast<uint8_t*>(n->p_section), static_cast<uint8_t*>(n->p_section) + n->section_size);
  gSectionBytes.push_back(uint8_t(pid));
  gSectionContext = n->p_context;
  uint32_t a = gSectionAnswer;
  if (a == 0) poolFree(gPool, n->p_section);  // the service gives accepted sections back
  return a;
}

TEST_F(OxaHalEventTest, SectionsAreAllocatedThroughTheLentAllocator) {
  Pool pool;
  gPool = &pool;
  ASSERT_EQ(oxahal_init(), 0);
  dmx_buffer_mgt_t mgt{poolAlloc, poolFree, &pool};
  void* ctx = reinterpret_cast<void*>(uintptr_t(0xCAFE));
  ASSERT_EQ(DMUX_RegisterSectionCallback_v2(3, 4, sectionCb, ctx, &mgt), 0u);
  std::memset(&mgt, 0, sizeof mgt);  // the HAL core copied it
  const sim::SectionCounts before = sim::sectionCounts();
  EXPECT_EQ(sim::raiseSection(3, 5, 0x11, 0xF1CA, {1, 2}, 0).wait(), Event::State::Dropped);

  gSectionAnswer = 0;
  Event ok = sim::raiseSection(3, 4, 0x11, 0xF1CA, {1, 2, 3}, 7);
  ASSERT_EQ(ok.wait(), Event::State::Delivered);
  EXPECT_EQ(ok.result(), 0u);
  EXPECT_EQ(gSectionBytes, std::vector<uint8_t>({1, 2, 3, 0x11}));
  EXPECT_EQ(gSectionContext, ctx);
  gSectionAnswer = 5;
  Event refused = sim::raiseSection(3, 4, 0x11, 0xF1CA, {9}, 7);
  ASSERT_EQ(refused.wait(), Event::State::Delivered);
  EXPECT_EQ(refused.result(), 5u);
  std::lock_guard<std::mutex> l(pool.mu);
  EXPECT_EQ(pool.allocs, 2);
  EXPECT_EQ(pool.frees, 2);  // one by the service, one by the HAL core
  EXPECT_TRUE(pool.live.empty());
  const sim::SectionCounts d = sim::sectionCounts() - before;
  EXPECT_EQ(d.raised, 3u);
  EXPECT_EQ(d.delivered, 2u);
  EXPECT_EQ(d.allocated, 2u);
  EXPECT_EQ(d.allocFailed, 0u);
  EXPECT_EQ(d.accepted, 1u);
  EXPECT_EQ(d.freedByCore, 1u);
}

// What a flood's callback saw.
struct FloodSeen {
  std::mutex mu;
  std::vector<uint32_t> indices;
  std::vector<uint64_t> tids;
  size_t bad = 0;
  uint32_t withdrawAt = UINT32_MAX;  // withdraws the registration on this index
  uint32_t slowAt = UINT32_MAX;      // takes 2 ms on this index
};
FloodSeen* gFlood = nullptr;
STATUS floodCb(notifyData_v2_t* n, pid_id pid) {
  const auto* b = static_cast<const uint8_t*>(n->p_section);
  uint32_t index = 0;
  for (size_t k = 0; k < 4 && k < n->section_size; ++k) index |= uint32_t(b[k]) << (8 * k);
  bool good = pid == 0x11 && n->slot_id == 7 && n->notif_type == 0xF1CA &&
              n->p_context == reinterpret_cast<void*>(uintptr_t(0xCAFE));
  for (size_t k = 4; k < n->section_size; ++k) good = good && b[k] == uint8_t(k);
  uint32_t withdrawAt, slowAt;
  {
    std::lock_guard<std::mutex> l(gFlood->mu);
    gFlood->indices.push_back(index);
    gFlood->tids.push_back(gettid_());
    gFlood->bad += !good;
    withdrawAt = gFlood->withdrawAt;
    slowAt = gFlood->slowAt;
  }
  if (index == withdrawAt) DMUX_RegisterSectionCallback_v2(3, 4, nullptr, nullptr, nullptr);
  if (index == slowAt) std::this_thread::sleep_for(milliseconds(2));
  if (index % 2) return 5;  // the odd ones stay the HAL core's
  poolFree(gPool, n->p_section);
  return 0;
}

TEST_F(OxaHalEventTest, FloodRaisesSectionsBackToBackAndTimesEachCallback) {
  Pool pool;
  gPool = &pool;
  FloodSeen fs;
  gFlood = &fs;
  EXPECT_EQ(sim::floodSections(3, 4, 0x11, 0xF1CA, 10, 5, 7).state, Event::State::Dropped);  // not up
  ASSERT_EQ(oxahal_init(), 0);
  dmx_buffer_mgt_t mgt{poolAlloc, poolFree, &pool};
  ASSERT_EQ(DMUX_RegisterSectionCallback_v2(3, 4, floodCb, reinterpret_cast<void*>(uintptr_t(0xCAFE)), &mgt), 0u);
  const sim::SectionCounts before = sim::sectionCounts();
  sim::SectionFlood none = sim::floodSections(3, 5, 0x11, 0xF1CA, 10, 5, 7);  // nothing registered there
  EXPECT_EQ(none.state, Event::State::Dropped);
  EXPECT_EQ(none.counts.raised, 5u);
  EXPECT_EQ(none.counts.delivered, 0u);

  fs.slowAt = 150;
  sim::SectionFlood f = sim::floodSections(3, 4, 0x11, 0xF1CA, 300, 200, 7);
  EXPECT_EQ(f.state, Event::State::Delivered);
  EXPECT_EQ(f.counts.raised, 200u);
  EXPECT_EQ(f.counts.delivered, 200u);
  EXPECT_EQ(f.counts.allocated, 200u);
  EXPECT_EQ(f.counts.allocFailed, 0u);
  EXPECT_EQ(f.counts.accepted, 100u);
  EXPECT_EQ(f.counts.freedByCore, 100u);
  EXPECT_LE(f.p50Ns, f.p99Ns);
  EXPECT_LE(f.p99Ns, f.maxNs);
  EXPECT_GE(f.maxNs, 2000000u);  // the slow callback
  EXPECT_GE(f.totalNs, f.maxNs);
  {
    std::lock_guard<std::mutex> l(fs.mu);
    ASSERT_EQ(fs.indices.size(), 200u);
    for (uint32_t i = 0; i < 200; ++i) EXPECT_EQ(fs.indices[i], i);
    EXPECT_EQ(fs.bad, 0u);
    for (uint64_t t : fs.tids) EXPECT_EQ(t, sim::eventThreadId());
    fs.indices.clear();
  }
  {
    std::lock_guard<std::mutex> l(pool.mu);
    EXPECT_TRUE(pool.live.empty());
    EXPECT_EQ(pool.allocs, 200);
  }
  const sim::SectionCounts d = sim::sectionCounts() - before;
  EXPECT_EQ(d.raised, 205u);
  EXPECT_EQ(d.delivered, 200u);
  EXPECT_EQ(d.accepted, 100u);
  EXPECT_EQ(d.freedByCore, 100u);

  // Sections shorter than the index carry its first bytes; a withdrawal
  // midway drops the rest of the burst.
  fs.withdrawAt = 0x104;
  sim::SectionFlood cut = sim::floodSections(3, 4, 0x11, 0xF1CA, 2, 0x200, 7);
  EXPECT_EQ(cut.state, Event::State::Delivered);
  EXPECT_EQ(cut.counts.raised, 0x200u);
  EXPECT_EQ(cut.counts.delivered, 0x105u);
  EXPECT_EQ(cut.counts.accepted + cut.counts.freedByCore, 0x105u);
  std::lock_guard<std::mutex> l(fs.mu);
  ASSERT_EQ(fs.indices.size(), 0x105u);
  EXPECT_EQ(fs.indices[0x104], 0x104u);
  EXPECT_EQ(fs.bad, 0u);
  gFlood = nullptr;
}

TEST_F(OxaHalEventTest, AutoHeartbeatArmsThenBeatsFromItsOwnThread) {
  sim::setAutoHeartbeat(6000, 5);
  upWithMonitor();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (seen.count("send") < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(5));
  {
    std::lock_guard<std::mutex> l(seen.mu);
    ASSERT_GE(seen.what.size(), 4u);
    EXPECT_EQ(seen.what[0], "set:6000");
    for (size_t i = 1; i < seen.what.size(); ++i) EXPECT_EQ(seen.what[i], "send");
    for (uint64_t t : seen.tids) EXPECT_NE(t, gettid_());
  }
  EXPECT_EQ(hal_set_monitor(nullptr), 0u);
  size_t after = seen.count("send");
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(seen.count("send"), after);  // nothing after the withdrawal
}

// ---- key reader ------------------------------------------------------------------

TEST_F(OxaHalSimTest, TermDoesNotWaitForATaskParkedInReadKey) {
  tuoxahal_reset_units_for_testing();
  ASSERT_EQ(tuoxahal_init(), 0);  // input active: UIN_ReadKey parks
  size_t exited = sim::keyReadersExited();
  ASSERT_TRUE(sim::setKeyReader(true));
  ASSERT_EQ(oxahal_init(), 0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sim::keyReadersParked() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(5));
  ASSERT_EQ(sim::keyReadersParked(), 1u);
  oxahal_term();  // returns with the task still parked
  EXPECT_EQ(sim::keyReadersParked(), 1u);
  EXPECT_EQ(sim::keyReadersExited(), exited);
  ASSERT_EQ(tuoxahal_term(), 0);  // UIN_Term releases it
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sim::keyReadersExited() == exited && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(sim::keyReadersExited(), exited + 1);
  EXPECT_EQ(sim::keyReadersParked(), 0u);
}

// ---- control socket, across a real process ----------------------------------------

class OxaHalControlTest : public stb::testing::ProcessTest {
 protected:
  void start(std::map<std::string, std::string> env = {}) {
    sock = dir.file("oxahal.sock");
    fifo = dir.file("stdin");
    out = dir.file("out");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    env["STB_OXAHAL_CONTROL"] = sock;
    stb::testing::ChildOptions o;
    o.env = env;
    o.stdinPath = fifo;
    o.stdoutPath = out;
    pid = children.start(HELPER_OXA_HAL_HOST_PATH, o);
    ASSERT_GT(pid, 0);
    in = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(in, 0);
    ASSERT_TRUE(stb::testing::waitForText(out, "ready "));
    ctl = std::make_unique<sim::ControlClient>(sock);
  }
  void TearDown() override {
    ctl.reset();
    if (in >= 0) close(in);
    ProcessTest::TearDown();
  }
  void send(const std::string& line) {
    std::string l = line + "\n";
    ASSERT_EQ(write(in, l.data(), l.size()), ssize_t(l.size()));
  }
  std::string output() { return stb::testing::readFile(out); }
  std::string sock, fifo, out;
  pid_t pid = -1;
  int in = -1;
  std::unique_ptr<sim::ControlClient> ctl;
};

TEST_F(OxaHalControlTest, ScriptsResultsHangsAndReadsTheLog) {
  start();
  EXPECT_TRUE(ctl->isUp());
  ctl->queueResults("TSPIPE_HAL_Connect", {7});
  send("connect");
  ASSERT_TRUE(stb::testing::waitForText(out, "connect 7\n"));

  ctl->hang("TSPIPE_HAL_Connect");
  send("connect");
  ASSERT_TRUE(ctl->waitHung("TSPIPE_HAL_Connect", 1, milliseconds(10000)));
  auto log = ctl->callLog();
  ASSERT_GE(log.size(), 2u);
  const auto& last = log.back();
  EXPECT_EQ(last.fn, Fn::TSPIPE_HAL_Connect);
  EXPECT_FALSE(last.returned);
  EXPECT_EQ(last.arg("in").value, 1u);
  EXPECT_EQ(last.arg("out").value, 2u);
  EXPECT_EQ(output().find("connect 0"), std::string::npos);
  ctl->release("TSPIPE_HAL_Connect");
  ASSERT_TRUE(stb::testing::waitForText(out, "connect 0\n"));

  // The registrations of the host are in its log too.
  log = ctl->callLog();
  EXPECT_EQ(log[0].fn, Fn::oxahal_init);
  EXPECT_EQ(log[1].fn, Fn::hal_set_monitor);
  EXPECT_EQ(log[1].arg("p_monitor").ptrs.size(), 3u);
  EXPECT_EQ(log[2].fn, Fn::AV_SetCallbacks);
  struct stat st {};
  ASSERT_EQ(stat(sock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the owner's only
  EXPECT_EQ(ctl->probe("connects"), "2");  // a reading the host offers
  EXPECT_EQ(ctl->sectionCounts().raised, 0u);
  EXPECT_THROW(ctl->probe("no-such-probe"), std::runtime_error);
  EXPECT_THROW(ctl->setResult("NoSuchFunction", 1), std::runtime_error);
  EXPECT_THROW(ctl->setOutput("AV_GetSTC", "nope", {1}), std::runtime_error);
}

TEST_F(OxaHalControlTest, EventsRunOnTheHostsHalThreadUntilTerm) {
  start();
  std::string ready = output();
  long mainTid = std::stol(ready.substr(ready.find("ready ") + 6));
  auto o = ctl->raise("sendheartbeat");
  EXPECT_EQ(o.state, Event::State::Delivered);
  o = ctl->raise("av_first_frame 3");
  EXPECT_EQ(o.state, Event::State::Delivered);
  o = ctl->raise("fatal it broke");
  EXPECT_EQ(o.state, Event::State::Delivered);
  ASSERT_TRUE(stb::testing::waitForText(out, "fatal "));
  std::string text = output();
  for (const char* key : {"heartbeat ", "first_frame ", "fatal "}) {
    size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    long tid = std::stol(text.substr(at + std::strlen(key)));
    EXPECT_NE(tid, mainTid) << key;
  }
  EXPECT_NE(text.find(" 3\n"), std::string::npos);
  EXPECT_NE(text.find("it broke\n"), std::string::npos);
  EXPECT_EQ(ctl->raise("av_aspect_ratio 1 2").state, Event::State::Dropped);  // slot not given

  send("term");
  ASSERT_TRUE(stb::testing::waitForText(out, "termed"));
  EXPECT_FALSE(ctl->isUp());
  EXPECT_EQ(ctl->raise("sendheartbeat").state, Event::State::Dropped);
  EXPECT_EQ(ctl->raise("av_first_frame 4").state, Event::State::Dropped);
  std::string all = output();
  EXPECT_EQ(all.find("first_frame "), all.rfind("first_frame "));  // only the event before term
  auto log = ctl->callLog();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2].fn, Fn::hal_set_monitor);
  EXPECT_TRUE(log[log.size() - 2].arg("p_monitor").null);
  EXPECT_EQ(log.back().fn, Fn::oxahal_term);
  send("exit");
  stb::testing::ExitStatus st;
  ASSERT_TRUE(children.wait(pid, &st));
  EXPECT_TRUE(st.exited);
  EXPECT_EQ(st.code, 0);
}

TEST_F(OxaHalControlTest, ScriptFromTheEnvironmentRunsBeforeTheFirstCall) {
  stb::testing::writeFile(dir.file("script"),
                          "# comment\nresult oxahal_init 1\nno-such-request\nqueue oxahal_init 0\n");
  stb::testing::ChildOptions o;
  o.env = {{"STB_OXAHAL_SCRIPT", dir.file("script")}};
  auto r = stb::testing::run(HELPER_OXA_HAL_HOST_PATH, o);
  EXPECT_TRUE(r.status.exited);
  EXPECT_EQ(r.status.code, 0);  // the queued 0 came first: the host came up
  EXPECT_NE(r.err.find("no-such-request"), std::string::npos);  // the bad line was reported
  stb::testing::writeFile(dir.file("script2"), "result oxahal_init 1\n");
  o.env = {{"STB_OXAHAL_SCRIPT", dir.file("script2")}};
  r = stb::testing::run(HELPER_OXA_HAL_HOST_PATH, o);
  EXPECT_TRUE(r.status.exited);
  EXPECT_EQ(r.status.code, 2);  // oxahal_init answered 1
}

TEST_F(OxaHalControlTest, EventsPostedWithoutWaitingAndAKeyReaderStartedLate) {
  start();
  ctl->setKeyReader(true);  // the host never set up the UIN unit: reads return at once
  auto reply = ctl->request("post av_first_frame 8");
  EXPECT_EQ(reply, "pending");
  ASSERT_TRUE(stb::testing::waitForText(out, " 8\n"));
  send("term");
  ASSERT_TRUE(stb::testing::waitForText(out, "termed"));
  send("exit");
  stb::testing::ExitStatus st;
  ASSERT_TRUE(children.wait(pid, &st));
  EXPECT_EQ(st.code, 0);
}

TEST_F(OxaHalControlTest, QueryResultModesAndSectionFloodsFromAnotherProcess) {
  start();
  ctl->setQueryResultMode(sim::QueryResultMode::Replace, 6, {1, 2, 3});
  send("query 4");
  ASSERT_TRUE(stb::testing::waitForText(out, "query 0 6 3 1 010203\n"));
  ctl->setQueryResultMode(sim::QueryResultMode::Resize, 9, {4, 5});
  send("query 4");
  ASSERT_TRUE(stb::testing::waitForText(out, "query 0 9 2 0 0405\n"));
  ctl->resetScripts();
  send("query 4");
  ASSERT_TRUE(stb::testing::waitForText(out, "query 0 4 0 0 -\n"));
  EXPECT_THROW(ctl->request("queryresult swap 1 00"), std::runtime_error);

  EXPECT_EQ(ctl->floodSections(5, 6, 0x12, 0xF1CA, 188, 10, 3).state, Event::State::Dropped);
  send("sections");
  ASSERT_TRUE(stb::testing::waitForText(out, "sections\n"));
  sim::SectionFlood f = ctl->floodSections(5, 6, 0x12, 0xF1CA, 188, 100, 3);
  EXPECT_EQ(f.state, Event::State::Delivered);
  EXPECT_EQ(f.counts.raised, 100u);
  EXPECT_EQ(f.counts.delivered, 100u);
  EXPECT_EQ(f.counts.allocated, 100u);
  EXPECT_EQ(f.counts.accepted, 50u);
  EXPECT_EQ(f.counts.freedByCore, 50u);
  EXPECT_LE(f.p50Ns, f.p99Ns);
  EXPECT_LE(f.p99Ns, f.maxNs);
  EXPECT_GE(f.totalNs, f.maxNs);
  EXPECT_EQ(ctl->probe("sections"), "100 0 0");  // all seen, all in pattern, none held
  sim::SectionCounts c = ctl->sectionCounts();
  EXPECT_EQ(c.raised, 110u);
  EXPECT_EQ(c.delivered, 100u);
  EXPECT_THROW(ctl->request("flood 5 6 18"), std::runtime_error);
}

TEST_F(OxaHalControlTest, AutoHeartbeatFromTheEnvironment) {
  start({{"STB_OXAHAL_AUTO_HEARTBEAT", "6000:20"}});
  ASSERT_TRUE(stb::testing::waitForText(out, "heartbeat-set "));
  ASSERT_TRUE(stb::testing::waitForText(out, "heartbeat "));
  std::string text = output();
  EXPECT_NE(text.find(" 6000\n"), std::string::npos);
  EXPECT_LT(text.find("heartbeat-set "), text.find("heartbeat "));
  // A reset of the scripts keeps the heartbeat the environment asked for.
  ctl->resetScripts();
  std::string before = output();
  size_t beats = 0;
  for (size_t at = 0; (at = before.find("heartbeat ", at)) != std::string::npos; ++at) ++beats;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  size_t now = beats;
  while (now <= beats + 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
    std::string t = output();
    now = 0;
    for (size_t at = 0; (at = t.find("heartbeat ", at)) != std::string::npos; ++at) ++now;
  }
  EXPECT_GT(now, beats + 2);
}

}  // namespace
