#pragma once
// libbinder Parcel (stand-in): the flat byte image in which the media
// service's host hands requests to the porting layer and takes its replies,
// with the platform's byte layout, since reply bytes reach real clients:
//  - items are little-endian and each is padded with zeros to a multiple of
//    four bytes;
//  - a String16 is its count of UTF-16 units (-1 for a null string), the
//    units, a 16-bit zero and padding;
//  - a vector is its count, then its items;
//  - a raw block (write/read) is its bytes and padding, without a length.
// Writes go to the data position (overwriting what is there) and move it;
// reads move it only when the item fits: at the end of the data readInt32
// answers 0 and readString16 an empty string, and a raw read that does not
// fit (with its padding) copies nothing.
//
// Not thread-safe: one thread uses a parcel at a time. The read calls are
// const and move the (mutable) data position, as on the platform.
#include <stddef.h>
#include <stdint.h>
#include <utils/Errors.h>
#include <utils/String16.h>

#include <vector>

namespace android {

class Parcel {
 public:
  Parcel() = default;
  Parcel(const Parcel&) = delete;
  Parcel& operator=(const Parcel&) = delete;

  const uint8_t* data() const { return data_.data(); }
  size_t dataSize() const { return data_.size(); }
  size_t dataPosition() const { return pos_; }
  size_t dataAvail() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }
  // A position beyond the data is clamped to its end.
  void setDataPosition(size_t pos) const;
  // Replaces the contents with a copy of `len` bytes; the position goes to 0.
  status_t setData(const uint8_t* buffer, size_t len);

  status_t writeInt32(int32_t val);
  status_t write(const void* data, size_t len);
  status_t writeString16(const String16& str);
  // A null `str` writes the null string (count -1).
  status_t writeString16(const char16_t* str, size_t len);
  status_t writeString16Vector(const std::vector<String16>& val);

  int32_t readInt32() const;
  status_t read(void* outData, size_t len) const;
  String16 readString16() const;

 private:
  // Room for `len` bytes plus padding at the position; null when it cannot
  // grow (the parcel is then unchanged).
  uint8_t* writeInplace(size_t len);
  // The next `len` bytes plus padding, or null (position unchanged).
  const uint8_t* readInplace(size_t len) const;

  std::vector<uint8_t> data_;
  mutable size_t pos_ = 0;
};

}  // namespace android
