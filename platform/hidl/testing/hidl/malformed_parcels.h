#pragma once
// A table of malformed parcel images for tests and the parcel fuzzer's seed
// corpus, and the reads a receiver makes of a parcel. Test-only.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlSupport.h>
#include <hidl/hidl_testing.h>
#include <hwbinder/Parcel.h>

namespace android {
namespace hardware {
namespace testing {

constexpr const char* kProbeToken = "stb.test@1.0::IProbe";

// A request as a stub reads it: token, a string, a vector of strings, an int.
inline status_t readProbeRequest(const Parcel& p, std::string* s, std::vector<std::string>* v) {
  if (!p.enforceInterface(kProbeToken)) return BAD_TYPE;
  const hidl_string* str = nullptr;
  size_t parent = 0;
  status_t err = p.readBuffer(sizeof(*str), &parent, reinterpret_cast<const void**>(&str));
  if (err == OK) err = readEmbeddedFromParcel(*str, p, parent, 0);
  if (err != OK) return err;
  const hidl_vec<hidl_string>* vec = nullptr;
  err = p.readBuffer(sizeof(*vec), &parent, reinterpret_cast<const void**>(&vec));
  size_t child = 0;
  if (err == OK) err = readEmbeddedFromParcel(*vec, p, parent, 0, &child);
  for (size_t i = 0; err == OK && i < vec->size(); ++i) {
    err = readEmbeddedFromParcel((*vec)[i], p, child, i * sizeof(hidl_string));
  }
  if (err != OK) return err;
  int32_t tail = 0;
  err = p.readInt32(&tail);
  if (err != OK) return err;
  if (s) s->assign(str->c_str(), str->size());
  if (v) {
    v->clear();
    for (const auto& e : *vec) v->emplace_back(e.c_str(), e.size());
  }
  return OK;
}

inline void writeProbeRequest(Parcel* p, const hidl_string& s, const hidl_vec<hidl_string>& v) {
  p->writeInterfaceToken(kProbeToken);
  size_t parent = 0;
  p->writeBuffer(&s, sizeof(s), &parent);
  writeEmbeddedToParcel(s, p, parent, 0);
  p->writeBuffer(&v, sizeof(v), &parent);
  size_t child = 0;
  writeEmbeddedToParcel(v, p, parent, 0, &child);
  for (size_t i = 0; i < v.size(); ++i) writeEmbeddedToParcel(v[i], p, child, i * sizeof(hidl_string));
  p->writeInt32(7);
}

// A valid probe image: "ab" and ["xyz"].
inline std::vector<uint8_t> validProbeImage() {
  Parcel p;
  writeProbeRequest(&p, hidl_string("ab"), hidl_vec<hidl_string>{hidl_string("xyz")});
  return parcelToWire(p);
}

// Offsets in a wire image.
struct ImageView {
  std::vector<uint8_t>& img;
  uint32_t dataSize() const { return get32(0); }
  uint32_t objectCount() const { return get32(4); }
  uint32_t get32(size_t at) const {
    uint32_t v;
    memcpy(&v, img.data() + at, 4);
    return v;
  }
  void put32(size_t at, uint32_t v) { memcpy(img.data() + at, &v, 4); }
  void put64(size_t at, uint64_t v) { memcpy(img.data() + at, &v, 8); }
  size_t dataStart() const { return 16; }
  size_t objectsStart() const { return 16 + ((dataSize() + 7) & ~size_t(7)); }
  size_t areaStart() const { return objectsStart() + size_t(objectCount()) * 8; }
  // Offset in the image of object i's record.
  size_t record(size_t i) const {
    uint64_t off;
    memcpy(&off, img.data() + objectsStart() + i * 8, 8);
    return dataStart() + off;
  }
  // Buffer record fields: kind 0, flags 4, length 8, areaOffset 16, parent 24, parentOffset 32.
};

struct MalformedCase {
  std::string name;
  std::vector<uint8_t> image;
};

// Objects of the probe image: 0 string object, 1 its characters, 2 vector
// object, 3 element array, 4 element 0's characters.
inline std::vector<MalformedCase> malformedParcels() {
  std::vector<MalformedCase> cases;
  auto make = [&](const std::string& name, auto mutate) {
    std::vector<uint8_t> img = validProbeImage();
    ImageView v{img};
    mutate(v);
    cases.push_back({name, img});
  };
  make("short_buffer", [](ImageView& v) { v.put64(v.record(0) + 8, 8); });
  make("wrong_parent", [](ImageView& v) { v.put64(v.record(4) + 24, 0); });
  make("wrong_parent_for_reader", [](ImageView& v) {
    v.put64(v.record(4) + 24, 2);
    v.put64(v.record(4) + 32, 8);
  });
  make("parent_not_earlier", [](ImageView& v) { v.put64(v.record(3) + 24, 4); });
  make("wrong_offset", [](ImageView& v) { v.put64(v.record(1) + 32, 8); });
  make("misaligned_offset", [](ImageView& v) { v.put64(v.record(1) + 32, 4); });
  make("offset_past_parent", [](ImageView& v) { v.put64(v.record(3) + 32, 1ull << 62); });
  make("count_times_size_overflow", [](ImageView& v) {
    // The vector object's count (in the area) becomes 0xffffffff.
    uint64_t areaOff;
    memcpy(&areaOff, v.img.data() + v.record(2) + 16, 8);
    v.put32(v.areaStart() + areaOff + 8, 0xffffffffu);
  });
  make("unterminated_string", [](ImageView& v) {
    uint64_t areaOff;
    memcpy(&areaOff, v.img.data() + v.record(1) + 16, 8);
    v.img[v.areaStart() + areaOff + 2] = 'c';  // "ab\0" -> "abc"
  });
  make("string_size_mismatch", [](ImageView& v) {
    uint64_t areaOff;
    memcpy(&areaOff, v.img.data() + v.record(0) + 16, 8);
    v.put32(v.areaStart() + areaOff + 8, 1000);
  });
  make("buffer_past_area", [](ImageView& v) { v.put64(v.record(4) + 8, 1u << 20); });
  make("unknown_object_kind", [](ImageView& v) { v.put32(v.record(2), 0x12345678); });
  make("unterminated_token", [](ImageView& v) {
    for (size_t i = v.dataStart(); i < v.dataStart() + 24; ++i) {
      if (v.img[i] == 0) v.img[i] = 'x';
    }
  });
  make("truncated_image", [](ImageView& v) { v.img.resize(v.img.size() - 9); });
  make("object_offset_misaligned", [](ImageView& v) {
    uint64_t off;
    memcpy(&off, v.img.data() + v.objectsStart(), 8);
    v.put64(v.objectsStart(), off + 4);
  });
  make("data_ends_early", [](ImageView& v) {
    // The trailing int32 is cut off: a read past the end.
    uint32_t ds = v.dataSize();
    (void)ds;
    // Drop the last 4 bytes of data by moving the object table and area.
    size_t dataEnd = v.dataStart() + ds;
    std::vector<uint8_t> img(v.img.begin(), v.img.begin() + v.dataStart());
    img.insert(img.end(), v.img.begin() + v.dataStart(), v.img.begin() + dataEnd - 4);
    while ((img.size() - 16) % 8) img.push_back(0);
    img.insert(img.end(), v.img.begin() + v.objectsStart(), v.img.end());
    memcpy(img.data(), &(ds -= 4), 4);
    v.img.swap(img);
  });
  return cases;
}

}  // namespace testing
}  // namespace hardware
}  // namespace android
