#pragma once
// The hwbinder parcel: a data stream of scalars, C strings and object records,
// a table of object offsets, and an area holding the bytes of the buffers.
//
// Buffers may be embedded: a child buffer names its parent buffer (by handle)
// and the offset in the parent of the pointer slot that refers to it. The
// writer stores every pointer slot as zero; the reader checks every object
// (kind, exact size, parent link, offset, areas) when the parcel is received
// and patches each pointer slot with the address of the child's bytes, so a
// reader gets pointers into the parcel without copies. Received buffers live
// as long as the parcel.
//
// A parcel is used by one thread at a time.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <hwbinder/IBinder.h>
#include <utils/Errors.h>
#include <utils/StrongPointer.h>

typedef struct native_handle native_handle_t;

namespace android {
namespace hardware {

struct ParcelAccess;

class Parcel {
 public:
  Parcel();
  ~Parcel();
  Parcel(const Parcel&) = delete;
  Parcel& operator=(const Parcel&) = delete;

  size_t dataSize() const { return mData.size(); }
  size_t dataAvail() const { return mData.size() > mDataPos ? mData.size() - mDataPos : 0; }
  size_t dataPosition() const { return mDataPos; }
  void setDataPosition(size_t pos) const;
  size_t objectsCount() const { return mObjects.size(); }
  // Empties the parcel (data, objects, buffers, binders).
  void freeData();

  // --- writing ---
  status_t writeInterfaceToken(const char* interface);
  status_t writeInt8(int8_t v);
  status_t writeUint8(uint8_t v);
  status_t writeInt16(int16_t v);
  status_t writeUint16(uint16_t v);
  status_t writeInt32(int32_t v);
  status_t writeUint32(uint32_t v);
  status_t writeInt64(int64_t v);
  status_t writeUint64(uint64_t v);
  status_t writeFloat(float v);
  status_t writeDouble(double v);
  status_t writeBool(bool v);
  status_t writeCString(const char* str);
  // Copies `length` bytes as a top-level buffer; *handle names it.
  status_t writeBuffer(const void* buffer, size_t length, size_t* handle);
  // Copies `length` bytes as a child of the buffer `parent_buffer_handle`,
  // whose pointer slot at `parent_offset` refers to it. A null `buffer` with
  // length 0 is a null child.
  status_t writeEmbeddedBuffer(const void* buffer, size_t length, size_t* handle,
                               size_t parent_buffer_handle, size_t parent_offset);
  status_t writeStrongBinder(const sp<IBinder>& val);
  // Only null handles travel; a non-null one is refused (FDS_NOT_ALLOWED).
  status_t writeNativeHandleNoDup(const native_handle_t* handle);
  status_t writeEmbeddedNativeHandle(const native_handle_t* handle, size_t parent_buffer_handle,
                                     size_t parent_offset);

  // --- reading --- (a failed read leaves the position where it was)
  bool enforceInterface(const char* interface) const;
  status_t readInt8(int8_t* v) const;
  status_t readUint8(uint8_t* v) const;
  status_t readInt16(int16_t* v) const;
  status_t readUint16(uint16_t* v) const;
  status_t readInt32(int32_t* v) const;
  status_t readUint32(uint32_t* v) const;
  status_t readInt64(int64_t* v) const;
  status_t readUint64(uint64_t* v) const;
  status_t readFloat(float* v) const;
  status_t readDouble(double* v) const;
  status_t readBool(bool* v) const;
  int8_t readInt8() const;
  uint8_t readUint8() const;
  int16_t readInt16() const;
  uint16_t readUint16() const;
  int32_t readInt32() const;
  uint32_t readUint32() const;
  int64_t readInt64() const;
  uint64_t readUint64() const;
  bool readBool() const;
  // The next C string, or null when it is not terminated inside the data.
  const char* readCString() const;

  status_t readBuffer(size_t buffer_size, size_t* buffer_handle, const void** buffer_out) const;
  status_t readNullableBuffer(size_t buffer_size, size_t* buffer_handle,
                              const void** buffer_out) const;
  status_t readEmbeddedBuffer(size_t buffer_size, size_t* buffer_handle,
                              size_t parent_buffer_handle, size_t parent_offset,
                              const void** buffer_out) const;
  status_t readNullableEmbeddedBuffer(size_t buffer_size, size_t* buffer_handle,
                                      size_t parent_buffer_handle, size_t parent_offset,
                                      const void** buffer_out) const;
  // A null binder gives UNEXPECTED_NULL here; the nullable form accepts it.
  status_t readStrongBinder(sp<IBinder>* val) const;
  status_t readNullableStrongBinder(sp<IBinder>* val) const;
  sp<IBinder> readStrongBinder() const;
  status_t readNullableNativeHandleNoDup(const native_handle_t** handle) const;
  status_t readNullableEmbeddedNativeHandle(size_t parent_buffer_handle, size_t parent_offset,
                                            const native_handle_t** handle) const;

 private:
  friend struct ParcelAccess;

  status_t writeAligned(const void* p, size_t len);
  status_t readAligned(void* p, size_t len) const;
  status_t writeObject(const void* record, size_t len);
  const uint8_t* nextObject(uint32_t kind, size_t len, size_t* index) const;
  status_t readBufferObject(size_t buffer_size, bool nullable, bool embedded,
                            size_t parent_handle, size_t parent_offset, size_t* handle,
                            const void** out) const;
  status_t writeBufferObject(const void* buffer, size_t length, bool embedded,
                             size_t parent_handle, size_t parent_offset, size_t* handle);
  status_t ensureReadable() const;

  std::vector<uint8_t> mData;
  std::vector<uint64_t> mObjects;  // offsets of object records in mData
  mutable std::vector<uint8_t> mArea;  // the bytes of every buffer
  mutable std::vector<sp<IBinder>> mBinders;  // per object index (binder objects)
  mutable size_t mDataPos = 0;
  mutable bool mPatched = true;  // pointer slots refer into mArea
  status_t mError = OK;          // first write failure (sticky)
};

}  // namespace hardware
}  // namespace android
