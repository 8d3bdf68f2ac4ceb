// The parcel's bytes against hand-written images of the platform's layout.
#include <binder/Parcel.h>
#include <utils/String16.h>
#include <utils/String8.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using android::NOT_ENOUGH_DATA;
using android::OK;
using android::Parcel;
using android::String16;
using android::String8;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const Parcel& p) { return Bytes(p.data(), p.data() + p.dataSize()); }

void load(Parcel& p, const Bytes& b) { ASSERT_EQ(p.setData(b.data(), b.size()), OK); }

struct Golden {
  const char* what;
  std::function<void(Parcel&)> write;
  Bytes image;
};

TEST(ParcelLayout, WritesGiveThePlatformsBytes) {
  const Golden cases[] = {
      {"int32", [](Parcel& p) { p.writeInt32(0x01020304); }, {0x04, 0x03, 0x02, 0x01}},
      {"negative int32", [](Parcel& p) { p.writeInt32(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"raw block of 1", [](Parcel& p) { p.write("\xAA", 1); }, {0xAA, 0, 0, 0}},
      {"raw block of 3", [](Parcel& p) { p.write("\xAA\xBB\xCC", 3); }, {0xAA, 0xBB, 0xCC, 0}},
      {"raw block of 4", [](Parcel& p) { p.write("\xAA\xBB\xCC\xDD", 4); }, {0xAA, 0xBB, 0xCC, 0xDD}},
      {"raw block of 5",
       [](Parcel& p) { p.write("\xAA\xBB\xCC\xDD\xEE", 5); },
       {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0, 0, 0}},
      {"raw block of 0", [](Parcel& p) { p.write("", 0); }, {}},
      {"length then raw block",
       [](Parcel& p) {
         p.writeInt32(3);
         p.write("\x01\x02\x03", 3);
       },
       {3, 0, 0, 0, 1, 2, 3, 0}},
      {"empty String16", [](Parcel& p) { p.writeString16(String16("")); }, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"ASCII String16 with padding",
       [](Parcel& p) { p.writeString16(String16("abc")); },
       {3, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0, 0, 0}},
      {"ASCII String16 without padding",
       [](Parcel& p) { p.writeString16(String16("ab")); },
       {2, 0, 0, 0, 'a', 0, 'b', 0, 0, 0, 0, 0}},
      {"non-BMP String16 counts units",
       [](Parcel& p) { p.writeString16(String16("\xF0\x9F\x98\x80")); },
       {2, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0, 0, 0}},
      {"null String16", [](Parcel& p) { p.writeString16(nullptr, 5); }, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"empty vector", [](Parcel& p) { p.writeString16Vector({}); }, {0, 0, 0, 0}},
      {"vector of two",
       [](Parcel& p) { p.writeString16Vector({String16("a"), String16("")}); },
       {2, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Parcel p;
    c.write(p);
    EXPECT_EQ(bytesOf(p), c.image);
    EXPECT_EQ(p.dataPosition(), c.image.size());
  }
}

TEST(ParcelLayout, ReadsTakeBackWhatWasWritten) {
  Parcel w;
  w.writeInt32(-7);
  w.write("\x01\x02\x03\x04\x05", 5);
  w.writeString16(String16("h\xC3\xA9llo \xF0\x9F\x98\x80"));
  w.writeString16(nullptr, 0);
  w.writeInt32(42);

  Parcel r;
  load(r, bytesOf(w));
  EXPECT_EQ(r.readInt32(), -7);
  uint8_t block[5] = {};
  EXPECT_EQ(r.read(block, 5), OK);
  EXPECT_EQ(Bytes(block, block + 5), (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(r.dataPosition(), 12u);
  EXPECT_EQ(String8(r.readString16()), String8("h\xC3\xA9llo \xF0\x9F\x98\x80"));
  EXPECT_EQ(r.readString16().size(), 0u);
  EXPECT_EQ(r.readInt32(), 42);
  EXPECT_EQ(r.dataAvail(), 0u);
}

// Every way a read can run past the data: the answer and where the position
// stays.
struct EndCase {
  const char* what;
  Bytes image;
  std::function<void(const Parcel&)> read;
  size_t positionAfter;
};

TEST(ParcelLayout, ReadsPastTheEnd) {
  const EndCase cases[] = {
      {"int32 on empty data", {}, [](const Parcel& p) { EXPECT_EQ(p.readInt32(), 0); }, 0},
      {"int32 on three bytes", {1, 2, 3}, [](const Parcel& p) { EXPECT_EQ(p.readInt32(), 0); }, 0},
      {"int32 after the last item",
       {9, 0, 0, 0},
       [](const Parcel& p) {
         EXPECT_EQ(p.readInt32(), 9);
         EXPECT_EQ(p.readInt32(), 0);
       },
       4},
      {"raw read longer than the data",
       {1, 2, 3, 4},
       [](const Parcel& p) {
         uint8_t out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
         EXPECT_EQ(p.read(out, 8), NOT_ENOUGH_DATA);
         EXPECT_EQ(out[0], 0xEE);
       },
       0},
      {"raw read whose padding does not fit",
       {1, 2, 3, 4, 5},
       [](const Parcel& p) {
         uint8_t out[5] = {};
         EXPECT_EQ(p.read(out, 5), NOT_ENOUGH_DATA);
         EXPECT_EQ(out[0], 0);
       },
       0},
      {"raw read of zero bytes at the end",
       {},
       [](const Parcel& p) { EXPECT_EQ(p.read(nullptr, 0), OK); },
       0},
      {"String16 on empty data", {}, [](const Parcel& p) { EXPECT_EQ(p.readString16().size(), 0u); }, 0},
      {"String16 whose units are missing",
       {5, 0, 0, 0, 'a', 0},
       [](const Parcel& p) { EXPECT_EQ(p.readString16().size(), 0u); },
       0},
      {"String16 without its terminating zero",
       {1, 0, 0, 0, 'a', 0, 'b', 0},
       [](const Parcel& p) { EXPECT_EQ(p.readString16().size(), 0u); },
       0},
      {"String16 with a huge count",
       {0xFE, 0xFF, 0xFF, 0x7F, 'a', 0, 0, 0},
       [](const Parcel& p) { EXPECT_EQ(p.readString16().size(), 0u); },
       0},
      {"null String16 consumes its count",
       {0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0},
       [](const Parcel& p) {
         EXPECT_EQ(p.readString16().size(), 0u);
         EXPECT_EQ(p.readInt32(), 7);
       },
       8},
      {"position set past the end is clamped",
       {1, 0, 0, 0},
       [](const Parcel& p) {
         p.setDataPosition(100);
         EXPECT_EQ(p.readInt32(), 0);
       },
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Parcel p;
    load(p, c.image);
    c.read(p);
    EXPECT_EQ(p.dataPosition(), c.positionAfter);
  }
}

TEST(ParcelLayout, WritesGoToThePositionAndSetDataReplacesEverything) {
  Parcel p;
  p.writeInt32(1);
  p.writeInt32(2);
  p.setDataPosition(0);
  p.writeInt32(7);
  EXPECT_EQ(bytesOf(p), (Bytes{7, 0, 0, 0, 2, 0, 0, 0}));
  EXPECT_EQ(p.dataPosition(), 4u);

  const Bytes other = {5, 0, 0, 0};
  load(p, other);
  EXPECT_EQ(bytesOf(p), other);
  EXPECT_EQ(p.dataPosition(), 0u);
  EXPECT_EQ(p.readInt32(), 5);
  EXPECT_EQ(p.setData(nullptr, 0), OK);
  EXPECT_EQ(p.dataSize(), 0u);
  EXPECT_NE(p.setData(nullptr, 4), OK);
}

}  // namespace
