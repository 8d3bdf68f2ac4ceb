#pragma once
// String8: a UTF-8 string. string() is always NUL-terminated; length() counts
// bytes and may include embedded zeros (strlen of string() then stops early).
#include <stddef.h>

#include <string>

namespace android {

class String16;

class String8 {
 public:
  String8() = default;
  explicit String8(const char* s);               // NUL-terminated; null gives ""
  String8(const char* s, size_t len);            // null gives ""
  explicit String8(const String16& s);           // UTF-16 to UTF-8
  String8(const char16_t* s, size_t len);        // UTF-16 to UTF-8; null gives ""

  const char* string() const { return s_.c_str(); }
  const char* c_str() const { return s_.c_str(); }
  size_t length() const { return s_.size(); }
  size_t size() const { return s_.size(); }
  bool isEmpty() const { return s_.empty(); }

  bool operator==(const String8& o) const { return s_ == o.s_; }
  bool operator!=(const String8& o) const { return s_ != o.s_; }
  bool operator<(const String8& o) const { return s_ < o.s_; }

 private:
  std::string s_;
};

}  // namespace android
