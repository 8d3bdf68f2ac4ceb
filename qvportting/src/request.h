#pragma once
// Reading a command's arguments from the request parcel and writing its
// results into the reply parcel, in the layer's item forms:
//  - every scalar is one int32 item; a PID keeps the low 16 bits;
//  - a 64-bit value is two items, high word first;
//  - a text is a String16 item, converted to UTF-8;
//  - a raw block is a length item followed by that many bytes (padded to four
//    by the parcel);
//  - a reply list is its count followed by the values; a byte block in a reply
//    is one item per byte.
// A request too short for its items reads zeros (the parcel's end behaviour);
// nothing here reads past the bytes the request holds.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <binder/Parcel.h>

namespace portting {

class RequestReader {
 public:
  explicit RequestReader(const android::Parcel& request) : p_(request) {}

  int32_t i32() const { return p_.readInt32(); }
  uint32_t u32() const { return static_cast<uint32_t>(p_.readInt32()); }
  uint16_t pid() const { return static_cast<uint16_t>(p_.readInt32() & 0xFFFF); }
  // High word first.
  int64_t i64() const;
  // The String16 item in UTF-8, cut to at most `cap_bytes` bytes (never inside
  // a character). A null string reads as "".
  std::string text(size_t cap_bytes) const;
  // A raw block: its length item, then the bytes. A length of at most
  // `cap_bytes` that the request holds is read into *out (true); any other
  // length reads nothing more and answers false with *out empty.
  bool raw(std::vector<uint8_t>* out, size_t cap_bytes) const;
  // `n` int32 items: keeps at most `capacity` of them in out[], consumes the
  // rest, never past the bytes left. Answers the number kept; a negative n
  // reads nothing.
  size_t items(uint32_t* out, size_t capacity, int32_t n) const;
  size_t bytesLeft() const { return p_.dataAvail(); }

 private:
  const android::Parcel& p_;
};

class ReplyWriter {
 public:
  explicit ReplyWriter(android::Parcel* reply) : p_(reply) {}

  // 1 success, 0 failure: the first word of every reply.
  void status(bool ok) { i32(ok ? 1 : 0); }
  void i32(int32_t v) { p_->writeInt32(v); }
  void u32(uint32_t v) { p_->writeInt32(static_cast<int32_t>(v)); }
  // High word first.
  void i64(int64_t v);
  // Count, then the values.
  void list(const uint32_t* values, size_t count);
  // One item (0 to 255) per byte, without a count.
  void bytesAsItems(const uint8_t* bytes, size_t count);
  void text(const std::string& utf8);

 private:
  android::Parcel* p_;
};

}  // namespace portting
