#include <hidl/HidlBinderSupport.h>

#include <unistd.h>

#include <atomic>

#include <android/hidl/base/1.0/BpHwBase.h>
#include <hidl/HidlPassthroughSupport.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/Static.h>
#include <hidl/hidl_testing.h>

namespace android {
namespace hardware {

// ------------------------------------------------------------ status

status_t writeToParcel(const Status& s, Parcel* parcel) {
  status_t err = parcel->writeInt32(s.exceptionCode());
  if (err != OK || s.isOk()) return err;
  err = parcel->writeCString(s.exceptionMessage().c_str());
  if (err != OK) return err;
  if (s.exceptionCode() == Status::EX_TRANSACTION_FAILED) {
    err = parcel->writeInt32(s.transactionError());
  }
  return err;
}

status_t readFromParcel(Status* s, const Parcel& parcel) {
  int32_t ex = 0;
  status_t err = parcel.readInt32(&ex);
  if (err != OK) return err;
  if (ex == Status::EX_NONE) {
    *s = Status::ok();
    return OK;
  }
  const char* msg = parcel.readCString();
  if (msg == nullptr) return BAD_VALUE;
  if (ex == Status::EX_TRANSACTION_FAILED) {
    int32_t code = 0;
    err = parcel.readInt32(&code);
    if (err != OK) return err;
    s->setFromStatusT(code == OK ? FAILED_TRANSACTION : code);
    return OK;
  }
  s->setException(ex, msg);
  return OK;
}

// ------------------------------------------------------------ embedded

namespace {
struct RawString {
  const char* buffer;
  uint32_t size;
  bool owns;
};
}  // namespace

status_t readEmbeddedFromParcel(const hidl_string& string, const Parcel& parcel,
                                size_t parentHandle, size_t parentOffset) {
  const void* out = nullptr;
  size_t bytes = size_t(string.size()) + 1;
  status_t err = parcel.readEmbeddedBuffer(bytes, nullptr, parentHandle,
                                           parentOffset + hidl_string::kOffsetOfBuffer, &out);
  if (err != OK) return err;
  if (static_cast<const char*>(out)[bytes - 1] != '\0') return BAD_VALUE;
  // The characters belong to the parcel; the string in the parcel never frees them.
  const_cast<RawString*>(reinterpret_cast<const RawString*>(&string))->owns = false;
  return OK;
}

status_t writeEmbeddedToParcel(const hidl_string& string, Parcel* parcel, size_t parentHandle,
                               size_t parentOffset) {
  return parcel->writeEmbeddedBuffer(string.c_str(), size_t(string.size()) + 1, nullptr,
                                     parentHandle, parentOffset + hidl_string::kOffsetOfBuffer);
}

status_t readEmbeddedFromParcel(const hidl_handle&, const Parcel& parcel, size_t parentHandle,
                                size_t parentOffset) {
  const native_handle_t* h = nullptr;
  return parcel.readNullableEmbeddedNativeHandle(parentHandle, parentOffset, &h);
}

status_t writeEmbeddedToParcel(const hidl_handle& handle, Parcel* parcel, size_t parentHandle,
                               size_t parentOffset) {
  return parcel->writeEmbeddedNativeHandle(handle.getNativeHandle(), parentHandle, parentOffset);
}

status_t checkedVectorBytes(size_t count, size_t elementSize, size_t* bytes) {
  unsigned __int128 total = static_cast<unsigned __int128>(count) * elementSize;
  if (total > transportLimits().maxTransactionSize) return BAD_VALUE;
  *bytes = static_cast<size_t>(total);
  return OK;
}

// ------------------------------------------------------------ proxy calls

namespace details {

Status transactCall(IInterface* self, const char* token, uint32_t code, bool oneway,
                    const std::function<status_t(Parcel&)>& write,
                    const std::function<status_t(const Parcel&)>& read, bool startPool) {
  Parcel data;
  Parcel reply;
  Status status;
  status_t err = data.writeInterfaceToken(token);
  if (err == OK && write) err = write(data);
  if (err == OK && startPool) ProcessState::self()->startThreadPool();
  if (err == OK) {
    status_t readErr = OK;
    err = IInterface::asBinder(self)->transact(code, data, &reply, oneway ? IBinder::FLAG_ONEWAY : 0,
                                               [&](Parcel& r) {
                                                 readErr = readFromParcel(&status, r);
                                                 if (readErr == OK && status.isOk() && read) readErr = read(r);
                                               });
    if (err == OK && !oneway) err = readErr;
    if (err == OK) return status;
  }
  status.setFromStatusT(err);
  return status;
}

status_t writeString(Parcel* p, const hidl_string& s) {
  size_t parent = 0;
  status_t err = p->writeBuffer(&s, sizeof(s), &parent);
  return err == OK ? writeEmbeddedToParcel(s, p, parent, 0) : err;
}

status_t readString(const Parcel& p, const hidl_string** out) {
  size_t parent = 0;
  status_t err = p.readBuffer(sizeof(hidl_string), &parent, reinterpret_cast<const void**>(out));
  return err == OK ? readEmbeddedFromParcel(**out, p, parent, 0) : err;
}

status_t writeInterface(Parcel* p, ::android::hidl::base::V1_0::IBase* iface) {
  if (iface == nullptr) return p->writeStrongBinder(nullptr);
  sp<IBinder> binder = getOrCreateCachedBinder(iface);
  if (binder == nullptr) return UNKNOWN_ERROR;
  return p->writeStrongBinder(binder);
}

status_t writeStringVec(Parcel* p, const hidl_vec<hidl_string>& vec) {
  size_t parent = 0;
  status_t err = p->writeBuffer(&vec, sizeof(vec), &parent);
  size_t child = 0;
  if (err == OK) err = writeEmbeddedToParcel(vec, p, parent, 0, &child);
  for (size_t i = 0; err == OK && i < vec.size(); ++i)
    err = writeEmbeddedToParcel(vec[i], p, child, i * sizeof(hidl_string));
  return err;
}

status_t readStringVec(const Parcel& p, const hidl_vec<hidl_string>** out) {
  size_t parent = 0;
  status_t err = p.readBuffer(sizeof(hidl_vec<hidl_string>), &parent, reinterpret_cast<const void**>(out));
  size_t child = 0;
  if (err == OK) err = readEmbeddedFromParcel(**out, p, parent, 0, &child);
  for (size_t i = 0; err == OK && i < (*out)->size(); ++i)
    err = readEmbeddedFromParcel((**out)[i], p, child, i * sizeof(hidl_string));
  return err;
}

}  // namespace details

// ------------------------------------------------------------ tables

namespace details {

// The tables are never destroyed (stubs may go away during exit), and are
// reached through functions so they exist before any load-time registration.
static BnMap& bnMap() {
  static BnMap* m = new BnMap();
  return *m;
}
BnConstructorMap& getBnConstructorMap() {
  static BnConstructorMap* m = new BnConstructorMap();
  return *m;
}
BsConstructorMap& getBsConstructorMap() {
  static BsConstructorMap* m = new BsConstructorMap();
  return *m;
}
static ServicePrioMap& prioMap() {
  static ServicePrioMap* m = new ServicePrioMap();
  return *m;
}
static ServiceSidMap& sidMap() {
  static ServiceSidMap* m = new ServiceSidMap();
  return *m;
}
BnMap& gBnMap = bnMap();
BnConstructorMap& gBnConstructorMap = getBnConstructorMap();
BsConstructorMap& gBsConstructorMap = getBsConstructorMap();
ServicePrioMap& gServicePrioMap = prioMap();
ServiceSidMap& gServiceSidMap = sidMap();

SchedPrio getMinSchedulerPolicy(const sp<::android::hidl::base::V1_0::IBase>& service) {
  return prioMap().get(service.get(), SchedPrio{0 /* SCHED_NORMAL */, 0});
}

bool getRequestingSid(const sp<::android::hidl::base::V1_0::IBase>& service) {
  return sidMap().get(service.get(), false);
}

namespace {
std::atomic<bool> gDebuggable{false};
}

bool debuggable() { return gDebuggable.load(); }

int32_t getPidIfSharable() { return debuggable() ? static_cast<int32_t>(getpid()) : -1; }

std::string getDescriptor(::android::hidl::base::V1_0::IBase* iface) {
  std::string out;
  if (iface == nullptr) return out;
  Return<void> ret = iface->interfaceDescriptor([&](const hidl_string& d) { out = d; });
  if (!ret.isOk()) return "";
  return out;
}

Return<bool> canCastInterface(::android::hidl::base::V1_0::IBase* iface, const char* castTo,
                              bool emitError) {
  if (iface == nullptr) return false;
  if (castTo == nullptr) return false;
  // Everything is an IBase.
  if (strcmp(castTo, ::android::hidl::base::V1_0::IBase::descriptor) == 0) return true;
  bool found = false;
  Return<void> ret = iface->interfaceChain([&](const hidl_vec<hidl_string>& chain) {
    for (const hidl_string& d : chain) {
      if (d == castTo) {
        found = true;
        break;
      }
    }
  });
  if (!ret.isOk()) {
    if (emitError) return Return<bool>(ret.getStatus());
    return false;
  }
  return found;
}

sp<::android::hidl::base::V1_0::IBase> wrapPassthroughInternal(
    sp<::android::hidl::base::V1_0::IBase> iface) {
  if (iface == nullptr || iface->isRemote()) return iface;
  std::string descriptor = getDescriptor(iface.get());
  auto func = getBsConstructorMap().get(descriptor, nullptr);
  if (!func) return nullptr;
  return func(static_cast<void*>(iface.get()));
}

}  // namespace details

bool setMinSchedulerPolicy(const sp<::android::hidl::base::V1_0::IBase>& service, int policy,
                           int priority) {
  if (service == nullptr || service->isRemote()) return false;
  details::prioMap().set(service.get(), details::SchedPrio{policy, priority});
  return true;
}

bool setRequestingSid(const sp<::android::hidl::base::V1_0::IBase>& service, bool requesting) {
  if (service == nullptr || service->isRemote()) return false;
  details::sidMap().set(service.get(), requesting);
  return true;
}

sp<IBinder> getOrCreateCachedBinder(::android::hidl::base::V1_0::IBase* ifacePtr) {
  if (ifacePtr == nullptr) return nullptr;
  if (ifacePtr->isRemote()) {
    BpHwRefBase* bp = dynamic_cast<BpHwRefBase*>(ifacePtr);
    return bp ? bp->remoteRef() : nullptr;
  }
  std::string descriptor = details::getDescriptor(ifacePtr);
  if (descriptor.empty()) return nullptr;
  std::unique_lock<std::mutex> lock = details::bnMap().lock();
  wp<BHwBinder> weak = details::bnMap().getLocked(ifacePtr, nullptr);
  sp<BHwBinder> stub = weak.promote();
  if (stub == nullptr) {
    auto func = details::getBnConstructorMap().get(descriptor, nullptr);
    if (!func) return nullptr;
    sp<IBinder> made = func(static_cast<void*>(ifacePtr));
    if (made == nullptr || made->localBinder() == nullptr) return nullptr;
    stub = made->localBinder();
    details::bnMap().setLocked(ifacePtr, wp<BHwBinder>(stub));
  }
  return stub;
}

// ------------------------------------------------------------ death

hidl_binder_death_recipient::hidl_binder_death_recipient(
    const sp<hidl_death_recipient>& recipient, uint64_t cookie,
    const sp<::android::hidl::base::V1_0::IBase>& base)
    : mRecipient(recipient), mCookie(cookie), mBase(base) {}

void hidl_binder_death_recipient::binderDied(const wp<IBinder>& /*who*/) {
  sp<hidl_death_recipient> recipient = mRecipient.promote();
  if (recipient != nullptr) recipient->serviceDied(mCookie, mBase);
}

wp<hidl_death_recipient> hidl_binder_death_recipient::getRecipient() { return mRecipient; }

namespace testing {
void setDebuggableForTesting(bool debuggable) { details::gDebuggable.store(debuggable); }
}  // namespace testing

}  // namespace hardware
}  // namespace android
