// URL parsing of the injector.
#define PORTTING_UNIT "InjectStream.cpp"
#include "inject_url.h"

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
