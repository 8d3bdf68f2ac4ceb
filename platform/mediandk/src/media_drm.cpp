// Media DRM stand-in. Which DRM systems have a plug-in and what their string
// properties answer come from the test setters or, when no setter ran, from
// the script named by STB_MEDIADRM_SCRIPT, read once at first use:
//   scheme <32 hex digits, dashes allowed>    a plug-in serves this system id
//   property <name> <value>                   the value is the rest of the line
//   property-error <name> <status>            reading it answers that status
// Blank lines and lines starting with '#' are skipped, so are malformed ones.
// Without setter and script no system has a plug-in.
#include <media/NdkMediaDrm.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "mediandk/mediadrm_testing.h"

namespace {

using Uuid = std::array<uint8_t, 16>;

struct Answer {
  media_status_t status = AMEDIA_OK;
  std::string value;
};

// The configuration and the count of live objects. Lock order: taken alone.
struct Config {
  std::mutex mu;
  bool loaded = false;            // guarded by mu: script read or a setter ran
  std::set<Uuid> schemes;         // guarded by mu
  std::map<std::string, Answer> properties;  // guarded by mu
  size_t live = 0;                // guarded by mu
};

Config& config() {
  static Config* c = new Config;
  return *c;
}

bool parseUuid(const std::string& text, Uuid* out) {
  std::string hex;
  for (char ch : text) {
    if (ch == '-') continue;
    if (!isxdigit(static_cast<unsigned char>(ch))) return false;
    hex += ch;
  }
  if (hex.size() != 32) return false;
  for (size_t i = 0; i < 16; ++i) (*out)[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return true;
}

void loadScript(Config& c) {
  const char* path = getenv("STB_MEDIADRM_SCRIPT");
  if (path == nullptr || *path == '\0') return;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t sp = line.find(' ');
    std::string word = line.substr(0, sp);
    std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
    if (word == "scheme") {
      Uuid u;
      if (parseUuid(rest, &u)) c.schemes.insert(u);
    } else if (word == "property" || word == "property-error") {
      size_t sp2 = rest.find(' ');
      std::string name = rest.substr(0, sp2);
      std::string value = sp2 == std::string::npos ? "" : rest.substr(sp2 + 1);
      if (name.empty()) continue;
      if (word == "property") {
        c.properties[name] = Answer{AMEDIA_OK, value};
      } else {
        char* end = nullptr;
        long status = strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || status == AMEDIA_OK) continue;
        c.properties[name] = Answer{static_cast<media_status_t>(status), ""};
      }
    }
  }
}

// Runs f on the configuration, loading the script first when nothing has.
template <typename F>
auto withConfig(F f) {
  Config& c = config();
  std::lock_guard<std::mutex> l(c.mu);
  if (!c.loaded) {
    c.loaded = true;
    loadScript(c);
  }
  return f(c);
}

}  // namespace

// The object owns the texts it handed out; they are wiped when it goes.
struct AMediaDrm {
  std::map<std::string, std::string> texts;
};

extern "C" AMediaDrm* AMediaDrm_createByUUID(const AMediaUUID uuid) {
  if (uuid == nullptr) return nullptr;
  Uuid u;
  memcpy(u.data(), uuid, u.size());
  bool served = withConfig([&](Config& c) {
    if (c.schemes.count(u) == 0) return false;
    ++c.live;
    return true;
  });
  return served ? new AMediaDrm : nullptr;
}

extern "C" void AMediaDrm_release(AMediaDrm* drm) {
  if (drm == nullptr) return;
  for (auto& [name, text] : drm->texts) {
    // A caller that kept the pointer past the release reads garbage, not the text.
    std::fill(text.begin(), text.end(), '\x7f');
  }
  delete drm;
  withConfig([](Config& c) {
    --c.live;
    return 0;
  });
}

extern "C" media_status_t AMediaDrm_getPropertyString(AMediaDrm* drm, const char* propertyName,
                                                      const char** propertyValue) {
  if (drm == nullptr) return AMEDIA_ERROR_INVALID_OBJECT;
  if (propertyName == nullptr || propertyValue == nullptr) return AMEDIA_ERROR_INVALID_PARAMETER;
  Answer a = withConfig([&](Config& c) {
    auto it = c.properties.find(propertyName);
    return it == c.properties.end() ? Answer{AMEDIA_ERROR_UNKNOWN, ""} : it->second;
  });
  if (a.status != AMEDIA_OK) return a.status;
  std::string& text = drm->texts[propertyName];
  text = a.value;
  *propertyValue = text.c_str();
  return AMEDIA_OK;
}

namespace stb::mediadrm {

void reset() {
  withConfig([](Config& c) {
    c.schemes.clear();
    c.properties.clear();
    return 0;
  });
}
void reloadScript() {
  withConfig([](Config& c) {
    c.schemes.clear();
    c.properties.clear();
    loadScript(c);
    return 0;
  });
}
void addScheme(const AMediaUUID uuid) {
  Uuid u;
  memcpy(u.data(), uuid, u.size());
  withConfig([&](Config& c) { return c.schemes.insert(u).second; });
}
void setProperty(const std::string& name, const std::string& value) {
  withConfig([&](Config& c) {
    c.properties[name] = Answer{AMEDIA_OK, value};
    return 0;
  });
}
void setPropertyError(const std::string& name, media_status_t status) {
  withConfig([&](Config& c) {
    c.properties[name] = Answer{status, ""};
    return 0;
  });
}
size_t liveObjects() {
  return withConfig([](Config& c) { return c.live; });
}

}  // namespace stb::mediadrm
