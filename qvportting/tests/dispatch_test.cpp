// Command numbers, dispatch and the COM commands.
#include <string.h>

#include <string>
#include <vector>

#include <android/log.h>
#include <utils/String8.h>

#include "dispatch.h"
#include "portting_fixture.h"

namespace porttingtest {
namespace {

using portting::ExcelCmd;
namespace sim = qvhdi::sim;
using sim::Fn;

struct DispatchCase {
  int32_t cmd;
  ExcelCmd executor;  // null: no row
};

TEST(PorttingDispatch, EachNumberReachesTheExecutorOfItsGroup) {
  const DispatchCase cases[] = {
      {-1, nullptr},          {0, ComExcelCmd},        {3, ComExcelCmd},       {4, CallbackExcelCmd},
      {13, CallbackExcelCmd}, {14, DemuxExcelCmd},     {40, DemuxExcelCmd},    {41, DmdExcelCmd},
      {57, DmdExcelCmd},      {58, AvplayExcelCmd},    {85, AvplayExcelCmd},   {86, FccExcelCmd},
      {89, FccExcelCmd},      {90, PvrExcelCmd},       {103, PvrExcelCmd},     {104, SmcardExcelCmd},
      {116, SmcardExcelCmd},  {117, GpioExcelCmd},     {120, GpioExcelCmd},    {121, nullptr},
      {500, nullptr},         {INT32_MIN, nullptr},
  };
  for (const DispatchCase& c : cases) {
    EXPECT_EQ(portting::executorFor(c.cmd), c.executor) << "command " << c.cmd;
  }
}

TEST(PorttingDispatch, MapRowsInTheirSearchOrder) {
  const int32_t expected[9][2] = {{14, 40}, {58, 85}, {86, 89}, {41, 57}, {90, 103},
                                  {104, 116}, {117, 120}, {4, 13}, {0, 3}};
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(portting::arr_cmd_excel_map[i].min, expected[i][0]) << i;
    EXPECT_EQ(portting::arr_cmd_excel_map[i].max, expected[i][1]) << i;
  }
}

TEST(PorttingCommandNames, OneNamePerNumberLetterForLetter) {
  const std::pair<int, const char*> cases[] = {
      {0, "HIDL_COMMAND_COM_MIN"},
      {3, "HIDL_COMMAND_COM_MAX"},
      {5, "HIDL_COMMAND_NOTIFY_DMD_LOCK_STATUS"},
      {16, "HIDL_COMMAND_DEMUX_CHANNEL_CREAT"},
      {39, "HIDL_COMMAND_DESCRAMBLER_GET_ASSOCIATE_INFO"},
      {41, "HIDL_COMMAND_DMD_MIN"},
      {66, "HIDL_COMMAND_AVPLAYER_SNAPSHOPT"},
      {88, "HIDL_COMMAND_FCC_STOP"},
      {102, "HIDL_COMMAND_PVR_PLAYBACK_CLOSE"},
      {110, "HIDL_COMMAND_SMC_RECIVE"},
      {119, "HIDL_COMMAND_GPIO_GET"},
      {121, "HIDL_COMMAND_UNKNOW"},
  };
  for (const auto& [n, name] : cases) EXPECT_STREQ(stringHidlCmd[n], name) << n;
  EXPECT_EQ(HIDL_COMMAND_UNKNOW, 121);
  EXPECT_EQ(HIDL_COMMAND_SMC_MIN, 104);
  EXPECT_EQ(HIDL_COMMAND_AVPLAYER_CLOSE, 63);
}

class PorttingDispatchTest : public PorttingTest {};

TEST_F(PorttingDispatchTest, NumbersWithoutACaseLeaveTheReplyEmpty) {
  for (int32_t cmd : {-1, 3, 121, 122, 500}) {
    Outcome o = run(Request(cmd));
    EXPECT_TRUE(o.replyEmpty) << cmd;
    EXPECT_TRUE(o.hdi.empty()) << cmd;
  }
}

TEST_F(PorttingDispatchTest, CommandZeroListsTheNamesAndTheRevision) {
  qvhdi::sim::setRevisionText("rev-1.2");
  android::Parcel reply;
  portting_invoke(client_, Request(HIDL_COMMAND_COM_MIN).parcel(), &reply);
  reply.setDataPosition(0);
  EXPECT_EQ(reply.readInt32(), 1);
  ASSERT_EQ(reply.readInt32(), 123);
  std::vector<std::string> texts;
  for (int i = 0; i < 123; ++i) {
    android::String8 s(reply.readString16());
    texts.emplace_back(s.c_str(), s.length());
  }
  EXPECT_EQ(reply.dataAvail(), 0u);
  EXPECT_EQ(texts[0], "COM_MIN");
  EXPECT_EQ(texts[16], "DEMUX_CHANNEL_CREAT");
  EXPECT_EQ(texts[121], "UNKNOW");
  EXPECT_EQ(texts[122], "rev-1.2");
}

TEST_F(PorttingDispatchTest, DebugSwitchStopsInfoLinesButNotErrorLines) {
  Outcome on = run(Request(HIDL_COMMAND_COM_DEBUG).i32(5));
  EXPECT_EQ(on.reply, (std::vector<uint32_t>{1}));
  EXPECT_EQ(countLines("D[Common.cpp,ComExcelCmd,", "]:s_info.debug=5"), 1u);
  EXPECT_EQ(is_debug_on(), 5);

  Outcome off = run(Request(HIDL_COMMAND_COM_DEBUG).i32(0));
  EXPECT_EQ(off.reply, (std::vector<uint32_t>{1}));
  EXPECT_EQ(is_debug_on(), 0);
  // Tracing off: a subscription writes no info line, a bad name still errs.
  Outcome sub = run(Request(HIDL_COMMAND_NOTIFY_MIN).i32(1).i32(1));
  EXPECT_TRUE(sub.log.empty()) << sub.log.front();
  EXPECT_STREQ(pHidlCmd2Str(122), "HIDL_COMMAND_COM_MIN");
  EXPECT_EQ(countLines("D[ParseHidlCommand.cpp,pHidlCmd2Str,", "]:bad hdi cmd(122)"), 1u);
  EXPECT_EQ(countErrorLines("bad hdi cmd(122)"), 1u);

  // Tracing on again: entry and exit traces come back.
  run(Request(HIDL_COMMAND_COM_DEBUG).i32(1));
  Outcome traced = run(Request(HIDL_COMMAND_NOTIFY_MIN).i32(1).i32(1));
  EXPECT_FALSE(traced.log.empty());
  EXPECT_EQ(countLines("D[Callback.cpp,CallbackExcelCmd,", "]:==>"), 1u);
  EXPECT_EQ(countLines("D[Callback.cpp,CallbackExcelCmd,", "]:<=="), 1u);
}

TEST_F(PorttingDispatchTest, ChipIdAnsweredAndAFailedReadOnlyReported) {
  Outcome ok = run(Request(HIDL_COMMAND_COM_GET_CHIP_ID),
                   [] { sim::setOutput(Fn::qv_hdi_adv_get_chip_id, "p_chip_id", sim::le32(0x5A17C0DE)); });
  EXPECT_EQ(ok.reply, (std::vector<uint32_t>{1, 0x5A17C0DE}));
  EXPECT_EQ(countErrorLines("CHECK_PRINT"), 0u);

  sim::reset();
  Outcome bad = run(Request(HIDL_COMMAND_COM_GET_CHIP_ID),
                    [] { sim::setResult(Fn::qv_hdi_adv_get_chip_id, QV_FAILED); });
  EXPECT_EQ(bad.reply, (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(countLines("D[Common.cpp,ComExcelCmd,",
                       "]:CHECK_PRINT(QV_SUCCESS == qv_hdi_adv_get_chip_id(&chipId))"),
            1u);
}

TEST_F(PorttingDispatchTest, AShortRequestReadsZeros) {
  // Command 1 without its argument switches tracing off.
  Outcome o = run(Request(HIDL_COMMAND_COM_DEBUG));
  EXPECT_EQ(o.reply, (std::vector<uint32_t>{1}));
  EXPECT_EQ(is_debug_on(), 0);
  // An empty request is command 0.
  android::Parcel empty, reply;
  portting_invoke(client_, empty, &reply);
  reply.setDataPosition(0);
  EXPECT_EQ(reply.readInt32(), 1);
  EXPECT_EQ(reply.readInt32(), 123);
}

}  // namespace
}  // namespace porttingtest
