// The fast channel change commands, one row per command number and per
// failure: request and driver script in, driver calls with their records,
// reply words, ledger and log lines out.
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "portting_fixture.h"

namespace porttingtest {
namespace {

namespace sim = qvhdi::sim;
using sim::Fn;

constexpr uint32_t kMinus1 = 0xFFFFFFFFu;

const char* const kStartCalls[] = {"qv_hdi_fcc_create_device", "qv_hdi_fcc_device_get", "qv_hdi_fcc_device_set",
                                   "qv_hdi_fcc_device_start"};

std::vector<std::string> startCalls(size_t n) { return std::vector<std::string>(kStartCalls, kStartCalls + n); }

std::vector<std::string> plus(std::vector<std::string> v, const std::string& s) {
  v.push_back(s);
  return v;
}

// What the driver's device settings hold before the start changes them.
qv_hdi_av_settings_s deviceSettings() {
  qv_hdi_av_settings_s s;
  memset(&s, 0, sizeof(s));
  s.m_demux_id = 7;
  s.m_vid_type = 11;
  s.m_aud_type = 12;
  s.m_left_vol = 50;
  s.m_pcr_pid = 0x100;
  s.m_aud_pid = 0x101;
  s.m_vid_pid = 0x102;
  s.m_aux_pid = 0x103;
  s.reserved8[23] = 0xEE;
  return s;
}

class FccCmdsTest : public PorttingTest {
 protected:
  void SetUp() override {
    PorttingTest::SetUp();
    start();
  }
  // Starts a device for `client` and answers its id.
  uint32_t startDevice(int64_t client) {
    Request r(87);
    r.i32(1).i32(0x100).i32(2).i32(0x101).i32(3).i32(0x102);
    const Outcome o = run(client, r);
    EXPECT_EQ(o.reply.size(), 2u);
    EXPECT_EQ(o.reply[0], 1u);
    return o.reply.size() == 2 ? o.reply[1] : kMinus1;
  }
};

// 86 and 89 read nothing and answer an empty reply; 87 starts a device and
// records it; 88 stops and destroys it and removes it.
TEST_F(FccCmdsTest, EveryCommandNumber) {
  for (int32_t bound : {86, 89}) {
    Request r(bound);
    const Outcome o = run(r);
    EXPECT_TRUE(o.replyEmpty) << bound;
    EXPECT_TRUE(o.hdi.empty()) << bound;
    EXPECT_TRUE(o.ledger.empty()) << bound;
    EXPECT_EQ(countErrorLines(""), 0u);
  }

  Request start87(87);
  start87.i32(0x21).i32(0x7ABCD).i32(27).i32(0x10222).i32(3).i32(0x333);
  Outcome o = run(start87, [] {
    sim::setOutput(Fn::qv_hdi_fcc_device_get, "p_settings", sim::bytesOf(deviceSettings()));
  });
  EXPECT_EQ(names(o.hdi), startCalls(4));
  ASSERT_EQ(o.reply.size(), 2u);
  EXPECT_EQ(o.reply[0], 1u);
  const uint32_t dev = o.reply[1];
  EXPECT_TRUE(sim::isOpen(dev));
  EXPECT_EQ(recordWords(o.hdi[0].arg("p_params").bytes), std::vector<uint32_t>{0});
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(o.hdi[i].arg("dev_id").value, dev) << i;
  qv_hdi_av_settings_s want = deviceSettings();
  want.m_demux_id = 0x21;
  want.m_vid_pid = 0xABCD;
  want.m_vid_type = 27;
  want.m_aud_pid = 0x0222;
  want.m_aud_type = 3;
  want.m_pcr_pid = 0x333;
  EXPECT_EQ(o.hdi[2].arg("p_settings").bytes, sim::bytesOf(want)) << "only the six fields change";
  ASSERT_EQ(o.ledger.size(), 1u);
  EXPECT_EQ(o.ledger[0].cmd, 87);
  EXPECT_EQ(o.ledger[0].handles, std::vector<uint32_t>{dev});
  EXPECT_EQ(countErrorLines(""), 0u);

  Request stop88(88);
  stop88.i32(static_cast<int32_t>(dev));
  o = run(stop88);
  EXPECT_EQ(names(o.hdi), (std::vector<std::string>{"qv_hdi_fcc_device_stop", "qv_hdi_fcc_destroy_device"}));
  EXPECT_EQ(o.hdi[0].arg("dev_id").value, dev);
  EXPECT_EQ(o.hdi[1].arg("dev_id").value, dev);
  EXPECT_EQ(recordWords(o.hdi[1].arg("p_params").bytes), std::vector<uint32_t>{0});
  EXPECT_EQ(o.reply, std::vector<uint32_t>{1});
  EXPECT_TRUE(o.ledger.empty());
  EXPECT_FALSE(sim::isOpen(dev));
  // Nothing left for the client's close.
  sim::clearLog();
  portting_close(client_);
  EXPECT_TRUE(sim::callLog().empty());
}

struct StartFailure {
  const char* name;
  std::function<void()> script;
  std::vector<std::string> calls;
  std::string condition;
  bool destroyed;    // the created device is destroyed before the answer
  uint32_t replyId;  // when none was created
};

// A device created but not started is destroyed before the command answers
// 0; nothing enters the ledger.
TEST_F(FccCmdsTest, FailedStartsCloseThePartialDevice) {
  const std::vector<StartFailure> rows = {
      {"create_fails", [] { sim::setResult(Fn::qv_hdi_fcc_create_device, QV_FAILED); }, startCalls(1),
       "CHECK_BREAK(QV_SUCCESS == qv_hdi_fcc_create_device(&dev_id, &param))", false, kMinus1},
      {"create_answers_minus_1", [] { sim::answerInvalidId(Fn::qv_hdi_fcc_create_device); }, startCalls(1),
       "CHECK_BREAK(QV_INVALID_ID != dev_id)", false, kMinus1},
      {"get_fails", [] { sim::setResult(Fn::qv_hdi_fcc_device_get, QV_FAILED); },
       plus(startCalls(2), "qv_hdi_fcc_destroy_device"),
       "CHECK_BREAK(QV_SUCCESS == qv_hdi_fcc_device_get(dev_id, &settings))", true, 0},
      {"set_fails", [] { sim::setResult(Fn::qv_hdi_fcc_device_set, QV_FAILED); },
       plus(startCalls(3), "qv_hdi_fcc_destroy_device"),
       "CHECK_BREAK(QV_SUCCESS == qv_hdi_fcc_device_set(dev_id, &settings))", true, 0},
      {"start_fails", [] { sim::setResult(Fn::qv_hdi_fcc_device_start, QV_FAILED); },
       plus(startCalls(4), "qv_hdi_fcc_destroy_device"),
       "CHECK_BREAK(QV_SUCCESS == qv_hdi_fcc_device_start(dev_id))", true, 0},
  };
  for (const StartFailure& row : rows) {
    SCOPED_TRACE(row.name);
    Request r(87);
    r.i32(1).i32(2).i32(3).i32(4).i32(5).i32(6);
    const size_t openBefore = sim::openHandleCount();
    const Outcome o = run(r, row.script);
    EXPECT_EQ(names(o.hdi), row.calls);
    ASSERT_EQ(o.reply.size(), 2u);
    EXPECT_EQ(o.reply[0], 0u);
    if (row.destroyed) {
      EXPECT_EQ(sim::openHandleCount(), openBefore) << "no device left open";
      const auto destroy = callsNamed(o.hdi, "qv_hdi_fcc_destroy_device");
      ASSERT_EQ(destroy.size(), 1u);
      EXPECT_EQ(destroy[0].arg("dev_id").value, o.reply[1]);
      EXPECT_EQ(recordWords(destroy[0].arg("p_params").bytes), std::vector<uint32_t>{0});
      EXPECT_FALSE(sim::isOpen(o.reply[1]));
      EXPECT_NE(o.reply[1], kMinus1);
    } else {
      EXPECT_EQ(o.reply[1], row.replyId);
    }
    EXPECT_TRUE(o.ledger.empty());
    EXPECT_EQ(countLines("D[Fcc.cpp,fcc_start,", "]:" + row.condition), 1u);
    EXPECT_EQ(countErrorLines(""), 1u);
    sim::reset();
  }
}

TEST_F(FccCmdsTest, FailedStopsAnswerZeroAndKeepTheLedger) {
  struct Row {
    const char* name;
    Fn fail;
    std::vector<std::string> calls;
    std::string condition;
  };
  const std::vector<Row> rows = {
      {"stop_fails", Fn::qv_hdi_fcc_device_stop, {"qv_hdi_fcc_device_stop"},
       "CHECK_BREAK(QV_SUCCESS == qv_hdi_fcc_device_stop(dev_id))"},
      {"destroy_fails", Fn::qv_hdi_fcc_destroy_device, {"qv_hdi_fcc_device_stop", "qv_hdi_fcc_destroy_device"},
       "CHECK_BREAK(QV_SUCCESS == qv_hdi_fcc_destroy_device(dev_id, &param))"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const uint32_t dev = startDevice(client_);
    Request r(88);
    r.i32(static_cast<int32_t>(dev));
    const Fn fail = row.fail;
    const Outcome o = run(r, [fail] { sim::setResult(fail, QV_FAILED); });
    EXPECT_EQ(names(o.hdi), row.calls);
    EXPECT_EQ(o.reply, std::vector<uint32_t>{0});
    ASSERT_EQ(o.ledger.size(), 1u);
    EXPECT_EQ(o.ledger[0].handles, std::vector<uint32_t>{dev});
    EXPECT_EQ(countLines("D[Fcc.cpp,fcc_stop,", "]:" + row.condition), 1u);
    sim::setResult(fail, QV_SUCCESS);
    // The client's close releases it.
    sim::clearLog();
    portting_close(client_);
    const auto destroys = sim::callsOf(Fn::qv_hdi_fcc_destroy_device);
    ASSERT_EQ(destroys.size(), 1u);
    EXPECT_EQ(destroys[0].arg("dev_id").value, dev);
    client_ = portting_open();
  }
}

// A client that is not registered keeps no device: the started device is
// stopped and destroyed before the answer.
TEST_F(FccCmdsTest, AStartForAnUnknownClientLeavesNoDevice) {
  Request r(87);
  r.i32(1).i32(2).i32(3).i32(4).i32(5).i32(6);
  const Outcome o = run(0x7777, r);
  EXPECT_EQ(names(o.hdi), plus(plus(startCalls(4), "qv_hdi_fcc_device_stop"), "qv_hdi_fcc_destroy_device"));
  ASSERT_EQ(o.reply.size(), 2u);
  EXPECT_EQ(o.reply[0], 0u);
  EXPECT_EQ(o.reply[1], 0xFFFFFFFFu) << "no device id";
  EXPECT_FALSE(sim::isOpen(static_cast<uint32_t>(o.hdi.back().arg("dev_id").value)));
  EXPECT_TRUE(portting::getClientCmdHandle(client_).empty());
}

// A client stops only the devices it started; the owner's close still
// releases its device once.
TEST_F(FccCmdsTest, AnotherClientsStopIsRefused) {
  const uint32_t dev = startDevice(client_);
  const int64_t other = portting_open();
  ASSERT_NE(other, 0);
  Request r(88);
  r.i32(static_cast<int32_t>(dev));
  const Outcome o = run(other, r);
  EXPECT_EQ(o.reply, std::vector<uint32_t>{0});
  EXPECT_TRUE(o.hdi.empty()) << "no driver call";
  EXPECT_TRUE(o.ledger.empty());
  EXPECT_EQ(countLines("D[Fcc.cpp,fcc_stop,", "]:CHECK_BREAK(clientHoldsHandle(client, HIDL_COMMAND_FCC_START, dev_id))"),
            1u);
  EXPECT_TRUE(sim::isOpen(dev));
  EXPECT_EQ(portting::getClientCmdHandle(client_)[0].handles, std::vector<uint32_t>{dev});

  sim::clearLog();
  portting_close(client_);
  EXPECT_EQ(names(sim::callLog()),
            (std::vector<std::string>{"qv_hdi_fcc_device_stop", "qv_hdi_fcc_destroy_device"}));
  EXPECT_FALSE(sim::isOpen(dev));
  sim::clearLog();
  portting_close(other);
  EXPECT_TRUE(sim::callLog().empty());
}

}  // namespace
}  // namespace porttingtest
