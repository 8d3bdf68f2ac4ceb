// The demodulator commands, one table row per case: the request and the
// driver script, then the driver calls with their argument values and record
// words, the reply words, the ledger and the log lines.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <qv_os/qv_os_testing.h>
#include <stbtest/process.h>

#include "injector_link.h"
#include "portting_fixture.h"

namespace porttingtest {
namespace {

constexpr uint32_t kH = 0x4242;  // a front-end handle; the scripted driver takes any
constexpr uint32_t kTimeout = 3000;
constexpr const char* kPrefix = "D[Demodulator.cpp,DmdExcelCmd,";

struct Call {
  std::string fn;
  std::vector<uint64_t> args;
};

// start_scan / force_start_scan: the handle, the 15 record words (the ones
// given, the others 0), then wait 0 and the time-out.
Call scan(const std::string& fn, std::map<int, uint32_t> words, uint32_t timeout = kTimeout) {
  Call c{fn, {kH}};
  for (int i = 0; i < QV_HDI_DMD_SCAN_WORDS; ++i) c.args.push_back(words.count(i) ? words[i] : 0);
  c.args.push_back(0);
  c.args.push_back(timeout);
  return c;
}

// sat_config_lnb: the handle, the record's words, whether the message pointer
// is set, then the message bytes.
Call lnb(uint32_t cmd, uint32_t power, uint32_t voltage, uint32_t tone, uint32_t burst = 0,
         uint32_t response = 0, std::vector<uint64_t> msg = {}, bool has_msg = false) {
  Call c{"qv_hdi_dmd_sat_config_lnb",
         {kH, cmd, power, voltage, 0, tone, burst, response, msg.size(), has_msg ? 1u : 0u}};
  c.args.insert(c.args.end(), msg.begin(), msg.end());
  return c;
}

Call query(const std::string& fn) { return {fn, {kH}}; }

uint32_t floatBits(float f) {
  uint32_t w;
  memcpy(&w, &f, sizeof w);
  return w;
}

std::vector<uint32_t> seq(uint32_t first, size_t n) {
  std::vector<uint32_t> v;
  for (size_t i = 0; i < n; ++i) v.push_back(first + static_cast<uint32_t>(i));
  return v;
}

struct Row {
  const char* name;
  int32_t cmd;
  std::vector<int32_t> items;
  std::function<void(FakeDmd&)> script;
  std::vector<Call> calls;
  bool emptyReply;
  std::vector<uint32_t> reply;
  std::vector<std::string> infoLines;  // texts after the prefix's "<line>]:"
  std::vector<std::string> errorLines;
};

class DmdCommandsTest : public PorttingTest {
 protected:
  // Lines of this unit's executor that end with `text`.
  static size_t linesEndingWith(const Outcome& o, const std::string& text) {
    size_t n = 0;
    for (const std::string& t : o.log) {
      if (t.rfind(kPrefix, 0) != 0) continue;
      const std::string tail = "]:" + text;
      if (t.size() >= tail.size() && t.compare(t.size() - tail.size(), tail.size(), tail) == 0) ++n;
    }
    return n;
  }
  static size_t checkLines(const Outcome& o) {
    size_t n = 0;
    for (const std::string& t : o.log) n += t.find("]:CHECK_") != std::string::npos ? 1 : 0;
    return n;
  }
  void check(const Row& r) {
    SCOPED_TRACE(r.name);
    Request req(r.cmd);
    for (int32_t v : r.items) req.i32(v);
    const Outcome o = run(req, [&] {
      FakeDmd::get().reset();  // each row's script alone
      if (r.script) r.script(FakeDmd::get());
    });
    ASSERT_EQ(o.dmd.size(), r.calls.size());
    for (size_t i = 0; i < r.calls.size(); ++i) {
      EXPECT_EQ(o.dmd[i].fn, r.calls[i].fn) << i;
      EXPECT_EQ(o.dmd[i].args, r.calls[i].args) << i;
    }
    EXPECT_TRUE(o.hdi.empty());
    EXPECT_EQ(o.replyEmpty, r.emptyReply);
    EXPECT_EQ(o.reply, r.reply);
    for (const auto& e : o.ledger) EXPECT_TRUE(e.handles.empty()) << "command " << e.cmd;
    for (const std::string& line : r.infoLines) EXPECT_EQ(linesEndingWith(o, line), 1u) << line;
    for (const std::string& line : r.errorLines) EXPECT_EQ(linesEndingWith(o, line), 1u) << line;
    EXPECT_EQ(checkLines(o), r.errorLines.size());
  }
};

void fail(FakeDmd& d, const char* fn) { d.setResult(fn, QV_FAILED); }

TEST_F(DmdCommandsTest, EveryCommandOfTheRange) {
  const std::vector<uint32_t> sat_info = {0x12345, 1, 4, 9, 11494, 7, 27500, 100, 101, 102, 103, 104, 105, 106, 107};
  std::vector<uint32_t> sat_reply = {1, 15, 0x2345, 1, 4, 9, 11494000, 7000, 27500000};
  for (uint32_t v : seq(100, 8)) sat_reply.push_back(v);
  const std::vector<uint32_t> cab_info = {0xABCDE, 3, 2, 474000, 6875, 3, 0, 8, 20, 21, 22, 23, 24, 25, 26};
  const std::vector<uint32_t> ter_info = {7, 53, 6, static_cast<uint32_t>(-1999), 8, 0, 0, 0, 0, 1, 4, 99, 99, 99, 99};
  std::vector<int32_t> diseqc25 = {static_cast<int32_t>(kH), 1, 25};
  std::vector<uint64_t> msg20;
  std::vector<uint32_t> reply25 = {1, 20};
  for (int i = 0; i < 25; ++i) diseqc25.push_back(0x100 + i);
  for (int i = 0; i < 20; ++i) {
    msg20.push_back(static_cast<uint8_t>(i));
    reply25.push_back(static_cast<uint8_t>(i));
  }
  const int32_t h = static_cast<int32_t>(kH);
  const int32_t t = static_cast<int32_t>(kTimeout);

  const Row rows[] = {
      {"41 no case", 41, {1, 2}, {}, {}, true, {}, {}, {}},
      {"43 disconnect", 43, {h}, {}, {query("qv_hdi_dmd_disconnect")}, false, {1}, {}, {}},
      {"43 disconnect fails", 43, {h}, [](FakeDmd& d) { fail(d, "qv_hdi_dmd_disconnect"); },
       {query("qv_hdi_dmd_disconnect")}, false, {0}, {},
       {"CHECK_RET(QV_SUCCESS == qv_hdi_dmd_disconnect(dmd_handle))"}},

      // Start scan: handle, type, system, force, time-out, then the kind's items.
      {"44 satellite", 44, {h, 1, 4, 0, t, 11494000, 27500000, 2}, {},
       {scan("qv_hdi_dmd_start_scan", {{1, 1}, {2, 4}, {4, 11494}, {6, 27500}, {7, 2}})}, false, {1},
       {"dmd SAT(4) to start scan frequency=11494,symrates=27500,modulation=2", "dmd to lock"}, {}},
      {"44 satellite type 50 forced", 44, {h, 50, 0, 1, t, 12000999, 999, 5}, {},
       {scan("qv_hdi_dmd_force_start_scan", {{1, 50}, {4, 12000}, {6, 0}, {7, 5}})}, false, {1},
       {"dmd SAT(0) to start scan frequency=12000,symrates=0,modulation=5"}, {}},
      {"44 satellite frequency above 2^31 divides unsigned", 44, {h, 2, 0, 0, t, -1, 0, 0}, {},
       {scan("qv_hdi_dmd_start_scan", {{1, 2}, {4, 4294967}})}, false, {1}, {}, {}},
      {"44 cable", 44, {h, 3, 2, 0, t, 474, 6875, 3, 8}, {},
       {scan("qv_hdi_dmd_start_scan", {{1, 3}, {2, 2}, {3, 474000}, {4, 6875}, {5, 3}, {7, 8}})}, false, {1},
       {"dmd CABLE(2) to start scan frequency=474000,symrates=6875,qam=3,band_width=8"}, {}},
      {"44 cable type 52, frequency times 1000 wraps unsigned", 44, {h, 52, 0, 0, t, 5000000, 1, 2, 3}, {},
       {scan("qv_hdi_dmd_start_scan", {{1, 52}, {3, 705032704u}, {4, 1}, {5, 2}, {7, 3}})}, false, {1}, {}, {}},
      {"44 terrestrial with PLP id", 44, {h, 5, 6, 0, t, 666, 77, 88, 8, 0, 3}, {},
       {scan("qv_hdi_dmd_start_scan", {{1, 5}, {2, 6}, {3, 666000}, {4, 8}, {9, 0}, {10, 3}})}, false, {1},
       {"dmd TER(6) to start scan frequency=666000"}, {}},
      {"44 terrestrial type 54, PLP mode 1 reads no id", 44, {h, 54, 6, 0, t, 666, 77, 88, 7, 1, 3}, {},
       {scan("qv_hdi_dmd_start_scan", {{1, 54}, {2, 6}, {3, 666000}, {4, 7}, {9, 1}})}, false, {1}, {}, {}},
      {"44 type 7 locks with type and system only", 44, {h, 7, 9, 0, t, 1, 2, 3}, {},
       {scan("qv_hdi_dmd_start_scan", {{1, 7}, {2, 9}})}, false, {1}, {"dmd to lock"}, {}},
      {"44 time-out passed as given", 44, {h, 7, 0, 0, -1}, {},
       {scan("qv_hdi_dmd_start_scan", {{1, 7}}, 0xFFFFFFFFu)}, false, {1}, {}, {}},
      {"44 start fails", 44, {h, 1, 4, 0, t, 11494000, 27500000, 2},
       [](FakeDmd& d) { fail(d, "qv_hdi_dmd_start_scan"); },
       {scan("qv_hdi_dmd_start_scan", {{1, 1}, {2, 4}, {4, 11494}, {6, 27500}, {7, 2}})}, false, {0}, {},
       {"CHECK_RET(QV_SUCCESS == qv_hdi_dmd_start_scan(handle, &scan_info, 0, timeout_ms))"}},
      {"44 forced start fails", 44, {h, 7, 0, 1, t}, [](FakeDmd& d) { fail(d, "qv_hdi_dmd_force_start_scan"); },
       {scan("qv_hdi_dmd_force_start_scan", {{1, 7}})}, false, {0}, {},
       {"CHECK_RET(QV_SUCCESS == qv_hdi_dmd_force_start_scan(handle, &scan_info, 0, timeout_ms))"}},

      {"45 lock status", 45, {h, 1}, [](FakeDmd& d) { d.setOutput("qv_hdi_dmd_get_connect_status", {3}); },
       {query("qv_hdi_dmd_get_connect_status")}, false, {1, 3}, {}, {}},
      {"45 lock status fails", 45, {h, 1}, [](FakeDmd& d) { fail(d, "qv_hdi_dmd_get_connect_status"); },
       {query("qv_hdi_dmd_get_connect_status")}, false, {0, 0}, {},
       {"CHECK_RET(QV_SUCCESS == qv_hdi_dmd_get_connect_status(handle, &fe_status))"}},

      {"46 quality", 46, {h}, [](FakeDmd& d) { d.setOutput("qv_hdi_dmd_get_signal_quality", {57}); },
       {query("qv_hdi_dmd_get_signal_quality")}, false, {1, 57}, {}, {}},
      {"46 quality fails", 46, {h}, [](FakeDmd& d) { fail(d, "qv_hdi_dmd_get_signal_quality"); },
       {query("qv_hdi_dmd_get_signal_quality")}, false, {0, 0}, {},
       {"CHECK_RET(QV_SUCCESS == qv_hdi_dmd_get_signal_quality(dmd_handle, &quality))"}},
      {"47 strength", 47, {h},
       [](FakeDmd& d) { d.setOutput("qv_hdi_dmd_get_signal_strength", {static_cast<uint32_t>(-30)}); },
       {query("qv_hdi_dmd_get_signal_strength")}, false, {1, static_cast<uint32_t>(-30)}, {}, {}},
      {"47 strength fails", 47, {h}, [](FakeDmd& d) { fail(d, "qv_hdi_dmd_get_signal_strength"); },
       {query("qv_hdi_dmd_get_signal_strength")}, false, {0, 0}, {},
       {"CHECK_RET(QV_SUCCESS == qv_hdi_dmd_get_signal_strength(dmd_handle, &strength))"}},

      {"48 rate 2.9 answers 2", 48, {h}, [](FakeDmd& d) { d.setOutput("qv_hdi_dmd_get_bert", {floatBits(2.9f)}); },
       {query("qv_hdi_dmd_get_bert")}, false, {1, 2}, {}, {}},
      {"48 negative rate drops the fraction", 48, {h},
       [](FakeDmd& d) { d.setOutput("qv_hdi_dmd_get_bert", {floatBits(-7.8f)}); }, {query("qv_hdi_dmd_get_bert")},
       false, {1, static_cast<uint32_t>(-7)}, {}, {}},
      {"48 small rate reads 0", 48, {h}, [](FakeDmd& d) { d.setOutput("qv_hdi_dmd_get_bert", {floatBits(1e-7f)}); },
       {query("qv_hdi_dmd_get_bert")}, false, {1, 0}, {}, {}},
      {"48 NaN answers 0", 48, {h},
       [](FakeDmd& d) { d.setOutput("qv_hdi_dmd_get_bert", {floatBits(std::numeric_limits<float>::quiet_NaN())}); },
       {query("qv_hdi_dmd_get_bert")}, false, {1, 0}, {}, {}},
      {"48 infinity answers 0", 48, {h},
       [](FakeDmd& d) { d.setOutput("qv_hdi_dmd_get_bert", {floatBits(-std::numeric_limits<float>::infinity())}); },
       {query("qv_hdi_dmd_get_bert")}, false, {1, 0}, {}, {}},
      {"48 beyond int32 clamps up", 48, {h}, [](FakeDmd& d) { d.setOutput("qv_hdi_dmd_get_bert", {floatBits(3e9f)}); },
       {query("qv_hdi_dmd_get_bert")}, false, {1, 0x7FFFFFFFu}, {}, {}},
      {"48 beyond int32 clamps down", 48, {h},
       [](FakeDmd& d) { d.setOutput("qv_hdi_dmd_get_bert", {floatBits(-3e9f)}); }, {query("qv_hdi_dmd_get_bert")},
       false, {1, 0x80000000u}, {}, {}},
      {"48 rate fails", 48, {h}, [](FakeDmd& d) { fail(d, "qv_hdi_dmd_get_bert"); }, {query("qv_hdi_dmd_get_bert")},
       false, {0, 0}, {}, {"CHECK_RET(QV_SUCCESS == qv_hdi_dmd_get_bert(dmd_handle, &bert))"}},

      {"49 satellite", 49, {h}, [&](FakeDmd& d) { d.setOutput("qv_hdi_dmd_get_scan_info", sat_info); },
       {query("qv_hdi_dmd_get_scan_info")}, false, sat_reply, {}, {}},
      {"49 cable", 49, {h}, [&](FakeDmd& d) { d.setOutput("qv_hdi_dmd_get_scan_info", cab_info); },
       {query("qv_hdi_dmd_get_scan_info")}, false, {1, 11, 0xBCDE, 3, 2, 474, 6875, 3, 0, 8, 20, 21, 22}, {}, {}},
      {"49 terrestrial, frequency divided toward zero", 49, {h},
       [&](FakeDmd& d) { d.setOutput("qv_hdi_dmd_get_scan_info", ter_info); }, {query("qv_hdi_dmd_get_scan_info")},
       false, {1, 11, 7, 53, 6, static_cast<uint32_t>(-1), 8, 0, 0, 0, 0, 1, 4}, {}, {}},
      {"49 other kind: status only", 49, {h}, [](FakeDmd& d) { d.setOutput("qv_hdi_dmd_get_scan_info", {0, 7}); },
       {query("qv_hdi_dmd_get_scan_info")}, false, {1}, {}, {}},
      {"49 fails", 49, {h}, [](FakeDmd& d) { fail(d, "qv_hdi_dmd_get_scan_info"); },
       {query("qv_hdi_dmd_get_scan_info")}, false, {0}, {},
       {"CHECK_RET(QV_SUCCESS == qv_hdi_dmd_get_scan_info(dmd_handle, &info))"}},

      {"50 LNB power on", 50, {h, 5}, {}, {lnb(1, 1, 0, 0)}, false, {1}, {}, {}},
      {"50 LNB power off fails", 50, {h, 0}, [](FakeDmd& d) { fail(d, "qv_hdi_dmd_sat_config_lnb"); },
       {lnb(1, 0, 0, 0)}, false, {0}, {}, {"CHECK_RET(QV_SUCCESS == qv_hdi_dmd_sat_config_lnb(dmd_handle, &lnb_info))"}},
      {"51 polarisation", 51, {h, 2}, {}, {lnb(2, 0, 2, 0)}, false, {1}, {}, {}},

      {"52 burst 0 sends 5", 52, {h, 2, 0}, {}, {lnb(16, 0, 0, 0, 5)}, false, {1}, {}, {}},
      {"52 burst 1 sends 6", 52, {h, 2, 1}, {}, {lnb(16, 0, 0, 0, 6)}, false, {1}, {}, {}},
      {"52 message echoed", 52, {h, 1, 3, 0xE0, 0x10, 0x138}, {},
       {lnb(16, 0, 0, 0, 0, 1, {0xE0, 0x10, 0x38}, true)}, false, {1, 3, 0xE0, 0x10, 0x38},
       {"is_response = 0x1, diseqc_len = 3", "diseqc_buffer[0] = 0xe0", "diseqc_buffer[2] = 0x38"}, {}},
      {"52 message without response answers 0", 52, {h, 0, 2, 1, 2}, {}, {lnb(16, 0, 0, 0, 0, 0, {1, 2}, true)},
       false, {1, 0}, {"is_response = 0, diseqc_len = 2"}, {}},
      {"52 length 25 is cut to 20", 52, diseqc25, {}, {lnb(16, 0, 0, 0, 0, 1, msg20, true)}, false, reply25,
       {"is_response = 0x1, diseqc_len = 20", "diseqc_buffer[19] = 0x13"}, {}},
      {"52 negative length sends none", 52, {h, 1, -5, 9}, {}, {lnb(16, 0, 0, 0, 0, 1, {}, true)}, false, {1, 0},
       {"is_response = 0x1, diseqc_len = 0"}, {}},
      {"52 failed message still echoed", 52, {h, 1, 2, 0xAA, 0xBB}, [](FakeDmd& d) { fail(d, "qv_hdi_dmd_sat_config_lnb"); },
       {lnb(16, 0, 0, 0, 0, 1, {0xAA, 0xBB}, true)}, false, {0, 2, 0xAA, 0xBB}, {},
       {"CHECK_RET(QV_SUCCESS == qv_hdi_dmd_sat_config_lnb(dmd_handle, &lnb_info))"}},

      {"53 22 kHz tone", 53, {h, 1}, {}, {lnb(4, 0, 0, 1)}, false, {1}, {}, {}},
      {"54 no case", 54, {h, 1}, {}, {}, true, {}, {}, {}},

      {"55 two PLPs from the count's low byte", 55, {h},
       [](FakeDmd& d) {
         d.setOutput("qv_hdi_dmd_get_channel_num", {0x0102});
         d.queueOutputs("qv_hdi_dmd_get_channel_info", {{0, 0, 7}, {0, 0, 9}});
       },
       {query("qv_hdi_dmd_get_channel_num"), {"qv_hdi_dmd_get_channel_info", {kH, 0, 1, 0}},
        {"qv_hdi_dmd_get_channel_info", {kH, 1, 1, 0}}},
       false, {1, 2, 7, 9}, {}, {}},
      {"55 a failed index answers 0", 55, {h},
       [](FakeDmd& d) {
         d.setOutput("qv_hdi_dmd_get_channel_num", {2});
         d.setOutput("qv_hdi_dmd_get_channel_info", {0, 0, 5});
         d.queueResults("qv_hdi_dmd_get_channel_info", {QV_FAILED, QV_SUCCESS});
       },
       {query("qv_hdi_dmd_get_channel_num"), {"qv_hdi_dmd_get_channel_info", {kH, 0, 1, 0}},
        {"qv_hdi_dmd_get_channel_info", {kH, 1, 1, 0}}},
       false, {1, 2, 0, 5}, {},
       {"CHECK_BREAK(QV_SUCCESS == qv_hdi_dmd_get_channel_info(dmd_handle, index, plp_info, 0))"}},
      {"55 count 0", 55, {h}, {}, {query("qv_hdi_dmd_get_channel_num")}, false, {1, 0}, {}, {}},
      {"55 count fails", 55, {h},
       [](FakeDmd& d) {
         d.setOutput("qv_hdi_dmd_get_channel_num", {3});
         fail(d, "qv_hdi_dmd_get_channel_num");
       },
       {query("qv_hdi_dmd_get_channel_num")}, false, {0, 0}, {},
       {"CHECK_RET(QV_SUCCESS == qv_hdi_dmd_get_channel_num(dmd_handle, &ch_count))"}},

      {"56 terrestrial power as 50", 56, {h, 1}, {}, {lnb(1, 1, 0, 0)}, false, {1}, {}, {}},
      {"57 no case", 57, {}, {}, {}, true, {}, {}, {}},
  };
  for (const Row& r : rows) check(r);
}

TEST_F(DmdCommandsTest, ConstructorAnswersTheOpenedHandleOrMinusOne) {
  FakeDmd::get().failOpenOf(3);
  start();
  const Outcome sat = run(Request(42).i32(1));
  EXPECT_EQ(sat.reply, (std::vector<uint32_t>{1, FakeDmd::get().handleOf(1)}));
  EXPECT_NE(sat.reply[1], 0xFFFFFFFFu);
  EXPECT_TRUE(sat.dmd.empty());
  EXPECT_EQ(run(Request(42).i32(3)).reply, (std::vector<uint32_t>{1, 0xFFFFFFFFu}));
  EXPECT_EQ(run(Request(42).i32(7)).reply, (std::vector<uint32_t>{1, 0xFFFFFFFFu}));
  const Outcome inj = run(Request(42).i32(100));
  EXPECT_EQ(inj.reply, (std::vector<uint32_t>{1, qv_frontend_type2handle(100)}));
  EXPECT_NE(inj.reply[1], 0xFFFFFFFFu);
}

// Injecters go to the injector: a start-scan drops six items and hands it
// the rest of the request, which the injector refuses for a handle that is
// no injecter's; the lock status is then 1.
TEST_F(DmdCommandsTest, InjecterTypesGoToTheInjectorAndNeverToTheDriver) {
  Request scanReq(44);
  scanReq.i32(0x77).i32(103).i32(0).i32(0).i32(kTimeout);
  for (int i = 0; i < 6; ++i) scanReq.i32(1000 + i);
  scanReq.text("file:///x.ts").text("");
  const Outcome s = run(scanReq);
  EXPECT_TRUE(s.dmd.empty());
  EXPECT_EQ(countLines(kPrefix, "]:to qv_inject_parse_url"), 1u);
  EXPECT_EQ(countLines(kPrefix, "]:dmd to lock"), 0u);
  EXPECT_EQ(s.reply, (std::vector<uint32_t>{0}));
  EXPECT_EQ(countErrorLines("]:CHECK_BREAK(isInjecterType(type))"), 1u);
  EXPECT_TRUE(callsNamed(s.hdi, "qv_hdi_av_inject_data").empty());
  const Outcome l = run(Request(45).i32(0x77).i32(103));
  EXPECT_TRUE(l.dmd.empty());
  EXPECT_EQ(l.reply, (std::vector<uint32_t>{1, 1}));
}

// A start-scan of injecter 103 starts its URLs; while data flows its lock
// status is [1, 3]. The injection is held inside the driver so that the
// flow cannot end before the query.
TEST_F(DmdCommandsTest, InjecterStartScanStartsItsUrlsAndAnswersLockedWhileDataFlows) {
  stb::testing::TempDir dir;
  ASSERT_TRUE(stb::testing::writeFile(dir.file("a.ts"), std::string(9400, 'G')));
  start();
  const uint32_t inj = qv_frontend_type2handle(103);
  qvhdi::sim::hang(qvhdi::sim::Fn::qv_hdi_av_inject_data);
  Request scanReq(44);
  scanReq.i32(static_cast<int32_t>(inj)).i32(103).i32(0).i32(0).i32(kTimeout);
  for (int i = 0; i < 6; ++i) scanReq.i32(0);
  scanReq.text("file://" + dir.file("a.ts")).text("");
  const Outcome s = run(scanReq);
  EXPECT_EQ(s.reply, (std::vector<uint32_t>{1}));
  EXPECT_TRUE(s.dmd.empty());
  ASSERT_TRUE(qvhdi::sim::waitForCalls(qvhdi::sim::Fn::qv_hdi_av_inject_data, 1, std::chrono::seconds(20)));
  EXPECT_EQ(run(Request(45).i32(static_cast<int32_t>(inj)).i32(103)).reply, (std::vector<uint32_t>{1, 3}));
  qvhdi::sim::release(qvhdi::sim::Fn::qv_hdi_av_inject_data);
  ASSERT_TRUE(qvhdi::sim::waitInjected(inj, 9400, std::chrono::seconds(20)));
  EXPECT_EQ(qvhdi::sim::injected(inj), std::vector<uint8_t>(9400, 'G'));
  qv_inject_url_data_disconnect();
  EXPECT_EQ(run(Request(45).i32(static_cast<int32_t>(inj)).i32(103)).reply, (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(qv_task_testing_count(), 0);
}

}  // namespace
}  // namespace porttingtest
