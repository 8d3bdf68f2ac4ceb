// Parcel: see <binder/Parcel.h> for the layout.
#include <binder/Parcel.h>

#include <string.h>

namespace android {

namespace {

constexpr size_t kMaxItem = 0x7FFFFFFF;  // items and parcels stay below 2 GiB

size_t padded(size_t len) { return (len + 3) & ~size_t(3); }

}  // namespace

void Parcel::setDataPosition(size_t pos) const { pos_ = pos < data_.size() ? pos : data_.size(); }

status_t Parcel::setData(const uint8_t* buffer, size_t len) {
  if (len > kMaxItem || (buffer == nullptr && len != 0)) return BAD_VALUE;
  if (len == 0)
    data_.clear();
  else
    data_.assign(buffer, buffer + len);
  pos_ = 0;
  return OK;
}

uint8_t* Parcel::writeInplace(size_t len) {
  if (len > kMaxItem) return nullptr;
  size_t padLen = padded(len);
  if (pos_ + padLen > kMaxItem) return nullptr;
  if (data_.size() < pos_ + padLen) data_.resize(pos_ + padLen);
  uint8_t* p = data_.data() + pos_;
  if (padLen > len) memset(p + len, 0, padLen - len);
  pos_ += padLen;
  return p;
}

const uint8_t* Parcel::readInplace(size_t len) const {
  if (len > kMaxItem) return nullptr;
  size_t padLen = padded(len);
  if (pos_ > data_.size() || data_.size() - pos_ < padLen) return nullptr;
  const uint8_t* p = data_.data() + pos_;
  pos_ += padLen;
  return p;
}

status_t Parcel::writeInt32(int32_t val) {
  uint8_t* p = writeInplace(4);
  if (p == nullptr) return NO_MEMORY;
  uint32_t u = uint32_t(val);
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(u >> (8 * i));
  return OK;
}

status_t Parcel::write(const void* data, size_t len) {
  if (len == 0) return OK;
  if (data == nullptr) return BAD_VALUE;
  uint8_t* p = writeInplace(len);
  if (p == nullptr) return len > kMaxItem ? BAD_VALUE : NO_MEMORY;
  memcpy(p, data, len);
  return OK;
}

status_t Parcel::writeString16(const String16& str) { return writeString16(str.string(), str.size()); }

status_t Parcel::writeString16(const char16_t* str, size_t len) {
  if (str == nullptr) return writeInt32(-1);
  if (len >= kMaxItem / 2) return BAD_VALUE;
  size_t start = pos_;
  status_t err = writeInt32(int32_t(len));
  if (err != OK) return err;
  uint8_t* p = writeInplace((len + 1) * 2);
  if (p == nullptr) {
    pos_ = start;
    return NO_MEMORY;
  }
  for (size_t i = 0; i <= len; ++i) {
    char16_t u = i < len ? str[i] : 0;
    p[2 * i] = uint8_t(u);
    p[2 * i + 1] = uint8_t(u >> 8);
  }
  return OK;
}

status_t Parcel::writeString16Vector(const std::vector<String16>& val) {
  if (val.size() > kMaxItem) return BAD_VALUE;
  status_t err = writeInt32(int32_t(val.size()));
  for (size_t i = 0; err == OK && i < val.size(); ++i) err = writeString16(val[i]);
  return err;
}

int32_t Parcel::readInt32() const {
  const uint8_t* p = readInplace(4);
  if (p == nullptr) return 0;
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= uint32_t(p[i]) << (8 * i);
  return int32_t(u);
}

status_t Parcel::read(void* outData, size_t len) const {
  if (len > kMaxItem) return BAD_VALUE;
  if (len == 0) return OK;
  if (outData == nullptr) return BAD_VALUE;
  const uint8_t* p = readInplace(len);
  if (p == nullptr) return NOT_ENOUGH_DATA;
  memcpy(outData, p, len);
  return OK;
}

String16 Parcel::readString16() const {
  size_t start = pos_;
  if (dataAvail() < 4) return String16();
  int32_t count = readInt32();
  if (count < 0) return String16();  // the null string
  const uint8_t* p = readInplace((size_t(count) + 1) * 2);
  if (p == nullptr || p[2 * size_t(count)] != 0 || p[2 * size_t(count) + 1] != 0) {
    pos_ = start;
    return String16();
  }
  std::u16string units(size_t(count), u'\0');
  for (size_t i = 0; i < size_t(count); ++i) units[i] = char16_t(p[2 * i] | (p[2 * i + 1] << 8));
  return String16(units.data(), units.size());
}

}  // namespace android
