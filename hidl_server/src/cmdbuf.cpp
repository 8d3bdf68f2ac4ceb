#include <hidloxa/cmdbuf.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include <hidloxa/cmdbuf_testing.h>

#ifndef HIDLOXA_MAX_OUTPUT_CAPACITY
#define HIDLOXA_MAX_OUTPUT_CAPACITY (1024u * 1024u)
#endif

namespace hidloxa {
namespace {
std::atomic<uint32_t> g_capacityLimit{HIDLOXA_MAX_OUTPUT_CAPACITY};

uint32_t loadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void storeLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
}  // namespace

uint32_t outputCapacityLimit() { return g_capacityLimit.load(std::memory_order_relaxed); }

void setOutputCapacityLimitForTesting(uint32_t limit) {
  g_capacityLimit.store(limit ? limit : HIDLOXA_MAX_OUTPUT_CAPACITY, std::memory_order_relaxed);
}

bool CmdReader::readWord(uint32_t* out) {
  if (remaining() < 4) return false;
  *out = loadLe32(data_ + pos_);
  pos_ += 4;
  return true;
}

int32_t CmdReader::readInt32() { return static_cast<int32_t>(readUint32()); }
uint32_t CmdReader::readUint32() {
  uint32_t v = 0;
  readWord(&v);
  return v;
}
bool CmdReader::readBool() { return readUint32() != 0; }
uint8_t CmdReader::readUint8() { return static_cast<uint8_t>(readUint32()); }
int8_t CmdReader::readInt8() { return static_cast<int8_t>(readUint32()); }
uint16_t CmdReader::readUint16() { return static_cast<uint16_t>(readUint32()); }

bool CmdReader::read(void* dst, size_t n) {
  size_t padded = pad4(n);
  if (padded < n || padded > remaining()) return false;
  if (n) memcpy(dst, data_ + pos_, n);
  pos_ += padded;
  return true;
}

void CmdWriter::writeUint32(uint32_t v) {
  uint8_t w[4];
  storeLe32(w, v);
  buf_.append(reinterpret_cast<const char*>(w), 4);
}

void CmdWriter::write(const void* p, size_t n) {
  if (n) buf_.append(static_cast<const char*>(p), n);
  buf_.append(pad4(n) - n, '\0');
}

void CmdWriter::writeCString(const char* text) {
  if (!text) text = "";
  write(text, strlen(text) + 1);
}

void CmdWriter::writeStr(const char* text) {
  if (!text) {
    writeUint32(0);
    return;
  }
  writeUint32(static_cast<uint32_t>(strlen(text)));
  writeCString(text);
}

int readBlob(CmdReader& in, uint8_t** data, uint32_t* len) {
  *data = nullptr;
  *len = 0;
  uint32_t n = in.readUint32();
  if (n == 0) return 0;
  if (n > in.remaining()) return 1;
  auto* p = static_cast<uint8_t*>(malloc(n));
  if (!p) return 1;
  memset(p, 0, n);
  in.read(p, n);
  *data = p;
  *len = n;
  return 0;
}

int readLoc(CmdReader& in, uint8_t (&location)[kLocSize]) {
  memset(location, 0, sizeof location);
  uint32_t n = in.readUint32();
  if (n > kLocSize) return 1;
  in.read(location, n);
  return 0;
}

void decodeDkiHeader(const uint8_t wire[kDkiWireHeaderSize], dki_buffer_t* out) {
  out->size = loadLe32(wire);
  out->data_len = loadLe32(wire + 4);
  out->p_data = nullptr;  // the sender's pointer word means nothing here
}

void encodeDkiHeader(const dki_buffer_t& in, uint8_t wire[kDkiWireHeaderSize]) {
  storeLe32(wire, in.size);
  storeLe32(wire + 4, in.data_len);
  storeLe32(wire + 8, 0);
}

}  // namespace hidloxa

using hidloxa::CmdReader;
using hidloxa::CmdWriter;

int hidloxa_utils_checkDKIBufferSanity(const dki_buffer_t* buffer) {
  if (!buffer) return 0;
  if (buffer->size < buffer->data_len) return 1;
  if ((buffer->size != 0 || buffer->data_len != 0) && !buffer->p_data) return 1;
  return 0;
}

void hidloxa_utils_serializeDKIBuffer(const dki_buffer_t* buffer, CmdWriter& parcel) {
  uint8_t wire[hidloxa::kDkiWireHeaderSize];
  hidloxa::encodeDkiHeader(*buffer, wire);
  parcel.write(wire, sizeof wire);
  hidloxa_utils_finishSerializeDKIBuffer(buffer, parcel);
}

void hidloxa_utils_finishSerializeDKIBuffer(const dki_buffer_t* buffer, CmdWriter& parcel) {
  if (buffer->data_len != 0 && buffer->p_data) parcel.write(buffer->p_data, buffer->data_len);
}

int hidloxa_utils_deserializeDKIBuffer(CmdReader& parcel, dki_buffer_t* buffer) {
  if (!buffer) return 1;
  uint8_t wire[hidloxa::kDkiWireHeaderSize] = {};
  parcel.read(wire, sizeof wire);  // a header that is not there reads as zeros
  hidloxa::decodeDkiHeader(wire, buffer);
  return hidloxa_utils_finishDeserializeDKIBuffer(parcel, buffer);
}

int hidloxa_utils_finishDeserializeDKIBuffer(CmdReader& parcel, dki_buffer_t* buffer) {
  buffer->p_data = nullptr;
  if (buffer->size == 0) return 0;
  void* data = nullptr;
  if (buffer->data_len <= buffer->size && buffer->size <= hidloxa::outputCapacityLimit())
    data = calloc(1, buffer->size);
  if (!data) {
    buffer->size = 0;
    buffer->data_len = 0;
    return 1;
  }
  parcel.read(data, buffer->data_len);  // a short data part leaves the zeros
  buffer->p_data = static_cast<decltype(buffer->p_data)>(data);
  return 0;
}
