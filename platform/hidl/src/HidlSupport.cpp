#include <hidl/HidlSupport.h>

#include <mutex>

#include <hidl/hidl_testing.h>

#include "ParcelWire.h"

namespace android {
namespace hardware {

const size_t hidl_string::kOffsetOfBuffer = 0;

std::string toString(const hidl_string& s) { return "\"" + std::string(s) + "\""; }

namespace {
struct InstrumentationSetting {
  std::mutex lock;
  bool enabled = false;
  std::vector<details::HidlInstrumentor::InstrumentationCallback> callbacks;
};
InstrumentationSetting& instrumentationSetting() {
  static auto* s = new InstrumentationSetting();
  return *s;
}
}  // namespace

namespace details {

HidlInstrumentor::HidlInstrumentor(const std::string& package, const std::string& interface)
    : mInstrumentationLibPackage(package), mInterfaceName(interface) {
  configureInstrumentation(false);
}

HidlInstrumentor::~HidlInstrumentor() = default;

void HidlInstrumentor::configureInstrumentation(bool /*log*/) {
  InstrumentationSetting& s = instrumentationSetting();
  std::lock_guard<std::mutex> lock(s.lock);
  mEnableInstrumentation = s.enabled;
  mInstrumentationCallbacks = s.enabled ? s.callbacks
                                        : std::vector<InstrumentationCallback>();
}

}  // namespace details

namespace testing {

void setInstrumentationForTesting(
    bool enabled,
    const std::vector<details::HidlInstrumentor::InstrumentationCallback>& callbacks) {
  InstrumentationSetting& s = instrumentationSetting();
  std::lock_guard<std::mutex> lock(s.lock);
  s.enabled = enabled;
  s.callbacks = callbacks;
}

std::vector<ParcelItem> parcelItems(const Parcel& parcel) {
  std::vector<uint8_t> image = ParcelAccess::toImage(parcel);
  ParcelWireHeader h;
  memcpy(&h, image.data(), sizeof h);
  const uint8_t* data = image.data() + sizeof h;
  const uint8_t* objs = data + pad8(h.dataSize);
  const uint8_t* area = objs + size_t(h.objectCount) * 8;
  std::vector<ParcelItem> items;
  for (size_t i = 0; i < h.objectCount; ++i) {
    uint64_t off;
    memcpy(&off, objs + i * 8, 8);
    uint32_t kind;
    memcpy(&kind, data + off, 4);
    ParcelItem item{};
    if (kind == kObjBuffer) {
      WireBuffer b;
      memcpy(&b, data + off, sizeof b);
      item.kind = ParcelItem::BUFFER;
      item.size = b.length;
      item.hasParent = (b.flags & kBufHasParent) != 0;
      item.parent = b.parentHandle;
      item.offset = b.parentOffset;
      item.null = (b.flags & kBufNull) != 0;
      item.bytes.assign(area + b.areaOffset, area + b.areaOffset + b.length);
    } else if (kind == kObjBinder) {
      WireBinder b;
      memcpy(&b, data + off, sizeof b);
      item.kind = ParcelItem::BINDER;
      item.null = (b.flags & kBinderNull) != 0;
    } else {
      item.kind = ParcelItem::HANDLE;
      item.null = true;
    }
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<uint8_t> parcelToWire(const Parcel& parcel) { return ParcelAccess::toImage(parcel); }

status_t parcelFromWire(Parcel* parcel, const uint8_t* bytes, size_t len) {
  return ParcelAccess::fromImage(*parcel, bytes, len,
                                 [](uint64_t, uint64_t, sp<IBinder>*) { return BAD_TYPE; });
}

}  // namespace testing
}  // namespace hardware
}  // namespace android
