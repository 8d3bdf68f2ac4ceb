#pragma once
// Hardware description readers: each answers one line of "Key[value]," parts
// for one component. A reader serves one request and is then destroyed.
#include <cstdint>
#include <string>
#include <vector>

namespace vendor::velmorra::hardware::boardinfo {

class BasicInfo {
 public:
  BasicInfo() = default;
  virtual ~BasicInfo() = default;
  BasicInfo(const BasicInfo&) = delete;
  BasicInfo& operator=(const BasicInfo&) = delete;

  // "Manufacture[<manufacture>],Model[<model>],"
  virtual std::string getDescription();

 protected:
  std::string model;
  std::string manufacture;
};

// The value of one kernel command-line token and the places of its ':'
// separators: 0, the index of every ':', then the sentinel kEndOfValue.
struct CmdlineToken {
  static constexpr int32_t kEndOfValue = 65535;
  std::string segment;
  std::vector<int32_t> positions;

};

// Field k of a token value: field 0 runs up to the first ':', field k >= 1
// from after the ':' at positions[k] up to positions[k + 1]. Needs
// k + 1 < positions.size().
std::string tokenField(const std::string& segment, const std::vector<int32_t>& positions, size_t k);

// How a token's value ends: at a blank or newline, or at the end of the line.
enum class TokenEnd { Blank, LineEnd };

// Reads "/proc/cmdline" under the root and fills the value of the first line
// holding `key` (anywhere in the line); positions are built even when nothing
// was found.
CmdlineToken readCmdlineToken(const char* key, TokenEnd end);

}  // namespace vendor::velmorra::hardware::boardinfo
