#pragma once
// Wire image of a parcel (shared by the transport, the parcel and tests):
// a header, the data stream (padded to 8), the object offsets (u64 each) and
// the buffer area. Object records sit in the data stream at 8-aligned offsets.
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <vector>

#include <hwbinder/Parcel.h>

namespace android {
namespace hardware {

struct ParcelWireHeader {
  uint32_t dataSize;
  uint32_t objectCount;
  uint32_t areaSize;
  uint32_t reserved;
};
static_assert(sizeof(ParcelWireHeader) == 16, "parcel wire header");

enum : uint32_t {
  kObjBuffer = 0x66756268,  // "hbuf"
  kObjBinder = 0x646e6268,  // "hbnd"
  kObjHandle = 0x64686868,  // "hhhd"
};
enum : uint32_t {
  kBufHasParent = 1u << 0,
  kBufNull = 1u << 1,
  kBinderNull = 1u << 0,
};

struct WireBuffer {
  uint32_t kind;
  uint32_t flags;
  uint64_t length;
  uint64_t areaOffset;
  uint64_t parentHandle;
  uint64_t parentOffset;
};
static_assert(sizeof(WireBuffer) == 40, "buffer record");

struct WireBinder {
  uint32_t kind;
  uint32_t flags;
  uint64_t owner;
  uint64_t node;
};
static_assert(sizeof(WireBinder) == 24, "binder record");

struct WireHandle {
  uint32_t kind;
  uint32_t flags;
  uint64_t reserved;
};
static_assert(sizeof(WireHandle) == 16, "handle record");

inline size_t pad8(size_t n) { return (n + 7) & ~size_t(7); }

// Turns (owner, node) of a received binder record into a binder.
using BinderResolver = std::function<status_t(uint64_t owner, uint64_t node, sp<IBinder>* out)>;

struct ParcelAccess {
  static std::vector<uint8_t>& data(Parcel& p) { return p.mData; }
  static std::vector<uint64_t>& objects(Parcel& p) { return p.mObjects; }
  static std::vector<uint8_t>& area(Parcel& p) { return p.mArea; }
  static const std::vector<uint8_t>& data(const Parcel& p) { return p.mData; }
  static const std::vector<uint64_t>& objects(const Parcel& p) { return p.mObjects; }
  static const std::vector<uint8_t>& area(const Parcel& p) { return p.mArea; }
  static const std::vector<sp<IBinder>>& binders(const Parcel& p) { return p.mBinders; }
  static status_t writeError(const Parcel& p) { return p.mError; }
  // Checks a parcel whose vectors were just filled from the wire, resolves
  // its binders and patches its pointer slots. On failure the parcel is
  // emptied.
  static status_t finishReceive(Parcel& p, const BinderResolver& resolve);
  // The full wire size of a written parcel.
  static size_t wireSize(const Parcel& p) {
    return sizeof(ParcelWireHeader) + pad8(p.mData.size()) + p.mObjects.size() * 8 + p.mArea.size();
  }
  // Zeroes every pointer slot of the area (before sending).
  static void clearPointerSlots(Parcel& p);
  // Sizes the buffer area for `size` bytes about to be received.
  static void sizeArea(Parcel& p, size_t size);
  // Parses a whole wire image (header included) into `p`.
  static status_t fromImage(Parcel& p, const uint8_t* bytes, size_t len, const BinderResolver& r);
  static std::vector<uint8_t> toImage(const Parcel& p);
};

}  // namespace hardware
}  // namespace android
