// android.hidl.base@1.0: IBase defaults, the proxy's marshallers and the
// stub's handlers of the base operations.
#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/base/1.0/BpHwBase.h>
#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/Static.h>
#include <hwbinder/ProcessState.h>
#include <utils/misc.h>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

using ::android::hardware::hidl_array;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::IBinder;
using ::android::hardware::IInterface;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::Void;

const char* IBase::descriptor = "android.hidl.base@1.0::IBase";

const uint8_t IBase::kHash[32] = {0xec, 0x7f, 0xd7, 0x9e, 0xd0, 0x2d, 0xfa, 0x85, 0xbc, 0x49, 0x94,
                                  0x26, 0xad, 0xae, 0x3e, 0xbe, 0x23, 0xef, 0x05, 0x24, 0xf3, 0xcd,
                                  0x69, 0x57, 0x13, 0x93, 0x24, 0xb8, 0x3b, 0x18, 0xca, 0x4c};

// ---------------------------------------------------------------- defaults

Return<void> IBase::interfaceChain(interfaceChain_cb _hidl_cb) {
  _hidl_cb({hidl_string(IBase::descriptor)});
  return Void();
}

Return<void> IBase::debug(const hidl_handle&, const hidl_vec<hidl_string>&) { return Void(); }

Return<void> IBase::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
  _hidl_cb(IBase::descriptor);
  return Void();
}

Return<void> IBase::getHashChain(getHashChain_cb _hidl_cb) {
  _hidl_cb({hidl_array<uint8_t, 32>(kHash)});
  return Void();
}

Return<void> IBase::setHALInstrumentation() { return Void(); }

Return<bool> IBase::linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t) {
  return recipient != nullptr;
}

Return<void> IBase::ping() { return Void(); }

Return<void> IBase::getDebugInfo(getDebugInfo_cb _hidl_cb) {
  DebugInfo info = {};
  info.pid = -1;
  info.ptr = 0;
  info.arch = DebugInfo::Architecture::IS_32BIT;
  _hidl_cb(info);
  return Void();
}

Return<void> IBase::notifySyspropsChanged() {
  ::android::report_sysprop_change();
  return Void();
}

Return<bool> IBase::unlinkToDeath(const sp<hidl_death_recipient>& recipient) {
  return recipient != nullptr;
}

Return<sp<IBase>> IBase::castFrom(const sp<IBase>& parent, bool) { return parent; }

// ---------------------------------------------------------------- proxy

using ::android::hardware::details::readString;
using ::android::hardware::details::readStringVec;
using ::android::hardware::details::writeString;
using ::android::hardware::details::writeStringVec;

namespace {

// Sends a base operation and runs `read` on the reply (after its status).
Return<void> callBase(IInterface* self, uint32_t code, bool oneway,
                      const std::function<status_t(Parcel&)>& write,
                      const std::function<status_t(const Parcel&)>& read) {
  return ::android::hardware::details::transactCall(self, IBase::descriptor, code, oneway, write, read);
}

status_t readStringVector(const Parcel& r, std::function<void(const hidl_vec<hidl_string>&)> cb) {
  const hidl_vec<hidl_string>* vec = nullptr;
  status_t err = readStringVec(r, &vec);
  if (err == OK) cb(*vec);
  return err;
}

}  // namespace

BpHwBase::BpHwBase(const sp<IBinder>& _hidl_impl)
    : BpInterface<IBase>(_hidl_impl), HidlInstrumentor("android.hidl.base@1.0", "IBase") {}

Return<void> BpHwBase::_hidl_interfaceChain(II* self, HI*, interfaceChain_cb cb) {
  return callBase(self, IBinder::HIDL_DESCRIPTOR_CHAIN_TRANSACTION, false, nullptr,
                  [&](const Parcel& r) { return readStringVector(r, cb); });
}

Return<void> BpHwBase::_hidl_debug(II* self, HI*, const hidl_handle& fd,
                                   const hidl_vec<hidl_string>& options) {
  return callBase(
      self, IBinder::HIDL_DEBUG_TRANSACTION, false,
      [&](Parcel& d) {
        status_t err = d.writeNativeHandleNoDup(fd.getNativeHandle());
        return err == OK ? writeStringVec(&d, options) : err;
      },
      nullptr);
}

Return<void> BpHwBase::_hidl_interfaceDescriptor(II* self, HI*, interfaceDescriptor_cb cb) {
  return callBase(self, IBinder::HIDL_GET_DESCRIPTOR_TRANSACTION, false, nullptr,
                  [&](const Parcel& r) {
                    const hidl_string* s = nullptr;
                    status_t err = readString(r, &s);
                    if (err == OK) cb(*s);
                    return err;
                  });
}

Return<void> BpHwBase::_hidl_getHashChain(II* self, HI*, getHashChain_cb cb) {
  return callBase(self, IBinder::HIDL_HASH_CHAIN_TRANSACTION, false, nullptr,
                  [&](const Parcel& r) {
                    const hidl_vec<hidl_array<uint8_t, 32>>* vec = nullptr;
                    size_t parent = 0;
                    status_t err =
                        r.readBuffer(sizeof(*vec), &parent, reinterpret_cast<const void**>(&vec));
                    size_t child = 0;
                    if (err == OK) {
                      err = ::android::hardware::readEmbeddedFromParcel(*vec, r, parent, 0, &child);
                    }
                    if (err == OK) cb(*vec);
                    return err;
                  });
}

Return<void> BpHwBase::_hidl_setHALInstrumentation(II* self, HI*) {
  return callBase(self, IBinder::HIDL_SET_HAL_INSTRUMENTATION_TRANSACTION, true, nullptr, nullptr);
}

Return<void> BpHwBase::_hidl_ping(II* self, HI*) {
  return callBase(self, IBinder::HIDL_PING_TRANSACTION, false, nullptr, nullptr);
}

Return<void> BpHwBase::_hidl_getDebugInfo(II* self, HI*, getDebugInfo_cb cb) {
  return callBase(self, IBinder::HIDL_GET_DEBUG_INFO_TRANSACTION, false, nullptr,
                  [&](const Parcel& r) {
                    const DebugInfo* info = nullptr;
                    size_t parent = 0;
                    status_t err =
                        r.readBuffer(sizeof(*info), &parent, reinterpret_cast<const void**>(&info));
                    if (err == OK) cb(*info);
                    return err;
                  });
}

Return<void> BpHwBase::_hidl_notifySyspropsChanged(II* self, HI*) {
  return callBase(self, IBinder::HIDL_SYSPROPS_CHANGED_TRANSACTION, true, nullptr, nullptr);
}

Return<void> BpHwBase::interfaceChain(interfaceChain_cb cb) { return _hidl_interfaceChain(this, this, cb); }
Return<void> BpHwBase::debug(const hidl_handle& fd, const hidl_vec<hidl_string>& options) {
  return _hidl_debug(this, this, fd, options);
}
Return<void> BpHwBase::interfaceDescriptor(interfaceDescriptor_cb cb) {
  return _hidl_interfaceDescriptor(this, this, cb);
}
Return<void> BpHwBase::getHashChain(getHashChain_cb cb) { return _hidl_getHashChain(this, this, cb); }
Return<void> BpHwBase::setHALInstrumentation() { return _hidl_setHALInstrumentation(this, this); }
Return<void> BpHwBase::ping() { return _hidl_ping(this, this); }
Return<void> BpHwBase::getDebugInfo(getDebugInfo_cb cb) { return _hidl_getDebugInfo(this, this, cb); }
Return<void> BpHwBase::notifySyspropsChanged() { return _hidl_notifySyspropsChanged(this, this); }

Return<bool> BpHwBase::linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t cookie) {
  ::android::hardware::ProcessState::self()->startThreadPool();
  sp<::android::hardware::hidl_binder_death_recipient> binderRecipient =
      new ::android::hardware::hidl_binder_death_recipient(recipient, cookie, this);
  std::unique_lock<std::mutex> lock(_hidl_mMutex);
  _hidl_mDeathRecipients.push_back(binderRecipient);
  return remote()->linkToDeath(binderRecipient) == OK;
}

Return<bool> BpHwBase::unlinkToDeath(const sp<hidl_death_recipient>& recipient) {
  std::unique_lock<std::mutex> lock(_hidl_mMutex);
  for (auto it = _hidl_mDeathRecipients.rbegin(); it != _hidl_mDeathRecipients.rend(); ++it) {
    if ((*it)->getRecipient() == recipient) {
      status_t status = remote()->unlinkToDeath(*it);
      _hidl_mDeathRecipients.erase(it.base() - 1);
      return status == OK;
    }
  }
  return false;
}

void BpHwBase::onLastStrongRef(const void* id) {
  {
    std::unique_lock<std::mutex> lock(_hidl_mMutex);
    _hidl_mDeathRecipients.clear();
  }
  BpHwRefBase::onLastStrongRef(id);
}

// ---------------------------------------------------------------- stub

BnHwBase::BnHwBase(const sp<IBase>& _hidl_impl)
    : BnHwBase(_hidl_impl, "android.hidl.base@1.0", "IBase") {}

BnHwBase::BnHwBase(const sp<IBase>& _hidl_impl, const std::string& package,
                   const std::string& interface)
    : HidlInstrumentor(package, interface), _hidl_mImpl(_hidl_impl) {}

BnHwBase::~BnHwBase() = default;

namespace {
// Replies with an OK status plus what `write` adds.
status_t replyOk(Parcel* reply, BnHwBase::TransactCallback cb,
                 const std::function<status_t(Parcel*)>& write) {
  status_t err = ::android::hardware::writeToParcel(Status::ok(), reply);
  if (err == OK && write) err = write(reply);
  if (err == OK && cb) cb(*reply);
  return err;
}
}  // namespace

status_t BnHwBase::_hidl_interfaceChain(BnHwBase* self, const Parcel& data, Parcel* reply,
                                        TransactCallback cb) {
  if (!data.enforceInterface(IBase::descriptor)) return BAD_TYPE;
  status_t err = OK;
  bool called = false;
  Return<void> ret = self->getImpl()->interfaceChain([&](const hidl_vec<hidl_string>& chain) {
    called = true;
    err = replyOk(reply, cb, [&](Parcel* r) { return writeStringVec(r, chain); });
  });
  ret.assertOk();
  return called ? err : UNKNOWN_ERROR;
}

status_t BnHwBase::_hidl_debug(BnHwBase* self, const Parcel& data, Parcel* reply,
                               TransactCallback cb) {
  if (!data.enforceInterface(IBase::descriptor)) return BAD_TYPE;
  const native_handle_t* fd = nullptr;
  status_t err = data.readNullableNativeHandleNoDup(&fd);
  if (err != OK) return err;
  const hidl_vec<hidl_string>* options = nullptr;
  err = readStringVec(data, &options);
  if (err != OK) return err;
  self->getImpl()->debug(fd, *options).assertOk();
  return replyOk(reply, cb, nullptr);
}

status_t BnHwBase::_hidl_interfaceDescriptor(BnHwBase* self, const Parcel& data, Parcel* reply,
                                             TransactCallback cb) {
  if (!data.enforceInterface(IBase::descriptor)) return BAD_TYPE;
  status_t err = OK;
  bool called = false;
  Return<void> ret = self->getImpl()->interfaceDescriptor([&](const hidl_string& d) {
    called = true;
    err = replyOk(reply, cb, [&](Parcel* r) { return writeString(r, d); });
  });
  ret.assertOk();
  return called ? err : UNKNOWN_ERROR;
}

status_t BnHwBase::_hidl_getHashChain(BnHwBase* self, const Parcel& data, Parcel* reply,
                                      TransactCallback cb) {
  if (!data.enforceInterface(IBase::descriptor)) return BAD_TYPE;
  status_t err = OK;
  bool called = false;
  Return<void> ret =
      self->getImpl()->getHashChain([&](const hidl_vec<hidl_array<uint8_t, 32>>& chain) {
        called = true;
        err = replyOk(reply, cb, [&](Parcel* r) {
          size_t parent = 0;
          status_t e = r->writeBuffer(&chain, sizeof(chain), &parent);
          size_t child = 0;
          return e == OK ? ::android::hardware::writeEmbeddedToParcel(chain, r, parent, 0, &child) : e;
        });
      });
  ret.assertOk();
  return called ? err : UNKNOWN_ERROR;
}

status_t BnHwBase::_hidl_setHALInstrumentation(BnHwBase* self, const Parcel& data, Parcel*,
                                               TransactCallback) {
  if (!data.enforceInterface(IBase::descriptor)) return BAD_TYPE;
  self->getImpl()->setHALInstrumentation().assertOk();
  return OK;
}

status_t BnHwBase::_hidl_ping(BnHwBase* self, const Parcel& data, Parcel* reply,
                              TransactCallback cb) {
  if (!data.enforceInterface(IBase::descriptor)) return BAD_TYPE;
  self->getImpl()->ping().assertOk();
  return replyOk(reply, cb, nullptr);
}

status_t BnHwBase::_hidl_getDebugInfo(BnHwBase* self, const Parcel& data, Parcel* reply,
                                      TransactCallback cb) {
  if (!data.enforceInterface(IBase::descriptor)) return BAD_TYPE;
  status_t err = OK;
  bool called = false;
  Return<void> ret = self->getImpl()->getDebugInfo([&](const DebugInfo& info) {
    called = true;
    err = replyOk(reply, cb, [&](Parcel* r) {
      size_t parent = 0;
      return r->writeBuffer(&info, sizeof(info), &parent);
    });
  });
  ret.assertOk();
  return called ? err : UNKNOWN_ERROR;
}

status_t BnHwBase::_hidl_notifySyspropsChanged(BnHwBase* self, const Parcel& data, Parcel*,
                                               TransactCallback) {
  if (!data.enforceInterface(IBase::descriptor)) return BAD_TYPE;
  self->getImpl()->notifySyspropsChanged().assertOk();
  return OK;
}

status_t BnHwBase::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t,
                              TransactCallback cb) {
  switch (code) {
    case IBinder::HIDL_DESCRIPTOR_CHAIN_TRANSACTION:
      return _hidl_interfaceChain(this, data, reply, cb);
    case IBinder::HIDL_DEBUG_TRANSACTION:
      return _hidl_debug(this, data, reply, cb);
    case IBinder::HIDL_GET_DESCRIPTOR_TRANSACTION:
      return _hidl_interfaceDescriptor(this, data, reply, cb);
    case IBinder::HIDL_HASH_CHAIN_TRANSACTION:
      return _hidl_getHashChain(this, data, reply, cb);
    case IBinder::HIDL_SET_HAL_INSTRUMENTATION_TRANSACTION:
      return _hidl_setHALInstrumentation(this, data, reply, cb);
    case IBinder::HIDL_PING_TRANSACTION:
      return _hidl_ping(this, data, reply, cb);
    case IBinder::HIDL_GET_DEBUG_INFO_TRANSACTION:
      return _hidl_getDebugInfo(this, data, reply, cb);
    case IBinder::HIDL_SYSPROPS_CHANGED_TRANSACTION:
      return _hidl_notifySyspropsChanged(this, data, reply, cb);
    default:
      return UNKNOWN_TRANSACTION;
  }
}

Return<void> BnHwBase::ping() { return Void(); }

Return<void> BnHwBase::getDebugInfo(getDebugInfo_cb cb) {
  DebugInfo info = {};
  info.pid = ::android::hardware::details::getPidIfSharable();
  info.ptr = ::android::hardware::details::debuggable() ? reinterpret_cast<uint64_t>(this) : 0;
  info.arch = DebugInfo::Architecture::IS_32BIT;
  cb(info);
  return Void();
}

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android
