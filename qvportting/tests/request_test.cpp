// The request reader and reply writer of the command parcels.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <binder/Parcel.h>
#include <utils/String16.h>

#include "portting_fixture.h"
#include "request.h"

namespace porttingtest {
namespace {

using portting::ReplyWriter;
using portting::RequestReader;

android::Parcel& rewind(android::Parcel& p) {
  p.setDataPosition(0);
  return p;
}

TEST(PorttingRequestReader, ScalarsPidsAndWideValues) {
  android::Parcel p;
  p.writeInt32(-5);
  p.writeInt32(0x12341FFF);  // a PID keeps the low 16 bits
  p.writeInt32(0x01020304);  // high word first
  p.writeInt32(static_cast<int32_t>(0xA0B0C0D0));
  RequestReader in(rewind(p));
  EXPECT_EQ(in.i32(), -5);
  EXPECT_EQ(in.pid(), 0x1FFF);
  EXPECT_EQ(in.i64(), static_cast<int64_t>(0x01020304A0B0C0D0ULL));
  EXPECT_EQ(in.bytesLeft(), 0u);
  EXPECT_EQ(in.i32(), 0);  // past the end: zeros
  EXPECT_EQ(in.i64(), 0);
}

TEST(PorttingRequestReader, TextsAreCutAtTheCapWithoutSplittingACharacter) {
  struct Case {
    std::string text;
    size_t cap;
    std::string expected;
  };
  const Case cases[] = {
      {"udp://239.1.1.1:1234", 64, "udp://239.1.1.1:1234"},
      {"abcdef", 4, "abcd"},
      {"ab\xC3\xA9", 3, "ab"},                  // e-acute would be split
      {"a\xF0\x9F\x93\xBA" "b", 5, "a\xF0\x9F\x93\xBA"},  // a surrogate pair kept whole
      {"a\xF0\x9F\x93\xBA", 4, "a"},
      {"", 8, ""},
  };
  for (const Case& c : cases) {
    android::Parcel p;
    p.writeString16(android::String16(c.text.data(), c.text.size()));
    p.writeInt32(77);
    RequestReader in(rewind(p));
    EXPECT_EQ(in.text(c.cap), c.expected) << c.text;
    EXPECT_EQ(in.i32(), 77) << "the item after the text " << c.text;
  }
  android::Parcel null;
  null.writeString16(nullptr, 0);
  EXPECT_EQ(RequestReader(rewind(null)).text(8), "");
}

TEST(PorttingRequestReader, RawBlocksWithinTheCapAndTheRequest) {
  struct Case {
    int32_t len;
    size_t bytes_written;
    size_t cap;
    bool ok;
  };
  const Case cases[] = {
      {1, 1, 16, true}, {3, 3, 16, true}, {4, 4, 16, true}, {5, 5, 16, true}, {0, 0, 16, true},
      {17, 17, 16, false},  // above the cap
      {-1, 0, 16, false},   // negative
      {8, 4, 16, false},    // more than the request holds
  };
  for (const Case& c : cases) {
    android::Parcel p;
    p.writeInt32(c.len);
    std::vector<uint8_t> bytes(c.bytes_written);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i);
    if (!bytes.empty()) p.write(bytes.data(), bytes.size());
    RequestReader in(rewind(p));
    std::vector<uint8_t> out = {9};
    EXPECT_EQ(in.raw(&out, c.cap), c.ok) << c.len;
    if (c.ok) {
      EXPECT_EQ(out, bytes) << c.len;
      EXPECT_EQ(in.bytesLeft(), 0u) << "padding consumed, " << c.len;
    } else {
      EXPECT_TRUE(out.empty()) << c.len;
    }
  }
}

TEST(PorttingRequestReader, ItemListsKeepTheCapacityConsumeTheRestAndStopAtTheEnd) {
  struct Case {
    int32_t n;
    size_t present;   // items in the request after the count
    size_t capacity;
    std::vector<uint32_t> kept;
    int32_t after;    // the item read next
  };
  const Case cases[] = {
      {3, 4, 8, {10, 11, 12}, 13},
      {4, 5, 2, {10, 11}, 14},   // two kept, two consumed
      {6, 3, 8, {10, 11, 12}, 0},  // only three there
      {-2, 2, 8, {}, 10},
      {0, 1, 8, {}, 10},
  };
  for (const Case& c : cases) {
    android::Parcel p;
    for (size_t i = 0; i < c.present; ++i) p.writeInt32(static_cast<int32_t>(10 + i));
    RequestReader in(rewind(p));
    uint32_t out[8] = {};
    const size_t kept = in.items(out, c.capacity, c.n);
    EXPECT_EQ(std::vector<uint32_t>(out, out + kept), c.kept) << c.n;
    EXPECT_EQ(in.i32(), c.after) << c.n;
  }
}

TEST(PorttingReplyWriter, StatusListsBytesAndWideValues) {
  android::Parcel p;
  ReplyWriter out(&p);
  out.status(true);
  out.status(false);
  const uint32_t values[] = {7, 0xFFFFFFFFu};
  out.list(values, 2);
  const uint8_t bytes[] = {0, 0x80, 0xFF};
  out.bytesAsItems(bytes, 3);
  out.i64(0x0102030405060708LL);
  EXPECT_EQ(words(p), (std::vector<uint32_t>{1, 0, 2, 7, 0xFFFFFFFFu, 0, 0x80, 0xFF, 0x01020304, 0x05060708}));
}

}  // namespace
}  // namespace porttingtest
