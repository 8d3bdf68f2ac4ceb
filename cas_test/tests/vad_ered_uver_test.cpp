// vad_ered_uver run as a process over the scripted decoder stand-in, a
// private root for the sysfs switches and a private property store.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cutils/properties.h>
#include <cutils/properties_testing.h>
#include <gtest/gtest.h>
#include <stbtest/process.h>

#include <algorithm>
#include <sstream>
#include <thread>

namespace {

using stb::testing::RunResult;

constexpr size_t kInjectSize = 96256;
constexpr size_t kStreamSize = 2 * kInjectSize + 40 * 188;  // two full reads and a short one

struct Write {
  unsigned call = 0;
  size_t length = 0;
  int result = 0;
};

// The value of `key=` in a journal line.
std::string field(const std::string& line, const std::string& key) {
  size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return "<missing>";
  at += key.size() + 2;
  return line.substr(at, line.find(' ', at) - at);
}

class PlayerTest : public stb::testing::ProcessTest {
 protected:
  void SetUp() override {
    root = dir.file("root");
    props = dir.file("props");
    ASSERT_EQ(mkdir(props.c_str(), 0755), 0);
    ASSERT_EQ(system(("mkdir -p " + root + "/sys/kernel/debug/dri/0/vpu " + root +
                      "/sys/class/video")
                         .c_str()),
              0);
    property_set_dir_for_testing(props.c_str());
    stream = dir.file("stream.ts");
    std::string ts(kStreamSize, '\0');
    for (size_t i = 0; i < ts.size(); ++i) {
      ts[i] = (i % 188 == 0) ? char(0x47) : char((i * 131 + i / 188) & 0xFF);
    }
    ASSERT_TRUE(stb::testing::writeFile(stream, ts));
    streamBytes = ts;
    script("");
  }
  void TearDown() override {
    if (fifoFd >= 0) close(fifoFd);
    property_set_dir_for_testing(nullptr);
    ProcessTest::TearDown();
  }

  void script(const std::string& text) {
    ASSERT_TRUE(stb::testing::writeFile(dir.file("script"), text));
  }
  stb::testing::ChildOptions options(std::vector<std::string> args) {
    stb::testing::ChildOptions o;
    o.args = std::move(args);
    o.env = {{"STB_ROOT", root},
             {"STB_PROPERTY_DIR", props},
             {"STB_WVCAS_SCRIPT", dir.file("script")},
             {"STB_WVCAS_JOURNAL", dir.file("journal")},
             {"STB_WVCAS_DATA", dir.file("data")}};
    return o;
  }
  // Runs to the end with this standard input.
  RunResult play(std::vector<std::string> args, const std::string& input = "quit\n") {
    auto o = options(std::move(args));
    o.stdinPath = dir.file("stdin");
    EXPECT_TRUE(stb::testing::writeFile(o.stdinPath, input));
    return stb::testing::run(HELPER_VAD_ERED_UVER_PATH, o);
  }
  // Starts with a pipe as standard input that the test writes with type().
  pid_t start(std::vector<std::string> args) {
    const std::string fifo = dir.file("console");
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto o = options(std::move(args));
    o.stdinPath = fifo;
    o.stdoutPath = dir.file("stdout");
    pid_t pid = children.start(HELPER_VAD_ERED_UVER_PATH, o);
    for (int i = 0; i < 1000 && fifoFd < 0; ++i) {
      fifoFd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fifoFd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(fifoFd, 0);
    return pid;
  }
  void type(const std::string& text) {
    ASSERT_EQ(write(fifoFd, text.data(), text.size()), ssize_t(text.size()));
  }
  std::vector<std::string> journal() {
    std::vector<std::string> lines;
    std::istringstream in(stb::testing::readFile(dir.file("journal")));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::vector<Write> writes() {
    std::vector<Write> out;
    for (auto& l : journal()) {
      if (l.rfind("write ", 0) != 0) continue;
      Write w;
      w.call = unsigned(std::stoul(field(l, "call")));
      w.length = std::stoul(field(l, "length"));
      w.result = std::stoi(field(l, "result"));
      out.push_back(w);
    }
    return out;
  }
  std::string setupLine() {
    for (auto& l : journal()) {
      if (l.rfind("setup ", 0) == 0) return l;
    }
    return "";
  }
  size_t count(const std::string& prefix) {
    auto lines = journal();
    return size_t(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  std::string sysfs(const std::string& path) { return stb::testing::readFile(root + path); }
  void expectSysfsRestored() {
    EXPECT_EQ(sysfs("/sys/kernel/debug/dri/0/vpu/blank"), "0\n");
    EXPECT_EQ(sysfs("/sys/class/video/path_select"), "0 2\n");
    EXPECT_EQ(sysfs("/sys/class/video/video_global_output"), "1\n");
    EXPECT_EQ(sysfs("/sys/class/video/disable_video"), "0\n");
    EXPECT_EQ(sysfs("/sys/class/video/blackout_policy"), "1\n");
  }
  // The release is the last call, made once.
  void expectReleasedOnceLast() {
    auto lines = journal();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "release player=0");
    EXPECT_EQ(count("release "), 1u);
  }

  std::string root, props, stream, streamBytes;
  int fifoFd = -1;
};

TEST_F(PlayerTest, FeedsTheFileInOrderAcrossRewindBusyAndDrop) {
  script("write 2 -4\nwrite 3 -6\nwrite 5 -1\ndelay 2\n");
  pid_t pid = start({"-p", stream, "-v", "2", "-a", "3", "-V", "811", "-A", "812", "-e", "52"});
  ASSERT_TRUE(stb::testing::waitForText(dir.file("journal"), "call=12 "));
  type("quit\n");
  stb::testing::ExitStatus st;
  ASSERT_TRUE(children.wait(pid, &st));
  EXPECT_TRUE(st.exited);
  EXPECT_EQ(st.code, 0);

  EXPECT_EQ(journal().at(1), "init player=0 vformat=2 aformat=3 result=0");
  // Every write carries the next bytes of the file, the same bytes again
  // after a busy answer, and the file from its start after its end.
  const std::string data = stb::testing::readFile(dir.file("data"));
  size_t dataAt = 0, fileAt = 0, rewinds = 0, busy = 0, drops = 0;
  std::string previous;
  bool retry = false;
  for (const Write& w : writes()) {
    ASSERT_LE(dataAt + w.length, data.size());
    std::string chunk = data.substr(dataAt, w.length);
    dataAt += w.length;
    if (retry) {
      EXPECT_EQ(chunk, previous) << "call " << w.call;
    } else {
      size_t want = std::min(kInjectSize, streamBytes.size() - fileAt);
      ASSERT_EQ(w.length, want) << "call " << w.call;
      EXPECT_TRUE(chunk == streamBytes.substr(fileAt, want)) << "call " << w.call;
      fileAt += want;
      if (fileAt == streamBytes.size()) {
        fileAt = 0;
        ++rewinds;
      }
    }
    retry = w.result == -4 || w.result == -6;
    busy += retry;
    drops += w.result == -1;
    previous = chunk;
  }
  EXPECT_EQ(dataAt, data.size());
  EXPECT_GE(rewinds, 3u);
  EXPECT_EQ(busy, 2u);
  EXPECT_EQ(drops, 1u);
  expectReleasedOnceLast();
  expectSysfsRestored();

  const std::string out = stb::testing::readFile(dir.file("stdout"));
  for (const char* text : {"Close osd\n", "Cas player [0] decoder init for wvcas success.\n",
                           "Cas player[0] Sleep 20 ms for inject size:96256\n",
                           "Cas player[0] inject drop size:7520!\n",
                           "Cas player[0] read end of stream. read size:0, loop...\n",
                           "Cas player[0] exit inject thread.\n",
                           "Widevine Cas iptv test app exit.\nOpen osd\n"}) {
    EXPECT_NE(out.find(text), std::string::npos) << text;
  }
  EXPECT_LT(out.find("Close osd"), out.find("Open osd"));
}

TEST_F(PlayerTest, InitDataFields) {
  struct Case {
    std::vector<std::string> pids;
    const char* vendor;  // proxy vendor property, or null
    std::string expected;
  };
  const std::string kTestData =
      "0a08" "7869786c6e6d7974" "1220"
      "7179735f75696a736d666e6979"
      "76782d68752d6c79696a715f6e7978676c416d";
  const Case cases[] = {
      {{}, nullptr,
       "ca_system_id=0x0 player_index=0 video_ecm_pid=0x34 audio_ecm_pid=0x1fff audio_pid=0x32c "
       "video_pid=0x32b separate_ecm=0 private_data_len=0 private_data=-"},
      {{"-e", "52", "-E", "53", "-V", "256", "-A", "257"}, nullptr,
       "ca_system_id=0x4ad4 player_index=0 video_ecm_pid=0x34 audio_ecm_pid=0x35 audio_pid=0x101 "
       "video_pid=0x100 separate_ecm=1 private_data_len=0 private_data=-"},
      {{"--vecmpid", "52", "--aecmpid", "52"}, nullptr,
       "ca_system_id=0x4ad4 player_index=0 video_ecm_pid=0x34 audio_ecm_pid=0x34 audio_pid=0x32c "
       "video_pid=0x32b separate_ecm=0 private_data_len=0 private_data=-"},
      {{"-E", "70000"}, "acme",  // low 16 bits kept
       "ca_system_id=0x4ad4 player_index=0 video_ecm_pid=0x34 audio_ecm_pid=0x1170 "
       "audio_pid=0x32c video_pid=0x32b separate_ecm=0 private_data_len=44 private_data=" +
           kTestData},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    if (c.vendor) {
      ASSERT_EQ(property_set("vendor.media.wvcas.proxy_vendor", c.vendor), 0);
    }
    unlink(dir.file("journal").c_str());
    std::vector<std::string> args = {"--tspath", stream, "-v", "2"};
    args.insert(args.end(), c.pids.begin(), c.pids.end());
    RunResult r = play(args);
    EXPECT_TRUE(r.status.exited);
    EXPECT_EQ(r.status.code, 0);
    std::string line = setupLine();
    EXPECT_NE(line.find(c.expected), std::string::npos) << line;
    EXPECT_EQ(field(line, "path"), stream);
    if (c.vendor) {
      EXPECT_NE(r.out.find("Use test private data for acme.\nprivate_data:0xa 0x8\n"),
                std::string::npos)
          << r.out;
    } else {
      EXPECT_NE(r.out.find("Use google proxy license server GOOGLE.\n"), std::string::npos);
    }
    expectReleasedOnceLast();
    ++n;
  }
}

TEST_F(PlayerTest, ChecksBeforePlayback) {
  struct Case {
    std::vector<std::string> args;
    std::pair<const char*, const char*> prop;
    int code;
    std::string tail;  // the end of standard output, exactly
  };
  const std::string mp4 = dir.file("movie.mp4");
  const Case cases[] = {
      {{"-p", mp4, "-v", "2"}, {nullptr, nullptr}, 255, "Invalid ts file suffix!\n"},
      {{"-p", stream}, {nullptr, nullptr}, 255, "cas_player_num:1\nInvalid av format!\n"},
      {{"-p", stream, "-v", "2"}, {"vendor.wvcas.player.num", "2"}, 255,
       "Error:cas_player_num:2!"},
      {{"-h"}, {nullptr, nullptr}, 0,
       " -p /data/002.ts -v 0 -a 3 -V 811 -A 812 -e 52\n" + std::string(HELPER_VAD_ERED_UVER_PATH) +
           " -p /data/TV5_HD1_default.ts -v 2 -a 2 -V 1011 -A 1012 -e 56\n"
           "[options]:\n"
           "-p  | --file    |  media file path\n"
           "-v  | --vformat |  video track format\n"
           "-a  | --aformat |  audio track format\n"
           "-V  | --vpid    |  video track pid\n"
           "-A  | --apid    |  audio track pid\n"
           "-e  | --vepid   |  video ecm pid\n"
           "-E  | --aepid   |  audio ecm pid\n"
           "-h  | --help    |  help information\n"},
  };
  for (const Case& c : cases) {
    if (c.prop.first) {
      ASSERT_EQ(property_set(c.prop.first, c.prop.second), 0);
    }
    RunResult r = play(c.args);
    EXPECT_TRUE(r.status.exited);
    EXPECT_EQ(r.status.code, c.code) << c.tail;
    ASSERT_GE(r.out.size(), c.tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - c.tail.size()), c.tail) << r.out;
  }
  // None of them touched the video path or the decoder.
  EXPECT_EQ(access((root + "/sys/class/video/path_select").c_str(), F_OK), -1);
  EXPECT_TRUE(journal().empty());
}

TEST_F(PlayerTest, SecondPlayerCountProperty) {
  ASSERT_EQ(property_set("vendor.wvcas.player_num", "3"), 0);
  RunResult r = play({"-p", stream, "-a", "1"});
  EXPECT_EQ(r.status.code, 255);
  const std::string tail = "cas_player_num:3!";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
}

TEST_F(PlayerTest, EndOfInputEndsLikeQuit) {
  RunResult r = play({"-p", stream, "-v", "2"}, "");
  EXPECT_TRUE(r.status.exited);
  EXPECT_EQ(r.status.code, 0);
  expectReleasedOnceLast();
  expectSysfsRestored();
}

TEST_F(PlayerTest, BusyDecoderDoesNotKeepPlayerFromQuitting) {
  script("write * -4\n");
  pid_t pid = start({"-p", stream, "-a", "3"});
  ASSERT_TRUE(stb::testing::waitForText(dir.file("stdout"), "Sleep 20 ms for inject size:96256"));
  type("quit\n");
  stb::testing::ExitStatus st;
  ASSERT_TRUE(children.wait(pid, &st));
  EXPECT_EQ(st.code, 0);
  for (const Write& w : writes()) EXPECT_EQ(w.length, kInjectSize);
  expectReleasedOnceLast();
}

TEST_F(PlayerTest, DecoderFailures) {
  script("setup -5\ninit 1\n");
  RunResult r = play({"-p", stream, "-v", "2"});
  EXPECT_EQ(r.status.code, 0);
  EXPECT_NE(r.out.find("Cas player [0] decrypt setup for wvcas failed!\n"
                       "Cas player [0] decoder init for wvcas failed!\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(writes().empty());
  expectReleasedOnceLast();

  unlink(dir.file("journal").c_str());
  script("");
  RunResult missing = play({"-p", dir.file("missing.ts"), "-v", "2"});
  EXPECT_EQ(missing.status.code, 0);
  EXPECT_NE(missing.out.find("Open " + dir.file("missing.ts") + " failed!\n"), std::string::npos);
  EXPECT_EQ(count("setup "), 0u);
  expectReleasedOnceLast();
}

TEST_F(PlayerTest, SysfsFailuresAreIgnored) {
  ASSERT_EQ(system(("rm -rf " + root + "/sys").c_str()), 0);
  RunResult r = play({"-p", stream, "-v", "2"});
  EXPECT_EQ(r.status.code, 0);
  EXPECT_NE(r.out.find("Write /sys/class/video/path_select failed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Close osd\n"), std::string::npos);
  expectReleasedOnceLast();
}

TEST_F(PlayerTest, SigintRunsExitPathThenDiesBySignal) {
  script("delay 2\n");
  pid_t pid = start({"-p", stream, "-v", "2"});
  ASSERT_TRUE(stb::testing::waitForText(dir.file("journal"), "call=3 "));
  children.kill(pid, SIGINT);
  stb::testing::ExitStatus st;
  ASSERT_TRUE(children.wait(pid, &st));
  EXPECT_FALSE(st.exited);
  EXPECT_EQ(st.signal, SIGINT);
  const std::string out = stb::testing::readFile(dir.file("stdout"));
  EXPECT_NE(out.find("Signal:2\n"), std::string::npos) << out;
  EXPECT_LT(out.find("Signal:2\n"), out.find("Widevine Cas iptv test app exit.\nOpen osd\n"));
  expectReleasedOnceLast();
  expectSysfsRestored();
}

}  // namespace
