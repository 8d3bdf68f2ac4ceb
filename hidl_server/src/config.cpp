// Configuration file and trace logger.
#include <hidloxa/config.h>

#include <ctype.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <android/log.h>
#include <hidloxa/config_testing.h>
#include <stbroot/root.h>

namespace {

constexpr const char* kConfigPath = "/vendor/etc/hidloxa.conf";
// Longest configuration line read (without its line feed); a longer one is
// skipped with a warning, so a broken file cannot take the service's memory.
constexpr size_t kMaxLineBytes = 64 * 1024;
constexpr const char* kConfigTag = "hidloxa_serverfe_config";
constexpr const char* kTagPrefix = "hidloxa_serverfe_";
constexpr const char* kServiceTag = "hidloxa_service";
constexpr const char* kUnknownLayerTag = "hidloxa_serverfe";
// FATAL, ERROR and WARN lines always pass the filter.
constexpr int kAlwaysBelow = 18;

struct LevelRow {
  traces_level_t level;
  const char* name;
  int priority;
};
const LevelRow kLevels[] = {
    {TRACES_LEVEL_FATAL, "FATAL", ANDROID_LOG_FATAL},
    {TRACES_LEVEL_ERROR, "ERROR", ANDROID_LOG_ERROR},
    {TRACES_LEVEL_WARN, "WARN", ANDROID_LOG_WARN},
    {TRACES_LEVEL_INFO, "INFO", ANDROID_LOG_INFO},
    {TRACES_LEVEL_DEBUG, "DEBUG", ANDROID_LOG_DEBUG},
    {TRACES_LEVEL_VERBOSE, "VERBOSE", ANDROID_LOG_VERBOSE},
};

struct LayerRow {
  traces_layer_t layer;
  const char* name;
};
const LayerRow kLayers[] = {
    {TRACES_LAYER_ALL, "ALL"},           {TRACES_LAYER_AV, "AV"},
    {TRACES_LAYER_ZCA, "ZCA"},           {TRACES_LAYER_CRYPTO, "CRYPTO"},
    {TRACES_LAYER_DMD, "DMD"},           {TRACES_LAYER_DMDNET, "DMDNET"},
    {TRACES_LAYER_DMX, "DMX"},           {TRACES_LAYER_DSC, "DSC"},
    {TRACES_LAYER_ECP, "ECP"},           {TRACES_LAYER_HDMI, "HDMI"},
    {TRACES_LAYER_INIT, "INIT"},         {TRACES_LAYER_ORVNE_LD, "ORVNE_LD"},
    {TRACES_LAYER_ORVNE_SECDEV, "ORVNE_SECDEV"}, {TRACES_LAYER_LED, "LED"},
    {TRACES_LAYER_OTA, "OTA"},           {TRACES_LAYER_PCMCIA, "PCMCIA"},
    {TRACES_LAYER_PLTF, "PLTF"},         {TRACES_LAYER_PRST, "PRST"},
    {TRACES_LAYER_PVR, "PVR"},           {TRACES_LAYER_PWR, "PWR"},
    {TRACES_LAYER_SEG, "SEG"},           {TRACES_LAYER_SVCPIPE, "SVCPIPE"},
    {TRACES_LAYER_TSPIPE, "TSPIPE"},     {TRACES_LAYER_VER, "VER"},
    {TRACES_LAYER_COMMON, "COMMON"},     {TRACES_LAYER_WATCHDOG, "WATCHDOG"},
    {TRACES_LAYER_SETUP, "SETUP"},       {TRACES_LAYER_SERVICE, "SERVICE"},
};
constexpr size_t kLayerCount = std::size(kLayers);
static_assert(kLayerCount == 28, "28 trace layers");

struct BoolRow {
  const char* word;
  bool value;
};
const BoolRow kBooleans[] = {
    {"YES", true},  {"Yes", true},  {"yes", true},   {"Y", true},      {"y", true},
    {"TRUE", true}, {"True", true}, {"true", true},  {"NO", false},    {"No", false},
    {"no", false},  {"N", false},   {"n", false},    {"FALSE", false}, {"False", false},
    {"false", false},
};

// Log tags, one per layer, in the order of kLayers. Built once, on first use
// (before main, since the service traces only from main on).
struct Tags {
  std::string tag[kLayerCount];
  Tags() {
    for (size_t i = 0; i < kLayerCount; ++i) {
      if (kLayers[i].layer == TRACES_LAYER_SERVICE) {
        tag[i] = kServiceTag;
        continue;
      }
      tag[i] = kTagPrefix;
      for (const char* p = kLayers[i].name; *p != '\0'; ++p)
        tag[i] += (*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p - 'A' + 'a') : *p;
    }
  }
};
const Tags& tags() {
  static const Tags t;
  return t;
}

// Settings: written by hidloxa_config_init only, read by everybody after.
struct Settings {
  traces_level_t level = TRACES_LEVEL_INFO;
  bool allLayers = false;
  bool enabled[kLayerCount] = {};
  bool watchdog = false;
  uint32_t watchdogTimeoutMs = 5000;
};
Settings g_settings;

int layerIndex(traces_layer_t layer) {
  for (size_t i = 0; i < kLayerCount; ++i)
    if (kLayers[i].layer == layer) return static_cast<int>(i);
  return -1;
}

const char* levelName(traces_level_t level) {
  for (const LevelRow& r : kLevels)
    if (r.level == level) return r.name;
  return "?";
}

#define CONFIG_LOG(prio, ...) __android_log_print(ANDROID_LOG_##prio, kConfigTag, __VA_ARGS__)

// The four keys, in the order they are tested.
enum Key { kLoggers, kLevel, kEnable, kTimeout, kKeyCount };
const char* const kKeyNames[kKeyCount] = {"server_loggers", "server_log_level",
                                          "server_watchdog_enable", "server_watchdog_timeout"};

struct ParsedConfig {
  bool taken[kKeyCount] = {};
  std::string text[kKeyCount];
  std::vector<std::string> loggers;
};

std::string withoutWhiteSpace(const char* line, size_t n) {
  std::string s;
  s.reserve(n);
  for (size_t i = 0; i < n; ++i)
    if (!isspace(static_cast<unsigned char>(line[i]))) s += line[i];
  return s;
}

void takeLine(const std::string& line, ParsedConfig* cfg) {
  for (int k = 0; k < kKeyCount; ++k) {
    std::string key = std::string(kKeyNames[k]) + "=";
    if (line.compare(0, key.size(), key) != 0) continue;
    if (cfg->taken[k]) {
      CONFIG_LOG(WARN, "config file contains multiple '%s' keys! ignoring all but first...",
                 kKeyNames[k]);
      return;
    }
    std::string value = line.substr(key.size());
    if (value.empty()) return;  // a later line may still give the key
    cfg->taken[k] = true;
    cfg->text[k] = value;
    switch (k) {
      case kLoggers: {
        std::string names;
        std::istringstream in(value);
        std::string piece;
        while (std::getline(in, piece, ',')) {
          if (piece.empty()) continue;
          cfg->loggers.push_back(piece);
          names += piece + " ";
        }
        CONFIG_LOG(DEBUG, "config loggers: %s", names.c_str());
        break;
      }
      case kLevel:
        CONFIG_LOG(DEBUG, "config log level: %s", value.c_str());
        break;
      case kEnable:
        CONFIG_LOG(DEBUG, "config watchdog enable: %s", value.c_str());
        break;
      case kTimeout:
        CONFIG_LOG(DEBUG, "config watchdog timeout: %s", value.c_str());
        break;
    }
    return;
  }
}

// Opens the configuration file for reading; null when there is none or the
// path names anything but a regular file (a FIFO, a device, a directory),
// which counts as no file. The open never blocks.
FILE* openConfig() {
  int fd = stb_root_open(kConfigPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, "r");
  if (f == nullptr) close(fd);
  return f;
}

// Reads one line (without its line feed) into `line`. A line longer than
// kMaxLineBytes is consumed and dropped: `*tooLong` is set and `line` is left
// empty. False at the end of the file.
bool readLine(FILE* f, std::string* line, bool* tooLong) {
  line->clear();
  *tooLong = false;
  int ch;
  bool any = false;
  while ((ch = getc(f)) != EOF) {
    any = true;
    if (ch == '\n') break;
    if (*tooLong) continue;
    if (line->size() == kMaxLineBytes) {
      *tooLong = true;
      line->clear();
      line->shrink_to_fit();
      continue;
    }
    line->push_back(static_cast<char>(ch));
  }
  return any;
}

ParsedConfig _parseConfig() {
  ParsedConfig cfg;
  FILE* f = openConfig();
  if (f == nullptr) return cfg;  // treated as an empty file, silently
  std::string line;
  bool tooLong = false;
  unsigned number = 0;
  while (readLine(f, &line, &tooLong)) {
    ++number;
    if (tooLong) {
      CONFIG_LOG(WARN, "config line %u is longer than %zu bytes! ignoring it...", number, kMaxLineBytes);
      continue;
    }
    takeLine(withoutWhiteSpace(line.data(), line.size()), &cfg);
  }
  fclose(f);
  if (cfg.taken[kLevel] && !cfg.taken[kLoggers]) CONFIG_LOG(WARN, "config loggers missing!");
  if (cfg.taken[kLoggers] && !cfg.taken[kLevel]) CONFIG_LOG(WARN, "config log level missing!");
  if (cfg.taken[kTimeout] && !cfg.taken[kEnable]) CONFIG_LOG(WARN, "config watchdog enable missing!");
  if (cfg.taken[kEnable] && !cfg.taken[kTimeout]) CONFIG_LOG(WARN, "config watchdog timeout missing!");
  return cfg;
}

void _convertStringLogLevel2TracesLevel(const ParsedConfig& cfg) {
  if (!cfg.taken[kLevel]) return;
  for (const LevelRow& r : kLevels) {
    if (cfg.text[kLevel] == r.name) {
      g_settings.level = r.level;
      return;
    }
  }
  CONFIG_LOG(ERROR, "invalid config log level '%s'! default is %s", cfg.text[kLevel].c_str(),
             levelName(g_settings.level));
}

void _convertStringLoggers2TracesEnabledLayers(const ParsedConfig& cfg) {
  if (!cfg.taken[kLoggers]) return;
  std::string unknown;
  for (const std::string& name : cfg.loggers) {
    bool known = false;
    for (size_t i = 0; i < kLayerCount; ++i) {
      if (name != kLayers[i].name) continue;
      known = true;
      g_settings.enabled[i] = true;
      if (kLayers[i].layer == TRACES_LAYER_ALL) g_settings.allLayers = true;
    }
    if (!known) unknown += name + " ";
  }
  if (!unknown.empty()) CONFIG_LOG(ERROR, "invalid config loggers '%s'!", unknown.c_str());
  if (g_settings.allLayers) CONFIG_LOG(DEBUG, "all loggers are enabled");
}

void _convertStringWatchdogEnable(const ParsedConfig& cfg) {
  if (!cfg.taken[kEnable]) return;
  for (const BoolRow& r : kBooleans) {
    if (cfg.text[kEnable] == r.word) {
      g_settings.watchdog = r.value;
      return;
    }
  }
  CONFIG_LOG(ERROR, "invalid config watchdog enable '%s'! default is %s", cfg.text[kEnable].c_str(),
             g_settings.watchdog ? "YES" : "NO");
}

void _convertStringWatchdogTimeout(const ParsedConfig& cfg) {
  if (!cfg.taken[kTimeout]) return;
  std::istringstream in(cfg.text[kTimeout]);
  uint32_t value = 0;
  if ((in >> value) && in.eof()) {
    g_settings.watchdogTimeoutMs = value;
    return;
  }
  CONFIG_LOG(ERROR, "invalid config watchdog timeout '%s'! default is %ums",
             cfg.text[kTimeout].c_str(), g_settings.watchdogTimeoutMs);
}

void _setup() {
  // The tags come with the tables; every layer starts disabled.
  (void)tags();
  for (bool& e : g_settings.enabled) e = false;
  ParsedConfig cfg = _parseConfig();
  _convertStringLogLevel2TracesLevel(cfg);
  _convertStringLoggers2TracesEnabledLayers(cfg);
  _convertStringWatchdogEnable(cfg);
  _convertStringWatchdogTimeout(cfg);
}

}  // namespace

void hidloxa_config_init(void) { _setup(); }

bool _isTracesLayerLevelEnabled(traces_layer_t layer, traces_level_t level) {
  if (static_cast<int>(level) < kAlwaysBelow) return true;
  if (static_cast<int>(level) > static_cast<int>(g_settings.level)) return false;
  if (g_settings.allLayers) return true;
  int i = layerIndex(layer);
  return i >= 0 && g_settings.enabled[i];
}

void hidloxa_traces_log(traces_level_t level, traces_layer_t layer, const char* format, ...) {
  if (!_isTracesLayerLevelEnabled(layer, level)) return;
  int priority = ANDROID_LOG_VERBOSE;
  for (const LevelRow& r : kLevels)
    if (r.level == level) priority = r.priority;
  int i = layerIndex(layer);
  const char* tag = i >= 0 ? tags().tag[i].c_str() : kUnknownLayerTag;
  va_list ap;
  va_start(ap, format);
  __android_log_vprint(priority, tag, format, ap);
  va_end(ap);
}

bool hidloxa_watchdog_isEnabled(uint32_t* timeout_ms) {
  if (timeout_ms != nullptr) *timeout_ms = g_settings.watchdogTimeoutMs;
  return g_settings.watchdog;
}

void hidloxa_config_reset_for_testing(void) { g_settings = Settings{}; }

traces_level_t hidloxa_config_level_for_testing(void) { return g_settings.level; }

bool hidloxa_config_all_layers_for_testing(void) { return g_settings.allLayers; }

bool hidloxa_config_layer_enabled_for_testing(traces_layer_t layer) {
  int i = layerIndex(layer);
  return i >= 0 && g_settings.enabled[i];
}
