// The AV player commands, one row per command number and per edge case:
// request and driver script in, driver calls with their records, reply
// words, ledger and log lines out.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stddef.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <stbroot/root_testing.h>
#include <stbtest/process.h>

#include "portting_fixture.h"

namespace porttingtest {
namespace {

namespace sim = qvhdi::sim;
using sim::Fn;

constexpr uint32_t kH = 0xA5A50001u;  // stands for the player's handle in expected words
constexpr uint32_t kMinus1 = 0xFFFFFFFFu;

qv_hdi_av_settings_s settingsOf(const sim::CallRecord& c) {
  qv_hdi_av_settings_s s;
  const std::vector<uint8_t>& b = c.arg("p_settings").bytes;
  EXPECT_EQ(b.size(), sizeof(s));
  memset(&s, 0, sizeof(s));
  memcpy(&s, b.data(), std::min(b.size(), sizeof(s)));
  return s;
}

// What the driver's player settings hold before a command changes them.
qv_hdi_av_settings_s driverSettings() {
  qv_hdi_av_settings_s s;
  memset(&s, 0, sizeof(s));
  s.m_demux_id = 7;
  s.m_vid_stop_mode = 2;
  s.m_vid_type = 11;
  s.m_aud_type = 12;
  s.m_aud_channel = 3;
  s.m_word92 = 0x92;
  s.m_left_vol = 50;
  s.m_right_vol = 51;
  s.m_pcr_pid = 0x100;
  s.m_aud_pid = 0x101;
  s.m_vid_pid = 0x102;
  s.m_preselection_id = 9;
  memcpy(s.m_first_language, "eng", 3);
  memcpy(s.m_second_language, "fra", 3);
  s.m_aux_pid = 0x103;
  s.m_aux_type = 13;
  s.m_aux_word0 = 14;
  s.m_aux_word1 = 15;
  s.reserved8[0] = 0xEE;
  return s;
}

std::string lang(const uint8_t (&f)[16]) {
  EXPECT_EQ(f[15], 0) << "stays terminated";
  return std::string(reinterpret_cast<const char*>(f), strnlen(reinterpret_cast<const char*>(f), 16));
}

// A request's items, copyable, written into a Request when the row runs.
class Items {
 public:
  explicit Items(int32_t cmd) : cmd_(cmd) {}
  Items& i32(int32_t v) {
    ops_.push_back({true, v, {}});
    return *this;
  }
  Items& text(const std::string& t) {
    ops_.push_back({false, 0, t});
    return *this;
  }
  int32_t cmd() const { return cmd_; }
  void writeInto(Request& r) const {
    for (const Op& op : ops_) {
      if (op.scalar) {
        r.i32(op.value);
      } else {
        r.text(op.text);
      }
    }
  }

 private:
  struct Op {
    bool scalar;
    int32_t value;
    std::string text;
  };
  int32_t cmd_;
  std::vector<Op> ops_;
};

Items req(int32_t cmd) { return Items(cmd); }

struct Line {
  std::string fn;    // function named in the prefix
  std::string text;  // after "]:"
};

struct AvRow {
  const char* name;
  std::function<Items(uint32_t h)> request;
  std::function<void()> script;
  std::vector<std::string> calls;  // driver calls in order
  std::vector<uint32_t> reply;     // kH: the player's handle
  bool emptyReply;
  std::vector<Line> errors;  // every error line
  std::vector<Line> infos;   // some info lines
  std::function<void(const Outcome&, uint32_t h)> check;
  // The ledger's handles of command 62 afterwards; unset: the player alone.
  std::function<std::vector<uint32_t>(const Outcome&, uint32_t h)> ledger = nullptr;
};



const std::string kGetFail = "CHECK_BREAK(QV_SUCCESS == qv_hdi_av_get(av_handle, &settings))";
const std::string kSetFail = "CHECK_BREAK(QV_SUCCESS == qv_hdi_av_set(av_handle, &settings))";

std::vector<AvRow> avRows() {
  const auto fail = [](Fn fn) { return [fn] { sim::setResult(fn, QV_FAILED); }; };
  const auto withSettings = [] { sim::setOutput(Fn::qv_hdi_av_get, "p_settings", sim::bytesOf(driverSettings())); };
  std::vector<AvRow> rows;
  // 58 and 85: two items read, no case.
  for (int32_t cmd : {58, 85}) {
    rows.push_back({cmd == 58 ? "58_bound_reads_two_items" : "85_bound_reads_two_items",
                    [cmd](uint32_t h) { return req(cmd).i32(static_cast<int32_t>(h)).i32(0); }, {}, {}, {}, true,
                    {}, {{"decoder_control", "av_handle=0x%HEX,type=0"}}, nullptr});
  }
  rows.push_back({"59_set_source", [](uint32_t h) { return req(59).i32(static_cast<int32_t>(h)).i32(0x21); },
                  withSettings, {"qv_hdi_av_get", "qv_hdi_av_set"}, {1}, false, {},
                  {{"avplay_set_source", "av_handle=0x%HEX,demux_id=0x21"}},
                  [](const Outcome& o, uint32_t h) {
                    const auto set = callsNamed(o.hdi, "qv_hdi_av_set")[0];
                    EXPECT_EQ(set.arg("av_handle").value, h);
                    qv_hdi_av_settings_s want = driverSettings();
                    want.m_demux_id = 0x21;
                    EXPECT_EQ(set.arg("p_settings").bytes, sim::bytesOf(want)) << "only the demux id changes";
                  }});
  rows.push_back({"59_get_fails", [](uint32_t h) { return req(59).i32(static_cast<int32_t>(h)).i32(1); },
                  fail(Fn::qv_hdi_av_get), {"qv_hdi_av_get"}, {0}, false, {{"settings_get", kGetFail}}, {},
                  nullptr});
  rows.push_back({"59_set_fails", [](uint32_t h) { return req(59).i32(static_cast<int32_t>(h)).i32(1); },
                  fail(Fn::qv_hdi_av_set), {"qv_hdi_av_get", "qv_hdi_av_set"}, {0}, false,
                  {{"settings_set", kSetFail}}, {}, nullptr});
  const auto start60 = [](uint32_t mask, std::vector<std::string> langs) {
    return [mask, langs](uint32_t h) {
      Items r = req(60);
      r.i32(static_cast<int32_t>(h)).i32(0x10200).i32(27).i32(0x30201).i32(3).i32(0x40202).i32(99);
      r.i32(0x203).i32(4).i32(0x55).i32(0x66).i32(static_cast<int32_t>(mask));
      for (const std::string& l : langs) r.text(l);
      return r;
    };
  };
  rows.push_back({"60_start_both_languages_cut_to_15",
                  start60(3, {"abcdefghijklmnopqrst", "deu"}), withSettings,
                  {"qv_hdi_av_get", "qv_hdi_av_set", "qv_hdi_av_start"}, {1}, false, {},
                  {{"avplay_start",
                    "video (pid=512-0x200,type=27),audio (pid=513-0x201,type=3,preselectionid=0x66 "
                    "firstlanguge=abcdefghijklmno, secondlanguage=deu) pcr=514-0x202"}},
                  [](const Outcome& o, uint32_t) {
                    const auto s = settingsOf(callsNamed(o.hdi, "qv_hdi_av_set")[0]);
                    EXPECT_EQ(s.m_vid_pid, 0x200);
                    EXPECT_EQ(s.m_vid_type, 27u);
                    EXPECT_EQ(s.m_aud_pid, 0x201);
                    EXPECT_EQ(s.m_aud_type, 3u);
                    EXPECT_EQ(s.m_pcr_pid, 0x202);
                    EXPECT_EQ(s.m_aux_pid, 0x203);
                    EXPECT_EQ(s.m_aux_type, 4u);
                    EXPECT_EQ(s.m_aux_word0, 0x55u);
                    EXPECT_EQ(s.m_aux_word1, 0x55u);
                    EXPECT_EQ(s.m_word92, 0u);
                    EXPECT_EQ(s.m_preselection_id, 0x66u);
                    EXPECT_EQ(lang(s.m_first_language), "abcdefghijklmno");
                    EXPECT_EQ(lang(s.m_second_language), "deu");
                    EXPECT_EQ(s.m_demux_id, 7u) << "untouched";
                    EXPECT_EQ(s.m_left_vol, 50u) << "untouched";
                  }});
  rows.push_back({"60_mask_2_reads_one_text_as_second_language", start60(2, {"ita"}), withSettings,
                  {"qv_hdi_av_get", "qv_hdi_av_set", "qv_hdi_av_start"}, {1}, false, {}, {},
                  [](const Outcome& o, uint32_t) {
                    const auto s = settingsOf(callsNamed(o.hdi, "qv_hdi_av_set")[0]);
                    EXPECT_EQ(lang(s.m_first_language), "eng") << "the driver's";
                    EXPECT_EQ(lang(s.m_second_language), "ita");
                  }});
  rows.push_back({"60_start_fails", start60(0, {}), fail(Fn::qv_hdi_av_start),
                  {"qv_hdi_av_get", "qv_hdi_av_set", "qv_hdi_av_start"}, {0}, false,
                  {{"avplay_start", "CHECK_BREAK(QV_SUCCESS == qv_hdi_av_start(av_handle))"}}, {}, nullptr});
  rows.push_back({"60_get_fails", start60(1, {"eng"}), fail(Fn::qv_hdi_av_get), {"qv_hdi_av_get"}, {0}, false,
                  {{"settings_get", kGetFail}}, {}, nullptr});
  rows.push_back({"61_stop", [](uint32_t h) { return req(61).i32(static_cast<int32_t>(h)); }, {},
                  {"qv_hdi_av_stop"}, {1}, false, {}, {}, nullptr});
  rows.push_back({"61_stop_fails", [](uint32_t h) { return req(61).i32(static_cast<int32_t>(h)); },
                  fail(Fn::qv_hdi_av_stop), {"qv_hdi_av_stop"}, {0}, false,
                  {{"avplay_stop", "CHECK_RET(QV_SUCCESS == qv_hdi_av_stop(av_handle))"}}, {}, nullptr});
  const std::vector<std::string> eventsOff(5, "qv_hdi_av_evt_config");
  std::vector<std::string> openCalls = {"qv_hdi_av_open"};
  openCalls.insert(openCalls.end(), eventsOff.begin(), eventsOff.end());
  rows.push_back({"62_open_records_the_player", [](uint32_t) { return req(62).i32(32); }, {}, openCalls,
                  {1, kH + 1}, false, {}, {},
                  [](const Outcome& o, uint32_t) {
                    EXPECT_EQ(o.hdi[0].arg("decoder_id").value, 32u);
                    EXPECT_EQ(recordWords(o.hdi[0].arg("p_open_params").bytes), std::vector<uint32_t>{1});
                  },
                  [](const Outcome& o, uint32_t h) { return std::vector<uint32_t>{h, o.reply.at(1)}; }});
  std::vector<std::string> closeCalls = eventsOff;
  closeCalls.push_back("qv_hdi_av_stop");
  closeCalls.push_back("qv_hdi_av_close");
  rows.push_back({"63_close_of_the_own_player", [](uint32_t h) { return req(63).i32(static_cast<int32_t>(h)); }, {},
                  closeCalls, {1}, false, {}, {},
                  [](const Outcome& o, uint32_t h) {
                    EXPECT_EQ(recordWords(callsNamed(o.hdi, "qv_hdi_av_close")[0].arg("p_close_params").bytes),
                              std::vector<uint32_t>{0});
                    EXPECT_EQ(avplay_decoder2handle(1), kMinus1);
                    EXPECT_FALSE(sim::isOpen(h));
                  },
                  [](const Outcome&, uint32_t) { return std::vector<uint32_t>{}; }});
  rows.push_back({"63_close_of_a_handle_not_opened_by_the_client",
                  [](uint32_t h) { return req(63).i32(static_cast<int32_t>(h + 1)); }, {}, {}, {0}, false,
                  {{"avplay_close", "CHECK_BREAK(clientHoldsHandle(client, HIDL_COMMAND_AVPLAYER_OPEN, av_handle))"}},
                  {}, nullptr});
  rows.push_back({"66_snapshot_name_of_300_characters",
                  [](uint32_t h) { return req(66).i32(static_cast<int32_t>(h)).i32(5).i32(6).i32(0).text(std::string(300, 'x')); },
                  [] { sim::setSnapshotPicture(std::vector<uint8_t>{1}, 1); }, {}, {0}, false,
                  {{"avplay_snapshot", "CHECK_BREAK(strlen(str8.string()) < QV_HDI_FILE_NAME_LENGTH + 1)"}}, {},
                  nullptr});
  rows.push_back({"62_open_of_a_decoder_held_answers_minus_1", [](uint32_t) { return req(62).i32(1); }, {}, {},
                  {0, kMinus1}, false, {}, {}, nullptr});
  rows.push_back({"62_open_of_an_unknown_decoder", [](uint32_t) { return req(62).i32(3); }, {}, {},
                  {0, kMinus1}, false, {}, {}, nullptr});
  rows.push_back({"62_open_fails", [](uint32_t) { return req(62).i32(2); }, fail(Fn::qv_hdi_av_open),
                  {"qv_hdi_av_open"}, {0, kMinus1}, false,
                  {{"Resource.cpp,open_avplay", "Open AV[1]<=>(0x4294967295-0xffffffff) failed!"}}, {}, nullptr});
  rows.push_back({"64_set_volume", [](uint32_t h) { return req(64).i32(static_cast<int32_t>(h)).i32(10).i32(20); },
                  withSettings, {"qv_hdi_av_get", "qv_hdi_av_set"}, {1}, false, {},
                  {{"avplay_set_volume", "settings.m_left_vol=10"}},
                  [](const Outcome& o, uint32_t) {
                    qv_hdi_av_settings_s want = driverSettings();
                    want.m_left_vol = 10;
                    want.m_right_vol = 20;
                    EXPECT_EQ(callsNamed(o.hdi, "qv_hdi_av_set")[0].arg("p_settings").bytes, sim::bytesOf(want));
                  }});
  rows.push_back({"65_set_aux_audio",
                  [](uint32_t h) { return req(65).i32(static_cast<int32_t>(h)).i32(0x70333).i32(5).i32(6).i32(8); },
                  withSettings, {"qv_hdi_av_get", "qv_hdi_av_set"}, {1}, false, {}, {},
                  [](const Outcome& o, uint32_t) {
                    qv_hdi_av_settings_s want = driverSettings();
                    want.m_aux_pid = 0x333;
                    want.m_aux_type = 5;
                    want.m_aux_word0 = 6;
                    want.m_aux_word1 = 8;
                    want.m_word92 = 0;
                    EXPECT_EQ(callsNamed(o.hdi, "qv_hdi_av_set")[0].arg("p_settings").bytes, sim::bytesOf(want));
                  }});
  rows.push_back({"65_set_fails", [](uint32_t h) { return req(65).i32(static_cast<int32_t>(h)).i32(1).i32(2).i32(3).i32(4); },
                  fail(Fn::qv_hdi_av_set), {"qv_hdi_av_get", "qv_hdi_av_set"}, {0}, false,
                  {{"settings_set", kSetFail}}, {}, nullptr});
  // 67 reads no item: the request holds none.
  const auto drvWords = [] {
    qv_hdi_av_drv_handle_s d;
    for (uint32_t i = 0; i < 52; ++i) d.w[i] = 1000 + i;
    sim::setOutput(Fn::qv_hdi_av_get_drv_handle, "p_drv_handle", sim::bytesOf(d));
  };
  rows.push_back({"67_driver_handle_24_words", [](uint32_t) { return req(67); }, drvWords,
                  {"qv_hdi_av_get_drv_handle"},
                  {1, 22, 1000, 1001, 1002, 1003, 1004, 1005, 1012, 1013, 1014, 1015, 1016, 1017, 1024, 1026, 1028,
                   1030, 1032, 1034, 1048, 1049, 1050, 1051},
                  false, {}, {}, nullptr});
  rows.push_back({"67_fails_still_answers_the_zeroed_words", [](uint32_t) { return req(67); },
                  fail(Fn::qv_hdi_av_get_drv_handle), {"qv_hdi_av_get_drv_handle"},
                  {0, 22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false,
                  {{"avplay_get_drv_handle", "CHECK_RET(QV_SUCCESS == qv_hdi_av_get_drv_handle(&drv_handle))"}}, {},
                  nullptr});
  rows.push_back({"68_video_start",
                  [](uint32_t h) { return req(68).i32(static_cast<int32_t>(h)).i32(0).i32(0x1ABC).i32(27); },
                  withSettings, {"qv_hdi_av_get", "qv_hdi_av_set", "qv_hdi_av_start_video"}, {1}, false, {},
                  {{"decoder_start", "av_handle=0x%HEX,type=0"}, {"decoder_start", "video pid=6844,type=27"}},
                  [](const Outcome& o, uint32_t) {
                    qv_hdi_av_settings_s want = driverSettings();
                    want.m_vid_pid = 0x1ABC;
                    want.m_vid_type = 27;
                    EXPECT_EQ(callsNamed(o.hdi, "qv_hdi_av_set")[0].arg("p_settings").bytes, sim::bytesOf(want));
                  }});
  rows.push_back({"68_audio_start_with_languages",
                  [](uint32_t h) {
                    return req(68).i32(static_cast<int32_t>(h)).i32(1).i32(0x44).i32(6).i32(3).i32(3).text("spa").text(
                        "0123456789abcdefXYZ");
                  },
                  withSettings, {"qv_hdi_av_get", "qv_hdi_av_set", "qv_hdi_av_start_audio"}, {1}, false, {},
                  {{"decoder_start", "audio pid=68,type=6,preselectionid:3, language 1th:spa, 2nd:0123456789abcde"}},
                  [](const Outcome& o, uint32_t) {
                    qv_hdi_av_settings_s want = driverSettings();
                    want.m_aud_pid = 0x44;
                    want.m_aud_type = 6;
                    want.m_preselection_id = 3;
                    memset(want.m_first_language, 0, 16);
                    memcpy(want.m_first_language, "spa", 3);
                    memcpy(want.m_second_language, "0123456789abcde", 15);
                    EXPECT_EQ(callsNamed(o.hdi, "qv_hdi_av_set")[0].arg("p_settings").bytes, sim::bytesOf(want));
                  }});
  rows.push_back({"68_audio_start_fails",
                  [](uint32_t h) { return req(68).i32(static_cast<int32_t>(h)).i32(1).i32(1).i32(1).i32(0).i32(0); },
                  fail(Fn::qv_hdi_av_start_audio), {"qv_hdi_av_get", "qv_hdi_av_set", "qv_hdi_av_start_audio"}, {0},
                  false, {{"decoder_start", "CHECK_BREAK(QV_SUCCESS == qv_hdi_av_start_audio(av_handle))"}}, {},
                  nullptr});
  struct Dec {
    int32_t cmd;
    const char* video;
    const char* audio;  // null: no row
  };
  const Dec decs[] = {{69, "qv_hdi_av_stop_video", "qv_hdi_av_stop_audio"},
                      {70, "qv_hdi_av_pause_video", "qv_hdi_av_pause_audio"},
                      {71, "qv_hdi_av_resume_video", "qv_hdi_av_resume_audio"},
                      {72, "qv_hdi_av_freeze_video", nullptr},
                      {73, "qv_hdi_av_clear_video", nullptr}};
  for (const Dec& d : decs) {
    const int32_t cmd = d.cmd;
    rows.push_back({"decoder_video", [cmd](uint32_t h) { return req(cmd).i32(static_cast<int32_t>(h)).i32(0); }, {},
                    {d.video}, {1}, false, {}, {{"decoder_control", "av_handle=0x%HEX,type=0"}}, nullptr});
    if (d.audio != nullptr) {
      rows.push_back({"decoder_audio", [cmd](uint32_t h) { return req(cmd).i32(static_cast<int32_t>(h)).i32(5); },
                      {}, {d.audio}, {1}, false, {}, {{"decoder_control", "av_handle=0x%HEX,type=5"}}, nullptr});
    } else {
      rows.push_back({"decoder_audio_without_row",
                      [cmd](uint32_t h) { return req(cmd).i32(static_cast<int32_t>(h)).i32(1); }, {}, {}, {}, true,
                      {}, {}, nullptr});
    }
  }
  rows.push_back({"70_video_pause_fails", [](uint32_t h) { return req(70).i32(static_cast<int32_t>(h)).i32(0); },
                  fail(Fn::qv_hdi_av_pause_video), {"qv_hdi_av_pause_video"}, {0}, false,
                  {{"decoder_call", "CHECK_RET(QV_SUCCESS == arr_cmd_func_map[type][ii].pfun(av_handle))"}}, {},
                  nullptr});
  rows.push_back({"74_stop_mode", [](uint32_t h) { return req(74).i32(static_cast<int32_t>(h)).i32(1); },
                  withSettings, {"qv_hdi_av_get", "qv_hdi_av_set"}, {1}, false, {},
                  {{"decoder_set_stop_mode", "settings.m_vid_stop_mode=1"}},
                  [](const Outcome& o, uint32_t) {
                    qv_hdi_av_settings_s want = driverSettings();
                    want.m_vid_stop_mode = 1;
                    EXPECT_EQ(callsNamed(o.hdi, "qv_hdi_av_set")[0].arg("p_settings").bytes, sim::bytesOf(want));
                  }});
  const auto display = [] {
    qv_hdi_av_display_settings_s d;
    for (uint32_t i = 0; i < 10; ++i) reinterpret_cast<uint32_t*>(&d)[i] = 0x40 + i;
    sim::setOutput(Fn::qv_hdi_av_display_get, "p_settings", sim::bytesOf(d));
  };
  rows.push_back({"75_aspect_ratio_conversion",
                  [](uint32_t h) { return req(75).i32(static_cast<int32_t>(h)).i32(1).i32(4); }, display,
                  {"qv_hdi_av_display_get", "qv_hdi_av_display_set"}, {1}, false, {},
                  {{"vdec_set_display", "settings.m_aspect_ratio_conv=4"}},
                  [](const Outcome& o, uint32_t h) {
                    const auto set = callsNamed(o.hdi, "qv_hdi_av_display_set")[0];
                    EXPECT_EQ(set.arg("av_handle").value, h);
                    EXPECT_EQ(set.arg("channel").value, 1u);
                    EXPECT_EQ(callsNamed(o.hdi, "qv_hdi_av_display_get")[0].arg("channel").value, 1u);
                    EXPECT_EQ(recordWords(set.arg("p_settings").bytes),
                              (std::vector<uint32_t>{0x40, 0x41, 0x42, 4, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49}));
                  }});
  rows.push_back({"76_aspect_ratio", [](uint32_t h) { return req(76).i32(static_cast<int32_t>(h)).i32(0).i32(2); },
                  display, {"qv_hdi_av_display_get", "qv_hdi_av_display_set"}, {1}, false, {},
                  {{"vdec_set_display", "settings.m_aspect_ratio=2"}},
                  [](const Outcome& o, uint32_t) {
                    EXPECT_EQ(recordWords(callsNamed(o.hdi, "qv_hdi_av_display_set")[0].arg("p_settings").bytes),
                              (std::vector<uint32_t>{0x40, 0x41, 2, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49}));
                  }});
  rows.push_back({"76_display_get_fails",
                  [](uint32_t h) { return req(76).i32(static_cast<int32_t>(h)).i32(0).i32(2); },
                  fail(Fn::qv_hdi_av_display_get), {"qv_hdi_av_display_get"}, {0}, false,
                  {{"vdec_set_display",
                    "CHECK_BREAK(QV_SUCCESS == qv_hdi_av_display_get(av_handle, channel, &settings))"}},
                  {}, nullptr});
  rows.push_back({"75_display_set_fails",
                  [](uint32_t h) { return req(75).i32(static_cast<int32_t>(h)).i32(0).i32(2); },
                  fail(Fn::qv_hdi_av_display_set), {"qv_hdi_av_display_get", "qv_hdi_av_display_set"}, {0}, false,
                  {{"vdec_set_display",
                    "CHECK_BREAK(QV_SUCCESS == qv_hdi_av_display_set(av_handle, channel, &settings))"}},
                  {}, nullptr});
  const auto status = [] {
    qv_hdi_av_status_s s;
    auto* a = reinterpret_cast<uint32_t*>(&s.m_audio);
    for (uint32_t i = 0; i < 47; ++i) a[i] = 0x200 + i;
    auto* v = reinterpret_cast<uint32_t*>(&s.m_video);
    for (uint32_t i = 0; i < 40; ++i) v[i] = 0x100 + i;
    s.m_video.m_value76 = 0x7676;
    s.m_video.m_value78 = 0x7878;
    sim::setOutput(Fn::qv_hdi_av_get_status, "p_status", sim::bytesOf(s));
  };
  rows.push_back({"77_video_status", [](uint32_t h) { return req(77).i32(static_cast<int32_t>(h)); }, status,
                  {"qv_hdi_av_get_status"},
                  {1, 13, 0x100, 0x101, 0x104, 0x105, 0x106, 0x107, 0x10e, 0x10f, 0x110, 0x111, 0x112, 0x7676, 0x7878},
                  false, {}, {}, nullptr});
  rows.push_back({"77_fails_still_answers_13_zero_words", [](uint32_t h) { return req(77).i32(static_cast<int32_t>(h)); },
                  fail(Fn::qv_hdi_av_get_status), {"qv_hdi_av_get_status"},
                  {0, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false,
                  {{"av_status_get", "CHECK_RET(QV_SUCCESS == qv_hdi_av_get_status(av_handle, &status))"}}, {},
                  nullptr});
  rows.push_back({"78_audio_status", [](uint32_t h) { return req(78).i32(static_cast<int32_t>(h)); }, status,
                  {"qv_hdi_av_get_status"},
                  {1, 15, 0x200, 0x201, 0x202, 0x203, 0x204, 0x205, 0x206, 0x207, 0x208, 0x209, 0x20f, 0x210, 0x211,
                   0x212, 0x213},
                  false, {}, {{"adec_get_status", "status.m_pts=529"}}, nullptr});
  for (int32_t cmd : {79, 80}) {
    const char* fn = cmd == 79 ? "qv_hdi_av_set_video_output_window" : "qv_hdi_av_set_video_input_window";
    rows.push_back({cmd == 79 ? "79_output_window" : "80_input_window",
                    [cmd](uint32_t h) { return req(cmd).i32(static_cast<int32_t>(h)).i32(1).i32(10).i32(20).i32(1280).i32(720); },
                    {}, {fn}, {1}, false, {}, {},
                    [fn](const Outcome& o, uint32_t h) {
                      const auto c = callsNamed(o.hdi, fn)[0];
                      EXPECT_EQ(c.arg("av_handle").value, h);
                      EXPECT_EQ(c.arg("channel").value, 1u);
                      EXPECT_EQ(c.arg("x").value, 10u);
                      EXPECT_EQ(c.arg("y").value, 20u);
                      EXPECT_EQ(c.arg("width").value, 1280u);
                      EXPECT_EQ(c.arg("height").value, 720u);
                    }});
  }
  rows.push_back({"79_output_window_fails",
                  [](uint32_t h) { return req(79).i32(static_cast<int32_t>(h)).i32(0).i32(0).i32(0).i32(1).i32(1); },
                  fail(Fn::qv_hdi_av_set_video_output_window), {"qv_hdi_av_set_video_output_window"}, {0}, false,
                  {{"display_output_window",
                    "CHECK_RET(QV_SUCCESS == qv_hdi_av_set_video_output_window(av_handle, ch, x, y, w, h))"}},
                  {}, nullptr});
  rows.push_back({"81_audio_channel", [](uint32_t h) { return req(81).i32(static_cast<int32_t>(h)).i32(2); },
                  withSettings, {"qv_hdi_av_get", "qv_hdi_av_set"}, {1}, false, {}, {},
                  [](const Outcome& o, uint32_t) {
                    qv_hdi_av_settings_s want = driverSettings();
                    want.m_aud_channel = 2;
                    EXPECT_EQ(callsNamed(o.hdi, "qv_hdi_av_set")[0].arg("p_settings").bytes, sim::bytesOf(want));
                  }});
  rows.push_back({"82_bypass_on", [](uint32_t h) { return req(82).i32(static_cast<int32_t>(h)).i32(7); }, withSettings,
                  {"qv_hdi_av_get", "qv_hdi_av_set"}, {1, 1}, false, {}, {},
                  [](const Outcome& o, uint32_t) {
                    qv_hdi_av_settings_s want = driverSettings();
                    want.m_aud_bypass = 1;
                    EXPECT_EQ(callsNamed(o.hdi, "qv_hdi_av_set")[0].arg("p_settings").bytes, sim::bytesOf(want));
                  }});
  rows.push_back({"82_bypass_zero_answers_the_state_and_changes_nothing",
                  [](uint32_t h) { return req(82).i32(static_cast<int32_t>(h)).i32(0); },
                  [] {
                    qv_hdi_av_settings_s s = driverSettings();
                    s.m_aud_bypass = 1;
                    sim::setOutput(Fn::qv_hdi_av_get, "p_settings", sim::bytesOf(s));
                  },
                  {"qv_hdi_av_get"}, {1, 1}, false, {}, {}, nullptr});
  rows.push_back({"82_bypass_off_state", [](uint32_t h) { return req(82).i32(static_cast<int32_t>(h)).i32(0); },
                  withSettings, {"qv_hdi_av_get"}, {1, 0}, false, {}, {}, nullptr});
  rows.push_back({"82_get_fails", [](uint32_t h) { return req(82).i32(static_cast<int32_t>(h)).i32(1); },
                  fail(Fn::qv_hdi_av_get), {"qv_hdi_av_get"}, {0, 0}, false, {{"settings_get", kGetFail}}, {},
                  nullptr});
  rows.push_back({"83_enable", [](uint32_t h) { return req(83).i32(static_cast<int32_t>(h)); }, {},
                  {"qv_hdi_av_enable"}, {1}, false, {}, {{"display_switch", "av_handle=0x%HEX"}}, nullptr});
  rows.push_back({"84_disable_fails", [](uint32_t h) { return req(84).i32(static_cast<int32_t>(h)); },
                  fail(Fn::qv_hdi_av_disable), {"qv_hdi_av_disable"}, {0}, false,
                  {{"display_disable", "CHECK_RET(QV_SUCCESS == qv_hdi_av_disable())"}}, {}, nullptr});
  rows.push_back({"83_enable_fails", [](uint32_t h) { return req(83).i32(static_cast<int32_t>(h)); },
                  fail(Fn::qv_hdi_av_enable), {"qv_hdi_av_enable"}, {0}, false,
                  {{"display_enable", "CHECK_RET(QV_SUCCESS == qv_hdi_av_enable())"}}, {}, nullptr});
  return rows;
}

std::string hex(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "%x", v);
  return b;
}

std::string withHandle(std::string text, uint32_t h) {
  const size_t at = text.find("%HEX");
  if (at != std::string::npos) text.replace(at, 4, hex(h));
  return text;
}

class AvplayCmdsTest : public PorttingTest {
 protected:
  // A player of decoder 1 opened by client_.
  uint32_t openPlayer() {
    const Outcome o = run(Request(62).i32(1));
    EXPECT_EQ(o.reply.size(), 2u);
    EXPECT_EQ(o.reply[0], 1u);
    return o.reply.size() == 2 ? o.reply[1] : kMinus1;
  }

  void expectLines(const std::vector<Line>& lines, const std::string& row) {
    for (const Line& l : lines) {
      const std::string where = l.fn.find(".cpp,") != std::string::npos ? l.fn : "AudioVideoPlay.cpp," + l.fn;
      EXPECT_EQ(countLines("D[" + where + ",", "]:" + l.text), 1u) << row << ": " << l.text;
    }
  }
};

TEST_F(AvplayCmdsTest, EveryCommandOfTheTable) {
  for (const AvRow& row : avRows()) {
    SCOPED_TRACE(row.name);
    start();
    const uint32_t h = openPlayer();
    ASSERT_NE(h, kMinus1);
    sim::clearOutputs(Fn::qv_hdi_av_get);
    const Items items = row.request(h);
    Request r(items.cmd());
    items.writeInto(r);
    const Outcome o = run(r, row.script);
    EXPECT_EQ(names(o.hdi), row.calls);
    for (const auto& c : o.hdi) {
      for (const auto& a : c.args) {
        if (a.name == "av_handle" && items.cmd() != HIDL_COMMAND_AVPLAYER_OPEN) {
          EXPECT_EQ(a.value, h) << sim::fnName(c.fn);
        }
      }
    }
    EXPECT_EQ(o.replyEmpty, row.emptyReply);
    std::vector<uint32_t> want = row.reply;
    for (uint32_t& w : want) {
      if (w == kH) w = h;
      // kH + 1: a new handle, any value but -1.
      if (w == kH + 1 && o.reply.size() == want.size() && o.reply[&w - want.data()] != kMinus1) {
        w = o.reply[&w - want.data()];
      }
    }
    EXPECT_EQ(o.reply, want);
    // Unless the row says otherwise, the player stays in the ledger whatever
    // the command did.
    const std::vector<uint32_t> ledger = row.ledger ? row.ledger(o, h) : std::vector<uint32_t>{h};
    if (ledger.empty()) {
      EXPECT_TRUE(o.ledger.empty());
    } else {
      ASSERT_EQ(o.ledger.size(), 1u);
      EXPECT_EQ(o.ledger[0].cmd, 62);
      EXPECT_EQ(o.ledger[0].handles, ledger);
    }
    std::vector<Line> errors = row.errors;
    expectLines(errors, row.name);
    EXPECT_EQ(countErrorLines(""), errors.size());
    std::vector<Line> infos = row.infos;
    for (Line& l : infos) l.text = withHandle(l.text, h);
    expectLines(infos, row.name);
    if (row.check) row.check(o, h);
    // Back to a fresh layer and driver for the next row.
    portting::testing::reset();
    sim::reset();
    FakeDmd::get().reset();
    client_ = portting_open();
  }
}

TEST_F(AvplayCmdsTest, OpenRecordsThePlayerAndCloseRemovesIt) {
  start();
  Outcome o = run(Request(62).i32(4));
  ASSERT_EQ(o.reply.size(), 2u);
  const uint32_t h = o.reply[1];
  EXPECT_EQ(o.reply[0], 1u);
  EXPECT_EQ(names(o.hdi), (std::vector<std::string>{"qv_hdi_av_open", "qv_hdi_av_evt_config", "qv_hdi_av_evt_config",
                                                   "qv_hdi_av_evt_config", "qv_hdi_av_evt_config",
                                                   "qv_hdi_av_evt_config"}));
  EXPECT_EQ(o.hdi[0].arg("decoder_id").value, 4u);
  EXPECT_EQ(recordWords(o.hdi[0].arg("p_open_params").bytes), std::vector<uint32_t>{1});
  ASSERT_EQ(o.ledger.size(), 1u);
  EXPECT_EQ(o.ledger[0].cmd, 62);
  EXPECT_EQ(o.ledger[0].handles, std::vector<uint32_t>{h});
  // The same decoder again: held.
  o = run(Request(62).i32(4));
  EXPECT_EQ(o.reply, (std::vector<uint32_t>{0, kMinus1}));
  EXPECT_EQ(o.ledger[0].handles, std::vector<uint32_t>{h});

  o = run(Request(63).i32(static_cast<int32_t>(h)));
  EXPECT_EQ(o.reply, std::vector<uint32_t>{1});
  EXPECT_TRUE(o.ledger.empty());
  const auto closes = callsNamed(o.hdi, "qv_hdi_av_close");
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].arg("av_handle").value, h);
  EXPECT_EQ(callsNamed(o.hdi, "qv_hdi_av_stop").size(), 1u);
  // The decoder can be opened again.
  o = run(Request(62).i32(4));
  EXPECT_EQ(o.reply[0], 1u);
}

// A client that is not registered keeps no player: it is closed again and
// its decoder is free.
TEST_F(AvplayCmdsTest, AnOpenForAnUnknownClientLeavesNoPlayer) {
  start();
  const Outcome o = run(0x7777, Request(62).i32(2));
  EXPECT_EQ(o.reply, (std::vector<uint32_t>{0, kMinus1}));
  const auto opens = callsNamed(o.hdi, "qv_hdi_av_open");
  const auto closes = callsNamed(o.hdi, "qv_hdi_av_close");
  ASSERT_EQ(opens.size(), 1u);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_FALSE(sim::isOpen(closes[0].arg("av_handle").value));
  EXPECT_EQ(avplay_decoder2handle(2), kMinus1);
  EXPECT_EQ(run(Request(62).i32(2)).reply[0], 1u) << "the decoder is free";
}

TEST_F(AvplayCmdsTest, AFailedCloseAnswersZeroAndKeepsTheLedger) {
  start();
  const uint32_t h = openPlayer();
  const Outcome o = run(Request(63).i32(static_cast<int32_t>(h)),
                        [] { sim::setResult(Fn::qv_hdi_av_close, QV_FAILED); });
  EXPECT_EQ(o.reply, std::vector<uint32_t>{0});
  ASSERT_EQ(o.ledger.size(), 1u);
  EXPECT_EQ(o.ledger[0].handles, std::vector<uint32_t>{h});
}

// A client closes only the players it opened; the owner's close still
// releases its player once.
TEST_F(AvplayCmdsTest, AnotherClientsCloseIsRefused) {
  start();
  const uint32_t h = openPlayer();
  const int64_t other = portting_open();
  ASSERT_NE(other, 0);
  const Outcome o = run(other, Request(63).i32(static_cast<int32_t>(h)));
  EXPECT_EQ(o.reply, std::vector<uint32_t>{0});
  EXPECT_TRUE(o.hdi.empty()) << "no driver call";
  EXPECT_EQ(countLines("D[AudioVideoPlay.cpp,avplay_close,",
                       "]:CHECK_BREAK(clientHoldsHandle(client, HIDL_COMMAND_AVPLAYER_OPEN, av_handle))"),
            1u);
  EXPECT_TRUE(sim::isOpen(h));
  EXPECT_EQ(avplay_decoder2handle(1), h);
  // A handle no one opened is refused too.
  EXPECT_EQ(run(Request(63).i32(0x1234)).reply, std::vector<uint32_t>{0});

  sim::clearLog();
  portting_close(client_);
  const auto closes = sim::callsOf(Fn::qv_hdi_av_close);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].arg("av_handle").value, h);
  EXPECT_FALSE(sim::isOpen(h));
  portting_close(other);
  EXPECT_EQ(sim::callsOf(Fn::qv_hdi_av_close).size(), 1u);
}

// ---- snapshots -------------------------------------------------------------------

// Restores the file size limit and the SIGXFSZ disposition it changed.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_sig_ = signal(SIGXFSZ, SIG_IGN);
    struct rlimit l = old_;
    l.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &l);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_sig_);
  }

 private:
  struct rlimit old_;
  sighandler_t old_sig_;
};

class AvplaySnapshotTest : public AvplayCmdsTest {
 protected:
  void SetUp() override {
    AvplayCmdsTest::SetUp();
    stb_root_set_for_testing(root_.path().c_str());
    dir_ = root_.path() + QV_PORTTING_SNAPSHOT_DIR;
    ASSERT_TRUE(stb::testing::writeFile(dir_ + "/.keep", ""));
    ASSERT_TRUE(stb::testing::writeFile(root_.path() + "/elsewhere/.keep", ""));
    old_umask_ = umask(0);
    start();
    h_ = openPlayer();
  }
  void TearDown() override {
    umask(old_umask_);
    stb_root_set_for_testing(nullptr);
    AvplayCmdsTest::TearDown();
  }
  // Snapshot 66 into `name`, after `script`.
  Outcome snapshot(const std::string& name, const std::function<void()>& script = {}) {
    Request r(66);
    r.i32(static_cast<int32_t>(h_)).i32(5).i32(6).i32(1).text(name);
    return run(r, script);
  }
  static bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }
  // The names in the snapshot directory, in any order, but its ".keep".
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    DIR* d = opendir(dir_.c_str());
    if (d == nullptr) return out;
    while (const dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != ".." && n != ".keep") out.push_back(n);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
  }

  stb::testing::TempDir root_;
  std::string dir_;
  mode_t old_umask_ = 0;
  uint32_t h_ = kMinus1;
};

TEST_F(AvplaySnapshotTest, PlainNameAndAllowedAbsolutePathAreWrittenWithMode0640) {
  const std::vector<uint8_t> pic = {1, 2, 3, 4, 5, 6, 7};
  for (const std::string& name : {std::string("shot.raw"), std::string(QV_PORTTING_SNAPSHOT_DIR "/abs.raw"),
                                  std::string(QV_PORTTING_SNAPSHOT_DIR "/../snapshot/up.raw")}) {
    SCOPED_TRACE(name);
    const Outcome o = snapshot(name, [&] { sim::setSnapshotPicture(pic, 7); });
    EXPECT_EQ(o.reply, std::vector<uint32_t>{1});
    ASSERT_EQ(names(o.hdi), std::vector<std::string>{"qv_hdi_av_vid_snapshot_pic"});
    EXPECT_EQ(o.hdi[0].arg("av_handle").value, h_);
    EXPECT_EQ(recordWords(o.hdi[0].arg("p_params").bytes),
              (std::vector<uint32_t>{1, 0, 0, 0, 0, 5, 6, 0, 0}));
    const std::string path = dir_ + "/" + name.substr(name.rfind('/') + 1);
    EXPECT_EQ(stb::testing::readFile(path), std::string("\x01\x02\x03\x04\x05\x06\x07"));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(countErrorLines(""), 0u);
  }
  // A narrower umask does not narrow the mode.
  umask(077);
  EXPECT_EQ(snapshot("private.raw", [&] { sim::setSnapshotPicture(pic, 7); }).reply, std::vector<uint32_t>{1});
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/private.raw").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Descriptor 0 is a descriptor like any other.
  const int saved_stdin = dup(0);
  ASSERT_GE(saved_stdin, 0);
  close(0);
  const Outcome o = snapshot("fd0.raw", [&] { sim::setSnapshotPicture(pic, 7); });
  dup2(saved_stdin, 0);
  close(saved_stdin);
  EXPECT_EQ(o.reply, std::vector<uint32_t>{1});
  EXPECT_EQ(stb::testing::readFile(dir_ + "/fd0.raw").size(), 7u);
}

TEST_F(AvplaySnapshotTest, NamesOutsideTheDirectoryAreRefusedWithoutADriverCall) {
  for (const std::string& name : {std::string("../x"), std::string("sub/x"), std::string("/elsewhere/x"),
                                  std::string(QV_PORTTING_SNAPSHOT_DIR "/.."), std::string(".."), std::string(""),
                                  std::string(QV_PORTTING_SNAPSHOT_DIR "/missing/x"), std::string("a\0b", 3)}) {
    SCOPED_TRACE(name);
    const Outcome o = snapshot(name, [] { sim::setSnapshotPicture(std::vector<uint8_t>{9}, 1); });
    EXPECT_EQ(o.reply, std::vector<uint32_t>{0});
    EXPECT_TRUE(o.hdi.empty());
    EXPECT_EQ(countLines("D[AudioVideoPlay.cpp,avplay_snapshot,", "]:CHECK_BREAK(file.place(name))"), 1u);
  }
  EXPECT_FALSE(exists(root_.path() + QV_PORTTING_SNAPSHOT_DIR "/../x"));
  EXPECT_FALSE(exists(root_.path() + "/elsewhere/x"));
}

TEST_F(AvplaySnapshotTest, ASymbolicLinkIsNotFollowed) {
  ASSERT_TRUE(stb::testing::writeFile(root_.path() + "/elsewhere/victim", "keep"));
  ASSERT_EQ(symlink((root_.path() + "/elsewhere/victim").c_str(), (dir_ + "/link").c_str()), 0);
  const Outcome o = snapshot("link", [] { sim::setSnapshotPicture(std::vector<uint8_t>{9, 9}, 2); });
  EXPECT_EQ(o.reply, std::vector<uint32_t>{0});
  EXPECT_EQ(countLines("D[AudioVideoPlay.cpp,avplay_snapshot,", "]:CHECK_BREAK(fd >= 0)"), 1u);
  EXPECT_EQ(stb::testing::readFile(root_.path() + "/elsewhere/victim"), "keep");
  EXPECT_TRUE(exists(dir_ + "/link"));
}

TEST_F(AvplaySnapshotTest, NoPictureAnswersZeroAndLeavesNoFile) {
  // The driver's picture without data, a null data pointer, a length of 0.
  for (int i = 0; i < 3; ++i) {
    Outcome o = snapshot("empty.raw", [i] {
      if (i == 1) sim::setSnapshotPicture(std::nullopt, 4);
      if (i == 2) sim::setSnapshotPicture(std::vector<uint8_t>{1, 2}, 0);
    });
    EXPECT_EQ(o.reply, std::vector<uint32_t>{0});
    EXPECT_EQ(countLines("D[AudioVideoPlay.cpp,avplay_snapshot,",
                         "]:CHECK_BREAK(p_pic->m_p_data && p_pic->m_len > 0)"),
              1u);
    EXPECT_FALSE(exists(dir_ + "/empty.raw"));
  }
  // The driver fails.
  const Outcome o = snapshot("fail.raw", [] { sim::setResult(Fn::qv_hdi_av_vid_snapshot_pic, QV_FAILED); });
  EXPECT_EQ(o.reply, std::vector<uint32_t>{0});
  EXPECT_EQ(countLines("D[AudioVideoPlay.cpp,avplay_snapshot,",
                       "]:CHECK_BREAK(QV_SUCCESS == qv_hdi_av_vid_snapshot_pic(av_handle, &snapshot_params, &p_pic))"),
            1u);
  EXPECT_FALSE(exists(dir_ + "/fail.raw"));
}

TEST_F(AvplaySnapshotTest, AShortWriteAnswersZeroAndRemovesTheFile) {
  const std::vector<uint8_t> pic(4096, 0x5A);
  Outcome o;
  {
    FileSizeLimit limit(100);
    o = snapshot("short.raw", [&] { sim::setSnapshotPicture(pic, 4096); });
  }
  EXPECT_EQ(o.reply, std::vector<uint32_t>{0});
  EXPECT_EQ(countLines("D[AudioVideoPlay.cpp,avplay_snapshot,",
                       "]:CHECK_BREAK(file.writeAll(p_pic->m_p_data, p_pic->m_len))"),
            1u);
  EXPECT_FALSE(exists(dir_ + "/short.raw"));
}

// A snapshot that fails after the file was named (no picture, a picture that
// cannot be written whole) leaves an older file of that name as it was and
// no other file; a good one replaces it.
TEST_F(AvplaySnapshotTest, AFailedSnapshotLeavesTheOlderFile) {
  const std::string older = dir_ + "/keep.raw";
  ASSERT_TRUE(stb::testing::writeFile(older, "older picture"));
  struct Case {
    const char* name;
    std::function<void()> script;
    const char* condition;
  };
  const std::vector<uint8_t> big(4096, 0x5A);
  const Case cases[] = {
      {"no picture", [] { sim::setSnapshotPicture(std::nullopt, 4); }, "p_pic->m_p_data && p_pic->m_len > 0"},
      {"empty picture", [] { sim::setSnapshotPicture(std::vector<uint8_t>{1, 2}, 0); },
       "p_pic->m_p_data && p_pic->m_len > 0"},
      {"driver fails", [] { sim::setResult(Fn::qv_hdi_av_vid_snapshot_pic, QV_FAILED); },
       "QV_SUCCESS == qv_hdi_av_vid_snapshot_pic(av_handle, &snapshot_params, &p_pic)"},
      {"short write", [&] { sim::setSnapshotPicture(big, 4096); }, "file.writeAll(p_pic->m_p_data, p_pic->m_len)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o;
    {
      FileSizeLimit limit(100);
      o = snapshot("keep.raw", c.script);
    }
    sim::setResult(Fn::qv_hdi_av_vid_snapshot_pic, QV_SUCCESS);
    EXPECT_EQ(o.reply, std::vector<uint32_t>{0});
    EXPECT_EQ(countLines("D[AudioVideoPlay.cpp,avplay_snapshot,", std::string("]:CHECK_BREAK(") + c.condition + ")"),
              1u);
    EXPECT_EQ(stb::testing::readFile(older), "older picture");
    EXPECT_EQ(entries(), std::vector<std::string>{"keep.raw"});
  }
  const Outcome good = snapshot("keep.raw", [] { sim::setSnapshotPicture(std::vector<uint8_t>{'n', 'e', 'w'}, 3); });
  EXPECT_EQ(good.reply, std::vector<uint32_t>{1});
  EXPECT_EQ(stb::testing::readFile(older), "new");
  EXPECT_EQ(entries(), std::vector<std::string>{"keep.raw"});
  struct stat st;
  ASSERT_EQ(stat(older.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(AvplaySnapshotTest, NameLengthLimit) {
  // 300 characters: refused before the driver is called.
  Outcome o = snapshot(std::string(300, 'n'), [] { sim::setSnapshotPicture(std::vector<uint8_t>{1}, 1); });
  EXPECT_EQ(o.reply, std::vector<uint32_t>{0});
  EXPECT_TRUE(o.hdi.empty());
  EXPECT_EQ(countLines("D[AudioVideoPlay.cpp,avplay_snapshot,",
                       "]:CHECK_BREAK(strlen(str8.string()) < QV_HDI_FILE_NAME_LENGTH + 1)"),
            1u);
  // 255 characters are taken.
  const std::string longest(255, 'm');
  o = snapshot(longest, [] { sim::setSnapshotPicture(std::vector<uint8_t>{1}, 1); });
  EXPECT_EQ(o.reply, std::vector<uint32_t>{1});
  EXPECT_TRUE(exists(dir_ + "/" + longest));
}

}  // namespace
}  // namespace porttingtest
