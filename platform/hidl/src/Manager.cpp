// android.hidl.manager@1.0: the service-manager and notification interfaces
// with their proxies and stubs.
#include <android/hidl/manager/1.0/IServiceManager.h>
#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/Static.h>

#include "Reconnect.h"

namespace android {
namespace hidl {
namespace manager {
namespace V1_0 {

using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::IBinder;
using ::android::hardware::IInterface;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::Void;
using ::android::hidl::base::V1_0::IBase;

const char* IServiceManager::descriptor = "android.hidl.manager@1.0::IServiceManager";
const char* IServiceNotification::descriptor = "android.hidl.manager@1.0::IServiceNotification";

using ::android::hardware::details::readString;
using ::android::hardware::details::readStringVec;
using ::android::hardware::details::transactCall;
using ::android::hardware::details::writeInterface;
using ::android::hardware::details::writeString;
using ::android::hardware::details::writeStringVec;

namespace {


template <typename Impl>
Return<void> chainOf(const char* own, std::function<void(const hidl_vec<hidl_string>&)> cb) {
  cb({hidl_string(own), hidl_string(IBase::descriptor)});
  return Void();
}

Return<void> hashesOf(IBase::getHashChain_cb cb) {
  ::android::hardware::hidl_array<uint8_t, 32> zero;
  cb({zero, ::android::hardware::hidl_array<uint8_t, 32>(IBase::kHash)});
  return Void();
}

}  // namespace

// ---------------------------------------------------------------- IServiceNotification

Return<void> IServiceNotification::interfaceChain(interfaceChain_cb cb) {
  return chainOf<IServiceNotification>(descriptor, cb);
}
Return<void> IServiceNotification::interfaceDescriptor(interfaceDescriptor_cb cb) {
  cb(descriptor);
  return Void();
}
Return<void> IServiceNotification::getHashChain(getHashChain_cb cb) { return hashesOf(cb); }

BpHwServiceNotification::BpHwServiceNotification(const sp<IBinder>& impl)
    : BpInterface<IServiceNotification>(impl),
      HidlInstrumentor("android.hidl.manager@1.0", "IServiceNotification") {}

Return<void> BpHwServiceNotification::onRegistration(const hidl_string& fqName,
                                                     const hidl_string& name, bool preexisting) {
  return transactCall(this, IServiceNotification::descriptor, 1, true, [&](Parcel& d) {
    status_t err = writeString(&d, fqName);
    if (err == OK) err = writeString(&d, name);
    if (err == OK) err = d.writeBool(preexisting);
    return err;
  }, nullptr);
}

Return<void> BpHwServiceNotification::interfaceChain(interfaceChain_cb cb) {
  return ::android::hidl::base::V1_0::BpHwBase::_hidl_interfaceChain(this, this, cb);
}
Return<void> BpHwServiceNotification::interfaceDescriptor(interfaceDescriptor_cb cb) {
  return ::android::hidl::base::V1_0::BpHwBase::_hidl_interfaceDescriptor(this, this, cb);
}
Return<void> BpHwServiceNotification::ping() {
  return ::android::hidl::base::V1_0::BpHwBase::_hidl_ping(this, this);
}

BnHwServiceNotification::BnHwServiceNotification(const sp<IServiceNotification>& impl)
    : BnHwBase(impl, "android.hidl.manager@1.0", "IServiceNotification"), mImpl(impl) {}

BnHwServiceNotification::~BnHwServiceNotification() {
  ::android::hardware::details::gBnMap.eraseIfEqual(mImpl.get(), this);
}

status_t BnHwServiceNotification::onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                             uint32_t flags, TransactCallback cb) {
  if (code != 1) return BnHwBase::onTransact(code, data, reply, flags, cb);
  if (!data.enforceInterface(IServiceNotification::descriptor)) return BAD_TYPE;
  const hidl_string* fqName = nullptr;
  const hidl_string* name = nullptr;
  bool preexisting = false;
  status_t err = readString(data, &fqName);
  if (err == OK) err = readString(data, &name);
  if (err == OK) err = data.readBool(&preexisting);
  if (err != OK) return err;
  mImpl->onRegistration(*fqName, *name, preexisting).assertOk();
  return ::android::hardware::writeToParcel(Status::ok(), reply);
}

// ---------------------------------------------------------------- IServiceManager

Return<void> IServiceManager::interfaceChain(interfaceChain_cb cb) {
  return chainOf<IServiceManager>(descriptor, cb);
}
Return<void> IServiceManager::interfaceDescriptor(interfaceDescriptor_cb cb) {
  cb(descriptor);
  return Void();
}
Return<void> IServiceManager::getHashChain(getHashChain_cb cb) { return hashesOf(cb); }

BpHwServiceManager::BpHwServiceManager(const sp<IBinder>& impl)
    : BpInterface<IServiceManager>(impl),
      HidlInstrumentor("android.hidl.manager@1.0", "IServiceManager") {}

Return<sp<IBase>> BpHwServiceManager::get(const hidl_string& fqName, const hidl_string& name) {
  sp<IBase> result;
  Status s = transactCall(this, descriptor, GET, false,
                         [&](Parcel& d) {
                           status_t err = writeString(&d, fqName);
                           return err == OK ? writeString(&d, name) : err;
                         },
                         [&](const Parcel& r) {
                           sp<IBinder> binder;
                           status_t err = r.readNullableStrongBinder(&binder);
                           if (err == OK) {
                             result = ::android::hardware::fromBinder<IBase, ::android::hidl::base::V1_0::BpHwBase,
                                                                      ::android::hidl::base::V1_0::BnHwBase>(binder);
                           }
                           return err;
                         });
  if (!s.isOk()) return s;
  return result;
}

Return<bool> BpHwServiceManager::addWithChain(const hidl_string& name, const sp<IBase>& service,
                                              const hidl_vec<hidl_string>& chain) {
  bool result = false;
  Status s = transactCall(this, descriptor, ADD_WITH_CHAIN, false,
                         [&](Parcel& d) {
                           status_t err = writeString(&d, name);
                           if (err == OK) err = writeInterface(&d, service.get());
                           if (err == OK) err = writeStringVec(&d, chain);
                           return err;
                         },
                         [&](const Parcel& r) { return r.readBool(&result); });
  if (!s.isOk()) return s;
  return result;
}

Return<void> BpHwServiceManager::list(list_cb cb) {
  Status s = transactCall(this, descriptor, LIST, false, nullptr, [&](const Parcel& r) {
    const hidl_vec<hidl_string>* names = nullptr;
    status_t err = readStringVec(r, &names);
    if (err == OK) cb(*names);
    return err;
  });
  return s;
}

Return<bool> BpHwServiceManager::registerForNotifications(const hidl_string& fqName,
                                                          const hidl_string& name,
                                                          const sp<IServiceNotification>& callback) {
  bool result = false;
  Status s = transactCall(this, descriptor, REGISTER_FOR_NOTIFICATIONS, false,
                         [&](Parcel& d) {
                           status_t err = writeString(&d, fqName);
                           if (err == OK) err = writeString(&d, name);
                           if (err == OK) err = writeInterface(&d, callback.get());
                           return err;
                         },
                         [&](const Parcel& r) { return r.readBool(&result); }, true);
  if (!s.isOk()) return s;
  // Made again after a restart of the manager.
  if (result) ::android::hardware::transport::rememberNotification(fqName, name, callback);
  return result;
}

Return<void> BpHwServiceManager::interfaceChain(interfaceChain_cb cb) {
  return ::android::hidl::base::V1_0::BpHwBase::_hidl_interfaceChain(this, this, cb);
}
Return<void> BpHwServiceManager::interfaceDescriptor(interfaceDescriptor_cb cb) {
  return ::android::hidl::base::V1_0::BpHwBase::_hidl_interfaceDescriptor(this, this, cb);
}
Return<void> BpHwServiceManager::ping() {
  return ::android::hidl::base::V1_0::BpHwBase::_hidl_ping(this, this);
}

BnHwServiceManager::BnHwServiceManager(const sp<IServiceManager>& impl)
    : BnHwBase(impl, "android.hidl.manager@1.0", "IServiceManager"), mImpl(impl) {}

BnHwServiceManager::~BnHwServiceManager() {
  ::android::hardware::details::gBnMap.eraseIfEqual(mImpl.get(), this);
}

status_t BnHwServiceManager::onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                        uint32_t flags, TransactCallback cb) {
  if (code < IServiceManager::GET || code > IServiceManager::REGISTER_FOR_NOTIFICATIONS) {
    return BnHwBase::onTransact(code, data, reply, flags, cb);
  }
  if (!data.enforceInterface(IServiceManager::descriptor)) return BAD_TYPE;
  status_t err = OK;
  switch (code) {
    case IServiceManager::GET: {
      const hidl_string* fqName = nullptr;
      const hidl_string* name = nullptr;
      err = readString(data, &fqName);
      if (err == OK) err = readString(data, &name);
      if (err != OK) return err;
      Return<sp<IBase>> ret = mImpl->get(*fqName, *name);
      sp<IBase> service = ret;
      err = ::android::hardware::writeToParcel(Status::ok(), reply);
      if (err == OK) err = writeInterface(reply, service.get());
      return err;
    }
    case IServiceManager::ADD_WITH_CHAIN: {
      const hidl_string* name = nullptr;
      sp<IBinder> binder;
      const hidl_vec<hidl_string>* chain = nullptr;
      err = readString(data, &name);
      if (err == OK) err = data.readNullableStrongBinder(&binder);
      if (err == OK) err = readStringVec(data, &chain);
      if (err != OK) return err;
      sp<IBase> service = ::android::hardware::fromBinder<IBase, ::android::hidl::base::V1_0::BpHwBase,
                                                          ::android::hidl::base::V1_0::BnHwBase>(binder);
      bool ok = mImpl->addWithChain(*name, service, *chain);
      err = ::android::hardware::writeToParcel(Status::ok(), reply);
      if (err == OK) err = reply->writeBool(ok);
      return err;
    }
    case IServiceManager::LIST: {
      bool called = false;
      Return<void> ret = mImpl->list([&](const hidl_vec<hidl_string>& names) {
        called = true;
        err = ::android::hardware::writeToParcel(Status::ok(), reply);
        if (err == OK) err = writeStringVec(reply, names);
      });
      ret.assertOk();
      return called ? err : UNKNOWN_ERROR;
    }
    default: {
      const hidl_string* fqName = nullptr;
      const hidl_string* name = nullptr;
      sp<IBinder> binder;
      err = readString(data, &fqName);
      if (err == OK) err = readString(data, &name);
      if (err == OK) err = data.readNullableStrongBinder(&binder);
      if (err != OK) return err;
      sp<IServiceNotification> callback =
          ::android::hardware::fromBinder<IServiceNotification, BpHwServiceNotification,
                                          BnHwServiceNotification>(binder);
      bool ok = mImpl->registerForNotifications(*fqName, *name, callback);
      err = ::android::hardware::writeToParcel(Status::ok(), reply);
      if (err == OK) err = reply->writeBool(ok);
      return err;
    }
  }
}

}  // namespace V1_0
}  // namespace manager
}  // namespace hidl
}  // namespace android

namespace {
// The runtime's own interfaces can be served like any package's.
struct ManagerFactories {
  ManagerFactories() {
    using namespace ::android::hidl::manager::V1_0;
    using ::android::hardware::details::getBnConstructorMap;
    getBnConstructorMap().set(IServiceManager::descriptor,
                              [](void* p) -> ::android::sp<::android::hardware::IBinder> {
                                return new BnHwServiceManager(static_cast<IServiceManager*>(p));
                              });
    getBnConstructorMap().set(IServiceNotification::descriptor,
                              [](void* p) -> ::android::sp<::android::hardware::IBinder> {
                                return new BnHwServiceNotification(
                                    static_cast<IServiceNotification*>(p));
                              });
    getBnConstructorMap().set(::android::hidl::base::V1_0::IBase::descriptor,
                              [](void* p) -> ::android::sp<::android::hardware::IBinder> {
                                return new ::android::hidl::base::V1_0::BnHwBase(
                                    static_cast<::android::hidl::base::V1_0::IBase*>(p));
                              });
  }
} gManagerFactories;
}  // namespace
