#include <utils/String16.h>
#include <utils/String8.h>
#include <utils/Unicode.h>

namespace android {

String8::String8(const char* s) {
  if (s != nullptr) s_ = s;
}

String8::String8(const char* s, size_t len) {
  if (s != nullptr) s_.assign(s, len);
}

String8::String8(const String16& s) : s_(utf16ToUtf8(s.string(), s.size())) {}

String8::String8(const char16_t* s, size_t len) : s_(utf16ToUtf8(s, len)) {}

}  // namespace android
