#pragma once
// String16: an immutable-by-value UTF-16 string as the platform's parcels carry
// it. string() is always NUL-terminated; size() counts UTF-16 units and may
// include embedded zeros.
#include <stddef.h>

#include <string>

namespace android {

class String8;

class String16 {
 public:
  String16() = default;
  explicit String16(const char16_t* s);         // NUL-terminated; null gives ""
  String16(const char16_t* s, size_t len);      // null gives ""
  explicit String16(const char* utf8);          // NUL-terminated; null gives ""
  String16(const char* utf8, size_t len);       // null gives ""
  explicit String16(const String8& s);

  const char16_t* string() const { return s_.c_str(); }
  const char16_t* c_str() const { return s_.c_str(); }
  size_t size() const { return s_.size(); }

  bool operator==(const String16& o) const { return s_ == o.s_; }
  bool operator!=(const String16& o) const { return s_ != o.s_; }
  bool operator<(const String16& o) const { return s_ < o.s_; }

 private:
  std::u16string s_;
};

}  // namespace android
