#include "test_iface.h"

#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>
#include <hidl/Static.h>
#include <hwbinder/ProcessState.h>

namespace stbtest {

using ::android::OK;
using ::android::status_t;
using ::android::hardware::IBinder;
using ::android::hardware::IInterface;
using ::android::hardware::Parcel;
using ::android::hardware::Status;
using ::android::hardware::Void;

const char* ITestCallback::descriptor = "stb.test@1.0::ITestCallback";
const char* ITestService::descriptor = "stb.test@1.0::ITestService";

using ::android::hardware::details::readString;
using ::android::hardware::details::transactCall;
using ::android::hardware::details::writeInterface;
using ::android::hardware::details::writeString;

namespace {

Return<void> asVoid(const Status& s) { return s; }

status_t replyString(Parcel* reply, const hidl_string& s, IBinder::TransactCallback cb) {
  status_t err = ::android::hardware::writeToParcel(Status::ok(), reply);
  if (err == OK) err = writeString(reply, s);
  if (err == OK) cb(*reply);
  return err;
}

struct BnHwTestCallback : public ::android::hidl::base::V1_0::BnHwBase {
  explicit BnHwTestCallback(const sp<ITestCallback>& impl)
      : BnHwBase(impl, "stb.test@1.0", "ITestCallback"), mImpl(impl) {}
  ~BnHwTestCallback() override { ::android::hardware::details::gBnMap->eraseIfEqual(mImpl.get(), this); }
  status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                      TransactCallback cb) override {
    if (code != 1 && code != 2) return BnHwBase::onTransact(code, data, reply, flags, cb);
    if (!data.enforceInterface(ITestCallback::descriptor)) return ::android::BAD_TYPE;
    const hidl_string* in = nullptr;
    status_t err = readString(data, &in);
    if (err != OK) return err;
    if (code == 2) {
      mImpl->onNotify(*in).assertOk();
      return ::android::hardware::writeToParcel(Status::ok(), reply);
    }
    mImpl->onEvent(*in, [&](const hidl_string& out) { err = replyString(reply, out, cb); }).assertOk();
    return err;
  }
  sp<ITestCallback> mImpl;
};

struct BnHwTestService : public ::android::hidl::base::V1_0::BnHwBase {
  explicit BnHwTestService(const sp<ITestService>& impl)
      : BnHwBase(impl, "stb.test@1.0", "ITestService"), mImpl(impl) {}
  ~BnHwTestService() override { ::android::hardware::details::gBnMap->eraseIfEqual(mImpl.get(), this); }
  status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                      TransactCallback cb) override {
    if (code < ITestService::ECHO || code > ITestService::PARK) {
      return BnHwBase::onTransact(code, data, reply, flags, cb);
    }
    if (!data.enforceInterface(ITestService::descriptor)) return ::android::BAD_TYPE;
    status_t err = OK;
    auto strCb = [&](const hidl_string& out) { err = replyString(reply, out, cb); };
    auto okReply = [&] { return ::android::hardware::writeToParcel(Status::ok(), reply); };
    const hidl_string* in = nullptr;
    switch (code) {
      case ITestService::ECHO:
        if ((err = readString(data, &in)) != OK) return err;
        mImpl->echo(*in, strCb).assertOk();
        return err;
      case ITestService::ONEWAY:
        if ((err = readString(data, &in)) != OK) return err;
        mImpl->sendOneway(*in).assertOk();
        return okReply();
      case ITestService::ONEWAY_LOG:
        mImpl->onewayLog([&](const hidl_vec<hidl_string>& log) {
          err = okReply();
          if (err == OK) err = ::android::hardware::details::writeStringVec(reply, log);
        }).assertOk();
        return err;
      case ITestService::SET_CALLBACK: {
        sp<IBinder> b;
        if ((err = data.readNullableStrongBinder(&b)) != OK) return err;
        sp<ITestCallback> tcb =
            ::android::hardware::fromBinder<ITestCallback, BpHwTestCallback, BnHwTestCallback>(b);
        mImpl->setCallback(tcb).assertOk();
        return okReply();
      }
      case ITestService::CALL_BACK:
        if ((err = readString(data, &in)) != OK) return err;
        mImpl->callBack(*in, strCb).assertOk();
        return err;
      case ITestService::BLOCK_ONEWAY:
        mImpl->blockOneway().assertOk();
        return okReply();
      case ITestService::GET_PID: {
        int32_t pid = mImpl->getPid();
        err = okReply();
        if (err == OK) err = reply->writeInt32(pid);
        return err;
      }
      case ITestService::PARK: {
        int32_t count = 0, waitMs = 0;
        if ((err = data.readInt32(&count)) != OK || (err = data.readInt32(&waitMs)) != OK) return err;
        int32_t most = mImpl->park(count, waitMs);
        err = okReply();
        if (err == OK) err = reply->writeInt32(most);
        return err;
      }
      case ITestService::RELAY_ECHO:
      case ITestService::RELAY_CALL_BACK: {
        sp<IBinder> b;
        if ((err = data.readNullableStrongBinder(&b)) != OK) return err;
        if ((err = readString(data, &in)) != OK) return err;
        sp<ITestService> other =
            ::android::hardware::fromBinder<ITestService, BpHwTestService, BnHwTestService>(b);
        if (code == ITestService::RELAY_ECHO) {
          mImpl->relayEcho(other, *in, strCb).assertOk();
        } else {
          mImpl->relayCallBack(other, *in, strCb).assertOk();
        }
        return err;
      }
      case ITestService::NOTIFY_AND_DROP:
        if ((err = readString(data, &in)) != OK) return err;
        mImpl->notifyAndDrop(*in).assertOk();
        return okReply();
      case ITestService::REPLY_THEN_WAIT:
        if ((err = readString(data, &in)) != OK) return err;
        mImpl->replyThenWait(*in, strCb).assertOk();
        return err;
      default:
        mImpl->release().assertOk();
        return okReply();
    }
  }
  sp<ITestService> mImpl;
};

struct Factories {
  Factories() {
    auto& bn = ::android::hardware::details::getBnConstructorMap();
    bn.set(ITestService::descriptor, [](void* p) -> sp<IBinder> {
      return new BnHwTestService(static_cast<ITestService*>(p));
    });
    bn.set(ITestCallback::descriptor, [](void* p) -> sp<IBinder> {
      return new BnHwTestCallback(static_cast<ITestCallback*>(p));
    });
  }
} gFactories;

}  // namespace

Return<void> ITestCallback::interfaceChain(interfaceChain_cb cb) {
  cb({descriptor, IBase::descriptor});
  return Void();
}
Return<void> ITestCallback::interfaceDescriptor(interfaceDescriptor_cb cb) {
  cb(descriptor);
  return Void();
}
Return<void> ITestService::interfaceChain(interfaceChain_cb cb) {
  cb({descriptor, IBase::descriptor});
  return Void();
}
Return<void> ITestService::interfaceDescriptor(interfaceDescriptor_cb cb) {
  cb(descriptor);
  return Void();
}

sp<ITestService> ITestService::getService(const std::string& instance, bool retry) {
  sp<IBase> base = ::android::hardware::details::getRawServiceInternal(descriptor, instance, retry, false);
  if (base == nullptr) return nullptr;
  if (base->isRemote()) {
    return new BpHwTestService(::android::hardware::getOrCreateCachedBinder(base.get()));
  }
  Return<sp<ITestService>> r = ::android::hardware::details::castInterface<ITestService, IBase, BpHwTestService>(
      base, descriptor, false);
  if (!r.isOk()) return nullptr;
  return r;
}

status_t ITestService::registerAsService(const std::string& instance) {
  return ::android::hardware::details::registerAsServiceInternal(this, instance);
}

BpHwTestCallback::BpHwTestCallback(const sp<IBinder>& b)
    : BpInterface<ITestCallback>(b), HidlInstrumentor("stb.test@1.0", "ITestCallback") {}

Return<void> BpHwTestCallback::onEvent(const hidl_string& in, onEvent_cb cb) {
  return asVoid(transactCall(this, ITestCallback::descriptor, 1, false,
                             [&](Parcel& d) { return writeString(&d, in); },
                             [&](const Parcel& r) {
                               const hidl_string* out = nullptr;
                               status_t err = readString(r, &out);
                               if (err == OK) cb(*out);
                               return err;
                             }));
}

Return<bool> BpHwTestCallback::linkToDeath(const sp<::android::hardware::hidl_death_recipient>& r,
                                           uint64_t cookie) {
  ::android::hardware::ProcessState::self()->startThreadPool();
  return remote()->linkToDeath(new ::android::hardware::hidl_binder_death_recipient(r, cookie, this)) == OK;
}

Return<void> BpHwTestCallback::onNotify(const hidl_string& in) {
  return asVoid(transactCall(this, ITestCallback::descriptor, 2, true,
                             [&](Parcel& d) { return writeString(&d, in); }, nullptr));
}

BpHwTestService::BpHwTestService(const sp<IBinder>& b)
    : BpInterface<ITestService>(b), HidlInstrumentor("stb.test@1.0", "ITestService") {}

namespace {
std::function<status_t(const Parcel&)> readInto(ITestService::str_cb cb) {
  return [cb](const Parcel& r) {
    const hidl_string* out = nullptr;
    status_t err = readString(r, &out);
    if (err == OK) cb(*out);
    return err;
  };
}
}  // namespace

Return<void> BpHwTestService::echo(const hidl_string& in, str_cb cb) {
  return asVoid(transactCall(this, descriptor, ECHO, false, [&](Parcel& d) { return writeString(&d, in); },
                             readInto(cb)));
}
Return<void> BpHwTestService::sendOneway(const hidl_string& in) {
  return asVoid(transactCall(this, descriptor, ONEWAY, true, [&](Parcel& d) { return writeString(&d, in); },
                             nullptr));
}
Return<void> BpHwTestService::onewayLog(std::function<void(const hidl_vec<hidl_string>&)> cb) {
  return asVoid(transactCall(this, descriptor, ONEWAY_LOG, false, nullptr, [&](const Parcel& r) {
    const hidl_vec<hidl_string>* v = nullptr;
    status_t err = ::android::hardware::details::readStringVec(r, &v);
    if (err == OK) cb(*v);
    return err;
  }));
}
Return<void> BpHwTestService::setCallback(const sp<ITestCallback>& tcb) {
  return asVoid(transactCall(this, descriptor, SET_CALLBACK, false,
                             [&](Parcel& d) { return writeInterface(&d, tcb.get()); }, nullptr, true));
}
Return<void> BpHwTestService::callBack(const hidl_string& in, str_cb cb) {
  return asVoid(transactCall(this, descriptor, CALL_BACK, false, [&](Parcel& d) { return writeString(&d, in); },
                             readInto(cb)));
}
Return<void> BpHwTestService::blockOneway() {
  return asVoid(transactCall(this, descriptor, BLOCK_ONEWAY, true, nullptr, nullptr));
}
Return<int32_t> BpHwTestService::getPid() {
  int32_t pid = 0;
  Status s = transactCall(this, descriptor, GET_PID, false, nullptr,
                          [&](const Parcel& r) { return r.readInt32(&pid); });
  if (!s.isOk()) return s;
  return pid;
}
Return<int32_t> BpHwTestService::park(int32_t count, int32_t waitMs) {
  int32_t most = 0;
  Status s = transactCall(this, descriptor, PARK, false,
                          [&](Parcel& d) {
                            status_t err = d.writeInt32(count);
                            return err == OK ? d.writeInt32(waitMs) : err;
                          },
                          [&](const Parcel& r) { return r.readInt32(&most); });
  if (!s.isOk()) return s;
  return most;
}
Return<void> BpHwTestService::relayEcho(const sp<ITestService>& other, const hidl_string& in, str_cb cb) {
  return asVoid(transactCall(this, descriptor, RELAY_ECHO, false,
                             [&](Parcel& d) {
                               status_t err = writeInterface(&d, other.get());
                               return err == OK ? writeString(&d, in) : err;
                             },
                             readInto(cb), true));
}
Return<void> BpHwTestService::replyThenWait(const hidl_string& in, str_cb cb) {
  return asVoid(transactCall(this, descriptor, REPLY_THEN_WAIT, false,
                             [&](Parcel& d) { return writeString(&d, in); }, readInto(cb)));
}
Return<void> BpHwTestService::relayCallBack(const sp<ITestService>& other, const hidl_string& in,
                                            str_cb cb) {
  return asVoid(transactCall(this, descriptor, RELAY_CALL_BACK, false,
                             [&](Parcel& d) {
                               status_t err = writeInterface(&d, other.get());
                               return err == OK ? writeString(&d, in) : err;
                             },
                             readInto(cb), true));
}
Return<void> BpHwTestService::notifyAndDrop(const hidl_string& in) {
  return asVoid(transactCall(this, descriptor, NOTIFY_AND_DROP, true,
                             [&](Parcel& d) { return writeString(&d, in); }, nullptr));
}
Return<void> BpHwTestService::release() {
  return asVoid(transactCall(this, descriptor, RELEASE, false, nullptr, nullptr));
}

Return<bool> BpHwTestService::linkToDeath(const sp<::android::hardware::hidl_death_recipient>& r,
                                          uint64_t cookie) {
  ::android::hardware::ProcessState::self()->startThreadPool();
  sp<::android::hardware::hidl_binder_death_recipient> br =
      new ::android::hardware::hidl_binder_death_recipient(r, cookie, this);
  std::lock_guard<std::mutex> lock(mLock);
  mRecipients.push_back(br);
  return remote()->linkToDeath(br) == OK;
}

Return<bool> BpHwTestService::unlinkToDeath(const sp<::android::hardware::hidl_death_recipient>& r) {
  std::lock_guard<std::mutex> lock(mLock);
  for (auto it = mRecipients.rbegin(); it != mRecipients.rend(); ++it) {
    if ((*it)->getRecipient() == r) {
      status_t st = remote()->unlinkToDeath(*it);
      mRecipients.erase(it.base() - 1);
      return st == OK;
    }
  }
  return false;
}

}  // namespace stbtest
