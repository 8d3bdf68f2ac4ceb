// URL parsing of the injector.
#define PORTTING_UNIT "InjectStream.cpp"
#include "inject_url.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "portting_log.h"

namespace portting {
namespace inject {
namespace {

struct UrlScheme {
  const char* prefix;
  uint32_t type;
};
// Tried in this order; the first one found anywhere in the URL wins.
const UrlScheme arr_url_scheme[] = {
    {"udp://", URL_UDP}, {"rtp://", URL_RTP}, {"rtsp://", URL_RTSP}, {"rtcp://", URL_RTCP}, {"file://", URL_FILE},
};

constexpr unsigned long kMaxAddressByte = 255;
constexpr unsigned long kMaxPort = 65535;

// Walks "a.b.c.d:port" the way the address scan below reads it (leading
// blanks and a sign allowed before each number, reading ends at the first
// text that does not fit) and answers false when a number it would read is
// larger than its field: such a number would wrap inside the scan and name
// another group or port.
bool numbersFit(const char* p) {
  for (int field = 0; field < 5; ++field) {
    if (field > 0) {
      const char sep = field == 4 ? ':' : '.';
      if (*p != sep) return true;
      ++p;
    }
    while (isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!isdigit(static_cast<unsigned char>(*p))) return true;
    const unsigned long max = field == 4 ? kMaxPort : kMaxAddressByte;
    unsigned long value = 0;
    for (; isdigit(static_cast<unsigned char>(*p)); ++p) {
      value = value * 10 + static_cast<unsigned long>(*p - '0');
      if (value > max) return false;
    }
  }
  return true;
}

}  // namespace

bool urlGetMessage(inject_stream_t* p_inj, const char* url) {
  const UrlScheme* scheme = nullptr;
  for (const UrlScheme& s : arr_url_scheme) {
    if (strstr(url, s.prefix) != nullptr) {
      scheme = &s;
      break;
    }
  }
  if (scheme == nullptr) return true;  // the task reports the failed start
  p_inj->url_type = scheme->type;
  P_LOGI("type:%u", p_inj->url_type);
  const size_t scheme_len = strlen(scheme->prefix);
  const char* p_url = url + scheme_len;

  if (scheme->type == URL_FILE) {
    // A path written right after the scheme keeps the scheme's last slash.
    const char* path = p_url[0] == '/' ? p_url : p_url - 1;
    const size_t len = strlen(path);
    CHECK_RET(len <= kMaxName, false);
    memcpy(p_inj->file_name, path, len + 1);
    P_LOGI("file:%s", p_inj->file_name);
    return true;
  }

  if (!numbersFit(p_url)) {
    P_LOGE("address byte or port out of range, url refused: %s", url);
    return false;
  }
  int ip0 = 0, ip1 = 0, ip2 = 0, ip3 = 0, port = 0;
  CHECK_PRINT(5 == sscanf(p_url, "%d.%d.%d.%d:%d", &ip0, &ip1, &ip2, &ip3, &port));
  snprintf(p_inj->file_name, sizeof p_inj->file_name, "%d.%d.%d.%d", ip0, ip1, ip2, ip3);
  p_inj->port = port;
  p_inj->is_change = strstr(p_url, "change=true") != nullptr ? 1 : 0;
  P_LOGI("ip:%s", p_inj->file_name);
  P_LOGI("port:%d", p_inj->port);
  P_LOGI("change:%d", p_inj->is_change);
  return true;
}

}  // namespace inject
}  // namespace portting
