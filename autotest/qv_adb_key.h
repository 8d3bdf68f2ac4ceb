#pragma once
// The debug-access key image in the misc partition: header (total length L,
// minimum key length M, little-endian), RSA blocks of the wrapped key text,
// CRC-32 trailer, optional zero-terminated text after it.
#include <utils/RefBase.h>

#include <stdint.h>

#include <vector>

namespace velmorra::autotest::adb {

class AdbKey : public android::RefBase {
 public:
  // out: the unwrapped key text (decrypt) or the raw image with its trailing
  // text and the text's zero byte. 0 or the failing step's code.
  int read(std::vector<uint8_t>& out, bool decrypt);
  // Validates an image; 0 with the bytes replaced by the key text, or -1.
  int parse(std::vector<uint8_t>& bytes);
  // Unwraps 512-byte RSA blocks; 0 with the bytes replaced by the
  // concatenated plaintexts, or -1.
  int decrypt(std::vector<uint8_t>& bytes);
  // Validates and stores an image as it is; 0, the parse code or -2.
  int write(const std::vector<uint8_t>& bytes);
  // Clears the image area; 0 or -2.
  int erase();
  // Hex dump of the key text to the info logger; 0 or the read code.
  int dump();
};

}  // namespace velmorra::autotest::adb
