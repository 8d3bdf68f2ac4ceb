// The demultiplexer and descrambler commands: one table row per command
// number, then the ledger rules across clients and the key buffer.
#include <string.h>

#include <algorithm>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "descrambler_key.h"
#include "portting_fixture.h"

namespace porttingtest {
namespace {

namespace sim = qvhdi::sim;
using portting::CmdHandles;

constexpr uint32_t kH = 0xFEED0000u;   // in a row: the handle the row's preparation made
constexpr uint32_t kFail = 7;          // a driver failure
constexpr uint32_t kNone = 0xFFFFFFFFu;

sim::Fn fn(const std::string& name) {
  auto f = sim::fnByName(name);
  EXPECT_TRUE(f.has_value()) << name;
  return f.value_or(sim::Fn{});
}

std::vector<uint8_t> bytesOfWords(const std::vector<uint32_t>& w) {
  std::vector<uint8_t> out(w.size() * 4);
  if (!w.empty()) memcpy(out.data(), w.data(), out.size());
  return out;
}

std::vector<uint8_t> iota(size_t n, uint8_t first) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

// What a row opens before its command runs, for the row's client.
enum class Prep { None, Channel, Descrambler };

struct Row {
  const char* what;
  int32_t cmd;
  Prep prep;
  std::function<void(Request&, uint32_t h)> items;
  std::function<void()> script;
  std::vector<std::string> calls;        // driver calls in order (null: reply empty, no call)
  std::vector<uint32_t> reply;           // kH stands for the prepared handle
  bool replyEmpty;
  std::vector<CmdHandles> ledger;        // afterwards; kH stands for the handle
  std::vector<std::string> lines;        // texts after "D[unit,function,line]:" that must appear
  std::function<void(const Outcome&, uint32_t h)> check;  // argument values and record fields
};

uint32_t subst(uint32_t v, uint32_t h) { return v == kH ? h : v; }

std::vector<std::string> lineBodies(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const std::string& t : log) {
    const size_t p = t.find("]:");
    out.push_back(p == std::string::npos ? t : t.substr(p + 2));
  }
  return out;
}

sim::Arg argOf(const Outcome& o, const std::string& call, const std::string& arg, size_t i = 0) {
  const auto calls = callsNamed(o.hdi, call);
  if (calls.size() <= i) {
    ADD_FAILURE() << "no call " << i << " of " << call;
    return sim::Arg{};
  }
  return calls[i].arg(arg);
}

std::vector<uint8_t> zeros(size_t n) { return std::vector<uint8_t>(n, 0); }

std::vector<uint8_t> filterBytes(std::initializer_list<uint8_t> head) {
  std::vector<uint8_t> out(16, 0);
  size_t i = 0;
  for (uint8_t b : head) out[i++] = b;
  return out;
}

void checkFilter(const Outcome& o, const std::string& call, uint32_t depth, const std::vector<uint8_t>& match,
                 const std::vector<uint8_t>& mask, const std::vector<uint8_t>& not_mask) {
  const sim::Arg a = argOf(o, call, "p_filter_data");
  const std::vector<uint32_t> w = recordWords(a.bytes);
  ASSERT_GE(w.size(), 2u);
  EXPECT_EQ(w[0], 0u);
  EXPECT_EQ(w[1], depth);
  ASSERT_EQ(a.pointees.size(), 3u);
  EXPECT_EQ(a.pointees[0], match);
  EXPECT_EQ(a.pointees[1], mask);
  EXPECT_EQ(a.pointees[2], not_mask);
}

std::vector<Row> rows() {
  std::vector<Row> r;
  // --- numbers without a case ---
  for (int32_t cmd : {14, 25, 26, 40}) {
    r.push_back({"no case", cmd, Prep::None, [](Request& q, uint32_t) { q.i32(5).i32(6); }, {}, {}, {}, true,
                 {}, {}, {}});
  }
  // --- 15 set source ---
  r.push_back({"source kind 0 names a front-end type", 15, Prep::None,
               [](Request& q, uint32_t) { q.i32(2).i32(0).i32(3); }, {}, {"qv_hdi_dmx_set_source_params"}, {1},
               false, {}, {"hidl source demux(2)-frontend(3)"}, [](const Outcome& o, uint32_t) {
                 EXPECT_EQ(argOf(o, "qv_hdi_dmx_set_source_params", "demux_id").value, 2u);
                 const auto a = argOf(o, "qv_hdi_dmx_set_source_params", "p_source_params");
                 ASSERT_EQ(a.bytes.size(), 260u);
                 const auto w = recordWords(a.bytes);
                 EXPECT_EQ(w[0], 0u);
                 EXPECT_EQ(w[1], qv_frontend_type2handle(3));
                 EXPECT_NE(w[1], kNone);
                 EXPECT_EQ(std::vector<uint8_t>(a.bytes.begin() + 8, a.bytes.end()), zeros(252));
               }});
  r.push_back({"source kind 2 names a front-end type", 15, Prep::None,
               [](Request& q, uint32_t) { q.i32(1).i32(2).i32(100); }, {}, {"qv_hdi_dmx_set_source_params"}, {1},
               false, {}, {"hidl source demux(1)-frontend(100)"}, [](const Outcome& o, uint32_t) {
                 const auto w = recordWords(argOf(o, "qv_hdi_dmx_set_source_params", "p_source_params").bytes);
                 EXPECT_EQ(w[0], 2u);
                 EXPECT_EQ(w[1], qv_frontend_type2handle(100));
               }});
  r.push_back({"source kind 1 sends handle 0", 15, Prep::None,
               [](Request& q, uint32_t) { q.i32(1).i32(1).i32(3); }, {}, {"qv_hdi_dmx_set_source_params"}, {1},
               false, {}, {}, [](const Outcome& o, uint32_t) {
                 const auto w = recordWords(argOf(o, "qv_hdi_dmx_set_source_params", "p_source_params").bytes);
                 EXPECT_EQ(w[0], 1u);
                 EXPECT_EQ(w[1], 0u);
               }});
  r.push_back({"source failure", 15, Prep::None, [](Request& q, uint32_t) { q.i32(1).i32(1).i32(3); },
               [] { sim::setResult(fn("qv_hdi_dmx_set_source_params"), kFail); },
               {"qv_hdi_dmx_set_source_params"}, {0}, false, {},
               {"CHECK_RET(QV_SUCCESS == qv_hdi_dmx_set_source_params(demux_id, &source_param))"}, {}});
  // --- 16 channel create ---
  r.push_back({"PES channel", 16, Prep::None,
               [](Request& q, uint32_t) { q.i32(1).i32(0).i32(0x10000).i32(0x11).i32(0x55); }, {},
               {"qv_hdi_dmx_channel_open", "qv_hdi_dmx_channel_register_callback"}, {1, kH}, false,
               {{HIDL_COMMAND_DEMUX_CHANNEL_CREAT, {kH}}},
               {"channel type =3", "dmx_id=1,channel_type=3,buff_len=65536"}, [](const Outcome& o, uint32_t) {
                 EXPECT_EQ(argOf(o, "qv_hdi_dmx_channel_open", "demux_id").value, 1u);
                 const auto w = recordWords(argOf(o, "qv_hdi_dmx_channel_open", "p_open_params").bytes);
                 EXPECT_EQ(w, (std::vector<uint32_t>{0x11, 0x10000, 3, 0, 0, 0x55, 0, 0, 0}));
                 EXPECT_NE(sim::dmxCallbackState(o.reply.at(1)), sim::CallbackState::None);
               }});
  r.push_back({"section channel", 16, Prep::None,
               [](Request& q, uint32_t) { q.i32(0).i32(9).i32(4096).i32(0).i32(0); }, {},
               {"qv_hdi_dmx_channel_open", "qv_hdi_dmx_channel_register_callback"}, {1, kH}, false,
               {{HIDL_COMMAND_DEMUX_CHANNEL_CREAT, {kH}}}, {"channel type =2"}, [](const Outcome& o, uint32_t) {
                 const auto w = recordWords(argOf(o, "qv_hdi_dmx_channel_open", "p_open_params").bytes);
                 EXPECT_EQ(w[2], 2u);
               }});
  r.push_back({"create answers id -1", 16, Prep::None,
               [](Request& q, uint32_t) { q.i32(0).i32(0).i32(4096).i32(0).i32(0); },
               [] { sim::answerInvalidId(fn("qv_hdi_dmx_channel_open")); }, {"qv_hdi_dmx_channel_open"},
               {0, kNone}, false, {}, {}, [](const Outcome& o, uint32_t) {
                 for (const std::string& t : lineBodies(o.log)) EXPECT_EQ(t.find("CHECK_RET"), std::string::npos);
               }});
  r.push_back({"create fails", 16, Prep::None,
               [](Request& q, uint32_t) { q.i32(0).i32(0).i32(4096).i32(0).i32(0); },
               [] { sim::setResult(fn("qv_hdi_dmx_channel_open"), kFail); }, {"qv_hdi_dmx_channel_open"},
               {0, kNone}, false, {}, {}, [](const Outcome& o, uint32_t) {
                 for (const std::string& t : lineBodies(o.log)) EXPECT_EQ(t.find("CHECK_RET"), std::string::npos);
               }});
  // --- 17 channel destroy ---
  const std::vector<std::string> destroyCalls = {"qv_hdi_dmx_channel_config_callback",
                                                 "qv_hdi_dmx_channel_destroy_all_filter", "qv_hdi_dmx_channel_close"};
  r.push_back({"destroy own channel", 17, Prep::Channel, [](Request& q, uint32_t h) { q.i32(h); }, {},
               destroyCalls, {1}, false, {}, {}, [](const Outcome& o, uint32_t h) {
                 EXPECT_EQ(argOf(o, "qv_hdi_dmx_channel_close", "channel_id").value, h);
                 EXPECT_EQ(argOf(o, "qv_hdi_dmx_channel_close", "p_close_param").bytes, zeros(1));
                 EXPECT_EQ(argOf(o, "qv_hdi_dmx_channel_config_callback", "op").value, 2u);
               }});
  r.push_back({"destroy: filter removal failure is only reported", 17, Prep::Channel,
               [](Request& q, uint32_t h) { q.i32(h); },
               [] { sim::setResult(fn("qv_hdi_dmx_channel_destroy_all_filter"), kFail); }, destroyCalls, {1}, false,
               {}, {"CHECK_PRINT(QV_SUCCESS == qv_hdi_dmx_channel_destroy_all_filter(channel_id))"}, {}});
  r.push_back({"destroy: close fails, entry stays", 17, Prep::Channel, [](Request& q, uint32_t h) { q.i32(h); },
               [] { sim::setResult(fn("qv_hdi_dmx_channel_close"), kFail); }, destroyCalls, {0}, false,
               {{HIDL_COMMAND_DEMUX_CHANNEL_CREAT, {kH}}},
               {"CHECK_RET(QV_SUCCESS == qv_hdi_dmx_channel_close(channel_id, &close_param))"}, {}});
  r.push_back({"destroy of a channel not in the ledger", 17, Prep::None, [](Request& q, uint32_t) { q.i32(0x51); },
               {}, {}, {0}, false, {},
               {"CHECK_BREAK(clientHoldsHandle(client, HIDL_COMMAND_DEMUX_CHANNEL_CREAT, channel_id))"}, {}});
  // --- 18 to 23 ---
  r.push_back({"set pid keeps 16 bits", 18, Prep::None, [](Request& q, uint32_t) { q.i32(0x51).i32(0x71FFF); },
               {}, {"qv_hdi_dmx_channel_set_pid"}, {1}, false, {}, {"channel_id=51,pid=0x1fff"},
               [](const Outcome& o, uint32_t) {
                 EXPECT_EQ(argOf(o, "qv_hdi_dmx_channel_set_pid", "channel_id").value, 0x51u);
                 EXPECT_EQ(argOf(o, "qv_hdi_dmx_channel_set_pid", "pid").value, 0x1FFFu);
               }});
  r.push_back({"set pid fails", 18, Prep::None, [](Request& q, uint32_t) { q.i32(0x51).i32(0x100); },
               [] { sim::setResult(fn("qv_hdi_dmx_channel_set_pid"), kFail); }, {"qv_hdi_dmx_channel_set_pid"}, {0},
               false, {}, {"CHECK_RET(QV_SUCCESS == qv_hdi_dmx_channel_set_pid(channel_id, pid))"}, {}});
  r.push_back({"add filter", 19, Prep::None, [](Request& q, uint32_t) { q.i32(0x51); },
               [] { sim::setOutput(fn("qv_hdi_dmx_channel_add_filter"), "p_filter_id", sim::le32(0x33)); },
               {"qv_hdi_dmx_channel_add_filter"}, {1, 0x33}, false, {},
               {"add filter channel_id=51", "filter id=0x33"}, [](const Outcome& o, uint32_t) {
                 checkFilter(o, "qv_hdi_dmx_channel_add_filter", 16, zeros(16), zeros(16), zeros(16));
               }});
  r.push_back({"add filter fails", 19, Prep::None, [](Request& q, uint32_t) { q.i32(0x51); },
               [] { sim::setResult(fn("qv_hdi_dmx_channel_add_filter"), kFail); }, {"qv_hdi_dmx_channel_add_filter"},
               {0, 0}, false, {},
               {"CHECK_RET(QV_SUCCESS == qv_hdi_dmx_channel_add_filter(channel_id, &filter_id, &filter_data))"}, {}});
  r.push_back({"remove filter", 20, Prep::None, [](Request& q, uint32_t) { q.i32(0x51).i32(0x33); }, {},
               {"qv_hdi_dmx_channel_destroy_filter"}, {1}, false, {}, {"add filter channel_id=51,filter_id=0x33"},
               [](const Outcome& o, uint32_t) {
                 EXPECT_EQ(argOf(o, "qv_hdi_dmx_channel_destroy_filter", "filter_id").value, 0x33u);
               }});
  r.push_back({"remove filter fails", 20, Prep::None, [](Request& q, uint32_t) { q.i32(0x51).i32(0x33); },
               [] { sim::setResult(fn("qv_hdi_dmx_channel_destroy_filter"), kFail); },
               {"qv_hdi_dmx_channel_destroy_filter"}, {0}, false, {},
               {"CHECK_RET(QV_SUCCESS == qv_hdi_dmx_channel_destroy_filter(channel_id, filter_id))"}, {}});
  const struct {
    int32_t cmd;
    const char* call;
    const char* line;
  } channelOnly[] = {{21, "qv_hdi_dmx_channel_enable", nullptr},
                     {22, "qv_hdi_dmx_channel_disable", "channel_id=51"},
                     {23, "qv_hdi_dmx_channel_reset", "channel_id=51"}};
  for (const auto& c : channelOnly) {
    std::vector<std::string> lines;
    if (c.line != nullptr) lines.push_back(c.line);
    const std::string call = c.call;
    r.push_back({"channel call", c.cmd, Prep::None, [](Request& q, uint32_t) { q.i32(0x51); }, {}, {call}, {1},
                 false, {}, lines, [call](const Outcome& o, uint32_t) {
                   EXPECT_EQ(argOf(o, call, "channel_id").value, 0x51u);
                 }});
    r.push_back({"channel call fails", c.cmd, Prep::None, [](Request& q, uint32_t) { q.i32(0x51); },
                 [call] { sim::setResult(fn(call), kFail); }, {call}, {0}, false, {},
                 {"CHECK_RET(QV_SUCCESS == " + call + "(channel_id))"}, {}});
  }
  // --- 24 set filter ---
  const auto setFilterCall = std::vector<std::string>{"qv_hdi_dmx_channel_set_filter"};
  r.push_back({"match 4, mask 8: depth 4", 24, Prep::None,
               [](Request& q, uint32_t) {
                 q.i32(0x51).i32(0x33).i32(1).i32(1).i32(0);
                 q.i32(4).i32(0x147).i32(2).i32(3).i32(4);
                 q.i32(8);
                 for (int i = 0; i < 8; ++i) q.i32(0xF0 + i);
               },
               {}, setFilterCall, {1}, false, {}, {"arr_match[0]=0x47", "arr_mask[7]=0xf7", "mfilter_size[4]"},
               [](const Outcome& o, uint32_t) {
                 EXPECT_EQ(argOf(o, "qv_hdi_dmx_channel_set_filter", "filter_id").value, 0x33u);
                 checkFilter(o, "qv_hdi_dmx_channel_set_filter", 4, filterBytes({0x47, 2, 3, 4}),
                             filterBytes({0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7}), zeros(16));
               }});
  r.push_back({"match 20: 16 kept, the rest consumed, depth 16", 24, Prep::None,
               [](Request& q, uint32_t) {
                 q.i32(0x51).i32(0x33).i32(1).i32(0).i32(1);
                 q.i32(20);
                 for (int i = 0; i < 20; ++i) q.i32(i + 1);
                 q.i32(2).i32(0xAA).i32(0xBB);
               },
               {}, setFilterCall, {1}, false, {}, {"arr_match[15]=0x10", "arr_not_mask[1]=0xbb", "mfilter_size[2]"},
               [](const Outcome& o, uint32_t) {
                 checkFilter(o, "qv_hdi_dmx_channel_set_filter", 2, iota(16, 1), zeros(16), filterBytes({0xAA, 0xBB}));
                 for (const std::string& t : lineBodies(o.log)) EXPECT_EQ(t.find("arr_match[16]"), std::string::npos);
               }});
  r.push_back({"counts of 40 in every array", 24, Prep::None,
               [](Request& q, uint32_t) {
                 q.i32(0x51).i32(0x33).i32(1).i32(1).i32(1);
                 for (int a = 0; a < 3; ++a) {
                   q.i32(40);
                   for (int i = 0; i < 40; ++i) q.i32(a * 64 + i);
                 }
               },
               {}, setFilterCall, {1}, false, {}, {"mfilter_size[16]"}, [](const Outcome& o, uint32_t) {
                 checkFilter(o, "qv_hdi_dmx_channel_set_filter", 16, iota(16, 0), iota(16, 64), iota(16, 128));
               }});
  r.push_back({"zero match count: depth 1", 24, Prep::None,
               [](Request& q, uint32_t) { q.i32(0x51).i32(0x33).i32(1).i32(0).i32(0).i32(0); }, {}, setFilterCall,
               {1}, false, {}, {"mfilter_size[1]"}, [](const Outcome& o, uint32_t) {
                 checkFilter(o, "qv_hdi_dmx_channel_set_filter", 1, zeros(16), zeros(16), zeros(16));
               }});
  r.push_back({"negative count: depth 1, nothing read", 24, Prep::None,
               [](Request& q, uint32_t) { q.i32(0x51).i32(0x33).i32(0).i32(1).i32(0).i32(-5); }, {}, setFilterCall,
               {1}, false, {}, {"mfilter_size[1]"}, [](const Outcome& o, uint32_t) {
                 checkFilter(o, "qv_hdi_dmx_channel_set_filter", 1, zeros(16), zeros(16), zeros(16));
               }});
  r.push_back({"no array: depth 16", 24, Prep::None,
               [](Request& q, uint32_t) { q.i32(0x51).i32(0x33).i32(0).i32(0).i32(0); }, {}, setFilterCall, {1},
               false, {}, {"mfilter_size[16]"}, {}});
  r.push_back({"set filter fails", 24, Prep::None,
               [](Request& q, uint32_t) { q.i32(0x51).i32(0x33).i32(0).i32(0).i32(0); },
               [] { sim::setResult(fn("qv_hdi_dmx_channel_set_filter"), kFail); }, setFilterCall, {0}, false, {},
               {"CHECK_RET(QV_SUCCESS == qv_hdi_dmx_channel_set_filter(channel_id, filter_id, &filter_data))"}, {}});
  // --- 27 to 29 ---
  const struct {
    int32_t cmd;
    const char* call;
  } filterOnly[] = {{27, "qv_hdi_dmx_channel_enable_filter"},
                    {28, "qv_hdi_dmx_channel_disable_filter"},
                    {29, "qv_hdi_dmx_channel_reset_filter"}};
  for (const auto& c : filterOnly) {
    const std::string call = c.call;
    r.push_back({"filter call", c.cmd, Prep::None, [](Request& q, uint32_t) { q.i32(81).i32(51); }, {}, {call},
                 {1}, false, {}, {"channel_id=81,filter_id=51"}, [call](const Outcome& o, uint32_t) {
                   EXPECT_EQ(argOf(o, call, "channel_id").value, 81u);
                   EXPECT_EQ(argOf(o, call, "filter_id").value, 51u);
                 }});
    r.push_back({"filter call fails", c.cmd, Prep::None, [](Request& q, uint32_t) { q.i32(81).i32(51); },
                 [call] { sim::setResult(fn(call), kFail); }, {call}, {0}, false, {},
                 {"CHECK_RET(QV_SUCCESS == " + call + "(channel_id, filter_id))"}, {}});
  }
  // --- 30 to 33 ---
  r.push_back({"descrambler open", 30, Prep::None, [](Request& q, uint32_t) { q.i32(2).i32(1); }, {},
               {"qv_hdi_dmx_descrambler_open"}, {1, kH}, false, {{HIDL_COMMAND_DESCRAMBLER_OPEN, {kH}}}, {},
               [](const Outcome& o, uint32_t) {
                 EXPECT_EQ(argOf(o, "qv_hdi_dmx_descrambler_open", "demux_id").value, 2u);
                 EXPECT_EQ(argOf(o, "qv_hdi_dmx_descrambler_open", "mode").value, 1u);
               }});
  r.push_back({"descrambler open fails", 30, Prep::None, [](Request& q, uint32_t) { q.i32(2).i32(1); },
               [] { sim::setResult(fn("qv_hdi_dmx_descrambler_open"), kFail); }, {"qv_hdi_dmx_descrambler_open"},
               {0, kNone}, false, {},
               {"CHECK_RET(QV_SUCCESS == qv_hdi_dmx_descrambler_open(demux_id, &desc_id, mode))"}, {}});
  r.push_back({"descrambler close", 31, Prep::Descrambler, [](Request& q, uint32_t h) { q.i32(h); }, {},
               {"qv_hdi_dmx_descrambler_close"}, {1}, false, {}, {}, {}});
  r.push_back({"descrambler close fails, entry stays", 31, Prep::Descrambler, [](Request& q, uint32_t h) { q.i32(h); },
               [] { sim::setResult(fn("qv_hdi_dmx_descrambler_close"), kFail); }, {"qv_hdi_dmx_descrambler_close"},
               {0}, false, {{HIDL_COMMAND_DESCRAMBLER_OPEN, {kH}}},
               {"CHECK_RET(QV_SUCCESS == qv_hdi_dmx_descrambler_close(desc_id))"}, {}});
  r.push_back({"close of a descrambler not in the ledger", 31, Prep::None, [](Request& q, uint32_t) { q.i32(0x61); },
               {}, {}, {0}, false, {},
               {"CHECK_BREAK(clientHoldsHandle(client, HIDL_COMMAND_DESCRAMBLER_OPEN, desc_id))"}, {}});
  for (int32_t cmd : {32, 33}) {
    const std::string call = cmd == 32 ? "qv_hdi_dmx_descrambler_enable" : "qv_hdi_dmx_descrambler_disable";
    r.push_back({"descrambler call", cmd, Prep::None, [](Request& q, uint32_t) { q.i32(0x61); }, {}, {call}, {1},
                 false, {}, {}, [call](const Outcome& o, uint32_t) {
                   EXPECT_EQ(argOf(o, call, "desc_id").value, 0x61u);
                 }});
    r.push_back({"descrambler call fails", cmd, Prep::None, [](Request& q, uint32_t) { q.i32(0x61); },
                 [call] { sim::setResult(fn(call), kFail); }, {call}, {0}, false, {},
                 {"CHECK_RET(QV_SUCCESS == " + call + "(desc_id))"}, {}});
  }
  // --- 34, 35 keys ---
  for (int32_t cmd : {34, 35}) {
    const std::string call = cmd == 34 ? "qv_hdi_dmx_descrambler_set_even_key" : "qv_hdi_dmx_descrambler_set_odd_key";
    r.push_back({"16-byte key", cmd, Prep::None,
                 [](Request& q, uint32_t) { q.i32(0x61).i32(3).raw(iota(16, 0xA0)); }, {}, {call}, {1}, false, {},
                 {}, [call](const Outcome& o, uint32_t) {
                   EXPECT_EQ(argOf(o, call, "desc_id").value, 0x61u);
                   EXPECT_EQ(argOf(o, call, "size").value, 16u);
                   EXPECT_EQ(argOf(o, call, "option").value, 3u);
                   EXPECT_EQ(argOf(o, call, "p_key").bytes, iota(16, 0xA0));
                   EXPECT_EQ(o.log.size(), 3u) << "entry, command name and exit only";
                 }});
    r.push_back({"64-byte key: no error", cmd, Prep::None,
                 [](Request& q, uint32_t) { q.i32(0x61).i32(0).raw(iota(64, 0x80)); }, {}, {call}, {1}, false, {},
                 {}, [call](const Outcome& o, uint32_t) {
                   EXPECT_EQ(argOf(o, call, "p_key").bytes, iota(64, 0x80));
                   for (const std::string& t : lineBodies(o.log)) EXPECT_EQ(t.find("too long"), std::string::npos);
                 }});
    r.push_back({"70-byte key: 64 bytes read", cmd, Prep::None,
                 [](Request& q, uint32_t) { q.i32(0x61).i32(0).raw(iota(70, 0x80)); }, {}, {call}, {1}, false, {},
                 {"Key length is too long(70 > 64)"}, [call](const Outcome& o, uint32_t) {
                   EXPECT_EQ(argOf(o, call, "size").value, 64u);
                   EXPECT_EQ(argOf(o, call, "p_key").bytes, iota(64, 0x80));
                 }});
    r.push_back({"negative length: 64", cmd, Prep::None, [](Request& q, uint32_t) { q.i32(0x61).i32(0).i32(-1); },
                 {}, {call}, {1}, false, {}, {"Key length is too long(-1 > 64)"},
                 [call](const Outcome& o, uint32_t) { EXPECT_EQ(argOf(o, call, "size").value, 64u); }});
    r.push_back({"key call fails", cmd, Prep::None, [](Request& q, uint32_t) { q.i32(0x61).i32(0).raw(iota(8, 1)); },
                 [call] { sim::setResult(fn(call), kFail); }, {call}, {0}, false, {},
                 {"CHECK_RET(QV_SUCCESS == " + call + "(desc_id, arr_key, size, option))"}, {}});
  }
  // --- 36 get ---
  const auto setting = [](uint32_t data_len) {
    qv_hdi_dmx_desc_setting_s s;
    memset(&s, 0, sizeof s);
    for (int i = 0; i < 4; ++i) s.word[i] = 0x100u + i;
    for (int i = 0; i < 64; ++i) s.data[i] = static_cast<uint8_t>(0xC0 + i);
    s.data_len = data_len;
    return sim::bytesOf(s);
  };
  std::vector<uint32_t> get100 = {1, 68, 0x100, 0x101, 0x102, 0x103};
  for (int i = 0; i < 64; ++i) get100.push_back(0xC0u + i);
  r.push_back({"get: used length 100 answers 64 bytes", 36, Prep::None, [](Request& q, uint32_t) { q.i32(0x61); },
               [setting] { sim::setOutput(fn("qv_hdi_dmx_descrambler_get"), "p_setting", setting(100)); },
               {"qv_hdi_dmx_descrambler_get"}, get100, false, {}, {}, {}});
  r.push_back({"get: used length 2", 36, Prep::None, [](Request& q, uint32_t) { q.i32(0x61); },
               [setting] { sim::setOutput(fn("qv_hdi_dmx_descrambler_get"), "p_setting", setting(2)); },
               {"qv_hdi_dmx_descrambler_get"}, {1, 6, 0x100, 0x101, 0x102, 0x103, 0xC0, 0xC1}, false, {}, {}, {}});
  r.push_back({"get fails: the zeroed record", 36, Prep::None, [](Request& q, uint32_t) { q.i32(0x61); },
               [] { sim::setResult(fn("qv_hdi_dmx_descrambler_get"), kFail); }, {"qv_hdi_dmx_descrambler_get"},
               {0, 4, 0, 0, 0, 0}, false, {},
               {"CHECK_RET(QV_SUCCESS == qv_hdi_dmx_descrambler_get(desc_id, &desc_setting))"}, {}});
  // --- 37 set ---
  r.push_back({"set: 3 bytes", 37, Prep::None,
               [](Request& q, uint32_t) { q.i32(0x61).i32(1).i32(2).i32(3).i32(4).i32(3).i32(0x1AB).i32(2).i32(3); },
               {}, {"qv_hdi_dmx_descrambler_set"}, {1}, false, {}, {}, [](const Outcome& o, uint32_t) {
                 const auto b = argOf(o, "qv_hdi_dmx_descrambler_set", "p_setting").bytes;
                 ASSERT_EQ(b.size(), 84u);
                 std::vector<uint8_t> data(64, 0);
                 data[0] = 0xAB;
                 data[1] = 2;
                 data[2] = 3;
                 std::vector<uint8_t> want = bytesOfWords({1, 2, 3, 4});
                 want.insert(want.end(), data.begin(), data.end());
                 const auto tail = bytesOfWords({3});
                 want.insert(want.end(), tail.begin(), tail.end());
                 EXPECT_EQ(b, want);
               }});
  r.push_back({"set: length 70 keeps 64", 37, Prep::None,
               [](Request& q, uint32_t) {
                 q.i32(0x61).i32(0).i32(0).i32(0).i32(0).i32(70);
                 for (int i = 0; i < 70; ++i) q.i32(i);
               },
               {}, {"qv_hdi_dmx_descrambler_set"}, {1}, false, {}, {}, [](const Outcome& o, uint32_t) {
                 const auto b = argOf(o, "qv_hdi_dmx_descrambler_set", "p_setting").bytes;
                 ASSERT_EQ(b.size(), 84u);
                 EXPECT_EQ(std::vector<uint8_t>(b.begin() + 16, b.begin() + 80), iota(64, 0));
                 EXPECT_EQ(recordWords(b)[20], 64u);
               }});
  r.push_back({"set: negative length reads what is left", 37, Prep::None,
               [](Request& q, uint32_t) { q.i32(0x61).i32(0).i32(0).i32(0).i32(0).i32(-1).i32(9); }, {},
               {"qv_hdi_dmx_descrambler_set"}, {1}, false, {}, {}, [](const Outcome& o, uint32_t) {
                 const auto b = argOf(o, "qv_hdi_dmx_descrambler_set", "p_setting").bytes;
                 ASSERT_EQ(b.size(), 84u);
                 EXPECT_EQ(b[16], 9u);
                 EXPECT_EQ(recordWords(b)[20], 64u);
               }});
  r.push_back({"set fails", 37, Prep::None, [](Request& q, uint32_t) { q.i32(0x61).i32(0).i32(0).i32(0).i32(0).i32(0); },
               [] { sim::setResult(fn("qv_hdi_dmx_descrambler_set"), kFail); }, {"qv_hdi_dmx_descrambler_set"}, {0},
               false, {}, {"CHECK_RET(QV_SUCCESS == qv_hdi_dmx_descrambler_set(desc_id, &desc_setting))"}, {}});
  // --- 38, 39 associate ---
  r.push_back({"associate kind 2 keeps the PID", 38, Prep::None,
               [](Request& q, uint32_t) { q.i32(0x61).i32(2).i32(0x12345); }, {}, {"qv_hdi_dmx_descrambler_associate"},
               {1}, false, {}, {}, [](const Outcome& o, uint32_t) {
                 EXPECT_EQ(recordWords(argOf(o, "qv_hdi_dmx_descrambler_associate", "p_params").bytes),
                           (std::vector<uint32_t>{2, 0x2345}));
               }});
  r.push_back({"associate kind 1 keeps the word", 38, Prep::None,
               [](Request& q, uint32_t) { q.i32(0x61).i32(1).i32(0x12345); }, {}, {"qv_hdi_dmx_descrambler_associate"},
               {1}, false, {}, {}, [](const Outcome& o, uint32_t) {
                 EXPECT_EQ(recordWords(argOf(o, "qv_hdi_dmx_descrambler_associate", "p_params").bytes),
                           (std::vector<uint32_t>{1, 0x12345}));
               }});
  r.push_back({"associate fails", 38, Prep::None, [](Request& q, uint32_t) { q.i32(0x61).i32(1).i32(5); },
               [] { sim::setResult(fn("qv_hdi_dmx_descrambler_associate"), kFail); },
               {"qv_hdi_dmx_descrambler_associate"}, {0}, false, {},
               {"CHECK_RET(QV_SUCCESS == qv_hdi_dmx_descrambler_associate(desc_id, &associate_params))"}, {}});
  r.push_back({"associate info kind 2", 39, Prep::None, [](Request& q, uint32_t) { q.i32(0x61); },
               [] {
                 sim::setOutput(fn("qv_hdi_dmx_descrambler_get_associate_info"), "p_params",
                                bytesOfWords({2, 0xABCDE}));
               },
               {"qv_hdi_dmx_descrambler_get_associate_info"}, {1, 2, 2, 0xBCDE}, false, {}, {}, {}});
  r.push_back({"associate info kind 1", 39, Prep::None, [](Request& q, uint32_t) { q.i32(0x61); },
               [] {
                 sim::setOutput(fn("qv_hdi_dmx_descrambler_get_associate_info"), "p_params",
                                bytesOfWords({1, 0xABCDE}));
               },
               {"qv_hdi_dmx_descrambler_get_associate_info"}, {1, 2, 1, 0xABCDE}, false, {}, {}, {}});
  r.push_back({"associate info fails", 39, Prep::None, [](Request& q, uint32_t) { q.i32(0x61); },
               [] { sim::setResult(fn("qv_hdi_dmx_descrambler_get_associate_info"), kFail); },
               {"qv_hdi_dmx_descrambler_get_associate_info"}, {0, 2, 0, 0}, false, {},
               {"CHECK_RET(QV_SUCCESS == qv_hdi_dmx_descrambler_get_associate_info(desc_id, &associate_params))"},
               {}});
  return r;
}

class PorttingDemuxCmdsTest : public PorttingTest {
 protected:
  // A fresh layer, started, for each row.
  void fresh() {
    TearDown();
    SetUp();
    start();
  }

  uint32_t prepare(Prep prep) {
    if (prep == Prep::None) return kNone;
    const Outcome o = prep == Prep::Channel ? run(Request(16).i32(0).i32(1).i32(4096).i32(0).i32(0))
                                             : run(Request(30).i32(0).i32(0));
    EXPECT_EQ(o.reply.size(), 2u);
    EXPECT_EQ(o.reply.at(0), 1u);
    return o.reply.at(1);
  }
};

TEST_F(PorttingDemuxCmdsTest, EveryCommandOfTheRange) {
  const std::vector<Row> table = rows();
  std::vector<bool> covered(41, false);
  for (const Row& row : table) {
    SCOPED_TRACE(std::string("command ") + std::to_string(row.cmd) + ": " + row.what);
    fresh();
    // Rows that name no prepared handle use fixed ids the driver accepts.
    if (row.prep == Prep::None) sim::setHandleChecks(false);
    const uint32_t h = prepare(row.prep);
    Request q(row.cmd);
    row.items(q, h);
    const Outcome o = run(q, row.script);
    covered[row.cmd] = true;
    EXPECT_EQ(names(o.hdi), row.calls);
    EXPECT_EQ(o.replyEmpty, row.replyEmpty);
    // A handle the driver made in the row itself is the one the reply names.
    const uint32_t made = (row.prep == Prep::None && o.reply.size() > 1) ? o.reply[1] : h;
    std::vector<uint32_t> reply;
    for (uint32_t v : row.reply) reply.push_back(subst(v, made));
    EXPECT_EQ(o.reply, reply);
    ASSERT_EQ(o.ledger.size(), row.ledger.size());
    for (size_t i = 0; i < row.ledger.size(); ++i) {
      EXPECT_EQ(o.ledger[i].cmd, row.ledger[i].cmd);
      std::vector<uint32_t> hs;
      for (uint32_t v : row.ledger[i].handles) hs.push_back(subst(v, made));
      EXPECT_EQ(o.ledger[i].handles, hs);
    }
    const std::vector<std::string> bodies = lineBodies(o.log);
    for (const std::string& line : row.lines) {
      EXPECT_NE(std::find(bodies.begin(), bodies.end(), line), bodies.end()) << "missing line: " << line;
    }
    for (const std::string& t : o.log) {
      EXPECT_TRUE(t.rfind("D[Demux.cpp,", 0) == 0 || t.rfind("D[Callback.cpp,dmx_callback_control,", 0) == 0) << t;
    }
    if (row.check) row.check(o, h);
  }
  for (int32_t cmd = 14; cmd <= 40; ++cmd) EXPECT_TRUE(covered[cmd]) << "no row for command " << cmd;
}

TEST_F(PorttingDemuxCmdsTest, KeysAreNeverLogged) {
  start();
  sim::setHandleChecks(false);
  const std::vector<uint8_t> key = {0xDE, 0xAD, 0xBE, 0xEF, 0x5A, 0x17, 0xC3, 0x9E};
  for (int32_t cmd : {34, 35}) {
    Outcome o = run(Request(cmd).i32(0x61).i32(0).raw(key));
    ASSERT_EQ(o.reply, (std::vector<uint32_t>{1}));
    o = run(Request(cmd).i32(0x61).i32(0).raw(key),
            [cmd] { sim::setResult(fn(cmd == 34 ? "qv_hdi_dmx_descrambler_set_even_key" : "qv_hdi_dmx_descrambler_set_odd_key"), kFail); });
    ASSERT_EQ(o.reply, (std::vector<uint32_t>{0}));
    for (const std::string& t : lineBodies(o.log)) {
      for (const char* pattern : {"de", "DE", "ad", "be", "ef", "5a", "c3"}) {
        EXPECT_EQ(t.find(std::string("0x") + pattern), std::string::npos) << t;
      }
      EXPECT_EQ(t.find("222"), std::string::npos) << t;  // 0xDE in decimal
    }
  }
}

TEST(PorttingDemuxKeyBuffer, StartsZeroAndIsWipedWhenItGoes) {
  alignas(portting::DescramblerKey) unsigned char storage[sizeof(portting::DescramblerKey)];
  auto* key = new (storage) portting::DescramblerKey();
  for (size_t i = 0; i < portting::DescramblerKey::kCapacity; ++i) EXPECT_EQ(key->data()[i], 0u);
  memset(key->data(), 0x5A, portting::DescramblerKey::kCapacity);
  key->~DescramblerKey();
  for (unsigned char b : storage) EXPECT_EQ(b, 0u);
}

// Client B may not close what client A opened; A's going still releases
// each of A's handles once.
TEST_F(PorttingDemuxCmdsTest, AnotherClientsCloseIsRefusedAndTheOwnersGoingReleasesOnce) {
  start();
  const Outcome ch = run(Request(16).i32(0).i32(1).i32(4096).i32(0).i32(0));
  const Outcome ds = run(Request(30).i32(0).i32(0));
  ASSERT_EQ(ch.reply.at(0), 1u);
  ASSERT_EQ(ds.reply.at(0), 1u);
  const uint32_t channel = ch.reply.at(1);
  const uint32_t desc = ds.reply.at(1);
  const int64_t other = portting_open();
  ASSERT_NE(other, 0);

  Outcome o = run(other, Request(17).i32(static_cast<int32_t>(channel)));
  EXPECT_EQ(o.reply, (std::vector<uint32_t>{0}));
  EXPECT_TRUE(o.hdi.empty());
  EXPECT_EQ(countErrorLines("CHECK_BREAK(clientHoldsHandle(client, HIDL_COMMAND_DEMUX_CHANNEL_CREAT, channel_id))"), 1u);
  EXPECT_NE(sim::dmxCallbackState(channel), sim::CallbackState::None);
  o = run(other, Request(31).i32(static_cast<int32_t>(desc)));
  EXPECT_EQ(o.reply, (std::vector<uint32_t>{0}));
  EXPECT_TRUE(o.hdi.empty());
  EXPECT_TRUE(sim::isOpen(channel));
  EXPECT_TRUE(sim::isOpen(desc));

  sim::clearLog();
  portting_close(client_);
  const auto calls = sim::callLog();
  const auto closes = callsNamed(calls, "qv_hdi_dmx_channel_close");
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].arg("channel_id").value, channel);
  const auto dcloses = callsNamed(calls, "qv_hdi_dmx_descrambler_close");
  ASSERT_EQ(dcloses.size(), 1u);
  EXPECT_EQ(dcloses[0].arg("desc_id").value, desc);
  EXPECT_FALSE(sim::isOpen(channel));
  EXPECT_FALSE(sim::isOpen(desc));
  portting_close(other);
}

// The owner's close takes the handle out of its ledger, so its going
// releases nothing more.
TEST_F(PorttingDemuxCmdsTest, ClosedHandlesAreNotReleasedAgain) {
  start();
  const uint32_t channel = run(Request(16).i32(0).i32(1).i32(4096).i32(0).i32(0)).reply.at(1);
  const uint32_t desc = run(Request(30).i32(0).i32(0)).reply.at(1);
  EXPECT_EQ(run(Request(17).i32(static_cast<int32_t>(channel))).reply, (std::vector<uint32_t>{1}));
  EXPECT_EQ(run(Request(31).i32(static_cast<int32_t>(desc))).reply, (std::vector<uint32_t>{1}));
  EXPECT_TRUE(portting::getClientCmdHandle(client_).empty());
  sim::clearLog();
  portting_close(client_);
  EXPECT_TRUE(callsNamed(sim::callLog(), "qv_hdi_dmx_channel_close").empty());
  EXPECT_TRUE(callsNamed(sim::callLog(), "qv_hdi_dmx_descrambler_close").empty());
}

// A handle the ledger cannot take (here: the caller is not a registered
// client) is closed again at once, so nothing outlives its client.
TEST_F(PorttingDemuxCmdsTest, OpensTheLedgerCannotHoldAreClosedAgain) {
  start();
  const int64_t stranger = client_ + 1000;
  Outcome o = run(stranger, Request(16).i32(0).i32(1).i32(4096).i32(0).i32(0));
  ASSERT_EQ(o.reply.size(), 2u);
  EXPECT_EQ(o.reply[0], 0u);
  EXPECT_EQ(names(o.hdi), (std::vector<std::string>{"qv_hdi_dmx_channel_open", "qv_hdi_dmx_channel_register_callback",
                                                    "qv_hdi_dmx_channel_config_callback",
                                                    "qv_hdi_dmx_channel_destroy_all_filter",
                                                    "qv_hdi_dmx_channel_close"}));
  EXPECT_EQ(o.reply[1], 0xFFFFFFFFu) << "no channel id";
  EXPECT_FALSE(sim::isOpen(static_cast<uint32_t>(o.hdi.back().arg("channel_id").value)));

  o = run(stranger, Request(30).i32(0).i32(0));
  ASSERT_EQ(o.reply.size(), 2u);
  EXPECT_EQ(o.reply[0], 0u);
  EXPECT_EQ(names(o.hdi),
            (std::vector<std::string>{"qv_hdi_dmx_descrambler_open", "qv_hdi_dmx_descrambler_close"}));
  EXPECT_EQ(o.reply[1], 0xFFFFFFFFu) << "no descrambler id";
  EXPECT_FALSE(sim::isOpen(static_cast<uint32_t>(o.hdi.back().arg("desc_id").value)));
}

}  // namespace
}  // namespace porttingtest
