#include <hwbinder/Parcel.h>

#include <string.h>

#include <algorithm>
#include <set>

#include <hidl/HidlSupport.h>
#include <hwbinder/TransportLimits.h>

#include "ParcelWire.h"
#include "TransportInternal.h"

namespace android {
namespace hardware {

namespace {
inline size_t pad4(size_t n) { return (n + 3) & ~size_t(3); }

template <typename T>
T loadAt(const uint8_t* p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}

size_t recordSize(uint32_t kind) {
  switch (kind) {
    case kObjBuffer:
      return sizeof(WireBuffer);
    case kObjBinder:
      return sizeof(WireBinder);
    case kObjHandle:
      return sizeof(WireHandle);
    default:
      return 0;
  }
}
// Large buffer areas a thread lets go are kept for that thread's next large
// parcels (two at most, each within twice the transaction limit): a large
// call or reply then reuses memory already mapped instead of faulting in
// fresh pages each time. Each kept area has one owner, its thread's store.
constexpr size_t kKeptAreaMin = 64 * 1024;
constexpr size_t kKeptAreaMax = 2 * kMaxTransactionSize;

struct AreaStore {
  std::vector<uint8_t> kept[2];
};
thread_local AreaStore tAreas;

void keepArea(std::vector<uint8_t>& area) {
  if (area.capacity() < kKeptAreaMin || area.capacity() > kKeptAreaMax) return;
  std::vector<uint8_t>* smallest = &tAreas.kept[0];
  for (auto& k : tAreas.kept) {
    if (k.capacity() < smallest->capacity()) smallest = &k;
  }
  if (smallest->capacity() >= area.capacity()) return;
  area.clear();
  smallest->swap(area);  // the smaller one goes with the parcel
}

// Makes room for `size` bytes in `area`, from a kept area when it is large.
void growArea(std::vector<uint8_t>& area, size_t size) {
  if (size <= area.capacity() || size < kKeptAreaMin) return;
  for (auto& k : tAreas.kept) {
    if (k.capacity() < size) continue;
    k.assign(area.begin(), area.end());
    area.swap(k);
    std::vector<uint8_t>().swap(k);
    return;
  }
}
}  // namespace

namespace transport {
void releaseThreadAreas() {
  for (auto& k : tAreas.kept) std::vector<uint8_t>().swap(k);
}
}  // namespace transport

Parcel::Parcel() = default;
Parcel::~Parcel() { keepArea(mArea); }

void ParcelAccess::sizeArea(Parcel& p, size_t size) {
  growArea(p.mArea, size);
  p.mArea.resize(size);
}

void Parcel::setDataPosition(size_t pos) const { mDataPos = pos; }

void Parcel::freeData() {
  mData.clear();
  mObjects.clear();
  mArea.clear();
  mBinders.clear();
  mDataPos = 0;
  mPatched = true;
  mError = OK;
}

// ---------------------------------------------------------------- writing

status_t Parcel::writeAligned(const void* p, size_t len) {
  if (mError != OK) return mError;
  size_t padded = pad4(len);
  size_t at = mData.size();
  mData.resize(at + padded, 0);
  memcpy(mData.data() + at, p, len);
  return OK;
}

status_t Parcel::writeInterfaceToken(const char* interface) { return writeCString(interface); }
status_t Parcel::writeInt8(int8_t v) { return writeInt32(v); }
status_t Parcel::writeUint8(uint8_t v) { return writeUint32(v); }
status_t Parcel::writeInt16(int16_t v) { return writeInt32(v); }
status_t Parcel::writeUint16(uint16_t v) { return writeUint32(v); }
status_t Parcel::writeInt32(int32_t v) { return writeAligned(&v, sizeof v); }
status_t Parcel::writeUint32(uint32_t v) { return writeAligned(&v, sizeof v); }
status_t Parcel::writeInt64(int64_t v) { return writeAligned(&v, sizeof v); }
status_t Parcel::writeUint64(uint64_t v) { return writeAligned(&v, sizeof v); }
status_t Parcel::writeFloat(float v) { return writeAligned(&v, sizeof v); }
status_t Parcel::writeDouble(double v) { return writeAligned(&v, sizeof v); }
status_t Parcel::writeBool(bool v) { return writeInt32(v ? 1 : 0); }

status_t Parcel::writeCString(const char* str) {
  if (str == nullptr) return BAD_VALUE;
  return writeAligned(str, strlen(str) + 1);
}

status_t Parcel::writeObject(const void* record, size_t len) {
  if (mError != OK) return mError;
  size_t at = pad8(mData.size());
  mData.resize(at + len, 0);
  memcpy(mData.data() + at, record, len);
  mObjects.push_back(at);
  mBinders.resize(mObjects.size());
  return OK;
}

status_t Parcel::writeBufferObject(const void* buffer, size_t length, bool embedded,
                                   size_t parent_handle, size_t parent_offset, size_t* handle) {
  if (mError != OK) return mError;
  if (buffer == nullptr && length != 0) return BAD_VALUE;
  if (length > transportLimits().maxTransactionSize) {
    mError = FAILED_TRANSACTION;
    return mError;
  }
  WireBuffer rec{};
  rec.kind = kObjBuffer;
  if (embedded) {
    if (parent_handle >= mObjects.size()) return BAD_VALUE;
    WireBuffer parent = loadAt<WireBuffer>(mData.data() + mObjects[parent_handle]);
    if (parent.kind != kObjBuffer || (parent.flags & kBufNull) || (parent_offset & 7) != 0 ||
        parent_offset > parent.length || parent.length - parent_offset < sizeof(uint64_t)) {
      return BAD_VALUE;
    }
    // The slot that will point at the child travels as zero.
    memset(mArea.data() + parent.areaOffset + parent_offset, 0, sizeof(uint64_t));
    rec.flags |= kBufHasParent;
    rec.parentHandle = parent_handle;
    rec.parentOffset = parent_offset;
  }
  if (buffer == nullptr) rec.flags |= kBufNull;
  rec.length = length;
  rec.areaOffset = pad8(mArea.size());
  growArea(mArea, rec.areaOffset + length);
  mArea.resize(rec.areaOffset, 0);
  if (buffer != nullptr) {
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    mArea.insert(mArea.end(), bytes, bytes + length);
  } else {
    mArea.resize(rec.areaOffset + length, 0);
  }
  status_t err = writeObject(&rec, sizeof rec);
  if (err != OK) return err;
  mPatched = false;
  if (handle) *handle = mObjects.size() - 1;
  return OK;
}

status_t Parcel::writeBuffer(const void* buffer, size_t length, size_t* handle) {
  return writeBufferObject(buffer, length, false, 0, 0, handle);
}

status_t Parcel::writeEmbeddedBuffer(const void* buffer, size_t length, size_t* handle,
                                     size_t parent_buffer_handle, size_t parent_offset) {
  return writeBufferObject(buffer, length, true, parent_buffer_handle, parent_offset, handle);
}

status_t Parcel::writeStrongBinder(const sp<IBinder>& val) {
  if (mError != OK) return mError;
  WireBinder rec{};
  rec.kind = kObjBinder;
  if (val == nullptr) {
    rec.flags = kBinderNull;
  } else {
    status_t err = transport::flattenBinder(val, &rec.owner, &rec.node);
    if (err != OK) return err;
  }
  status_t err = writeObject(&rec, sizeof rec);
  if (err != OK) return err;
  mBinders.back() = val;
  return OK;
}

status_t Parcel::writeNativeHandleNoDup(const native_handle_t* handle) {
  if (handle != nullptr) return FDS_NOT_ALLOWED;
  WireHandle rec{};
  rec.kind = kObjHandle;
  return writeObject(&rec, sizeof rec);
}

status_t Parcel::writeEmbeddedNativeHandle(const native_handle_t* handle,
                                           size_t parent_buffer_handle, size_t parent_offset) {
  if (handle != nullptr) return FDS_NOT_ALLOWED;
  return writeEmbeddedBuffer(nullptr, 0, nullptr, parent_buffer_handle, parent_offset);
}

// ---------------------------------------------------------------- reading

status_t Parcel::readAligned(void* p, size_t len) const {
  size_t padded = pad4(len);
  if (mDataPos > mData.size() || mData.size() - mDataPos < padded) return NOT_ENOUGH_DATA;
  memcpy(p, mData.data() + mDataPos, len);
  mDataPos += padded;
  return OK;
}

bool Parcel::enforceInterface(const char* interface) const {
  const char* got = readCString();
  return got != nullptr && interface != nullptr && strcmp(got, interface) == 0;
}

status_t Parcel::readInt32(int32_t* v) const { return readAligned(v, sizeof *v); }
status_t Parcel::readUint32(uint32_t* v) const { return readAligned(v, sizeof *v); }
status_t Parcel::readInt64(int64_t* v) const { return readAligned(v, sizeof *v); }
status_t Parcel::readUint64(uint64_t* v) const { return readAligned(v, sizeof *v); }
status_t Parcel::readFloat(float* v) const { return readAligned(v, sizeof *v); }
status_t Parcel::readDouble(double* v) const { return readAligned(v, sizeof *v); }

#define STB_NARROW_READ(Name, T)            \
  status_t Parcel::read##Name(T* v) const { \
    int32_t w = 0;                          \
    status_t err = readInt32(&w);           \
    if (err == OK) *v = static_cast<T>(w);  \
    return err;                             \
  }
STB_NARROW_READ(Int8, int8_t)
STB_NARROW_READ(Uint8, uint8_t)
STB_NARROW_READ(Int16, int16_t)
STB_NARROW_READ(Uint16, uint16_t)
#undef STB_NARROW_READ

status_t Parcel::readBool(bool* v) const {
  int32_t w = 0;
  status_t err = readInt32(&w);
  if (err == OK) *v = w != 0;
  return err;
}

#define STB_VALUE_READ(Name, T) \
  T Parcel::read##Name() const { \
    T v{};                       \
    read##Name(&v);              \
    return v;                    \
  }
STB_VALUE_READ(Int8, int8_t)
STB_VALUE_READ(Uint8, uint8_t)
STB_VALUE_READ(Int16, int16_t)
STB_VALUE_READ(Uint16, uint16_t)
STB_VALUE_READ(Int32, int32_t)
STB_VALUE_READ(Uint32, uint32_t)
STB_VALUE_READ(Int64, int64_t)
STB_VALUE_READ(Uint64, uint64_t)
STB_VALUE_READ(Bool, bool)
#undef STB_VALUE_READ

const char* Parcel::readCString() const {
  if (mDataPos >= mData.size()) return nullptr;
  const uint8_t* start = mData.data() + mDataPos;
  size_t avail = mData.size() - mDataPos;
  const void* nul = memchr(start, 0, avail);
  if (nul == nullptr) return nullptr;
  size_t len = static_cast<const uint8_t*>(nul) - start;
  size_t padded = pad4(len + 1);
  if (padded > avail) return nullptr;
  mDataPos += padded;
  return reinterpret_cast<const char*>(start);
}

status_t Parcel::ensureReadable() const {
  if (mPatched) return OK;
  // A parcel written in this process: check and patch it like a received one.
  Parcel& self = const_cast<Parcel&>(*this);
  std::vector<sp<IBinder>> keep = mBinders;
  size_t pos = mDataPos;
  status_t err = ParcelAccess::finishReceive(
      self, [](uint64_t, uint64_t, sp<IBinder>*) { return OK; });
  if (err != OK) return err;
  self.mBinders = std::move(keep);
  mDataPos = pos;
  return OK;
}

const uint8_t* Parcel::nextObject(uint32_t kind, size_t len, size_t* index) const {
  size_t pos = pad8(mDataPos);
  auto it = std::lower_bound(mObjects.begin(), mObjects.end(), static_cast<uint64_t>(pos));
  if (it == mObjects.end() || *it != pos) return nullptr;
  if (pos > mData.size() || mData.size() - pos < len) return nullptr;
  const uint8_t* rec = mData.data() + pos;
  if (loadAt<uint32_t>(rec) != kind) return nullptr;
  *index = static_cast<size_t>(it - mObjects.begin());
  mDataPos = pos + len;
  return rec;
}

status_t Parcel::readBufferObject(size_t buffer_size, bool nullable, bool embedded,
                                  size_t parent_handle, size_t parent_offset, size_t* handle,
                                  const void** out) const {
  status_t err = ensureReadable();
  if (err != OK) return err;
  size_t start = mDataPos;
  size_t index = 0;
  const uint8_t* p = nextObject(kObjBuffer, sizeof(WireBuffer), &index);
  if (p == nullptr) return BAD_VALUE;
  WireBuffer rec = loadAt<WireBuffer>(p);
  bool hasParent = (rec.flags & kBufHasParent) != 0;
  bool ok = hasParent == embedded && rec.length == buffer_size &&
            (!embedded || (rec.parentHandle == parent_handle && rec.parentOffset == parent_offset));
  if (ok && (rec.flags & kBufNull) && !nullable) {
    mDataPos = start;
    return UNEXPECTED_NULL;
  }
  if (!ok) {
    mDataPos = start;
    return BAD_VALUE;
  }
  if (handle) *handle = index;
  if (out) *out = (rec.flags & kBufNull) ? nullptr : mArea.data() + rec.areaOffset;
  return OK;
}

status_t Parcel::readBuffer(size_t buffer_size, size_t* buffer_handle,
                            const void** buffer_out) const {
  return readBufferObject(buffer_size, false, false, 0, 0, buffer_handle, buffer_out);
}
status_t Parcel::readNullableBuffer(size_t buffer_size, size_t* buffer_handle,
                                    const void** buffer_out) const {
  return readBufferObject(buffer_size, true, false, 0, 0, buffer_handle, buffer_out);
}
status_t Parcel::readEmbeddedBuffer(size_t buffer_size, size_t* buffer_handle,
                                    size_t parent_buffer_handle, size_t parent_offset,
                                    const void** buffer_out) const {
  return readBufferObject(buffer_size, false, true, parent_buffer_handle, parent_offset,
                          buffer_handle, buffer_out);
}
status_t Parcel::readNullableEmbeddedBuffer(size_t buffer_size, size_t* buffer_handle,
                                            size_t parent_buffer_handle, size_t parent_offset,
                                            const void** buffer_out) const {
  return readBufferObject(buffer_size, true, true, parent_buffer_handle, parent_offset,
                          buffer_handle, buffer_out);
}

status_t Parcel::readNullableStrongBinder(sp<IBinder>* val) const {
  size_t index = 0;
  const uint8_t* p = nextObject(kObjBinder, sizeof(WireBinder), &index);
  if (p == nullptr) return BAD_TYPE;
  *val = index < mBinders.size() ? mBinders[index] : nullptr;
  return OK;
}

status_t Parcel::readStrongBinder(sp<IBinder>* val) const {
  size_t start = mDataPos;
  status_t err = readNullableStrongBinder(val);
  if (err == OK && *val == nullptr) {
    mDataPos = start;
    return UNEXPECTED_NULL;
  }
  return err;
}

sp<IBinder> Parcel::readStrongBinder() const {
  sp<IBinder> b;
  readNullableStrongBinder(&b);
  return b;
}

status_t Parcel::readNullableNativeHandleNoDup(const native_handle_t** handle) const {
  size_t index = 0;
  if (nextObject(kObjHandle, sizeof(WireHandle), &index) == nullptr) return BAD_TYPE;
  *handle = nullptr;
  return OK;
}

status_t Parcel::readNullableEmbeddedNativeHandle(size_t parent_buffer_handle,
                                                  size_t parent_offset,
                                                  const native_handle_t** handle) const {
  const void* out = nullptr;
  status_t err = readNullableEmbeddedBuffer(0, nullptr, parent_buffer_handle, parent_offset, &out);
  if (err != OK) return err;
  if (out != nullptr) return BAD_VALUE;
  *handle = nullptr;
  return OK;
}

// ---------------------------------------------------------------- wire

status_t ParcelAccess::finishReceive(Parcel& p, const BinderResolver& resolve) {
  auto fail = [&p](status_t err) {
    p.freeData();
    return err;
  };
  const std::vector<uint8_t>& data = p.mData;
  const std::vector<uint64_t>& objs = p.mObjects;
  std::vector<uint8_t>& area = p.mArea;
  p.mBinders.assign(objs.size(), nullptr);
  uint64_t prevEnd = 0;
  uint64_t areaEnd = 0;
  std::set<uint64_t> slots;  // pointer slots patched so far (area offsets)
  for (size_t i = 0; i < objs.size(); ++i) {
    uint64_t off = objs[i];
    if ((off & 7) != 0 || off < prevEnd || off > data.size() || data.size() - off < 8) {
      return fail(BAD_VALUE);
    }
    uint32_t kind = loadAt<uint32_t>(data.data() + off);
    size_t len = recordSize(kind);
    if (len == 0 || data.size() - off < len) return fail(BAD_TYPE);
    prevEnd = off + len;
    const uint8_t* rec = data.data() + off;
    if (kind == kObjBuffer) {
      WireBuffer b = loadAt<WireBuffer>(rec);
      if ((b.flags & ~(kBufHasParent | kBufNull)) != 0) return fail(BAD_VALUE);
      if (b.flags & kBufNull) {
        if (b.length != 0) return fail(BAD_VALUE);
      } else {
        // Buffers lie in the area in order, 8-aligned, without overlap.
        if ((b.areaOffset & 7) != 0 || b.areaOffset < areaEnd || b.areaOffset > area.size() ||
            b.length > area.size() - b.areaOffset) {
          return fail(BAD_VALUE);
        }
        areaEnd = b.areaOffset + b.length;
      }
      if (b.flags & kBufHasParent) {
        if (b.parentHandle >= i) return fail(BAD_VALUE);
        WireBuffer parent = loadAt<WireBuffer>(data.data() + objs[b.parentHandle]);
        if (parent.kind != kObjBuffer || (parent.flags & kBufNull) || (b.parentOffset & 7) != 0 ||
            b.parentOffset > parent.length || parent.length - b.parentOffset < sizeof(uint64_t)) {
          return fail(BAD_VALUE);
        }
        // Each slot refers to exactly one child, so the pointer a reader
        // finds in it is the one of the child it checked.
        uint64_t slot = parent.areaOffset + b.parentOffset;
        if (!slots.insert(slot).second) return fail(BAD_VALUE);
        uint8_t* dst = area.data() + slot;
        const void* ptr = (b.flags & kBufNull) ? nullptr : area.data() + b.areaOffset;
        memcpy(dst, &ptr, sizeof ptr);
      }
    } else if (kind == kObjBinder) {
      WireBinder b = loadAt<WireBinder>(rec);
      if ((b.flags & ~kBinderNull) != 0) return fail(BAD_VALUE);
      if (!(b.flags & kBinderNull)) {
        status_t err = resolve(b.owner, b.node, &p.mBinders[i]);
        if (err != OK) return fail(err);
      }
    } else {
      WireHandle h = loadAt<WireHandle>(rec);
      if (h.flags != 0 || h.reserved != 0) return fail(BAD_VALUE);
    }
  }
  p.mPatched = true;
  p.mDataPos = 0;
  return OK;
}

void ParcelAccess::clearPointerSlots(Parcel& p) {
  if (p.mPatched && p.mObjects.empty()) return;
  for (uint64_t off : p.mObjects) {
    const uint8_t* rec = p.mData.data() + off;
    if (loadAt<uint32_t>(rec) != kObjBuffer) continue;
    WireBuffer b = loadAt<WireBuffer>(rec);
    if (!(b.flags & kBufHasParent)) continue;
    WireBuffer parent = loadAt<WireBuffer>(p.mData.data() + p.mObjects[b.parentHandle]);
    memset(p.mArea.data() + parent.areaOffset + b.parentOffset, 0, sizeof(uint64_t));
  }
  p.mPatched = p.mObjects.empty();
}

std::vector<uint8_t> ParcelAccess::toImage(const Parcel& cp) {
  Parcel& p = const_cast<Parcel&>(cp);
  if (p.mPatched) clearPointerSlots(p);
  ParcelWireHeader h{};
  h.dataSize = static_cast<uint32_t>(p.mData.size());
  h.objectCount = static_cast<uint32_t>(p.mObjects.size());
  h.areaSize = static_cast<uint32_t>(p.mArea.size());
  std::vector<uint8_t> out(wireSize(p), 0);
  uint8_t* w = out.data();
  memcpy(w, &h, sizeof h);
  w += sizeof h;
  if (!p.mData.empty()) memcpy(w, p.mData.data(), p.mData.size());
  w += pad8(p.mData.size());
  if (!p.mObjects.empty()) memcpy(w, p.mObjects.data(), p.mObjects.size() * 8);
  w += p.mObjects.size() * 8;
  if (!p.mArea.empty()) memcpy(w, p.mArea.data(), p.mArea.size());
  return out;
}

status_t ParcelAccess::fromImage(Parcel& p, const uint8_t* bytes, size_t len,
                                 const BinderResolver& r) {
  p.freeData();
  if (len < sizeof(ParcelWireHeader)) return NOT_ENOUGH_DATA;
  ParcelWireHeader h;
  memcpy(&h, bytes, sizeof h);
  uint64_t need = sizeof h + pad8(h.dataSize) + uint64_t(h.objectCount) * 8 + h.areaSize;
  if (h.reserved != 0 || need != len) return BAD_VALUE;
  const uint8_t* r8 = bytes + sizeof h;
  p.mData.assign(r8, r8 + h.dataSize);
  r8 += pad8(h.dataSize);
  p.mObjects.resize(h.objectCount);
  if (h.objectCount) memcpy(p.mObjects.data(), r8, size_t(h.objectCount) * 8);
  r8 += size_t(h.objectCount) * 8;
  p.mArea.assign(r8, r8 + h.areaSize);
  return finishReceive(p, r);
}

}  // namespace hardware
}  // namespace android
