#include <hidloxa/config.h>

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include <android/log.h>
#include <gtest/gtest.h>
#include <hidloxa/config_testing.h>
#include <log/log_testing.h>
#include <stbroot/root_testing.h>
#include <stbtest/process.h>

namespace {

using android::logtest::LogCapture;
using android::logtest::LogRecord;

constexpr const char* kTag = "hidloxa_serverfe_config";
constexpr int D = ANDROID_LOG_DEBUG;
constexpr int W = ANDROID_LOG_WARN;
constexpr int E = ANDROID_LOG_ERROR;

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stb_root_set_for_testing(root_.path().c_str());
    hidloxa_config_reset_for_testing();
  }
  void TearDown() override {
    stb_root_set_for_testing(nullptr);
    hidloxa_config_reset_for_testing();
  }
  // Writes the configuration file (none for nullopt) and reads it; returns
  // what the reading logged under the configuration tag.
  std::vector<std::pair<int, std::string>> load(const std::optional<std::string>& content) {
    if (content) {
      EXPECT_TRUE(stb::testing::writeFile(root_.file("/vendor/etc/hidloxa.conf"), *content));
    }
    LogCapture log;
    hidloxa_config_init();
    std::vector<std::pair<int, std::string>> out;
    for (const LogRecord& r : log.records()) {
      EXPECT_EQ(r.tag, kTag) << r.text;
      out.emplace_back(r.priority, r.text);
    }
    return out;
  }
  stb::testing::TempDir root_;
};

// Longest configuration line the service reads (without its line feed).
constexpr size_t kLongestLine = 64 * 1024;

struct Expect {
  traces_level_t level = TRACES_LEVEL_INFO;
  std::vector<traces_layer_t> layers;  // enabled
  bool all = false;
  bool watchdog = false;
  uint32_t timeout = 5000;
  std::vector<std::pair<int, std::string>> log;
};

struct Case {
  const char* name;
  std::optional<std::string> file;
  Expect want;
};

TEST_F(ConfigTest, FilesAndWhatTheyConfigure) {
  const Case cases[] = {
      {"no file", std::nullopt, {}},
      {"empty file", "", {}},
      {"full file",
       "# hidloxa configuration\n"
       "server_loggers=AV,DMX\n"
       "server_log_level=DEBUG\n"
       "server_watchdog_enable=YES\n"
       "server_watchdog_timeout=8000\n",
       {TRACES_LEVEL_DEBUG, {TRACES_LAYER_AV, TRACES_LAYER_DMX}, false, true, 8000,
        {{D, "config loggers: AV DMX "}, {D, "config log level: DEBUG"},
         {D, "config watchdog enable: YES"}, {D, "config watchdog timeout: 8000"}}}},
      {"blanks anywhere, empty pieces, no final line feed",
       "  server_log_level = VER BOSE\n\tserver_loggers= AV,,DMX, \nserver_watchdog_enable = y\r\nserver_watchdog_timeout=3000",
       {TRACES_LEVEL_VERBOSE, {TRACES_LAYER_AV, TRACES_LAYER_DMX}, false, true, 3000,
        {{D, "config log level: VERBOSE"}, {D, "config loggers: AV DMX "},
         {D, "config watchdog enable: y"}, {D, "config watchdog timeout: 3000"}}}},
      {"commented line ignored",
       "#server_watchdog_enable = y\n",
       {}},
      {"key not at the start of the line",
       "xserver_log_level=DEBUG\nserver_log_level:DEBUG\n",
       {}},
      {"duplicate keys: the first wins",
       "server_log_level=DEBUG\nserver_loggers=PVR\nserver_log_level=VERBOSE\n",
       {TRACES_LEVEL_DEBUG, {TRACES_LAYER_PVR}, false, false, 5000,
        {{D, "config log level: DEBUG"}, {D, "config loggers: PVR "},
         {W, "config file contains multiple 'server_log_level' keys! ignoring all but first..."}}}},
      {"an empty value, then a valid one: no duplicate warning",
       "server_log_level=\nserver_log_level=ERROR\nserver_loggers=AV\n",
       {TRACES_LEVEL_ERROR, {TRACES_LAYER_AV}, false, false, 5000,
        {{D, "config log level: ERROR"}, {D, "config loggers: AV "}}}},
      {"lower-case level refused, loggers missing",
       "server_log_level=debug\n",
       {TRACES_LEVEL_INFO, {}, false, false, 5000,
        {{D, "config log level: debug"}, {W, "config loggers missing!"},
         {E, "invalid config log level 'debug'! default is INFO"}}}},
      {"ALL with an unknown name",
       "server_loggers=ALL,FOO\nserver_log_level=DEBUG\n",
       {TRACES_LEVEL_DEBUG, {TRACES_LAYER_ALL}, true, false, 5000,
        {{D, "config loggers: ALL FOO "}, {D, "config log level: DEBUG"},
         {E, "invalid config loggers 'FOO '!"}, {D, "all loggers are enabled"}}}},
      {"time-out that is not a whole number, enable missing",
       "server_watchdog_timeout=12abc\n",
       {TRACES_LEVEL_INFO, {}, false, false, 5000,
        {{D, "config watchdog timeout: 12abc"}, {W, "config watchdog enable missing!"},
         {E, "invalid config watchdog timeout '12abc'! default is 5000ms"}}}},
      {"time-out beyond 32 bits refused",
       "server_watchdog_enable=no\nserver_watchdog_timeout=4294967296\n",
       {TRACES_LEVEL_INFO, {}, false, false, 5000,
        {{D, "config watchdog enable: no"}, {D, "config watchdog timeout: 4294967296"},
         {E, "invalid config watchdog timeout '4294967296'! default is 5000ms"}}}},
      {"unknown watchdog word, time-out missing, level missing",
       "server_watchdog_enable=maybe\nserver_loggers=COMMON,SERVICE\n",
       {TRACES_LEVEL_INFO, {TRACES_LAYER_COMMON, TRACES_LAYER_SERVICE}, false, false, 5000,
        {{D, "config watchdog enable: maybe"}, {D, "config loggers: COMMON SERVICE "},
         {W, "config log level missing!"}, {W, "config watchdog timeout missing!"},
         {E, "invalid config watchdog enable 'maybe'! default is NO"}}}},
      {"every boolean word",
       "server_watchdog_enable=False\nserver_watchdog_timeout=0\n",
       {TRACES_LEVEL_INFO, {}, false, false, 0,
        {{D, "config watchdog enable: False"}, {D, "config watchdog timeout: 0"}}}},
      {"only the value after the first '=' counts",
       "server_log_level==WARN\n",
       {TRACES_LEVEL_INFO, {}, false, false, 5000,
        {{D, "config log level: =WARN"}, {W, "config loggers missing!"},
         {E, "invalid config log level '=WARN'! default is INFO"}}}},
      {"a line of 64 KiB is read",
       "server_log_level=DEBUG" + std::string(kLongestLine - 22, ' ') + "\n",
       {TRACES_LEVEL_DEBUG, {}, false, false, 5000,
        {{D, "config log level: DEBUG"}, {W, "config loggers missing!"}}}},
      {"a longer line is skipped with a warning, the next one read",
       "\nserver_log_level=DEBUG" + std::string(kLongestLine - 21, ' ') + "\nserver_log_level=ERROR\n",
       {TRACES_LEVEL_ERROR, {}, false, false, 5000,
        {{W, "config line 2 is longer than 65536 bytes! ignoring it..."}, {D, "config log level: ERROR"},
         {W, "config loggers missing!"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hidloxa_config_reset_for_testing();
    stb::testing::TempDir fresh;
    stb_root_set_for_testing(fresh.path().c_str());
    if (c.file) {
      ASSERT_TRUE(stb::testing::writeFile(fresh.file("/vendor/etc/hidloxa.conf"), *c.file));
    }
    LogCapture log;
    hidloxa_config_init();
    std::vector<std::pair<int, std::string>> got;
    for (const LogRecord& r : log.records()) {
      EXPECT_EQ(r.tag, kTag) << r.text;
      got.emplace_back(r.priority, r.text);
    }
    EXPECT_EQ(got, c.want.log);
    EXPECT_EQ(hidloxa_config_level_for_testing(), c.want.level);
    EXPECT_EQ(hidloxa_config_all_layers_for_testing(), c.want.all);
    for (traces_layer_t l : {TRACES_LAYER_ALL, TRACES_LAYER_AV, TRACES_LAYER_DMX, TRACES_LAYER_PVR,
                             TRACES_LAYER_COMMON, TRACES_LAYER_SERVICE, TRACES_LAYER_ZCA}) {
      bool want = false;
      for (traces_layer_t e : c.want.layers) want = want || e == l;
      EXPECT_EQ(hidloxa_config_layer_enabled_for_testing(l), want) << std::hex << l;
    }
    uint32_t timeout = 1;
    EXPECT_EQ(hidloxa_watchdog_isEnabled(&timeout), c.want.watchdog);
    EXPECT_EQ(timeout, c.want.timeout);
    EXPECT_EQ(hidloxa_watchdog_isEnabled(nullptr), c.want.watchdog);
  }
}

// A FIFO (no writer: opening it for reading would wait for one) or a
// directory at the configuration path reads as no file. The reading runs in a
// child so that a blocking open fails the test instead of hanging it.
TEST_F(ConfigTest, NonRegularFileReadsAsNoFile) {
  const std::string path = root_.file("/vendor/etc/hidloxa.conf");
  ASSERT_TRUE(stb::testing::writeFile(root_.file("/vendor/etc/other"), ""));
  for (const char* kind : {"fifo", "directory"}) {
    SCOPED_TRACE(kind);
    ::unlink(path.c_str());
    ::rmdir(path.c_str());
    if (std::string(kind) == "fifo") {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << strerror(errno);
    } else {
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << strerror(errno);
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      hidloxa_config_init();
      uint32_t timeout = 0;
      bool defaults = hidloxa_config_level_for_testing() == TRACES_LEVEL_INFO &&
                      !hidloxa_watchdog_isEnabled(&timeout) && timeout == 5000;
      _exit(defaults ? 0 : 1);
    }
    int status = 0;
    pid_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "reading the configuration blocked on a " << kind << " at its path";
      continue;
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a " << kind << " at the path changed the settings";
  }
  ::unlink(path.c_str());
  ::rmdir(path.c_str());
}

TEST_F(ConfigTest, EveryBooleanWord) {
  const std::pair<const char*, bool> words[] = {
      {"YES", true}, {"Yes", true}, {"yes", true}, {"Y", true}, {"y", true}, {"TRUE", true},
      {"True", true}, {"true", true}, {"NO", false}, {"No", false}, {"no", false}, {"N", false},
      {"n", false}, {"FALSE", false}, {"False", false}, {"false", false}};
  for (const auto& [word, value] : words) {
    hidloxa_config_reset_for_testing();
    auto log = load(std::string("server_watchdog_enable=") + word + "\nserver_watchdog_timeout=6000\n");
    EXPECT_EQ(hidloxa_watchdog_isEnabled(nullptr), value) << word;
    EXPECT_EQ(log.size(), 2u) << word;  // the two DEBUG lines, nothing else
  }
  hidloxa_config_reset_for_testing();
  auto log = load("server_watchdog_enable=yES\nserver_watchdog_timeout=6000\n");
  EXPECT_FALSE(hidloxa_watchdog_isEnabled(nullptr));
  EXPECT_EQ(log.back(), std::make_pair(E, std::string("invalid config watchdog enable 'yES'! default is NO")));
}

// ---- Trace filter and output ------------------------------------------------------------

TEST_F(ConfigTest, DefaultsLetOnlyFatalErrorAndWarnThrough) {
  load(std::nullopt);
  LogCapture log;
  hidloxa_traces_log(TRACES_LEVEL_INFO, TRACES_LAYER_AV, "[%d - %s()] info", 1, "f");
  hidloxa_traces_log(TRACES_LEVEL_WARN, TRACES_LAYER_AV, "[%d - %s()] warn", 2, "f");
  hidloxa_traces_log(TRACES_LEVEL_ERROR, TRACES_LAYER_PCMCIA, "[%d - %s()] error", 3, "f");
  hidloxa_traces_log(TRACES_LEVEL_FATAL, TRACES_LAYER_SERVICE, "[%d - %s()] fatal", 4, "f");
  auto recs = log.records();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].priority, ANDROID_LOG_WARN);
  EXPECT_EQ(recs[0].tag, "hidloxa_serverfe_av");
  EXPECT_EQ(recs[0].text, "[2 - f()] warn");
  EXPECT_EQ(recs[1].priority, ANDROID_LOG_ERROR);
  EXPECT_EQ(recs[1].tag, "hidloxa_serverfe_pcmcia");
  EXPECT_EQ(recs[2].priority, ANDROID_LOG_FATAL);
  EXPECT_EQ(recs[2].tag, "hidloxa_service");
  EXPECT_EQ(recs[2].text, "[4 - f()] fatal");
}

TEST_F(ConfigTest, FilterOnLevelAndLayer) {
  load("server_loggers=AV\nserver_log_level=DEBUG\n");
  struct Row {
    traces_layer_t layer;
    traces_level_t level;
    bool passes;
  } rows[] = {
      {TRACES_LAYER_AV, TRACES_LEVEL_DEBUG, true},   {TRACES_LAYER_AV, TRACES_LEVEL_INFO, true},
      {TRACES_LAYER_AV, TRACES_LEVEL_VERBOSE, false}, {TRACES_LAYER_DMX, TRACES_LEVEL_DEBUG, false},
      {TRACES_LAYER_DMX, TRACES_LEVEL_WARN, true},   {TRACES_LAYER_DMX, TRACES_LEVEL_ERROR, true},
      {TRACES_LAYER_DMX, static_cast<traces_level_t>(17), true},
      {TRACES_LAYER_DMX, static_cast<traces_level_t>(18), false},
      {TRACES_LAYER_AV, static_cast<traces_level_t>(18), true},
      {static_cast<traces_layer_t>(0x7777), TRACES_LEVEL_INFO, false},
      {static_cast<traces_layer_t>(0x7777), TRACES_LEVEL_ERROR, true},
  };
  for (const Row& r : rows)
    EXPECT_EQ(_isTracesLayerLevelEnabled(r.layer, r.level), r.passes) << std::hex << r.layer << std::dec << " " << r.level;
}

TEST_F(ConfigTest, AllLayersPassUpToTheConfiguredLevel) {
  load("server_loggers=ALL,FOO\nserver_log_level=INFO\n");
  EXPECT_TRUE(_isTracesLayerLevelEnabled(TRACES_LAYER_ZCA, TRACES_LEVEL_INFO));
  EXPECT_TRUE(_isTracesLayerLevelEnabled(TRACES_LAYER_DMDNET, TRACES_LEVEL_INFO));
  EXPECT_TRUE(_isTracesLayerLevelEnabled(static_cast<traces_layer_t>(0x7777), TRACES_LEVEL_INFO));
  EXPECT_FALSE(_isTracesLayerLevelEnabled(TRACES_LAYER_ZCA, TRACES_LEVEL_DEBUG));
}

TEST_F(ConfigTest, EveryLayerWritesUnderItsTagAtItsLevelsPriority) {
  load("server_loggers=ALL\nserver_log_level=VERBOSE\n");
  const std::pair<traces_layer_t, const char*> tags[] = {
      {TRACES_LAYER_ALL, "hidloxa_serverfe_all"},
      {TRACES_LAYER_AV, "hidloxa_serverfe_av"},
      {TRACES_LAYER_ZCA, "hidloxa_serverfe_zca"},
      {TRACES_LAYER_CRYPTO, "hidloxa_serverfe_crypto"},
      {TRACES_LAYER_DMD, "hidloxa_serverfe_dmd"},
      {TRACES_LAYER_DMDNET, "hidloxa_serverfe_dmdnet"},
      {TRACES_LAYER_DMX, "hidloxa_serverfe_dmx"},
      {TRACES_LAYER_DSC, "hidloxa_serverfe_dsc"},
      {TRACES_LAYER_ECP, "hidloxa_serverfe_ecp"},
      {TRACES_LAYER_HDMI, "hidloxa_serverfe_hdmi"},
      {TRACES_LAYER_INIT, "hidloxa_serverfe_init"},
      {TRACES_LAYER_ORVNE_LD, "hidloxa_serverfe_orvne_ld"},
      {TRACES_LAYER_ORVNE_SECDEV, "hidloxa_serverfe_orvne_secdev"},
      {TRACES_LAYER_LED, "hidloxa_serverfe_led"},
      {TRACES_LAYER_OTA, "hidloxa_serverfe_ota"},
      {TRACES_LAYER_PCMCIA, "hidloxa_serverfe_pcmcia"},
      {TRACES_LAYER_PLTF, "hidloxa_serverfe_pltf"},
      {TRACES_LAYER_PRST, "hidloxa_serverfe_prst"},
      {TRACES_LAYER_PVR, "hidloxa_serverfe_pvr"},
      {TRACES_LAYER_PWR, "hidloxa_serverfe_pwr"},
      {TRACES_LAYER_SEG, "hidloxa_serverfe_seg"},
      {TRACES_LAYER_SVCPIPE, "hidloxa_serverfe_svcpipe"},
      {TRACES_LAYER_TSPIPE, "hidloxa_serverfe_tspipe"},
      {TRACES_LAYER_VER, "hidloxa_serverfe_ver"},
      {TRACES_LAYER_COMMON, "hidloxa_serverfe_common"},
      {TRACES_LAYER_WATCHDOG, "hidloxa_serverfe_watchdog"},
      {TRACES_LAYER_SETUP, "hidloxa_serverfe_setup"},
      {TRACES_LAYER_SERVICE, "hidloxa_service"},
  };
  for (const auto& [layer, tag] : tags) {
    LogCapture log;
    const int line = __LINE__ + 1;
    HIDLOXA_TRACE(TRACES_LEVEL_DEBUG, layer, "value %u", 7u);
    auto recs = log.records();
    ASSERT_EQ(recs.size(), 1u) << tag;
    EXPECT_EQ(recs[0].tag, tag);
    EXPECT_EQ(recs[0].priority, ANDROID_LOG_DEBUG);
    EXPECT_EQ(recs[0].text, "[" + std::to_string(line) + " - TestBody()] value 7");
  }
  const std::pair<traces_level_t, int> priorities[] = {
      {TRACES_LEVEL_FATAL, ANDROID_LOG_FATAL}, {TRACES_LEVEL_ERROR, ANDROID_LOG_ERROR},
      {TRACES_LEVEL_WARN, ANDROID_LOG_WARN},   {TRACES_LEVEL_INFO, ANDROID_LOG_INFO},
      {TRACES_LEVEL_DEBUG, ANDROID_LOG_DEBUG}, {TRACES_LEVEL_VERBOSE, ANDROID_LOG_VERBOSE},
      {static_cast<traces_level_t>(20), ANDROID_LOG_VERBOSE},
  };
  for (const auto& [level, priority] : priorities) {
    LogCapture log;
    hidloxa_traces_log(level, TRACES_LAYER_COMMON, "%s", "x");
    auto recs = log.records();
    ASSERT_EQ(recs.size(), 1u) << level;
    EXPECT_EQ(recs[0].priority, priority) << level;
  }
}

}  // namespace
