#pragma once
// Command buffers: the flat little-endian item images carried by every
// `process` method, its reply and every event buffer. Every item occupies a
// whole multiple of 4 bytes; shorter items are padded with zero bytes.
//
// CmdReader reads a request the way the client's parcel is laid out; a read
// that does not fit in the bytes left reads nothing, leaves its target as it
// was (zeroed by the caller) and does not move the read position, so missing
// numbers read as 0. CmdWriter builds a reply or event buffer.
//
// Records that cross the process boundary keep their 32-bit image: the
// `dki_buffer_t` header is 12 bytes with a 4-byte pointer word. The codecs
// below are the one place where wire images become native records; a pointer
// word from the wire is never turned into a native pointer and the server
// writes its pointer words as 0.
//
// Neither class is shared between threads: one call, one reader, one writer.
#include <oxa_hal/oxa_hal.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

namespace hidloxa {

constexpr size_t pad4(size_t n) { return (n + 3u) & ~size_t(3u); }

// Bytes of the dki_buffer_t header on the wire.
constexpr size_t kDkiWireHeaderSize = 12;
static_assert(OXAHAL_WIRE_SIZE_dki_buffer_t == kDkiWireHeaderSize, "dki_buffer_t wire image");

// Largest capacity a client may ask the server to allocate for an output
// buffer (a dki `size`). Build setting HIDLOXA_MAX_OUTPUT_CAPACITY (default:
// the transport's largest transaction); tests may lower it.
uint32_t outputCapacityLimit();

class CmdReader {
 public:
  CmdReader(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  explicit CmdReader(const std::string& s) : CmdReader(s.data(), s.size()) {}

  size_t position() const { return pos_; }
  size_t size() const { return size_; }
  size_t remaining() const { return size_ - pos_; }

  // Scalars: 4 bytes each; 0 when fewer than 4 bytes remain.
  int32_t readInt32();
  uint32_t readUint32();
  bool readBool();
  uint8_t readUint8();
  int8_t readInt8();
  uint16_t readUint16();
  // raw[n]: copies n bytes and consumes pad4(n). false, with nothing copied
  // and the position unchanged, when pad4(n) bytes do not remain.
  bool read(void* dst, size_t n);

 private:
  bool readWord(uint32_t* out);
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

class CmdWriter {
 public:
  void writeInt32(int32_t v) { writeUint32(static_cast<uint32_t>(v)); }
  void writeUint32(uint32_t v);
  void writeUint8(uint8_t v) { writeUint32(v); }
  // raw[n]: n bytes, then zero bytes up to a multiple of 4.
  void write(const void* p, size_t n);
  // cstr: the text, its NUL, zero bytes up to a multiple of 4. A null text
  // is written as the empty text.
  void writeCString(const char* text);
  // str: u32 strlen, then the cstr; a null text is the single word 0.
  void writeStr(const char* text);

  const std::string& data() const { return buf_; }
  size_t dataSize() const { return buf_.size(); }
  std::string take() { return std::move(buf_); }

 private:
  std::string buf_;
};

// blob: u32 n, then raw[n] into n bytes taken with malloc (the caller frees);
// n = 0 gives null and 0. 1 (nothing allocated, *data null, *len 0) when n
// exceeds the bytes left in the request or the allocation fails.
int readBlob(CmdReader& in, uint8_t** data, uint32_t* len);

// loc: u32 L, then raw[L] into a zero-filled buffer of kLocSize bytes. 1 when
// L exceeds kLocSize (the buffer stays zeroed).
constexpr uint32_t kLocSize = 256;
int readLoc(CmdReader& in, uint8_t (&location)[kLocSize]);

// ---- dki_buffer_t ------------------------------------------------------------
// Wire header <-> native record. Decoding leaves p_data null; encoding writes
// the pointer word as 0.
void decodeDkiHeader(const uint8_t wire[kDkiWireHeaderSize], dki_buffer_t* out);
void encodeDkiHeader(const dki_buffer_t& in, uint8_t wire[kDkiWireHeaderSize]);

}  // namespace hidloxa

// 0 valid, 1 invalid. A null pointer is valid; size < data_len, or a non-zero
// size or data_len without p_data, is invalid.
int hidloxa_utils_checkDKIBufferSanity(const dki_buffer_t* buffer);
// Header, then data_len bytes (none when data_len is 0).
void hidloxa_utils_serializeDKIBuffer(const dki_buffer_t* buffer, hidloxa::CmdWriter& parcel);
// Only the data_len data bytes (the header went inside an enclosing record).
void hidloxa_utils_finishSerializeDKIBuffer(const dki_buffer_t* buffer, hidloxa::CmdWriter& parcel);
// Reads the 12-byte header into `buffer`, then as the finishing step. 0
// success, 1 failure (null destination included).
int hidloxa_utils_deserializeDKIBuffer(hidloxa::CmdReader& parcel, dki_buffer_t* buffer);
// On a header already read: p_data null; size 0 reads nothing; data_len >
// size, a size above outputCapacityLimit() or an allocation failure zero the
// record and give 1; otherwise allocates size zeroed bytes (malloc: the caller
// frees) and reads data_len bytes into them; a data part that is not all
// there leaves the buffer zeroed and the read position where it was.
int hidloxa_utils_finishDeserializeDKIBuffer(hidloxa::CmdReader& parcel, dki_buffer_t* buffer);
