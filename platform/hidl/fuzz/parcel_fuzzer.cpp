// libFuzzer target: a received parcel image, read the way stubs read it.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <hidl/HidlBinderSupport.h>
#include <hidl/hidl_testing.h>
#include <hidl/malformed_parcels.h>
#include <hwbinder/Parcel.h>

using namespace android;
using namespace android::hardware;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Parcel p;
  if (testing::parcelFromWire(&p, data, size) != OK) return 0;
  std::string s;
  std::vector<std::string> v;
  testing::readProbeRequest(p, &s, &v);

  // Other reads a receiver makes: a status, scalars, strings, nested buffers.
  p.setDataPosition(0);
  Status status;
  readFromParcel(&status, p);
  p.setDataPosition(0);
  for (int i = 0; i < 64 && p.dataAvail() > 0; ++i) {
    const void* out = nullptr;
    size_t handle = 0;
    if (p.readBuffer(sizeof(hidl_string), &handle, &out) == OK) {
      const hidl_string* str = static_cast<const hidl_string*>(out);
      if (readEmbeddedFromParcel(*str, p, handle, 0) == OK) s.assign(str->c_str(), str->size());
      continue;
    }
    if (p.readNullableBuffer(sizeof(hidl_vec<uint32_t>), &handle, &out) == OK && out) {
      const hidl_vec<uint32_t>* vec = static_cast<const hidl_vec<uint32_t>*>(out);
      size_t child = 0;
      if (readEmbeddedFromParcel(*vec, p, handle, 0, &child) == OK) {
        uint32_t sum = 0;
        for (uint32_t x : *vec) sum += x;
        s.assign(reinterpret_cast<const char*>(&sum), sizeof sum);
      }
      continue;
    }
    if (const char* c = p.readCString()) {
      s = c;
      continue;
    }
    int32_t x = 0;
    if (p.readInt32(&x) != OK) break;
  }
  return 0;
}
