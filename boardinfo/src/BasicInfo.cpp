// The readers' base description and the command-line token reader.
#define LOG_TAG "BI_SERVER"
#include <boardinfo/BasicInfo.h>

#include <fcntl.h>

#include <log/log.h>

#include "board_file.h"

namespace vendor::velmorra::hardware::boardinfo {

namespace {
constexpr const char* kCmdlinePath = "/proc/cmdline";
}

std::string BasicInfo::getDescription() {
  return "Manufacture[" + manufacture + "]," + "Model[" + model + "],";
}

std::string tokenField(const std::string& segment, const std::vector<int32_t>& positions, size_t k) {
  size_t begin = k == 0 ? 0 : static_cast<size_t>(positions[k]) + 1;
  size_t end = static_cast<size_t>(positions[k + 1]);
  if (begin >= segment.size()) return "";
  return segment.substr(begin, end - begin);
}

CmdlineToken readCmdlineToken(const char* key, TokenEnd end) {
  CmdlineToken token;
  BoardFile file(kCmdlinePath, O_RDONLY);
  if (!file) {
    ALOGE("open cmdfile fail!");
    ALOGE("%s", file.error().c_str());
  } else {
    const std::string k(key);
    std::string line;
    for (int n = 0; file.readLine(&line); ++n) {
      ALOGI("line%d:%.*s", n, loggedLength(line), line.c_str());
      size_t at = line.find(k);
      if (at == std::string::npos) continue;
      size_t begin = at + k.size();
      size_t stop = end == TokenEnd::Blank ? line.find_first_of(" \n", begin) : line.find('\n', begin);
      token.segment = line.substr(begin, stop == std::string::npos ? std::string::npos : stop - begin);
      ALOGI("segment:%.*s", loggedLength(token.segment), token.segment.c_str());
      break;
    }
    if (!token.segment.empty()) ALOGI("Parsing cmdline ok.");
  }
  token.positions.push_back(0);
  for (size_t i = 0; i < token.segment.size(); ++i)
    if (token.segment[i] == ':') token.positions.push_back(static_cast<int32_t>(i));
  token.positions.push_back(CmdlineToken::kEndOfValue);
  return token;
}

}  // namespace vendor::velmorra::hardware::boardinfo
