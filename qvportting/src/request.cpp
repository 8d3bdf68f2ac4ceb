// Request reader and reply writer of the command parcels.
#include "request.h"

#include <string.h>

#include <utils/String16.h>
#include <utils/String8.h>

namespace portting {

int64_t RequestReader::i64() const {
  const uint32_t hi = u32();
  const uint32_t lo = u32();
  return static_cast<int64_t>((static_cast<uint64_t>(hi) << 32) | lo);
}

std::string RequestReader::text(size_t cap_bytes) const {
  const android::String16 s16 = p_.readString16();
  const android::String8 s8(s16);
  std::string s(s8.c_str(), s8.length());
  if (s.size() > cap_bytes) {
    size_t cut = cap_bytes;
    // Step back over continuation bytes so that no character is split.
    while (cut > 0 && (static_cast<uint8_t>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
  }
  return s;
}

bool RequestReader::raw(std::vector<uint8_t>* out, size_t cap_bytes) const {
  out->clear();
  const int32_t len = i32();
  if (len < 0 || static_cast<size_t>(len) > cap_bytes || static_cast<size_t>(len) > bytesLeft()) {
    return false;
  }
  out->resize(static_cast<size_t>(len));
  if (len == 0) return true;
  if (p_.read(out->data(), out->size()) != android::OK) {
    out->clear();
    return false;
  }
  return true;
}

size_t RequestReader::items(uint32_t* out, size_t capacity, int32_t n) const {
  if (n <= 0) return 0;
  size_t kept = 0;
  for (int32_t i = 0; i < n && bytesLeft() >= sizeof(int32_t); ++i) {
    const uint32_t v = u32();
    if (kept < capacity) out[kept++] = v;
  }
  return kept;
}

void ReplyWriter::i64(int64_t v) {
  u32(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
  u32(static_cast<uint32_t>(v));
}

void ReplyWriter::list(const uint32_t* values, size_t count) {
  u32(static_cast<uint32_t>(count));
  for (size_t i = 0; i < count; ++i) u32(values[i]);
}

void ReplyWriter::bytesAsItems(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) i32(bytes[i]);
}

void ReplyWriter::text(const std::string& utf8) {
  p_->writeString16(android::String16(utf8.data(), utf8.size()));
}

}  // namespace portting
