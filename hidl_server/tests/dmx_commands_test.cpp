// Every command of the DMX module, one unserved number and -1, and the
// section forwarder's refusal of a null record.
#include <hidloxa/serverfe_dmx.h>
#include <hidloxa/serverfe_dmx_acquisition.h>
#include <hidloxa/serverfe_dmx_commands.h>

#include "module_test_support.h"

#include <android/log.h>

namespace {

using namespace modtest;
using F = sim::Fn;
using Log = std::vector<sim::CallRecord>;

class DmxCommands : public ModuleTest {
 protected:
  DmxCommands() : ModuleTest("DMX") {}
  void SetUp() override {
    ModuleTest::SetUp();
    ASSERT_TRUE(hidloxa::dmx_init());
  }
  void TearDown() override {
    hidloxa::dmx_term();
    ModuleTest::TearDown();
  }
};

const char* const kTag = "hidloxa_serverfe_dmx";
const char* const kRegister =
    "DMUX_RegisterSectionCallback_v2(ch_id, flt_id, hidloxa_dmx_notifySection, p_context, p_buffer_mgt)";

CmdCase one(int32_t cmd, F fn, const char* guard, Bytes request, Bytes reply = {}, uint32_t status = 0,
            std::function<void()> script = nullptr, CmdCase::Args args = nullptr) {
  return CmdCase(std::to_string(cmd) + " " + sim::fnName(fn), cat({w({uint32_t(cmd)}), request}), {{fn, guard}},
                 status, std::move(reply), 0, "", std::move(script), std::move(args));
}

TEST_F(DmxCommands, EveryCommand) {
  dmx_buffer_mgt_t record{};
  ASSERT_TRUE(hidloxa::dmx_bufferMgt(&record));
  const std::vector<uint64_t> recordPtrs{reinterpret_cast<uint64_t>(reinterpret_cast<void*>(record.alloc)),
                                         reinterpret_cast<uint64_t>(reinterpret_cast<void*>(record.free)),
                                         reinterpret_cast<uint64_t>(record.context)};
  const Bytes caps{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const std::vector<CmdCase> cases = {
      {"0 init acknowledged", w({0}), {}, 0, {}, ANDROID_LOG_WARN,
       "dmx_process()] 'init' ignored since managed HIDL server side..."},
      {"1 term acknowledged", w({1}), {}, 0, {}, ANDROID_LOG_WARN,
       "dmx_process()] 'term' ignored since managed HIDL server side..."},
      one(2, F::DMUX_GetCount, "DMUX_GetCount(&p_count)", {}, w({2}), 0,
          [] { sim::setOutput(F::DMUX_GetCount, "p_count", sim::le32(2)); }),
      one(3, F::DMUX_GetCapability, "DMUX_GetCapability(dmx_id, &p_caps)", w({1}), cat({caps, {0, 0}}), 0,
          [caps] { sim::setOutput(F::DMUX_GetCapability, "p_caps", caps); }),
      one(4, F::DMUX_SetPipeMode, "DMUX_SetPipeMode(dmx_id, mode)", w({1, 3}), {}, 0, nullptr,
          [](const Log& l) { EXPECT_EQ(l[0].arg("mode").value, 3u); }),
      one(5, F::DMUX_DeallocateSectionChannel, "DMUX_DeallocateSectionChannel(ch_id)", w({0x44})),
      one(6, F::DMUX_AllocateSectionChannel, "DMUX_AllocateSectionChannel(dmx_id, &ch_id, buffer_size, num_filters)",
          w({1, 4096, 8}), w({0x45}), 0, [] { sim::setOutput(F::DMUX_AllocateSectionChannel, "ch_id", sim::le32(0x45)); },
          [](const Log& l) {
            EXPECT_EQ(l[0].arg("buffer_size").value, 4096u);
            EXPECT_EQ(l[0].arg("num_filters").value, 8u);
          }),
      one(7, F::DMUX_AllocatePesChannel, "DMUX_AllocatePesChannel(dmx_id, &ch_id, stream_type)", w({1, 9}), w({0x46}),
          0, [] { sim::setOutput(F::DMUX_AllocatePesChannel, "ch_id", sim::le32(0x46)); }),
      {"7 channel that cannot be tracked is given back under its own guard",
       w({7, 1, hidloxa::kStreamTypeDvbSubtitles}),
       {{F::DMUX_AllocatePesChannel, "DMUX_AllocatePesChannel(dmx_id, &ch_id, stream_type)"},
        {F::DMUX_DeallocatePesChannel, "DMUX_DeallocatePesChannel(dmx_id, ch_id)"}},
       1, w({0x47}), 0, "",
       [] {
         // Both subtitle entries are taken.
         ASSERT_EQ(hidloxa_dmx_subs_acquisition_gtrack(0x50, hidloxa::kStreamTypeDvbSubtitles), 0);
         ASSERT_EQ(hidloxa_dmx_subs_acquisition_gtrack(0x51, hidloxa::kStreamTypeDvbSubtitles), 0);
         sim::setOutput(F::DMUX_AllocatePesChannel, "ch_id", sim::le32(0x47));
       },
       [](const Log& l) {
         EXPECT_EQ(l[1].arg("dmx_id").value, 1u);
         EXPECT_EQ(l[1].arg("ch_id").value, 0x47u);
       }},
      one(8, F::DMUX_DeallocatePesChannel, "DMUX_DeallocatePesChannel(dmx_id, ch_id)", w({1, 0x46})),
      one(9, F::DMUX_SetPid, "DMUX_SetPid(ch_id, dmx_pid)", w({0x45, 0x12})),
      one(10, F::DMUX_ControlChannel, "DMUX_ControlChannel(ch_id, mode)", w({0x45, 1})),
      one(11, F::DMUX_RegisterSectionCallback_v2, kRegister, w({0x45, 2, 0xC0DE}), {}, 0, nullptr,
          [recordPtrs](const Log& l) {
            EXPECT_EQ(l[0].arg("callback").value, reinterpret_cast<uint64_t>(&hidloxa_dmx_notifySection));
            EXPECT_EQ(l[0].arg("p_context").value, 0xC0DEu);
            EXPECT_EQ(l[0].arg("p_buffer_mgt").ptrs, recordPtrs);
          }),
      one(11, F::DMUX_RegisterSectionCallback_v2, kRegister, {}, {}, 0, nullptr,
          [](const Log& l) {
            EXPECT_EQ(l[0].arg("callback").value, reinterpret_cast<uint64_t>(&hidloxa_dmx_notifySection));
            EXPECT_EQ(l[0].arg("p_context").value, 0u);
          }),
      one(12, F::DMUX_AllocateFilter, "DMUX_AllocateFilter(dmx_id, ch_id, &flt_id, filter_depth)", w({1, 0x45, 8}),
          w({0x7}), 0, [] { sim::setOutput(F::DMUX_AllocateFilter, "flt_id", sim::le32(7)); }),
      one(13, F::DMUX_DeallocateFilter, "DMUX_DeallocateFilter(ch_id, flt_id)", w({0x45, 7})),
      one(14, F::DMUX_SetFilter_v2, "DMUX_SetFilter_v2(ch_id, flt_id, p_value, p_mask, p_mode)", w({0x45, 7, 0}), {},
          0, nullptr, [](const Log& l) {
            EXPECT_TRUE(l[0].arg("p_value").null);
            EXPECT_TRUE(l[0].arg("p_mask").null);
            EXPECT_TRUE(l[0].arg("p_mode").null);
          }),
      one(14, F::DMUX_SetFilter_v2, "DMUX_SetFilter_v2(ch_id, flt_id, p_value, p_mask, p_mode)",
          cat({w({0x45, 7, 2}), {0x42, 0x00, 0, 0}, {0xFF, 0xF0, 0, 0}, {0, 0, 0, 0}})),
      {"14 filter bytes missing", cat({w({14, 0x45, 7, 8}), Bytes(8, 1)}), {}, 1, {}, ANDROID_LOG_ERROR,
       "dmx_process()] malloc failure!\n"},
      one(15, F::DMUX_ControlFilter, "DMUX_ControlFilter(ch_id, flt_id, control)", w({0x45, 7, 1})),
      one(16, F::DMUX_GetSectionFilterDemuxInstances, "DMUX_GetSectionFilterDemuxInstances(&p_count)", {}, w({4}), 0,
          [] { sim::setOutput(F::DMUX_GetSectionFilterDemuxInstances, "p_count", {4}); }),
      {"17 not implemented", w({17}), {}, 1, {}, ANDROID_LOG_ERROR,
       "dmx_process()] DMUX_GET_ALL_DMXINFO not implemented!"},
      {"18 refused without a trace", w({18}), {}, 1, {}, kNoTrace},
      {"19 refused without a trace", w({19}), {}, 1, {}, kNoTrace},
      {"20 unserved", w({20}), {}, 1, {}, ANDROID_LOG_ERROR, "dmx_process()] received unknown cmd (20)!"},
      {"-1 unserved", w({0xFFFFFFFF}), {}, 1, {}, ANDROID_LOG_ERROR, "dmx_process()] received unknown cmd (-1)!"},
  };
  runCases(hidloxa::kDmxTable, kTag, cases);
  EXPECT_EQ(hidloxa_dmx_notifySection(nullptr, 0x12), 1u);
}

// After dmx_term a late section is refused, never freed into the released
// allocator.
TEST_F(DmxCommands, LateSectionIsNotFreedAfterTerm) {
  dmx_buffer_mgt_t record{};
  ASSERT_TRUE(hidloxa::dmx_bufferMgt(&record));
  void* section = nullptr;
  ASSERT_EQ(record.alloc(record.context, 64, &section), 0);
  EXPECT_TRUE(hidloxa::dmx_freeSection(section));
  ASSERT_EQ(record.alloc(record.context, 64, &section), 0);
  hidloxa::dmx_term();
  EXPECT_FALSE(hidloxa::dmx_freeSection(section));
  ASSERT_TRUE(hidloxa::dmx_init());
}

}  // namespace
