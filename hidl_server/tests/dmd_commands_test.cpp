// Every command of the DMD module, one unserved number and -1.
#include <hidloxa/serverfe_dmd.h>
#include <stdlib.h>
#include <string.h>

#include "module_test_support.h"

#include <memory>

#include <android/log.h>
#include <log/log_testing.h>

namespace {

using namespace modtest;
using F = sim::Fn;
using Log = std::vector<sim::CallRecord>;

class DmdCommands : public ModuleTest {
 protected:
  DmdCommands() : ModuleTest("DMD") {}
};

const char* const kTag = "hidloxa_serverfe_dmd";
const char* const kSet = "DMD_SysSet(dmd_id, req, pSet)";
const char* const kGet = "DMD_SysGet(dmd_id, req, pGet)";
const char* const kQuery = "DMD_SysQuery(dmd_id, p_query, p_result)";

// What DMD_SysSet was handed: `n` bytes at pSet.
struct SetCapture {
  std::shared_ptr<Bytes> seen = std::make_shared<Bytes>();
  std::function<void()> script(size_t n) const {
    auto s = seen;
    return [s, n] {
      sim::setOverride<F::DMD_SysSet>([s, n](i32_t, u32_t, void* p) -> uint64_t {
        if (p) s->assign(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + n);
        return 0;
      });
    };
  }
};

Bytes nativePointer(const void* p) {
  Bytes b(sizeof p);
  memcpy(b.data(), &p, sizeof p);
  return b;
}

TEST_F(DmdCommands, EveryCommand) {
  Bytes delivery(56);
  for (size_t i = 0; i < delivery.size(); ++i) delivery[i] = uint8_t(i + 1);
  SetCapture reg, zeroSlot, shortBlob;
  const std::vector<CmdCase> cases = {
      {"0 init acknowledged", w({0}), {}, 0, {}, ANDROID_LOG_WARN,
       "dmd_process()] 'init' ignored since managed HIDL server side..."},
      {"1 term acknowledged", w({1}), {}, 0, {}, ANDROID_LOG_WARN,
       "dmd_process()] 'term' ignored since managed HIDL server side..."},
      {"2 open", w({2, 1}), {{F::DMD_Open, "DMD_Open(dmd_id)"}}, 3, {}, 0, "", [] { sim::setResult(F::DMD_Open, 3); },
       [](const Log& l) { EXPECT_EQ(l[0].arg("dmd_id").value, 1u); }},
      {"3 close", w({3, 1}), {{F::DMD_Close, "DMD_Close(dmd_id)"}}, 0, {}, 0, "", nullptr,
       [](const Log& l) { EXPECT_EQ(l[0].arg("dmd_id").value, 1u); }},
      {"4 connect with the client's tag", cat({w({4, 2}), delivery, w({0xABCD1234})}),
       {{F::DMD_Connect_v2, "DMD_Connect_v2(dmd_id, &delivery, pReqData)"}}, 0, {}, 0, "", nullptr,
       [delivery](const Log& l) {
         EXPECT_EQ(l[0].arg("dmd_id").value, 2u);
         EXPECT_EQ(l[0].arg("delivery").bytes, delivery);
         EXPECT_EQ(l[0].arg("pReqData").value, 0xABCD1234u);
       }},
      {"5 disconnect", w({5, 2}), {{F::DMD_Disconnect, "DMD_Disconnect(dmd_id)"}}, 0, {}, 0, "", nullptr,
       [](const Log& l) { EXPECT_EQ(l[0].arg("dmd_id").value, 2u); }},
      {"6 request 1 with a callback slot: the forwarder's address, then the rest", w({6, 0, 1, 8, 0x1111, 0x2222}),
       {{F::DMD_SysSet, kSet}}, 0, {}, 0, "", reg.script(sizeof(void*) + 4),
       [reg](const Log& l) {
         EXPECT_EQ(l[0].arg("req").value, 1u);
         EXPECT_EQ(*reg.seen, cat({nativePointer(reinterpret_cast<void*>(&hidloxa_dmd_notifyEvent)), w({0x2222})}));
       }},
      {"6 request 1 with a zero slot passes the data unchanged", w({6, 0, 1, 8, 0, 0x2222}),
       {{F::DMD_SysSet, kSet}}, 0, {}, 0, "", zeroSlot.script(8),
       [zeroSlot](const Log&) { EXPECT_EQ(*zeroSlot.seen, w({0, 0x2222})); }},
      {"6 request 1 with two bytes passes them unchanged", w({6, 0, 1, 2, 0x0605}), {{F::DMD_SysSet, kSet}}, 0, {},
       0, "", shortBlob.script(2), [shortBlob](const Log&) { EXPECT_EQ(*shortBlob.seen, (Bytes{5, 6})); }},
      {"6 other request, empty data", w({6, 0, 3, 0}), {{F::DMD_SysSet, kSet}}, 0, {}, 0, "", nullptr,
       [](const Log& l) { EXPECT_EQ(l[0].arg("pSet").value, 0u); }},
      {"6 data longer than the request", w({6, 0, 3, 400}), {}, 1, {}, ANDROID_LOG_ERROR,
       "dmd_process()] malloc failed!"},
      {"7 request 2: 2140 bytes", w({7, 0, 2}), {{F::DMD_SysGet, kGet}}, 0, cat({w({2140}), Bytes(2140, 0x5A)}), 0,
       "", [] { sim::setOutput(F::DMD_SysGet, "pGet", Bytes(2140, 0x5A)); }},
      {"7 request 5 failing still answers", w({7, 0, 5}), {{F::DMD_SysGet, kGet}}, 4, cat({w({12}), Bytes(12, 0)}),
       0, "", [] { sim::setResult(F::DMD_SysGet, 4); }},
      {"7 request 9: size 0", w({7, 0, 9}), {{F::DMD_SysGet, kGet}}, 0, w({0}), 0, "", nullptr,
       [](const Log& l) { EXPECT_EQ(l[0].arg("req").value, 9u); }},
      {"8 query: 10 bytes in a 64-byte result", cat({w({8, 1}), dki(4, {1, 2}), dki(64, {})}),
       {{F::DMD_SysQuery, kQuery}}, 0, cat({w({64, 10, 0}), Bytes(10, 0x77), {0, 0}}), 0, "",
       [] { sim::setOutput(F::DMD_SysQuery, "p_result", cat({w({64, 10, 0}), Bytes(10, 0x77)})); },
       [](const Log& l) {
         EXPECT_EQ(l[0].arg("p_query").bytes, cat({w({4, 2, 0}), {1, 2}}));
         EXPECT_EQ(l[0].arg("p_result").bytes, w({64, 0, 0}));
       }},
      {"8 result of size 0: null pointer, no reply", cat({w({8, 1}), dki(0, {}), dki(0, {})}),
       {{F::DMD_SysQuery, kQuery}}, 0, {}, 0, "", nullptr,
       [](const Log& l) {
         EXPECT_TRUE(l[0].arg("p_query").null);
         EXPECT_TRUE(l[0].arg("p_result").null);
       }},
      {"8 the HAL core changes only size", cat({w({8, 1}), dki(0, {}), dki(64, {})}), {{F::DMD_SysQuery, kQuery}}, 0,
       cat({w({16, 4, 0}), {9, 9, 9, 9}}), ANDROID_LOG_ERROR, "dmd_process()] DMD_SysQuery re-allocated p_result!",
       [] { sim::setQueryResultMode(sim::QueryResultMode::Resize, 16, {9, 9, 9, 9}); }},
      {"8 the HAL core replaces the buffer", cat({w({8, 1}), dki(0, {}), dki(64, {})}), {{F::DMD_SysQuery, kQuery}},
       0, cat({w({8, 5, 0}), {1, 2, 3, 4, 5, 0, 0, 0}}), ANDROID_LOG_ERROR,
       "dmd_process()] DMD_SysQuery re-allocated p_result!",
       [] { sim::setQueryResultMode(sim::QueryResultMode::Replace, 8, {1, 2, 3, 4, 5}); }},
      {"8 overflow of the capacity", cat({w({8, 1}), dki(0, {}), dki(8, {})}), {{F::DMD_SysQuery, kQuery}}, 1,
       w({8, 0, 0}), ANDROID_LOG_ERROR,
       "dmd_process()] Buffer overflow! input buffer max size (8) is smaller than output data size (12)!",
       [] { sim::setOutput(F::DMD_SysQuery, "p_result", cat({w({8, 12, 0}), Bytes(12, 0x66)})); }},
      {"8 bad query", cat({w({8, 1}), dki(2, {1, 2, 3})}), {}, 1, {}, ANDROID_LOG_ERROR,
       "dmd_process()] deserialize query failed!"},
      {"8 bad result", cat({w({8, 1}), dki(8, {1, 2, 3}), dki(8, {}, 12)}), {}, 1, {}, ANDROID_LOG_ERROR,
       "dmd_process()] deserialize result failed!"},
      {"9 unserved", w({9}), {}, 1, {}, ANDROID_LOG_ERROR, "dmd_process()] received unknown cmd (9)!"},
      {"-1 unserved", w({0xFFFFFFFF}), {}, 1, {}, ANDROID_LOG_ERROR, "dmd_process()] received unknown cmd (-1)!"},
  };
  runCases(hidloxa::kDmdTable, kTag, cases);
}

TEST_F(DmdCommands, NullEventRecordIsRefused) {
  android::logtest::LogCapture log;
  hidloxa_dmd_notifyEvent(nullptr);
  EXPECT_TRUE(log.hasContaining(ANDROID_LOG_ERROR, kTag,
                                "hidloxa_dmd_notifyEvent()] Invalid event cb parameter p_params; NULL!"));
}

}  // namespace
