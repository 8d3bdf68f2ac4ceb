// Parcels in one process: round trips, the items a sender writes, and a
// table of malformed images that the receiver refuses.
#include <gtest/gtest.h>

#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlSupport.h>
#include <hidl/hidl_testing.h>
#include <hidl/malformed_parcels.h>
#include <hwbinder/Parcel.h>

using namespace android;
using namespace android::hardware;
namespace ht = android::hardware::testing;
using ht::ParcelItem;

namespace {

// Sends `p` through its wire image into `out`, as a receiver gets it.
void transfer(const Parcel& p, Parcel* out) {
  std::vector<uint8_t> img = ht::parcelToWire(p);
  ASSERT_EQ(OK, ht::parcelFromWire(out, img.data(), img.size()));
}

struct Record {
  uint32_t a;
  uint16_t b;
  uint8_t c;
  uint8_t pad;
};

TEST(ParcelTest, ScalarsAndCStringsRoundTrip) {
  Parcel p;
  p.writeInterfaceToken("a.b@1.0::IX");
  p.writeInt8(-5);
  p.writeUint16(65000);
  p.writeInt32(-123456);
  p.writeUint32(0xdeadbeef);
  p.writeInt64(-(1ll << 40));
  p.writeUint64(1ull << 63);
  p.writeBool(true);
  p.writeDouble(2.5);
  p.writeCString("hello");
  Parcel r;
  transfer(p, &r);
  EXPECT_TRUE(r.enforceInterface("a.b@1.0::IX"));
  EXPECT_EQ(-5, r.readInt8());
  EXPECT_EQ(65000, r.readUint16());
  EXPECT_EQ(-123456, r.readInt32());
  EXPECT_EQ(0xdeadbeefu, r.readUint32());
  EXPECT_EQ(-(1ll << 40), r.readInt64());
  EXPECT_EQ(1ull << 63, r.readUint64());
  EXPECT_TRUE(r.readBool());
  double d = 0;
  EXPECT_EQ(OK, r.readDouble(&d));
  EXPECT_EQ(2.5, d);
  EXPECT_STREQ("hello", r.readCString());
  int32_t extra = 0;
  size_t pos = r.dataPosition();
  EXPECT_EQ(NOT_ENOUGH_DATA, r.readInt32(&extra));  // past the end
  EXPECT_EQ(pos, r.dataPosition());
  EXPECT_EQ(nullptr, r.readCString());
}

TEST(ParcelTest, TokenMismatchIsRefused) {
  Parcel p;
  p.writeInterfaceToken("a.b@1.0::IX");
  Parcel r;
  transfer(p, &r);
  EXPECT_FALSE(r.enforceInterface("a.b@1.0::IY"));
}

TEST(ParcelTest, StringsWithZeroBytesAndVectorsRoundTripWithoutCopies) {
  const std::string withZeros("a\0b\0\0c", 6);
  const std::vector<std::string> elems = {"", std::string("\0x", 2), std::string(5000, 'q')};
  Parcel p;
  ht::writeProbeRequest(&p, hidl_string(withZeros.data(), withZeros.size()),
                             hidl_vec<hidl_string>(std::vector<hidl_string>(elems.begin(), elems.end())));
  Parcel r;
  transfer(p, &r);
  std::string s;
  std::vector<std::string> v;
  ASSERT_EQ(OK, ht::readProbeRequest(r, &s, &v));
  EXPECT_EQ(withZeros, s);
  EXPECT_EQ(elems, v);

  // The string handed to a reader points into the parcel's own bytes.
  r.setDataPosition(0);
  ASSERT_TRUE(r.enforceInterface(ht::kProbeToken));
  const hidl_string* str = nullptr;
  size_t parent = 0;
  ASSERT_EQ(OK, r.readBuffer(sizeof(*str), &parent, reinterpret_cast<const void**>(&str)));
  ASSERT_EQ(OK, readEmbeddedFromParcel(*str, r, parent, 0));
  const void* chars = nullptr;
  r.setDataPosition(0);
  r.enforceInterface(ht::kProbeToken);
  r.readBuffer(sizeof(*str), &parent, nullptr);
  ASSERT_EQ(OK, r.readEmbeddedBuffer(withZeros.size() + 1, nullptr, parent, 0, &chars));
  EXPECT_EQ(chars, static_cast<const void*>(str->c_str()));
  EXPECT_EQ('\0', str->c_str()[str->size()]);
}

TEST(ParcelTest, VectorOfRecordsAndEmptyVectorRoundTrip) {
  hidl_vec<Record> recs = {{1, 2, 3, 0}, {0xffffffff, 0xffff, 0xff, 0}};
  hidl_vec<Record> empty;
  Parcel p;
  for (const hidl_vec<Record>* v : {&recs, &empty}) {
    size_t parent = 0, child = 0;
    ASSERT_EQ(OK, p.writeBuffer(v, sizeof(*v), &parent));
    ASSERT_EQ(OK, writeEmbeddedToParcel(*v, &p, parent, 0, &child));
  }
  Parcel r;
  transfer(p, &r);
  for (size_t expect : {size_t(2), size_t(0)}) {
    const hidl_vec<Record>* v = nullptr;
    size_t parent = 0, child = 0;
    ASSERT_EQ(OK, r.readBuffer(sizeof(*v), &parent, reinterpret_cast<const void**>(&v)));
    ASSERT_EQ(OK, readEmbeddedFromParcel(*v, r, parent, 0, &child));
    ASSERT_EQ(expect, v->size());
    if (expect) {
      EXPECT_EQ(0xffffffffu, (*v)[1].a);
      EXPECT_EQ(3, (*v)[0].c);
    }
  }
}

TEST(ParcelTest, SenderWritesPointerSlotsAsZero) {
  hidl_string s("abc");
  Parcel p;
  size_t parent = 0;
  ASSERT_EQ(OK, p.writeBuffer(&s, sizeof(s), &parent));
  ASSERT_EQ(OK, writeEmbeddedToParcel(s, &p, parent, 0));
  std::vector<ParcelItem> items = ht::parcelItems(p);
  ASSERT_EQ(2u, items.size());
  EXPECT_EQ(ParcelItem::BUFFER, items[0].kind);
  EXPECT_EQ(16u, items[0].size);
  EXPECT_FALSE(items[0].hasParent);
  EXPECT_EQ(std::vector<uint8_t>(8, 0), std::vector<uint8_t>(items[0].bytes.begin(), items[0].bytes.begin() + 8));
  // Size 3, not owned by the parcel's copy, zero padding.
  EXPECT_EQ(3, items[0].bytes[8]);
  EXPECT_EQ(0, items[0].bytes[13] | items[0].bytes[14] | items[0].bytes[15]);
  EXPECT_TRUE(items[1].hasParent);
  EXPECT_EQ(0u, items[1].parent);
  EXPECT_EQ(0u, items[1].offset);
  EXPECT_EQ(4u, items[1].size);
  EXPECT_EQ(std::vector<uint8_t>({'a', 'b', 'c', 0}), items[1].bytes);
}

TEST(ParcelTest, HandlesCarryNullOnly) {
  Parcel p;
  EXPECT_EQ(OK, p.writeNativeHandleNoDup(nullptr));
  alignas(native_handle_t) char raw[sizeof(native_handle_t) + 4] = {};
  EXPECT_EQ(FDS_NOT_ALLOWED, p.writeNativeHandleNoDup(reinterpret_cast<native_handle_t*>(raw)));
  Parcel r;
  transfer(p, &r);
  const native_handle_t* h = reinterpret_cast<native_handle_t*>(raw);
  EXPECT_EQ(OK, r.readNullableNativeHandleNoDup(&h));
  EXPECT_EQ(nullptr, h);
}

TEST(ParcelTest, NullBinderAndWrongObjectKind) {
  Parcel p;
  ASSERT_EQ(OK, p.writeStrongBinder(nullptr));
  p.writeInt32(1);
  Parcel r;
  transfer(p, &r);
  sp<IBinder> b;
  EXPECT_EQ(UNEXPECTED_NULL, r.readStrongBinder(&b));
  EXPECT_EQ(OK, r.readNullableStrongBinder(&b));
  EXPECT_EQ(nullptr, b);
  // A buffer read where no buffer object lies fails without moving on.
  const void* out = nullptr;
  size_t pos = r.dataPosition();
  EXPECT_NE(OK, r.readBuffer(4, nullptr, &out));
  EXPECT_EQ(pos, r.dataPosition());
  EXPECT_EQ(1, r.readInt32());
}

TEST(ParcelTest, ExactSizesAreRequired) {
  hidl_string s("abc");
  Parcel p;
  size_t parent = 0;
  p.writeBuffer(&s, sizeof(s), &parent);
  writeEmbeddedToParcel(s, &p, parent, 0);
  Parcel r;
  transfer(p, &r);
  const void* out = nullptr;
  EXPECT_EQ(BAD_VALUE, r.readBuffer(24, &parent, &out));
  EXPECT_EQ(OK, r.readBuffer(16, &parent, &out));
  EXPECT_EQ(BAD_VALUE, r.readEmbeddedBuffer(3, nullptr, parent, 0, &out));
  EXPECT_EQ(BAD_VALUE, r.readEmbeddedBuffer(4, nullptr, parent + 1, 0, &out));
  EXPECT_EQ(OK, r.readEmbeddedBuffer(4, nullptr, parent, 0, &out));
}

TEST(ParcelTest, EmbeddedWriteChecksItsParent) {
  Parcel p;
  uint64_t word = 0;
  size_t parent = 0;
  ASSERT_EQ(OK, p.writeBuffer(&word, sizeof word, &parent));
  EXPECT_EQ(BAD_VALUE, p.writeEmbeddedBuffer("x", 1, nullptr, parent + 1, 0));
  EXPECT_EQ(BAD_VALUE, p.writeEmbeddedBuffer("x", 1, nullptr, parent, 8));
  EXPECT_EQ(OK, p.writeEmbeddedBuffer("x", 1, nullptr, parent, 0));
}

TEST(ParcelTest, MalformedParcelsAreRefused) {
  // The valid image passes, so each case fails for its own fault.
  std::vector<uint8_t> valid = ht::validProbeImage();
  Parcel ok;
  ASSERT_EQ(OK, ht::parcelFromWire(&ok, valid.data(), valid.size()));
  ASSERT_EQ(OK, ht::readProbeRequest(ok, nullptr, nullptr));

  for (const auto& c : ht::malformedParcels()) {
    SCOPED_TRACE(c.name);
    Parcel r;
    status_t err = ht::parcelFromWire(&r, c.image.data(), c.image.size());
    if (err == OK) err = ht::readProbeRequest(r, nullptr, nullptr);
    EXPECT_NE(OK, err);
  }
}

}  // namespace
