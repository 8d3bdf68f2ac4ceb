// The smart-card commands, as a table: one or more rows per command number,
// each {request, driver script} checked against the driver calls with their
// records and buffers, the reply words, the ledger and the log lines; then
// the module's bring-up and shut-down across cards and clients.
#include <string.h>

#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "portting_fixture.h"
#include "release_map.h"

namespace porttingtest {
namespace {

namespace sim = qvhdi::sim;
using sim::Fn;

constexpr uint32_t kInvalid = 0xFFFFFFFFu;
constexpr uint32_t kPort = 2;

bool hasLine(const std::vector<std::string>& log, const std::string& part) {
  for (const std::string& t : log) {
    if (t.find(part) != std::string::npos) return true;
  }
  return false;
}

std::vector<uint32_t> cardsOf(const std::vector<portting::CmdHandles>& ledger) {
  for (const auto& e : ledger) {
    if (e.cmd == HIDL_COMMAND_SMC_OPEN) return e.handles;
  }
  return {};
}

std::vector<uint8_t> pattern(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

struct SmcRow {
  std::string name;
  int32_t cmd;
  bool card;  // a card of the client is open on kPort before the row runs
  // Scripts the driver and writes the request's items (card: the open card).
  std::function<void(uint32_t card, Request&)> items;
  std::vector<std::string> calls;
  // The reply words (null: an empty reply).
  std::function<std::vector<uint32_t>(uint32_t card)> reply;
  std::function<void(const Outcome&, uint32_t card)> check;
};

void PrintTo(const SmcRow& r, std::ostream* os) { *os << r.name; }

const std::string kLenCheck = "CHECK_BREAK(len <= SMC_MSG_MAX_SIZE)";

std::vector<SmcRow> smcRows() {
  std::vector<SmcRow> rows;
  auto reply = [](std::vector<uint32_t> w) { return [w](uint32_t) { return w; }; };
  auto line = [](std::string part) {
    return [part](const Outcome& o, uint32_t) { EXPECT_TRUE(hasLine(o.log, part)) << part; };
  };

  // ---- bounds of the group ---------------------------------------------------------
  for (int32_t cmd : {104, 116}) {
    rows.push_back({cmd == 104 ? "Min" : "Max", cmd, true, [](uint32_t, Request& q) { q.i32(7); }, {}, nullptr,
                    nullptr});
  }

  // ---- 105 -------------------------------------------------------------------------------
  rows.push_back({"OpenFirstCardBringsTheModuleUp", 105, false,
                  [](uint32_t, Request& q) { q.i32(0x1234).i32(int32_t(kPort)); },
                  {"qv_hdi_smc_init", "qv_hdi_smc_open"}, nullptr, [](const Outcome& o, uint32_t) {
                    ASSERT_EQ(o.reply.size(), 2u);
                    EXPECT_EQ(o.reply[0], 1u);
                    const std::vector<uint32_t> init = recordWords(o.hdi[0].arg("p_init_para").bytes);
                    EXPECT_EQ(init, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0x1234}));
                    EXPECT_EQ(recordWords(o.hdi[1].arg("p_open_para").bytes), std::vector<uint32_t>{kPort});
                    EXPECT_EQ(cardsOf(o.ledger), std::vector<uint32_t>{o.reply[1]});
                  }});
  rows.push_back({"OpenSecondCardLeavesTheModuleAlone", 105, true,
                  [](uint32_t, Request& q) { q.i32(0).i32(3); }, {"qv_hdi_smc_open"}, nullptr,
                  [](const Outcome& o, uint32_t card) {
                    ASSERT_EQ(o.reply.size(), 2u);
                    EXPECT_EQ(o.reply[0], 1u);
                    EXPECT_EQ(cardsOf(o.ledger), (std::vector<uint32_t>{card, o.reply[1]}));
                  }});
  rows.push_back({"OpenWithFailingInitStillOpens", 105, false,
                  [](uint32_t, Request& q) {
                    sim::setResult(Fn::qv_hdi_smc_init, QV_FAILED);
                    q.i32(0).i32(int32_t(kPort));
                  },
                  {"qv_hdi_smc_init", "qv_hdi_smc_open"}, nullptr, [](const Outcome& o, uint32_t) {
                    ASSERT_EQ(o.reply.size(), 2u);
                    EXPECT_EQ(o.reply[0], 1u);
                    EXPECT_TRUE(hasLine(o.log, "CHECK_PRINT(QV_SUCCESS == qv_hdi_smc_init(&init_para))"));
                    EXPECT_EQ(cardsOf(o.ledger), std::vector<uint32_t>{o.reply[1]});
                  }});
  rows.push_back({"OpenFails", 105, false,
                  [](uint32_t, Request& q) {
                    sim::setResult(Fn::qv_hdi_smc_open, QV_FAILED);
                    q.i32(0).i32(int32_t(kPort));
                  },
                  {"qv_hdi_smc_init", "qv_hdi_smc_open"}, reply({0, kInvalid}), [](const Outcome& o, uint32_t) {
                    EXPECT_TRUE(hasLine(o.log, "CHECK_RET(QV_SUCCESS == qv_hdi_smc_open(&handle, &open_para))"));
                    EXPECT_TRUE(cardsOf(o.ledger).empty());
                  }});
  rows.push_back({"OpenAnswersInvalidHandle", 105, false,
                  [](uint32_t, Request& q) {
                    sim::answerInvalidId(Fn::qv_hdi_smc_open);
                    q.i32(0).i32(int32_t(kPort));
                  },
                  {"qv_hdi_smc_init", "qv_hdi_smc_open"}, reply({0, kInvalid}),
                  [](const Outcome& o, uint32_t) { EXPECT_TRUE(cardsOf(o.ledger).empty()); }});

  // ---- 106 -------------------------------------------------------------------------------
  rows.push_back({"CloseLastCardShutsTheModuleDown", 106, true,
                  [](uint32_t card, Request& q) { q.i32(int32_t(card)); }, {"qv_hdi_smc_close", "qv_hdi_smc_term"},
                  reply({1}), [](const Outcome& o, uint32_t card) {
                    EXPECT_EQ(o.hdi[0].arg("handle").value, card);
                    EXPECT_EQ(o.hdi[1].arg("p_term_para").bytes, std::vector<uint8_t>{0});
                    EXPECT_TRUE(cardsOf(o.ledger).empty());
                  }});
  rows.push_back({"CloseWhoseCloseFailsStillShutsDown", 106, true,
                  [](uint32_t card, Request& q) {
                    sim::setResult(Fn::qv_hdi_smc_close, QV_FAILED);
                    q.i32(int32_t(card));
                  },
                  {"qv_hdi_smc_close", "qv_hdi_smc_term"}, reply({1}), [](const Outcome& o, uint32_t) {
                    EXPECT_TRUE(hasLine(o.log, "CHECK_PRINT(QV_SUCCESS == qv_hdi_smc_close(handle))"));
                  }});
  rows.push_back({"CloseWhoseTermFails", 106, true,
                  [](uint32_t card, Request& q) {
                    sim::setResult(Fn::qv_hdi_smc_term, QV_FAILED);
                    q.i32(int32_t(card));
                  },
                  {"qv_hdi_smc_close", "qv_hdi_smc_term"}, reply({0}), [](const Outcome& o, uint32_t) {
                    EXPECT_TRUE(hasLine(o.log, "CHECK_RET(QV_SUCCESS == qv_hdi_smc_term(&term_para))"));
                    EXPECT_TRUE(cardsOf(o.ledger).empty()) << "closed and counted once";
                  }});
  rows.push_back({"CloseOfACardNotOwned", 106, true,
                  [](uint32_t card, Request& q) { q.i32(int32_t(card + 1000)); }, {}, reply({0}),
                  [](const Outcome& o, uint32_t card) {
                    EXPECT_TRUE(hasLine(o.log, "CHECK_BREAK(portting::clientHoldsHandle(client, HIDL_COMMAND_SMC_OPEN, "
                                               "handle))"));
                    EXPECT_EQ(cardsOf(o.ledger), std::vector<uint32_t>{card});
                  }});

  // ---- 107, 108, 115 ---------------------------------------------------------------------------
  rows.push_back({"GetInfo", 107, true,
                  [](uint32_t card, Request& q) {
                    qv_hdi_smc_info_s info = {};
                    for (uint32_t i = 0; i < 6; ++i) info.word[i] = 10 + i;
                    sim::setOutput(Fn::qv_hdi_smc_get_info, "p_info", sim::bytesOf(info));
                    q.i32(int32_t(card));
                  },
                  {"qv_hdi_smc_get_info"}, reply({1, 6, 10, 11, 12, 13, 14, 15}),
                  [](const Outcome& o, uint32_t card) { EXPECT_EQ(o.hdi[0].arg("handle").value, card); }});
  rows.push_back({"GetInfoFails", 107, true,
                  [](uint32_t card, Request& q) {
                    sim::setResult(Fn::qv_hdi_smc_get_info, QV_FAILED);
                    q.i32(int32_t(card));
                  },
                  {"qv_hdi_smc_get_info"}, reply({0, 6, 0, 0, 0, 0, 0, 0}),
                  line("CHECK_RET(QV_SUCCESS == qv_hdi_smc_get_info(handle, &smc_info))")});
  rows.push_back({"ResetCard", 108, true, [](uint32_t card, Request& q) { q.i32(int32_t(card)).i32(1); },
                  {"qv_hdi_smc_reset_card"}, reply({1}), [](const Outcome& o, uint32_t card) {
                    EXPECT_EQ(o.hdi[0].arg("handle").value, card);
                    EXPECT_EQ(o.hdi[0].arg("protocol").value, 1u);
                  }});
  rows.push_back({"ResetCardFails", 108, true,
                  [](uint32_t card, Request& q) {
                    sim::setResult(Fn::qv_hdi_smc_reset_card, QV_FAILED);
                    q.i32(int32_t(card)).i32(0);
                  },
                  {"qv_hdi_smc_reset_card"}, reply({0}),
                  line("CHECK_RET(QV_SUCCESS == qv_hdi_smc_reset_card(handle, protocol))")});
  rows.push_back({"Flush", 115, true, [](uint32_t card, Request& q) { q.i32(int32_t(card)); }, {"qv_hdi_smc_flush"},
                  reply({1}), nullptr});
  rows.push_back({"FlushFails", 115, true,
                  [](uint32_t card, Request& q) {
                    sim::setResult(Fn::qv_hdi_smc_flush, QV_FAILED);
                    q.i32(int32_t(card));
                  },
                  {"qv_hdi_smc_flush"}, reply({0}), line("CHECK_RET(QV_SUCCESS == qv_hdi_smc_flush(handle))")});

  // ---- 109 ---------------------------------------------------------------------------------------
  rows.push_back({"Send", 109, true,
                  [](uint32_t card, Request& q) {
                    sim::setOutput(Fn::qv_hdi_smc_send, "p_len", sim::le32(3));
                    q.i32(int32_t(card)).i32(250).raw(pattern(5, 0xA0));
                  },
                  {"qv_hdi_smc_send"}, reply({1, 3}), [](const Outcome& o, uint32_t card) {
                    const auto& c = o.hdi[0];
                    EXPECT_EQ(c.arg("handle").value, card);
                    EXPECT_EQ(c.arg("len").value, 5u);
                    EXPECT_EQ(c.arg("p_buf").bytes, pattern(5, 0xA0));
                    EXPECT_EQ(c.arg("timeout_ms").value, 250u);
                  }});
  rows.push_back({"SendOfTheWholeBuffer", 109, true,
                  [](uint32_t card, Request& q) { q.i32(int32_t(card)).i32(1).raw(pattern(512, 0)); },
                  {"qv_hdi_smc_send"}, reply({1, 512}),
                  [](const Outcome& o, uint32_t) { EXPECT_EQ(o.hdi[0].arg("p_buf").bytes, pattern(512, 0)); }});
  rows.push_back({"SendFails", 109, true,
                  [](uint32_t card, Request& q) {
                    sim::setResult(Fn::qv_hdi_smc_send, QV_FAILED);
                    q.i32(int32_t(card)).i32(1).raw(pattern(2, 1));
                  },
                  {"qv_hdi_smc_send"}, reply({0, 2}),
                  line("CHECK_RET(QV_SUCCESS == qv_hdi_smc_send(handle, len, p_buf, &len, timeout_ms))")});
  rows.push_back({"SendOf600Bytes", 109, true,
                  [](uint32_t card, Request& q) { q.i32(int32_t(card)).i32(1).raw(pattern(600, 0)); }, {}, nullptr,
                  line(kLenCheck)});
  rows.push_back({"SendLongerThanTheRequest", 109, true,
                  [](uint32_t card, Request& q) { q.i32(int32_t(card)).i32(1).i32(8).i32(0x04030201); },
                  {"qv_hdi_smc_send"}, reply({1, 8}), [](const Outcome& o, uint32_t) {
                    EXPECT_EQ(o.hdi[0].arg("p_buf").bytes, std::vector<uint8_t>(8, 0)) << "nothing read";
                  }});

  // ---- 110 ---------------------------------------------------------------------------------------
  rows.push_back({"Receive", 110, true,
                  [](uint32_t card, Request& q) {
                    sim::setOutput(Fn::qv_hdi_smc_receive, "p_buf", pattern(4, 0xF0));
                    sim::setOutput(Fn::qv_hdi_smc_receive, "p_len", sim::le32(4));
                    q.i32(int32_t(card)).i32(90).i32(16);
                  },
                  {"qv_hdi_smc_receive"}, reply({1, 4, 0xF0, 0xF1, 0xF2, 0xF3}), [](const Outcome& o, uint32_t) {
                    EXPECT_EQ(o.hdi[0].arg("len").value, 16u);
                    EXPECT_EQ(o.hdi[0].arg("timeout_ms").value, 90u);
                  }});
  rows.push_back({"ReceiveFails", 110, true,
                  [](uint32_t card, Request& q) {
                    sim::setResult(Fn::qv_hdi_smc_receive, QV_FAILED);
                    q.i32(int32_t(card)).i32(1).i32(2);
                  },
                  {"qv_hdi_smc_receive"}, reply({0, 2, 0, 0}),
                  line("CHECK_RET(QV_SUCCESS == qv_hdi_smc_receive(handle, len, p_buf, &len, timeout_ms))")});
  rows.push_back({"ReceiveOf600Bytes", 110, true, [](uint32_t card, Request& q) { q.i32(int32_t(card)).i32(1).i32(600); },
                  {}, nullptr, line(kLenCheck)});
  rows.push_back({"ReceiveWhoseDriverAnswers700Bytes", 110, true,
                  [](uint32_t card, Request& q) {
                    sim::setOutput(Fn::qv_hdi_smc_receive, "p_len", sim::le32(700));
                    q.i32(int32_t(card)).i32(1).i32(512);
                  },
                  {"qv_hdi_smc_receive"}, reply({1}), line(kLenCheck)});

  // ---- 111 ---------------------------------------------------------------------------------------
  rows.push_back({"Transfer", 111, true,
                  [](uint32_t card, Request& q) {
                    sim::setOutput(Fn::qv_hdi_smc_transfer, "p_buf_rx", pattern(3, 0x30));
                    sim::setOutput(Fn::qv_hdi_smc_transfer, "p_len_rx", sim::le32(3));
                    q.i32(int32_t(card)).i32(70).i32(20).raw(pattern(6, 0x60));
                  },
                  {"qv_hdi_smc_transfer"}, reply({1, 3, 0x30, 0x31, 0x32}), [](const Outcome& o, uint32_t card) {
                    const auto& c = o.hdi[0];
                    EXPECT_EQ(c.arg("handle").value, card);
                    EXPECT_EQ(c.arg("len_tx").value, 6u);
                    EXPECT_EQ(c.arg("p_buf_tx").bytes, pattern(6, 0x60));
                    EXPECT_EQ(c.arg("timeout_ms").value, 70u);
                  }});
  rows.push_back({"TransferFails", 111, true,
                  [](uint32_t card, Request& q) {
                    sim::setResult(Fn::qv_hdi_smc_transfer, QV_FAILED);
                    q.i32(int32_t(card)).i32(1).i32(1).raw(pattern(1, 9));
                  },
                  {"qv_hdi_smc_transfer"}, reply({0, 1, 0}),
                  line("CHECK_RET(QV_SUCCESS == qv_hdi_smc_transfer(handle, len_tx, p_buf_tx, &len_rx, p_buf_rx, "
                       "timeout_ms))")});
  rows.push_back({"TransferSendingTooMuch", 111, true,
                  [](uint32_t card, Request& q) { q.i32(int32_t(card)).i32(1).i32(600).raw(pattern(600, 0)); }, {},
                  nullptr, [](const Outcome& o, uint32_t) {
                    EXPECT_TRUE(hasLine(o.log, "CHECK_BREAK(len_tx <= SMC_MSG_MAX_SIZE)"));
                    EXPECT_FALSE(hasLine(o.log, "CHECK_BREAK(len_rx"));
                  }});
  rows.push_back({"TransferReceivingTooMuch", 111, true,
                  [](uint32_t card, Request& q) { q.i32(int32_t(card)).i32(1).i32(600).raw(pattern(4, 0)); }, {},
                  nullptr, line("CHECK_BREAK(len_rx <= SMC_MSG_MAX_SIZE)")});
  rows.push_back({"TransferWhoseDriverAnswers700Bytes", 111, true,
                  [](uint32_t card, Request& q) {
                    sim::setOutput(Fn::qv_hdi_smc_transfer, "p_len_rx", sim::le32(700));
                    q.i32(int32_t(card)).i32(1).i32(512).raw(pattern(4, 0));
                  },
                  {"qv_hdi_smc_transfer"}, reply({1}), line("CHECK_BREAK(len_rx <= SMC_MSG_MAX_SIZE)")});

  // ---- 112, 113 -------------------------------------------------------------------------------------
  rows.push_back({"GetAtr", 112, true,
                  [](uint32_t card, Request& q) {
                    sim::setOutput(Fn::qv_hdi_smc_get_atr, "p_len", {3});
                    sim::setOutput(Fn::qv_hdi_smc_get_atr, "p_buf", {0x3B, 0x9F, 0x11});
                    q.i32(int32_t(card)).i32(40).i32(512);
                  },
                  {"qv_hdi_smc_get_atr"}, reply({1, 3, 0x3B, 0x9F, 0x11}), [](const Outcome& o, uint32_t) {
                    EXPECT_EQ(o.hdi[0].arg("timeout_ms").value, 40u);
                  }});
  rows.push_back({"GetAtrFails", 112, true,
                  [](uint32_t card, Request& q) {
                    sim::setResult(Fn::qv_hdi_smc_get_atr, QV_FAILED);
                    q.i32(int32_t(card)).i32(1).i32(1);
                  },
                  {"qv_hdi_smc_get_atr"}, reply({0, 0}),
                  line("CHECK_RET(QV_SUCCESS == qv_hdi_smc_get_atr(handle, &u8len, p_buf, timeout_ms))")});
  rows.push_back({"GetAtrOf600Bytes", 112, true, [](uint32_t card, Request& q) { q.i32(int32_t(card)).i32(1).i32(600); },
                  {}, nullptr, line(kLenCheck)});
  rows.push_back({"SetParaFromAtr", 113, true,
                  [](uint32_t card, Request& q) { q.i32(int32_t(card)).raw(pattern(7, 0x70)).i32(99); },
                  {"qv_hdi_smc_set_para_from_atr"}, reply({1, 7}), [](const Outcome& o, uint32_t) {
                    EXPECT_EQ(o.hdi[0].arg("p_buf").bytes, pattern(7, 0x70));
                    EXPECT_EQ(o.hdi[0].arg("len").value, 7u);
                  }});
  rows.push_back({"SetParaFromAtrFails", 113, true,
                  [](uint32_t card, Request& q) {
                    sim::setResult(Fn::qv_hdi_smc_set_para_from_atr, QV_FAILED);
                    q.i32(int32_t(card)).raw(pattern(1, 1));
                  },
                  {"qv_hdi_smc_set_para_from_atr"}, reply({0, 1}),
                  line("CHECK_RET(QV_SUCCESS == qv_hdi_smc_set_para_from_atr(handle, p_buf, len))")});
  rows.push_back({"SetParaFromAtrOf700Bytes", 113, true,
                  [](uint32_t card, Request& q) { q.i32(int32_t(card)).raw(pattern(700, 0)); }, {}, nullptr,
                  line(kLenCheck)});

  // ---- 114 ---------------------------------------------------------------------------------------------
  rows.push_back({"GetActive", 114, true, [](uint32_t, Request& q) { q.i32(5).i32(int32_t(kPort)); },
                  {"qv_hdi_smc_get_active"}, [](uint32_t card) { return std::vector<uint32_t>{1, card}; },
                  [](const Outcome& o, uint32_t card) {
                    EXPECT_EQ(o.hdi[0].arg("sci_port").value, kPort);
                    EXPECT_EQ(cardsOf(o.ledger), std::vector<uint32_t>{card}) << "nothing recorded";
                  }});
  rows.push_back({"GetActiveOfAPortWithoutCard", 114, true, [](uint32_t, Request& q) { q.i32(0).i32(9); },
                  {"qv_hdi_smc_get_active"}, reply({0, kInvalid}),
                  line("CHECK_RET(QV_SUCCESS == qv_hdi_smc_get_active(&handle, open_para.m_sci_port))")});
  return rows;
}

class PorttingSmcardCmdsTest : public PorttingTest, public ::testing::WithParamInterface<SmcRow> {
 protected:
  uint32_t openCard(int64_t client, uint32_t port) {
    Outcome o = run(client, Request(HIDL_COMMAND_SMC_OPEN).i32(0).i32(int32_t(port)));
    EXPECT_EQ(o.reply.size(), 2u);
    EXPECT_EQ(o.reply.empty() ? 0u : o.reply[0], 1u);
    return o.reply.size() == 2 ? o.reply[1] : 0;
  }
};

std::string rowName(const ::testing::TestParamInfo<SmcRow>& info) { return info.param.name; }

TEST_P(PorttingSmcardCmdsTest, Command) {
  const SmcRow& row = GetParam();
  const uint32_t card = row.card ? openCard(client_, kPort) : 0;
  Request req(row.cmd);
  row.items(card, req);
  const Outcome o = run(req);
  EXPECT_EQ(names(o.hdi), row.calls);
  if (row.reply) {
    EXPECT_EQ(o.reply, row.reply(card));
  } else if (!row.check || row.calls.empty()) {
    EXPECT_TRUE(o.replyEmpty);
  }
  if (row.check) row.check(o, card);
}

INSTANTIATE_TEST_SUITE_P(Table, PorttingSmcardCmdsTest, ::testing::ValuesIn(smcRows()), rowName);

// ---- the module across cards and clients ---------------------------------------------------

class PorttingSmcardModuleTest : public PorttingSmcardCmdsTest {};

TEST_F(PorttingSmcardModuleTest, OnlyTheLastCardClosedShutsTheModuleDown) {
  const int64_t other = portting_open();
  const uint32_t a = openCard(client_, 1);
  sim::clearLog();
  const uint32_t b = openCard(other, 2);
  EXPECT_EQ(sim::callsOf(Fn::qv_hdi_smc_init).size(), 0u) << "the module is up already";

  Outcome first = run(client_, Request(HIDL_COMMAND_SMC_CLOSE).i32(int32_t(a)));
  EXPECT_EQ(names(first.hdi), std::vector<std::string>{"qv_hdi_smc_close"});
  EXPECT_EQ(first.reply, std::vector<uint32_t>{1});
  Outcome second = run(other, Request(HIDL_COMMAND_SMC_CLOSE).i32(int32_t(b)));
  EXPECT_EQ(names(second.hdi), (std::vector<std::string>{"qv_hdi_smc_close", "qv_hdi_smc_term"}));
  EXPECT_EQ(second.reply, std::vector<uint32_t>{1});

  // The next card brings the module up again.
  Outcome again = run(client_, Request(HIDL_COMMAND_SMC_OPEN).i32(0).i32(1));
  EXPECT_EQ(names(again.hdi), (std::vector<std::string>{"qv_hdi_smc_init", "qv_hdi_smc_open"}));
  portting_close(other);
}

TEST_F(PorttingSmcardModuleTest, ClientsGoingAwayCountTheirCards) {
  const int64_t other = portting_open();
  openCard(client_, 1);
  const uint32_t b = openCard(other, 2);
  sim::clearLog();
  portting_close(client_);
  EXPECT_EQ(names(sim::callLog()), std::vector<std::string>{"qv_hdi_smc_close"});
  sim::clearLog();
  Outcome last = run(other, Request(HIDL_COMMAND_SMC_CLOSE).i32(int32_t(b)));
  EXPECT_EQ(names(last.hdi), (std::vector<std::string>{"qv_hdi_smc_close", "qv_hdi_smc_term"}));
  portting_close(other);
}

TEST_F(PorttingSmcardModuleTest, AnotherClientsCloseIsRefusedAndTheOwnerReleasesOnce) {
  const int64_t other = portting_open();
  const uint32_t a = openCard(client_, 1);
  Outcome refused = run(other, Request(HIDL_COMMAND_SMC_CLOSE).i32(int32_t(a)));
  EXPECT_TRUE(refused.hdi.empty());
  EXPECT_EQ(refused.reply, std::vector<uint32_t>{0});
  EXPECT_TRUE(sim::isOpen(a));
  sim::clearLog();
  portting_close(client_);
  EXPECT_EQ(names(sim::callLog()), (std::vector<std::string>{"qv_hdi_smc_close", "qv_hdi_smc_term"}));
  EXPECT_FALSE(sim::isOpen(a));
  portting_close(other);
}

TEST_F(PorttingSmcardModuleTest, ACardForAClientThatIsGoneIsClosedAgain) {
  const int64_t gone = portting_open();
  portting_close(gone);
  Outcome o = run(gone, Request(HIDL_COMMAND_SMC_OPEN).i32(0).i32(1));
  EXPECT_EQ(names(o.hdi),
            (std::vector<std::string>{"qv_hdi_smc_init", "qv_hdi_smc_open", "qv_hdi_smc_close", "qv_hdi_smc_term"}));
  ASSERT_EQ(o.reply.size(), 2u);
  EXPECT_EQ(o.reply[0], 0u);
  EXPECT_EQ(o.reply[1], 0xFFFFFFFFu) << "no card handle";
  EXPECT_FALSE(sim::isOpen(static_cast<uint32_t>(callsNamed(o.hdi, "qv_hdi_smc_close")[0].arg("handle").value)));
  EXPECT_EQ(portting::smcCardsOpen(), 0u);
  EXPECT_TRUE(hasLine(o.log, "CHECK_BREAK(portting::recoderClientSource(client, HIDL_COMMAND_SMC_OPEN, handle))"));
}

TEST_F(PorttingSmcardModuleTest, AClientGoingAwayDoesNotShutTheModuleDownUnderACardBeingOpened) {
  const int64_t other = portting_open();
  openCard(client_, 1);  // the only open card
  sim::clearLog();
  sim::hang(Fn::qv_hdi_smc_open);
  std::thread opener([other] {
    Request q(HIDL_COMMAND_SMC_OPEN);
    q.i32(0).i32(2);
    android::Parcel reply;
    portting_invoke(other, q.parcel(), &reply);
  });
  ASSERT_TRUE(sim::waitHung(Fn::qv_hdi_smc_open, 1, std::chrono::seconds(10)));
  const int64_t going = client_;
  std::thread closer([going] { portting_close(going); });
  // The release of the going client's card waits for the open; a shut-down
  // that ran ahead of it would show here.
  (void)sim::waitForCalls(Fn::qv_hdi_smc_term, 1, std::chrono::milliseconds(500));
  sim::release(Fn::qv_hdi_smc_open);
  opener.join();
  closer.join();
  EXPECT_TRUE(sim::callsOf(Fn::qv_hdi_smc_term).empty());
  EXPECT_EQ(names(sim::callLog()), (std::vector<std::string>{"qv_hdi_smc_open", "qv_hdi_smc_close"}));
  EXPECT_EQ(portting::smcCardsOpen(), 1u);
  portting_close(other);
}

}  // namespace
}  // namespace porttingtest
