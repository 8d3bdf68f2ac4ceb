#pragma once
// UTF-8 <-> UTF-16 conversion of the string classes.
//
// UTF-8 input: each byte that does not start a well-formed sequence (stray
// continuation bytes, overlong forms, encoded surrogates, values above
// U+10FFFF, sequences cut short) becomes U+FFFD; code points above U+FFFF
// become a surrogate pair. UTF-16 input: a surrogate pair becomes one 4-byte
// sequence; a surrogate without its partner becomes U+FFFD.
#include <stddef.h>

#include <string>

namespace android {

std::u16string utf8ToUtf16(const char* s, size_t len);
std::string utf16ToUtf8(const char16_t* s, size_t len);

}  // namespace android
