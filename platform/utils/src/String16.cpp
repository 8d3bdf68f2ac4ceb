#include <utils/String16.h>
#include <utils/String8.h>
#include <utils/Unicode.h>

#include <string.h>

namespace android {

String16::String16(const char16_t* s) {
  if (s != nullptr) s_ = s;
}

String16::String16(const char16_t* s, size_t len) {
  if (s != nullptr) s_.assign(s, len);
}

String16::String16(const char* utf8) : s_(utf8 ? utf8ToUtf16(utf8, strlen(utf8)) : std::u16string()) {}

String16::String16(const char* utf8, size_t len) : s_(utf8ToUtf16(utf8, len)) {}

String16::String16(const String8& s) : s_(utf8ToUtf16(s.string(), s.length())) {}

}  // namespace android
