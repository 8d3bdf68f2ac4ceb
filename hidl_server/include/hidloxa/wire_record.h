#pragma once
// HAL core records with embedded dki_buffer_t headers: their 32-bit wire
// image and the native record differ in layout (pointer width), so each is
// described once as a list of fields and converted here. Pointer words of
// the wire are never turned into pointers: decoded buffers start with a null
// p_data and encoded pointer words are 0.
#include <hidloxa/cmdbuf.h>
#include <stddef.h>
#include <string.h>

namespace hidloxa {

struct WireField {
  enum Kind { kBytes, kDki } kind;
  size_t wireOffset;
  size_t nativeOffset;
  size_t length;  // kBytes only
};

template <size_t N>
void decodeWireRecord(const uint8_t* wire, void* native, const WireField (&fields)[N]) {
  uint8_t* n = static_cast<uint8_t*>(native);
  for (const WireField& f : fields) {
    if (f.kind == WireField::kBytes)
      memcpy(n + f.nativeOffset, wire + f.wireOffset, f.length);
    else
      decodeDkiHeader(wire + f.wireOffset, reinterpret_cast<dki_buffer_t*>(n + f.nativeOffset));
  }
}

template <size_t N>
void encodeWireRecord(const void* native, uint8_t* wire, const WireField (&fields)[N]) {
  const uint8_t* n = static_cast<const uint8_t*>(native);
  for (const WireField& f : fields) {
    if (f.kind == WireField::kBytes)
      memcpy(wire + f.wireOffset, n + f.nativeOffset, f.length);
    else
      encodeDkiHeader(*reinterpret_cast<const dki_buffer_t*>(n + f.nativeOffset), wire + f.wireOffset);
  }
}

#define HIDLOXA_WIRE_BYTES(type, member, wireOff) \
  ::hidloxa::WireField { ::hidloxa::WireField::kBytes, wireOff, offsetof(type, member), sizeof(type::member) }
#define HIDLOXA_WIRE_DKI(type, member, wireOff) \
  ::hidloxa::WireField { ::hidloxa::WireField::kDki, wireOff, offsetof(type, member), 0 }

}  // namespace hidloxa
