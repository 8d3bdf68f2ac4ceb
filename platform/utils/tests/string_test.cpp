#include <utils/String16.h>
#include <utils/String8.h>

#include <gtest/gtest.h>

#include <string>

using android::String16;
using android::String8;

namespace {

// Well-formed text converts both ways without loss.
struct RoundTrip {
  const char* what;
  std::string utf8;
  std::u16string utf16;
};

TEST(StringConversion, WellFormedTextRoundTrips) {
  const RoundTrip cases[] = {
      {"empty", "", u""},
      {"ASCII", "udp://239.1.1.1:1234", u"udp://239.1.1.1:1234"},
      {"two-byte", "\xC3\xA9t\xC3\xA9", {0x00E9, u't', 0x00E9}},
      {"three-byte", "\xE2\x82\xAC" "5", {0x20AC, u'5'}},
      {"last BMP unit", "\xEF\xBF\xBF", {0xFFFF}},
      {"non-BMP as a surrogate pair", "a\xF0\x9F\x98\x80z", {u'a', 0xD83D, 0xDE00, u'z'}},
      {"highest code point", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
      {"embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    String16 s16(c.utf8.data(), c.utf8.size());
    EXPECT_EQ(std::u16string(s16.string(), s16.size()), c.utf16);
    String8 s8(s16);
    EXPECT_EQ(std::string(s8.string(), s8.length()), c.utf8);
    EXPECT_EQ(s8.string()[s8.length()], '\0');
    EXPECT_EQ(s16.string()[s16.size()], u'\0');
  }
}

// Malformed input never drops or invents neighbouring characters: each bad
// byte or lone surrogate becomes one U+FFFD.
TEST(StringConversion, MalformedInputBecomesReplacementCharacters) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
  } const fromUtf8[] = {
      {"stray continuation", "a\x80z", {u'a', 0xFFFD, u'z'}},
      {"overlong slash", "\xC0\xAF", {0xFFFD, 0xFFFD}},
      {"encoded surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"cut short at the end", "a\xE2\x82", {u'a', 0xFFFD, 0xFFFD}},
      {"invalid lead byte", "\xFF" "b", {0xFFFD, u'b'}},
  };
  for (const auto& c : fromUtf8) {
    SCOPED_TRACE(c.what);
    String16 s(c.utf8.data(), c.utf8.size());
    EXPECT_EQ(std::u16string(s.string(), s.size()), c.utf16);
  }
  struct Back {
    const char* what;
    std::u16string utf16;
    std::string utf8;
  } const fromUtf16[] = {
      {"lone high surrogate", {u'a', 0xD83D, u'z'}, "a\xEF\xBF\xBDz"},
      {"lone low surrogate", {0xDE00}, "\xEF\xBF\xBD"},
      {"high surrogate at the end", {u'a', 0xD83D}, "a\xEF\xBF\xBD"},
      {"reversed pair", {0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : fromUtf16) {
    SCOPED_TRACE(c.what);
    String8 s(String16(c.utf16.data(), c.utf16.size()));
    EXPECT_EQ(std::string(s.string(), s.length()), c.utf8);
  }
}

TEST(StringConversion, NullPointersGiveEmptyStrings) {
  EXPECT_EQ(String16(static_cast<const char*>(nullptr)).size(), 0u);
  EXPECT_EQ(String16(static_cast<const char16_t*>(nullptr)).size(), 0u);
  EXPECT_EQ(String16(static_cast<const char16_t*>(nullptr), 4).size(), 0u);
  EXPECT_EQ(String8(static_cast<const char*>(nullptr)).length(), 0u);
  EXPECT_EQ(String8(static_cast<const char16_t*>(nullptr), 4).length(), 0u);
  EXPECT_STREQ(String8(static_cast<const char*>(nullptr)).string(), "");
}

TEST(StringConversion, NulTerminatedConstructorsStopAtTheFirstZero) {
  EXPECT_EQ(String16("ab\0cd").size(), 2u);
  EXPECT_EQ(String16(u"ab\0cd").size(), 2u);
  EXPECT_EQ(String8("ab\0cd").length(), 2u);
  EXPECT_EQ(String8(String16("h\xC3\xA9")), String8("h\xC3\xA9"));
  EXPECT_EQ(String16(String8("x")), String16(u"x"));
}

}  // namespace
