// The recorder and playback commands, as a table: one or more rows per
// command number, each {request, driver script} checked against the driver
// calls with their records, the reply words, the ledger and the log lines.
#include <string.h>

#include <algorithm>

#include <functional>
#include <string>
#include <vector>

#include "portting_fixture.h"

namespace porttingtest {
namespace {

namespace sim = qvhdi::sim;
using sim::Fn;

constexpr uint32_t kInvalid = 0xFFFFFFFFu;

template <class Record>
Record recordOf(const sim::CallRecord& c, const std::string& arg) {
  Record r;
  memset(&r, 0, sizeof r);
  const std::vector<uint8_t>& b = c.arg(arg).bytes;
  EXPECT_EQ(b.size(), sizeof r) << arg;
  memcpy(&r, b.data(), b.size() < sizeof r ? b.size() : sizeof r);
  return r;
}

// The first call of `fn`; a failure (and an empty record, whose arguments
// throw) when there is none.
sim::CallRecord firstCall(const Outcome& o, const std::string& fn) {
  const auto calls = callsNamed(o.hdi, fn);
  if (calls.empty()) {
    ADD_FAILURE() << fn << " was not called";
    return {};
  }
  return calls[0];
}

bool hasLine(const std::vector<std::string>& log, const std::string& part) {
  for (const std::string& t : log) {
    if (t.find(part) != std::string::npos) return true;
  }
  return false;
}

std::vector<uint32_t> handlesOf(const std::vector<portting::CmdHandles>& ledger, int32_t cmd) {
  for (const auto& e : ledger) {
    if (e.cmd == cmd) return e.handles;
  }
  return {};
}

// What a row starts from: handles opened through the commands before the
// row's own request runs.
struct Ctx {
  uint32_t rec = 0;
  uint32_t play = 0;
};

struct Recording {
  int32_t channel = 2, dmx = 0x11, stream_type = 4, file_type = 1;
  int64_t duration = 3000000000LL;
  int32_t vid = 0x10100, vtype = 7, pcr = 0x102, secure = 5;
  std::vector<int32_t> apids = {0x201, 0x202};
  std::vector<int32_t> atypes = {3};
  std::vector<int32_t> others = {0x300};
  std::string file = "/media/rec0.ts";
  int32_t sentAPids = -1, sentATypes = -1, sentOthers = -1;  // counts sent (default: sizes)
  int32_t trailer = 0x7E57;  // an item after the request's own
};

void recorderItems(Request& q, const Recording& r) {
  q.i32(r.channel).i32(r.dmx).i32(r.stream_type).i32(r.file_type).i64(r.duration);
  q.i32(r.vid).i32(r.vtype).i32(r.pcr).i32(r.secure);
  q.i32(r.sentAPids >= 0 ? r.sentAPids : int32_t(r.apids.size()));
  for (int32_t v : r.apids) q.i32(v);
  q.i32(r.sentATypes >= 0 ? r.sentATypes : int32_t(r.atypes.size()));
  for (int32_t v : r.atypes) q.i32(v);
  q.i32(r.sentOthers >= 0 ? r.sentOthers : int32_t(r.others.size()));
  for (int32_t v : r.others) q.i32(v);
  q.text(r.file);
  q.i32(r.trailer);
}

void localItems(Request& q, const std::string& file) {
  q.i32(0).i32(3).i32(0x10201).i32(5).i32(0x202).i32(6).i32(0x203).text(file);
}

struct PvrRow {
  std::string name;
  int32_t cmd;
  // Scripts the driver and writes the request's items.
  std::function<void(Ctx&, Request&)> items;
  std::vector<std::string> calls;
  std::function<std::vector<uint32_t>(const Ctx&)> reply;  // null: checked by `check`, or empty
  std::function<void(const Outcome&, const Ctx&)> check;     // record fields, ledger, lines
};

void PrintTo(const PvrRow& r, std::ostream* os) { *os << r.name; }

// Opens a started recorder and a routed playback for a client.
class PvrTest : public PorttingTest {
 public:
  Outcome recorderOf(int64_t client, const Recording& r = Recording()) {
    Request q(HIDL_COMMAND_PVR_RECORDER_START);
    recorderItems(q, r);
    return run(client, q);
  }
  Outcome playbackOf(int64_t client) {
    Request q(HIDL_COMMAND_PVR_PLAYBACK_OPEN);
    localItems(q, "/media/p.ts");
    return run(client, q);
  }
  uint32_t startRecorder() {
    Outcome o = recorderOf(client_);
    EXPECT_EQ(o.reply.size(), 2u);
    return o.reply.size() == 2 ? o.reply[1] : 0;
  }
  uint32_t openPlayback() {
    Outcome o = playbackOf(client_);
    EXPECT_EQ(o.reply.size(), 2u);
    return o.reply.size() == 2 ? o.reply[1] : 0;
  }
};

class PorttingPvrCmdsTest : public PvrTest, public ::testing::WithParamInterface<PvrRow> {};

const std::string kRecOpenCond =
    "CHECK_BREAK(QV_SUCCESS == qv_hdi_pvr_rec_open(&rec_id, &dmx_id, &rec_openparams) && (rec_id != QV_INVALID_ID))";
const std::string kPlayOpenCond =
    "CHECK_RET(QV_SUCCESS == qv_hdi_pvr_play_open(&play_id, &play_params) && (play_id != QV_INVALID_ID))";

std::vector<PvrRow> pvrRows() {
  std::vector<PvrRow> rows;
  auto ledgerIs = [](const Outcome& o, int32_t cmd, std::vector<uint32_t> want) {
    EXPECT_EQ(handlesOf(o.ledger, cmd), want) << "ledger of " << cmd;
  };

  // ---- bounds of the group -------------------------------------------------------
  for (int32_t cmd : {90, 103}) {
    rows.push_back({cmd == 90 ? "Min" : "Max", cmd,
                    [](Ctx&, Request& q) { q.i32(5).i32(6); },
                    {},
                    nullptr,
                    nullptr});
  }

  // ---- 91 ------------------------------------------------------------------------
  rows.push_back({"RecorderStart", 91,
                  [](Ctx&, Request& q) { recorderItems(q, Recording()); },
                  {"qv_hdi_pvr_rec_open", "qv_hdi_pvr_rec_start"},
                  nullptr,
                  [ledgerIs](const Outcome& o, const Ctx& c) {
                    ASSERT_EQ(o.reply.size(), 2u);
                    EXPECT_EQ(o.reply[0], 1u);
                    const uint32_t id = o.reply[1];
                    auto open = callsNamed(o.hdi, "qv_hdi_pvr_rec_open");
                    ASSERT_EQ(open.size(), 1u);
                    auto p = recordOf<qv_hdi_pvr_rec_open_params_s>(open[0], "p_params");
                    EXPECT_EQ(p.m_channel, 2u);
                    EXPECT_EQ(p.m_demux_id, 0x11u);
                    EXPECT_EQ(p.m_stream_type, 4u);
                    EXPECT_EQ(p.m_file_type, 1u);
                    EXPECT_EQ(p.m_duration_sec, 3000000000ull);
                    EXPECT_EQ(p.m_secure, 1u);
                    EXPECT_EQ(p.m_vid_pid, 0x100);
                    EXPECT_EQ(p.m_vid_type, 7u);
                    EXPECT_EQ(p.m_pcr_pid, 0x102);
                    EXPECT_EQ(p.m_audio[0].m_pid, 0x201);
                    EXPECT_EQ(p.m_audio[0].m_type, 3u);
                    EXPECT_EQ(p.m_audio[1].m_pid, 0x202);
                    EXPECT_EQ(p.m_audio[1].m_type, 0u) << "one type for two PIDs";
                    for (int i = 2; i < 16; ++i) EXPECT_EQ(p.m_audio[i].m_pid, 8191) << i;
                    EXPECT_EQ(p.m_other[0].m_pid, 0x300);
                    EXPECT_EQ(p.m_other[0].m_type, 8u);
                    EXPECT_EQ(p.m_other[1].m_pid, 0);
                    EXPECT_EQ(p.m_other[1].m_type, 0u);
                    EXPECT_STREQ(reinterpret_cast<const char*>(p.m_file_name), "/media/rec0.ts");
                    EXPECT_EQ(firstCall(o, "qv_hdi_pvr_rec_start").arg("rec_id").value, id);
                    ledgerIs(o, 91, {c.rec, id});
                    for (const char* line :
                         {"]:chn=2,dmx(0x11),stream_type(4),file_type(1)", "]:duration_sec=3000000000",
                          "]:secure stream", "]:Recorder Vid(0x100-256),Vtype(0x7-7),Pcr(0x102-258)",
                          "]:Recorder Aid[0]:(0x201-513),Atype(0x3,3)", "]:Other pid[0]:(0x300-768)",
                          "]:Recorder file(/media/rec0.ts)"}) {
                      EXPECT_TRUE(hasLine(o.log, line)) << line;
                    }
                    EXPECT_FALSE(hasLine(o.log, "Aid[1]"));
                  }});
  rows.push_back({"RecorderStartCleanStreamOtherFileType", 91,
                  [](Ctx&, Request& q) {
                    Recording r;
                    r.secure = 0;
                    r.file_type = 2;
                    r.duration = 7;
                    recorderItems(q, r);
                  },
                  {"qv_hdi_pvr_rec_open", "qv_hdi_pvr_rec_start"},
                  nullptr,
                  [](const Outcome& o, const Ctx&) {
                    auto p = recordOf<qv_hdi_pvr_rec_open_params_s>(firstCall(o, "qv_hdi_pvr_rec_open"),
                                                                     "p_params");
                    EXPECT_EQ(p.m_secure, 0u);
                    EXPECT_EQ(p.m_duration_sec, 7u) << "stored for every file type";
                    EXPECT_TRUE(hasLine(o.log, "]:clean stream"));
                    EXPECT_FALSE(hasLine(o.log, "duration_sec"));
                  }});
  // Bounds: 20 audio PIDs and types, 40 other PIDs; the rest is consumed and
  // the file name after them is still read right.
  rows.push_back({"RecorderStartCountsBeyondTheArrays", 91,
                  [](Ctx&, Request& q) {
                    Recording r;
                    r.apids.clear();
                    r.atypes.clear();
                    r.others.clear();
                    for (int i = 0; i < 20; ++i) r.apids.push_back(0x400 + i);
                    for (int i = 0; i < 20; ++i) r.atypes.push_back(10 + i);
                    for (int i = 0; i < 40; ++i) r.others.push_back(0x500 + i);
                    recorderItems(q, r);
                  },
                  {"qv_hdi_pvr_rec_open", "qv_hdi_pvr_rec_start"},
                  nullptr,
                  [](const Outcome& o, const Ctx&) {
                    EXPECT_EQ(o.reply[0], 1u);
                    auto p = recordOf<qv_hdi_pvr_rec_open_params_s>(firstCall(o, "qv_hdi_pvr_rec_open"),
                                                                     "p_params");
                    for (int i = 0; i < 16; ++i) {
                      EXPECT_EQ(p.m_audio[i].m_pid, 0x400 + i);
                      EXPECT_EQ(p.m_audio[i].m_type, uint32_t(10 + i));
                    }
                    for (int i = 0; i < 32; ++i) {
                      EXPECT_EQ(p.m_other[i].m_pid, 0x500 + i);
                      EXPECT_EQ(p.m_other[i].m_type, 8u);
                    }
                    EXPECT_EQ(p.m_pcr_pid, 0x102) << "nothing stored past the other PIDs";
                    EXPECT_STREQ(reinterpret_cast<const char*>(p.m_file_name), "/media/rec0.ts");
                    EXPECT_EQ(std::count_if(o.log.begin(), o.log.end(),
                                            [](const std::string& t) {
                                              return t.find("]:java audio array(20) > hdi(16)") != std::string::npos;
                                            }),
                              2);
                    EXPECT_TRUE(hasLine(o.log, "]:java other pid array(40) > hdi(16)"));
                  }});
  rows.push_back({"RecorderStartAudioBeyondTheArrayWithoutOtherPids", 91,
                  [](Ctx&, Request& q) {
                    Recording r;
                    r.apids.assign(20, 0x444);
                    r.atypes.assign(20, 9);
                    r.others.clear();
                    recorderItems(q, r);
                  },
                  {"qv_hdi_pvr_rec_open", "qv_hdi_pvr_rec_start"},
                  nullptr,
                  [](const Outcome& o, const Ctx&) {
                    auto open = callsNamed(o.hdi, "qv_hdi_pvr_rec_open");
                    ASSERT_EQ(open.size(), 1u);
                    auto p = recordOf<qv_hdi_pvr_rec_open_params_s>(open[0], "p_params");
                    EXPECT_EQ(p.m_audio[15].m_pid, 0x444);
                    EXPECT_EQ(p.m_audio[15].m_type, 9u);
                    for (int i = 0; i < 32; ++i) {
                      EXPECT_EQ(p.m_other[i].m_pid, 0) << i;
                      EXPECT_EQ(p.m_other[i].m_type, 0u) << i;
                    }
                    EXPECT_STREQ(reinterpret_cast<const char*>(p.m_file_name), "/media/rec0.ts");
                  }});
  rows.push_back({"RecorderStartCountsLongerThanTheRequest", 91,
                  [](Ctx&, Request& q) {
                    q.i32(1).i32(2).i32(3).i32(0).i64(1).i32(0x100).i32(1).i32(0x101).i32(0);
                    q.i32(1000000).i32(0x200);  // a count far beyond the items
                  },
                  {"qv_hdi_pvr_rec_open", "qv_hdi_pvr_rec_start"},
                  nullptr,
                  [](const Outcome& o, const Ctx&) {
                    auto p = recordOf<qv_hdi_pvr_rec_open_params_s>(firstCall(o, "qv_hdi_pvr_rec_open"),
                                                                     "p_params");
                    EXPECT_EQ(p.m_audio[0].m_pid, 0x200);
                    EXPECT_EQ(p.m_audio[1].m_pid, 8191);
                    EXPECT_EQ(p.m_file_name[0], 0);
                  }});
  for (size_t len : {size_t(254), size_t(255), size_t(300)}) {
    rows.push_back({len == 254 ? "RecorderFileNameOf254Bytes" : len == 255 ? "RecorderFileNameOf255Bytes"
                                                                           : "RecorderFileNameOf300Bytes",
                    91,
                    [len](Ctx&, Request& q) {
                      Recording r;
                      r.file = std::string(len, 'f');
                      recorderItems(q, r);
                    },
                    len == 254 ? std::vector<std::string>{"qv_hdi_pvr_rec_open", "qv_hdi_pvr_rec_start"}
                               : std::vector<std::string>{},
                    nullptr,
                    [len, ledgerIs](const Outcome& o, const Ctx& c) {
                      ASSERT_EQ(o.reply.size(), 2u);
                      if (len == 254) {
                        EXPECT_EQ(o.reply[0], 1u);
                        auto p = recordOf<qv_hdi_pvr_rec_open_params_s>(
                            firstCall(o, "qv_hdi_pvr_rec_open"), "p_params");
                        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.m_file_name)), std::string(254, 'f'));
                        return;
                      }
                      EXPECT_EQ(o.reply, (std::vector<uint32_t>{0, kInvalid}));
                      EXPECT_TRUE(hasLine(o.log, "length(" + std::to_string(len) + ") > 254 "));
                      ledgerIs(o, 91, {c.rec});
                    }});
  }
  rows.push_back({"RecorderOpenFails", 91,
                  [](Ctx&, Request& q) {
                    sim::setResult(Fn::qv_hdi_pvr_rec_open, QV_FAILED);
                    recorderItems(q, Recording());
                  },
                  {"qv_hdi_pvr_rec_open"},
                  [](const Ctx&) { return std::vector<uint32_t>{0, kInvalid}; },
                  [ledgerIs](const Outcome& o, const Ctx& c) {
                    EXPECT_TRUE(hasLine(o.log, kRecOpenCond));
                    ledgerIs(o, 91, {c.rec});
                  }});
  rows.push_back({"RecorderOpenAnswersInvalidId", 91,
                  [](Ctx&, Request& q) {
                    sim::answerInvalidId(Fn::qv_hdi_pvr_rec_open);
                    recorderItems(q, Recording());
                  },
                  {"qv_hdi_pvr_rec_open"},
                  [](const Ctx&) { return std::vector<uint32_t>{0, kInvalid}; },
                  [](const Outcome& o, const Ctx&) { EXPECT_TRUE(hasLine(o.log, kRecOpenCond)); }});
  rows.push_back({"RecorderOpenedButNotStartedIsClosed", 91,
                  [](Ctx&, Request& q) {
                    sim::setResult(Fn::qv_hdi_pvr_rec_start, QV_FAILED);
                    recorderItems(q, Recording());
                  },
                  {"qv_hdi_pvr_rec_open", "qv_hdi_pvr_rec_start", "qv_hdi_pvr_rec_close"},
                  nullptr,
                  [ledgerIs](const Outcome& o, const Ctx& c) {
                    ASSERT_EQ(o.reply.size(), 2u);
                    EXPECT_EQ(o.reply[0], 0u);
                    EXPECT_EQ(firstCall(o, "qv_hdi_pvr_rec_close").arg("rec_id").value, o.reply[1]);
                    EXPECT_FALSE(sim::isOpen(o.reply[1]));
                    EXPECT_TRUE(hasLine(o.log, "CHECK_BREAK(QV_SUCCESS == qv_hdi_pvr_rec_start(rec_id))"));
                    ledgerIs(o, 91, {c.rec});
                  }});

  // ---- 92, 97 ---------------------------------------------------------------------
  for (int32_t cmd : {92, 97}) {
    rows.push_back({cmd == 92 ? "RecorderPosition" : "PlaybackPosition", cmd,
                    [](Ctx&, Request& q) {
                      qv_hdi_pvr_position_s pos = {};
                      pos.value[0] = 0x100000002ull;
                      pos.value[1] = 3;
                      pos.value[2] = 0xFFFFFFFF00000004ull;
                      sim::setOutput(Fn::qv_hdi_pvr_play_timeposition, "p_position", sim::bytesOf(pos));
                      sim::setHandleChecks(false);
                      q.i32(0x55);
                    },
                    {"qv_hdi_pvr_play_timeposition"},
                    [](const Ctx&) { return std::vector<uint32_t>{1, 6, 1, 2, 0, 3, 0xFFFFFFFF, 4}; },
                    [cmd](const Outcome& o, const Ctx&) {
                      const auto c = firstCall(o, "qv_hdi_pvr_play_timeposition");
                      EXPECT_EQ(c.arg("play_id").value, cmd == 92 ? kInvalid : 0x55u);
                      EXPECT_EQ(c.arg("rec_id").value, cmd == 92 ? 0x55u : kInvalid);
                    }});
    rows.push_back({cmd == 92 ? "RecorderPositionFails" : "PlaybackPositionFails", cmd,
                    [](Ctx&, Request& q) {
                      sim::setResult(Fn::qv_hdi_pvr_play_timeposition, QV_FAILED);
                      q.i32(0x55);
                    },
                    {"qv_hdi_pvr_play_timeposition"},
                    [](const Ctx&) { return std::vector<uint32_t>{0, 6, 0, 0, 0, 0, 0, 0}; },
                    [cmd](const Outcome& o, const Ctx&) {
                      EXPECT_TRUE(hasLine(
                          o.log, cmd == 92
                                     ? "CHECK_RET(QV_SUCCESS == qv_hdi_pvr_play_timeposition(QV_INVALID_ID, pvr_id, &position))"
                                     : "CHECK_RET(QV_SUCCESS == qv_hdi_pvr_play_timeposition(pvr_id, QV_INVALID_ID, &position))"));
                    }});
  }

  // ---- 93 --------------------------------------------------------------------------
  rows.push_back({"RecorderStop", 93,
                  [](Ctx& c, Request& q) { q.i32(int32_t(c.rec)); },
                  {"qv_hdi_pvr_rec_stop", "qv_hdi_pvr_rec_close"},
                  [](const Ctx&) { return std::vector<uint32_t>{1}; },
                  [ledgerIs](const Outcome& o, const Ctx& c) {
                    EXPECT_EQ(firstCall(o, "qv_hdi_pvr_rec_stop").arg("rec_id").value, c.rec);
                    const auto close = firstCall(o, "qv_hdi_pvr_rec_close");
                    EXPECT_EQ(close.arg("rec_id").value, c.rec);
                    EXPECT_EQ(close.arg("p_close_params").bytes, std::vector<uint8_t>{0});
                    ledgerIs(o, 91, {});
                  }});
  rows.push_back({"RecorderStopFails", 93,
                  [](Ctx& c, Request& q) {
                    sim::setResult(Fn::qv_hdi_pvr_rec_stop, QV_FAILED);
                    q.i32(int32_t(c.rec));
                  },
                  {"qv_hdi_pvr_rec_stop"},
                  [](const Ctx&) { return std::vector<uint32_t>{0}; },
                  [ledgerIs](const Outcome& o, const Ctx& c) {
                    EXPECT_TRUE(hasLine(o.log, "CHECK_BREAK(QV_SUCCESS == qv_hdi_pvr_rec_stop(dev_id))"));
                    ledgerIs(o, 91, {c.rec});
                  }});
  rows.push_back({"RecorderCloseFails", 93,
                  [](Ctx& c, Request& q) {
                    sim::setResult(Fn::qv_hdi_pvr_rec_close, QV_FAILED);
                    q.i32(int32_t(c.rec));
                  },
                  {"qv_hdi_pvr_rec_stop", "qv_hdi_pvr_rec_close"},
                  [](const Ctx&) { return std::vector<uint32_t>{0}; },
                  [ledgerIs](const Outcome& o, const Ctx& c) {
                    EXPECT_TRUE(hasLine(
                        o.log, "CHECK_BREAK(QV_SUCCESS == qv_hdi_pvr_rec_close(dev_id, &rec_close_params))"));
                    ledgerIs(o, 91, {c.rec});
                  }});
  rows.push_back({"RecorderStopOfAHandleNotOwned", 93,
                  [](Ctx& c, Request& q) { q.i32(int32_t(c.rec + 1000)); },
                  {},
                  [](const Ctx&) { return std::vector<uint32_t>{0}; },
                  [](const Outcome& o, const Ctx&) {
                    EXPECT_TRUE(hasLine(o.log, "CHECK_BREAK(portting::clientHoldsHandle(client, "
                                               "HIDL_COMMAND_PVR_RECORDER_START, dev_id))"));
                  }});

  // ---- 94 --------------------------------------------------------------------------
  rows.push_back({"PlaybackOpenLocalFile", 94,
                  [](Ctx&, Request& q) { localItems(q, "/media/p.ts"); },
                  {"qv_hdi_pvr_play_open", "qv_hdi_dmx_set_source_params"},
                  nullptr,
                  [ledgerIs](const Outcome& o, const Ctx& c) {
                    ASSERT_EQ(o.reply.size(), 2u);
                    EXPECT_EQ(o.reply[0], 1u);
                    const uint32_t id = o.reply[1];
                    auto p = recordOf<qv_hdi_pvr_play_open_params_s>(firstCall(o, "qv_hdi_pvr_play_open"),
                                                                      "p_params");
                    EXPECT_EQ(p.m_is_timeshift, 0u);
                    EXPECT_EQ(p.m_word4, 1u);
                    EXPECT_STREQ(reinterpret_cast<const char*>(p.m_file_name), "/media/p.ts");
                    EXPECT_EQ(p.m_band.m_demuxid, 3u);
                    EXPECT_EQ(p.m_pid0, 0x201);
                    EXPECT_EQ(p.m_type0, 5u);
                    EXPECT_EQ(p.m_pid1, 0x202);
                    EXPECT_EQ(p.m_type1, 6u);
                    EXPECT_EQ(p.m_pcr_pid, 0x203);
                    const auto src = firstCall(o, "qv_hdi_dmx_set_source_params");
                    EXPECT_EQ(src.arg("demux_id").value, 3u);
                    auto s = recordOf<qv_hdi_dmx_source_params_s>(src, "p_source_params");
                    EXPECT_EQ(s.source_kind, 3u);
                    EXPECT_EQ(s.source_handle, id);
                    ledgerIs(o, 94, {c.play, id});
                    EXPECT_TRUE(hasLine(o.log, "]:is_timeshift=0"));
                    EXPECT_TRUE(hasLine(o.log, "]:playback localfile"));
                  }});
  rows.push_back({"PlaybackOpenTimeshift", 94,
                  [](Ctx&, Request& q) { q.i32(1).i32(0x77).i32(2); },
                  {"qv_hdi_pvr_play_open", "qv_hdi_dmx_set_source_params"},
                  nullptr,
                  [](const Outcome& o, const Ctx&) {
                    EXPECT_EQ(o.reply[0], 1u);
                    auto p = recordOf<qv_hdi_pvr_play_open_params_s>(firstCall(o, "qv_hdi_pvr_play_open"),
                                                                      "p_params");
                    EXPECT_EQ(p.m_is_timeshift, 1u);
                    EXPECT_EQ(p.m_word4, 1u);
                    uint32_t followed = 0;
                    memcpy(&followed, p.m_file_name, 4);
                    EXPECT_EQ(followed, 0x77u);
                    EXPECT_EQ(p.m_band.m_demuxid, 2u);
                    EXPECT_TRUE(hasLine(o.log, "]:is_timeshift=1"));
                    EXPECT_TRUE(hasLine(o.log, "]:playback timeshift"));
                  }});
  for (size_t len : {size_t(255), size_t(300)}) {
    rows.push_back({len == 255 ? "PlaybackFileNameOf255Bytes" : "PlaybackFileNameOf300Bytes", 94,
                    [len](Ctx&, Request& q) { localItems(q, std::string(len, 'p')); },
                    {},
                    [](const Ctx&) { return std::vector<uint32_t>{0, kInvalid}; },
                    [len](const Outcome& o, const Ctx&) {
                      EXPECT_TRUE(hasLine(o.log, "length(" + std::to_string(len) + ") > 254 "));
                    }});
  }
  rows.push_back({"PlaybackOpenFails", 94,
                  [](Ctx&, Request& q) {
                    sim::setResult(Fn::qv_hdi_pvr_play_open, QV_FAILED);
                    sim::setOutput(Fn::qv_hdi_pvr_play_open, "p_play_id", sim::le32(0x66));
                    localItems(q, "/media/p.ts");
                  },
                  {"qv_hdi_pvr_play_open"},
                  [](const Ctx&) { return std::vector<uint32_t>{0, 0x66}; },
                  [ledgerIs](const Outcome& o, const Ctx& c) {
                    EXPECT_TRUE(hasLine(o.log, kPlayOpenCond));
                    ledgerIs(o, 94, {c.play});
                  }});
  rows.push_back({"PlaybackOpenedButNotRoutedIsClosed", 94,
                  [](Ctx&, Request& q) {
                    sim::setResult(Fn::qv_hdi_dmx_set_source_params, QV_FAILED);
                    localItems(q, "/media/p.ts");
                  },
                  {"qv_hdi_pvr_play_open", "qv_hdi_dmx_set_source_params", "qv_hdi_pvr_play_close"},
                  nullptr,
                  [ledgerIs](const Outcome& o, const Ctx& c) {
                    ASSERT_EQ(o.reply.size(), 2u);
                    EXPECT_EQ(o.reply[0], 0u);
                    EXPECT_EQ(firstCall(o, "qv_hdi_pvr_play_close").arg("play_id").value, o.reply[1]);
                    EXPECT_TRUE(hasLine(o.log, "CHECK_RET(QV_SUCCESS == qv_hdi_dmx_set_source_params("
                                               "play_params.m_band.m_demuxid, &dmx_source_params))"));
                    ledgerIs(o, 94, {c.play});
                  }});

  // ---- 95, 96 ------------------------------------------------------------------------
  rows.push_back({"PlaybackSeek", 95,
                  [](Ctx& c, Request& q) { q.i32(int32_t(c.play)).i32(1).i32(2).i32(3).i64(0x0000000580000000LL); },
                  {"qv_hdi_pvr_play_seek"},
                  [](const Ctx&) { return std::vector<uint32_t>{1}; },
                  [](const Outcome& o, const Ctx& c) {
                    const auto call = firstCall(o, "qv_hdi_pvr_play_seek");
                    EXPECT_EQ(call.arg("play_id").value, c.play);
                    EXPECT_EQ(recordWords(call.arg("p_seek").bytes),
                              (std::vector<uint32_t>{1, 2, 3, 0, 0x80000000u, 5}));
                  }});
  rows.push_back({"PlaybackSeekFails", 95,
                  [](Ctx& c, Request& q) {
                    sim::setResult(Fn::qv_hdi_pvr_play_seek, QV_FAILED);
                    q.i32(int32_t(c.play)).i32(1).i32(2).i32(3).i64(9);
                  },
                  {"qv_hdi_pvr_play_seek"},
                  [](const Ctx&) { return std::vector<uint32_t>{0}; },
                  [](const Outcome& o, const Ctx&) {
                    EXPECT_TRUE(hasLine(o.log, "CHECK_RET(QV_SUCCESS == qv_hdi_pvr_play_seek(play_id, &seek_para))"));
                  }});
  rows.push_back({"PlaybackTrick", 96,
                  [](Ctx& c, Request& q) { q.i32(int32_t(c.play)).i32(4).i32(-2).i32(6).i32(7); },
                  {"qv_hdi_pvr_play_trick"},
                  [](const Ctx&) { return std::vector<uint32_t>{1}; },
                  [](const Outcome& o, const Ctx& c) {
                    const auto call = firstCall(o, "qv_hdi_pvr_play_trick");
                    EXPECT_EQ(call.arg("play_id").value, c.play);
                    EXPECT_EQ(recordWords(call.arg("p_trick").bytes), (std::vector<uint32_t>{4, 0xFFFFFFFEu, 6, 7}));
                  }});
  rows.push_back({"PlaybackTrickFails", 96,
                  [](Ctx& c, Request& q) {
                    sim::setResult(Fn::qv_hdi_pvr_play_trick, QV_FAILED);
                    q.i32(int32_t(c.play)).i32(1).i32(1).i32(1).i32(1);
                  },
                  {"qv_hdi_pvr_play_trick"},
                  [](const Ctx&) { return std::vector<uint32_t>{0}; },
                  [](const Outcome& o, const Ctx&) {
                    EXPECT_TRUE(
                        hasLine(o.log, "CHECK_RET(QV_SUCCESS == qv_hdi_pvr_play_trick(play_id, &trick_para))"));
                  }});

  // ---- 98 to 101 -----------------------------------------------------------------------
  const std::vector<std::pair<int32_t, std::string>> controls = {
      {98, "qv_hdi_pvr_play_stop"}, {100, "qv_hdi_pvr_play_pause"}, {101, "qv_hdi_pvr_play_resume"}};
  for (const auto& [cmd, fn] : controls) {
    for (bool fail : {false, true}) {
      const std::string name = std::string(fn == "qv_hdi_pvr_play_stop"    ? "PlaybackStop"
                                            : fn == "qv_hdi_pvr_play_pause" ? "PlaybackPause"
                                                                            : "PlaybackResume") +
                               (fail ? "Fails" : "");
      const std::string f = fn;
      rows.push_back({name, cmd,
                      [f, fail](Ctx& ctx, Request& q) {
                        if (fail) sim::setResult(*sim::fnByName(f), QV_FAILED);
                        q.i32(int32_t(ctx.play));
                      },
                      {f},
                      [fail](const Ctx&) { return std::vector<uint32_t>{fail ? 0u : 1u}; },
                      [f, fail](const Outcome& o, const Ctx& ctx) {
                        EXPECT_EQ(firstCall(o, f).arg("play_id").value, ctx.play);
                        EXPECT_EQ(hasLine(o.log, "CHECK_RET(QV_SUCCESS == arr_cmd_func_map[ii].pfun(dev_id))"), fail);
                      }});
    }
  }
  rows.push_back({"PlaybackStart", 99,
                  [](Ctx& c, Request& q) { q.i32(int32_t(c.play)); },
                  {"qv_hdi_pvr_play_start"},
                  [](const Ctx&) { return std::vector<uint32_t>{1}; },
                  [](const Outcome& o, const Ctx& c) {
                    const auto call = firstCall(o, "qv_hdi_pvr_play_start");
                    EXPECT_EQ(call.arg("play_id").value, c.play);
                    EXPECT_EQ(call.arg("start_status").value, 0u);
                  }});
  rows.push_back({"PlaybackStartFails", 99,
                  [](Ctx& c, Request& q) {
                    sim::setResult(Fn::qv_hdi_pvr_play_start, QV_FAILED);
                    q.i32(int32_t(c.play));
                  },
                  {"qv_hdi_pvr_play_start"},
                  [](const Ctx&) { return std::vector<uint32_t>{0}; },
                  [](const Outcome& o, const Ctx&) {
                    EXPECT_TRUE(hasLine(o.log, "CHECK_RET(QV_SUCCESS == qv_hdi_pvr_play_start(dev_id, "
                                               "QV_HDI_PVR_PLAY_STARTSTATUS_PLAY))"));
                  }});

  // ---- 102 ---------------------------------------------------------------------------------
  rows.push_back({"PlaybackClose", 102,
                  [](Ctx& c, Request& q) { q.i32(int32_t(c.play)); },
                  {"qv_hdi_pvr_play_close"},
                  [](const Ctx&) { return std::vector<uint32_t>{1}; },
                  [ledgerIs](const Outcome& o, const Ctx& c) {
                    EXPECT_EQ(firstCall(o, "qv_hdi_pvr_play_close").arg("play_id").value, c.play);
                    ledgerIs(o, 94, {});
                  }});
  rows.push_back({"PlaybackCloseFails", 102,
                  [](Ctx& c, Request& q) {
                    sim::setResult(Fn::qv_hdi_pvr_play_close, QV_FAILED);
                    q.i32(int32_t(c.play));
                  },
                  {"qv_hdi_pvr_play_close"},
                  [](const Ctx&) { return std::vector<uint32_t>{0}; },
                  [ledgerIs](const Outcome& o, const Ctx& c) {
                    EXPECT_TRUE(hasLine(o.log, "CHECK_RET(QV_SUCCESS == qv_hdi_pvr_play_close(play_id))"));
                    ledgerIs(o, 94, {c.play});
                  }});
  rows.push_back({"PlaybackCloseOfAHandleNotOwned", 102,
                  [](Ctx& c, Request& q) { q.i32(int32_t(c.play + 1000)); },
                  {},
                  [](const Ctx&) { return std::vector<uint32_t>{0}; },
                  [ledgerIs](const Outcome& o, const Ctx& c) {
                    EXPECT_TRUE(hasLine(o.log, "CHECK_BREAK(portting::clientHoldsHandle(client, "
                                               "HIDL_COMMAND_PVR_PLAYBACK_OPEN, play_id))"));
                    ledgerIs(o, 94, {c.play});
                  }});
  return rows;
}

std::string rowName(const ::testing::TestParamInfo<PvrRow>& info) { return info.param.name; }

TEST_P(PorttingPvrCmdsTest, Command) {
  const PvrRow& row = GetParam();
  Ctx ctx;
  ctx.rec = startRecorder();
  ctx.play = openPlayback();
  ASSERT_NE(ctx.rec, 0u);
  ASSERT_NE(ctx.play, 0u);
  Request req(row.cmd);
  row.items(ctx, req);
  const Outcome o = run(req);
  EXPECT_EQ(names(o.hdi), row.calls);
  if (row.reply) {
    EXPECT_EQ(o.reply, row.reply(ctx));
  } else if (!row.check) {
    EXPECT_TRUE(o.replyEmpty);
  }
  if (row.check) row.check(o, ctx);
}

INSTANTIATE_TEST_SUITE_P(Table, PorttingPvrCmdsTest, ::testing::ValuesIn(pvrRows()), rowName);

// ---- ownership across clients ----------------------------------------------------------

class PorttingPvrOwnershipTest : public PvrTest {};

TEST_F(PorttingPvrOwnershipTest, AnotherClientsCloseIsRefusedAndTheOwnerReleasesOnce) {
  const int64_t a = client_;
  const int64_t b = portting_open();
  Outcome rec = recorderOf(a);
  Outcome play = playbackOf(a);
  ASSERT_EQ(rec.reply[0], 1u);
  ASSERT_EQ(play.reply[0], 1u);
  const uint32_t r = rec.reply[1], p = play.reply[1];

  Outcome stop = run(b, Request(HIDL_COMMAND_PVR_RECORDER_STOP).i32(int32_t(r)));
  Outcome close = run(b, Request(HIDL_COMMAND_PVR_PLAYBACK_CLOSE).i32(int32_t(p)));
  EXPECT_TRUE(stop.hdi.empty());
  EXPECT_TRUE(close.hdi.empty());
  EXPECT_EQ(stop.reply, std::vector<uint32_t>{0});
  EXPECT_EQ(close.reply, std::vector<uint32_t>{0});
  EXPECT_TRUE(sim::isOpen(r));
  EXPECT_TRUE(sim::isOpen(p));

  sim::clearLog();
  portting_close(a);
  const auto calls = sim::callLog();
  ASSERT_EQ(callsNamed(calls, "qv_hdi_pvr_rec_close").size(), 1u);
  ASSERT_EQ(callsNamed(calls, "qv_hdi_pvr_play_close").size(), 1u);
  EXPECT_EQ(callsNamed(calls, "qv_hdi_pvr_rec_close")[0].arg("rec_id").value, r);
  EXPECT_EQ(callsNamed(calls, "qv_hdi_pvr_play_close")[0].arg("play_id").value, p);
  portting_close(b);
}

TEST_F(PorttingPvrOwnershipTest, AFailedStopLeavesTheRecorderToTheClientsClose) {
  Outcome rec = recorderOf(client_);
  const uint32_t r = rec.reply[1];
  sim::setResult(Fn::qv_hdi_pvr_rec_stop, QV_FAILED);
  Outcome stop = run(Request(HIDL_COMMAND_PVR_RECORDER_STOP).i32(int32_t(r)));
  EXPECT_EQ(stop.reply, std::vector<uint32_t>{0});
  sim::clearLog();
  portting_close(client_);
  EXPECT_EQ(callsNamed(sim::callLog(), "qv_hdi_pvr_rec_close").size(), 1u);
  EXPECT_FALSE(sim::isOpen(r));
}

TEST_F(PorttingPvrOwnershipTest, OpensForAClientThatIsGoneAreClosedAgain) {
  const int64_t gone = portting_open();
  portting_close(gone);
  Outcome rec = recorderOf(gone);
  EXPECT_EQ(names(rec.hdi),
            (std::vector<std::string>{"qv_hdi_pvr_rec_open", "qv_hdi_pvr_rec_start", "qv_hdi_pvr_rec_close"}));
  ASSERT_EQ(rec.reply.size(), 2u);
  EXPECT_EQ(rec.reply[0], 0u);
  EXPECT_EQ(rec.reply[1], kInvalid) << "no recorder id";
  EXPECT_FALSE(sim::isOpen(static_cast<uint32_t>(rec.hdi.back().arg("rec_id").value)));
  EXPECT_TRUE(hasLine(rec.log, "CHECK_BREAK(portting::recoderClientSource(client, HIDL_COMMAND_PVR_RECORDER_START, "
                               "rec_id))"));
  Outcome play = playbackOf(gone);
  EXPECT_EQ(names(play.hdi), (std::vector<std::string>{"qv_hdi_pvr_play_open", "qv_hdi_dmx_set_source_params",
                                                        "qv_hdi_pvr_play_close"}));
  ASSERT_EQ(play.reply.size(), 2u);
  EXPECT_EQ(play.reply[0], 0u);
  EXPECT_EQ(play.reply[1], kInvalid) << "no playback id";
  EXPECT_FALSE(sim::isOpen(static_cast<uint32_t>(play.hdi.back().arg("play_id").value)));
  EXPECT_TRUE(hasLine(play.log, "CHECK_BREAK(portting::recoderClientSource(client, HIDL_COMMAND_PVR_PLAYBACK_OPEN, "
                                "play_id))"));
}

}  // namespace
}  // namespace porttingtest
