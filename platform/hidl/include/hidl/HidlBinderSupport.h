#pragma once
// Binder helpers of the HIDL runtime: the embedded forms of strings, vectors
// and handles, Status in parcels, the stub of an implementation
// (getOrCreateCachedBinder), binders back to interfaces (fromBinder), and the
// bridge from binder death notices to hidl_death_recipient.
#include <stdint.h>

#include <functional>

#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlSupport.h>
#include <hidl/HidlTransportUtils.h>
#include <hidl/Status.h>
#include <hwbinder/IBinder.h>
#include <hwbinder/IInterface.h>
#include <hwbinder/Parcel.h>

namespace android {
namespace hardware {

// Status: exception code, then (for a transaction failure) the error, then
// the message as a C string.
status_t readFromParcel(Status* status, const Parcel& parcel);
status_t writeToParcel(const Status& status, Parcel* parcel);

// The characters of a string that was written with writeBuffer: one embedded
// buffer of size()+1 bytes ending in a zero byte.
status_t readEmbeddedFromParcel(const hidl_string& string, const Parcel& parcel,
                                size_t parentHandle, size_t parentOffset);
status_t writeEmbeddedToParcel(const hidl_string& string, Parcel* parcel, size_t parentHandle,
                               size_t parentOffset);

status_t readEmbeddedFromParcel(const hidl_handle& handle, const Parcel& parcel,
                                size_t parentHandle, size_t parentOffset);
status_t writeEmbeddedToParcel(const hidl_handle& handle, Parcel* parcel, size_t parentHandle,
                               size_t parentOffset);

// Checks that count x element size fits (computed in 64 bits).
status_t checkedVectorBytes(size_t count, size_t elementSize, size_t* bytes);

// The elements of a vector, one embedded buffer of size() x sizeof(T) bytes
// (nullable: an empty vector may carry no bytes).
template <typename T>
status_t readEmbeddedFromParcel(const hidl_vec<T>& vec, const Parcel& parcel,
                                size_t parentHandle, size_t parentOffset, size_t* handle) {
  size_t bytes = 0;
  status_t err = checkedVectorBytes(vec.size(), sizeof(T), &bytes);
  if (err != OK) return err;
  const void* out = nullptr;
  err = parcel.readNullableEmbeddedBuffer(bytes, handle, parentHandle,
                                          parentOffset + hidl_vec<T>::kOffsetOfBuffer, &out);
  if (err == OK) {
    // The parcel owns the bytes; the vector in the parcel never frees them.
    struct Raw {
      const void* buffer;
      uint32_t size;
      bool owns;
    };
    const_cast<Raw*>(reinterpret_cast<const Raw*>(&vec))->owns = false;
  }
  return err;
}

template <typename T>
status_t writeEmbeddedToParcel(const hidl_vec<T>& vec, Parcel* parcel, size_t parentHandle,
                               size_t parentOffset, size_t* handle) {
  size_t bytes = 0;
  status_t err = checkedVectorBytes(vec.size(), sizeof(T), &bytes);
  if (err != OK) return err;
  return parcel->writeEmbeddedBuffer(vec.data(), bytes, handle, parentHandle,
                                     parentOffset + hidl_vec<T>::kOffsetOfBuffer);
}

// The binder that serves `ifacePtr`: a proxy's remote binder, or for a local
// implementation its stub (made on first use by the stub factory registered
// under its descriptor; null when there is none).
sp<IBinder> getOrCreateCachedBinder(::android::hidl::base::V1_0::IBase* ifacePtr);

// Turns a received binder into an interface reference: null for null; a new
// proxy for a remote binder or a local binder that is not a HIDL stub; for a
// local stub its implementation when that implements IType, else null.
template <typename IType, typename ProxyType, typename StubType>
sp<IType> fromBinder(const sp<IBinder>& binderIface) {
  using ::android::hidl::base::V1_0::BnHwBase;
  using ::android::hidl::base::V1_0::IBase;
  if (binderIface.get() == nullptr) return nullptr;
  BHwBinder* local = binderIface->localBinder();
  if (local == nullptr || !local->isHidlStub()) return new ProxyType(binderIface);
  sp<IBase> base = static_cast<BnHwBase*>(local)->getImpl();
  if (base == nullptr) return nullptr;
  Return<bool> can = details::canCastInterface(base.get(), IType::descriptor);
  if (can.isOk() && can) return sp<IType>(static_cast<IType*>(base.get()));
  return nullptr;
}

namespace details {
// One proxy call: the interface token, `write`'s arguments, the transaction,
// then the reply's status and, when that is OK, `read` on the rest. A
// transport or parcel error comes back as the status. `startPool` starts this
// process's binder pool just before sending (a call that hands over a
// callback object must be able to receive on it).
Status transactCall(IInterface* self, const char* token, uint32_t code, bool oneway,
                    const std::function<status_t(Parcel&)>& write,
                    const std::function<status_t(const Parcel&)>& read, bool startPool = false);
// A string as a buffer with its embedded data, and read back.
status_t writeString(Parcel* p, const hidl_string& s);
status_t readString(const Parcel& p, const hidl_string** out);
// A vec<string> as a buffer with its embedded strings, and read back.
status_t writeStringVec(Parcel* p, const hidl_vec<hidl_string>& vec);
status_t readStringVec(const Parcel& p, const hidl_vec<hidl_string>** out);
// An interface object as a strong binder (null stays null).
status_t writeInterface(Parcel* p, ::android::hidl::base::V1_0::IBase* iface);
}  // namespace details

// Forwards a binder death notice to a HIDL death recipient.
struct hidl_binder_death_recipient : IBinder::DeathRecipient {
  hidl_binder_death_recipient(const sp<hidl_death_recipient>& recipient, uint64_t cookie,
                              const sp<::android::hidl::base::V1_0::IBase>& base);
  void binderDied(const wp<IBinder>& who) override;
  wp<hidl_death_recipient> getRecipient();

 private:
  wp<hidl_death_recipient> mRecipient;
  uint64_t mCookie;
  wp<::android::hidl::base::V1_0::IBase> mBase;
};

}  // namespace hardware
}  // namespace android
