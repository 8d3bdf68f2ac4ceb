// Stub dispatch and checks, proxy failure results, and interface arguments.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hidl/HidlBinderSupport.h>
#include <hidl/Static.h>

#include <ifacetest/rig.h>

#include <vendor/orvane/hal/hidloxa/common/1.0/FakeMonitor.h>
#include <vendor/orvane/hal/hidloxa/common/1.0/FakeMonitorCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/Fakehidloxa.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaAV.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaAVCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaDMXCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaHDMICallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IHwoxaINITCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IHwoxaZCACallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/svcpipe/2.0/FakeSvcpipe.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/tspipe/2.0/FakeTspipe.h>
#include <vendor/orvane/hal/hidloxa/v30_0/pvr/2.0/FakeoxaPVR.h>
#include <vendor/velmorradigital/stbmedia/1.0/FakeStbmedia.h>
#include <vendor/velmorradigital/stbmedia/1.0/FakeStbmediaCallback.h>

namespace {

using ::android::BAD_TYPE;
using ::android::OK;
using ::android::sp;
using ::android::status_t;
using ::android::UNKNOWN_ERROR;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Parcel;
using ::android::hardware::Status;
using ::android::hidl::base::V1_0::BnHwBase;
using ::android::hidl::base::V1_0::IBase;
using ifacetest::Rig;
namespace common = ::vendor::orvane::hal::hidloxa::common::V1_0;
namespace base = ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0;
namespace pvr = ::vendor::orvane::hal::hidloxa::v30_0::pvr::V2_0;
namespace svcpipe = ::vendor::orvane::hal::hidloxa::v30_0::base::svcpipe::V2_0;
namespace tspipe = ::vendor::orvane::hal::hidloxa::v30_0::base::tspipe::V2_0;
namespace stbmedia = ::vendor::velmorradigital::stbmedia::V1_0;

const char kMonitor[] = "vendor.orvane.hal.hidloxa.common@1.0::IMonitor";
const char kHidloxa[] = "vendor.orvane.hal.hidloxa.v30_0.base@2.0::Ihidloxa";
const char kAV[] = "vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaAV";
const char kAVCb[] = "vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaAVCallback";
const char kDmdCb[] = "vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaDMDCallback";
const char kDmxCb[] = "vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaDMXCallback";
const char kPvr[] = "vendor.orvane.hal.hidloxa.v30_0.pvr@2.0::IoxaPVR";
const char kPvrCb[] = "vendor.orvane.hal.hidloxa.v30_0.pvr@2.0::IoxaPVRCallback";
const char kSvcpipe[] = "vendor.orvane.hal.hidloxa.v30_0.base.svcpipe@2.0::ISvcpipe";
const char kTspipe[] = "vendor.orvane.hal.hidloxa.v30_0.base.tspipe@2.0::ITspipe";

void writeString(Parcel* p, const hidl_string& s) {
    size_t h;
    ASSERT_EQ(p->writeBuffer(&s, sizeof(s), &h), OK);
    ASSERT_EQ(::android::hardware::writeEmbeddedToParcel(s, p, h, 0), OK);
}

struct Sent {
    status_t result;
    bool replied;
    Status status;  // reply status when one was written
    bool statusRead;
};

Sent send(const sp<::android::hardware::IBinder>& stub, uint32_t code, const Parcel& data, uint32_t flags = 0) {
    Parcel reply;
    Sent s{OK, false, Status(), false};
    s.result = stub->transact(code, data, &reply, flags, [&](Parcel& r) {
        s.replied = true;
        s.statusRead = ::android::hardware::readFromParcel(&s.status, r) == OK;
    });
    return s;
}

// A request whose token is not the declaring interface's descriptor is
// refused with BAD_TYPE before anything is read; the implementation is not
// called.
TEST(Stub, WrongTokenIsRefused) {
    struct Case {
        const char* what;
        uint32_t code;
        const char* token;
    };
    const std::vector<Case> hidloxaCases = {
        {"monitor code with the Ihidloxa token", 2, kHidloxa},
        {"own code with the IMonitor token", 12, kMonitor},
        {"oneway own code with the IMonitor token", 6, kMonitor},
        {"monitor oneway with another token", 1, kAV},
    };
    for (const auto& c : hidloxaCases) {
        SCOPED_TRACE(c.what);
        auto rec = std::make_shared<ifacetest::Recorder>();
        sp<BnHwBase> stub = new base::BnHwhidloxa(new base::Fakehidloxa(rec));
        Parcel data;
        data.writeInterfaceToken(c.token);
        writeString(&data, "input");
        Sent s = send(stub, c.code, data);
        EXPECT_EQ(s.result, BAD_TYPE);
        EXPECT_FALSE(s.replied);
        EXPECT_EQ(rec->count(), 0u);
    }
    // The other interface of the same package.
    struct Other {
        const char* what;
        std::function<sp<BnHwBase>(std::shared_ptr<ifacetest::Recorder>)> make;
        uint32_t code;
        const char* token;
    };
    const std::vector<Other> others = {
        {"IoxaAV with the callback's token", [](auto r) { return sp<BnHwBase>(new base::BnHwoxaAV(new base::FakeoxaAV(r))); }, 2, kAVCb},
        {"IoxaAV with another package's callback token", [](auto r) { return sp<BnHwBase>(new base::BnHwoxaAV(new base::FakeoxaAV(r))); }, 2, kPvrCb},
        {"IoxaPVR stub, callback token", [](auto r) { return sp<BnHwBase>(new pvr::BnHwoxaPVR(new pvr::FakeoxaPVR(r))); }, 2, kPvrCb},
        {"DMX callback with the DMD token", [](auto r) { return sp<BnHwBase>(new base::BnHwoxaDMXCallback(new base::FakeoxaDMXCallback(r))); }, 1, kDmdCb},
        {"tspipe with the svcpipe token", [](auto r) { return sp<BnHwBase>(new tspipe::BnHwTspipe(new tspipe::FakeTspipe(r))); }, 1, kSvcpipe},
    };
    for (const auto& c : others) {
        SCOPED_TRACE(c.what);
        auto rec = std::make_shared<ifacetest::Recorder>();
        sp<BnHwBase> stub = c.make(rec);
        Parcel data;
        data.writeInterfaceToken(c.token);
        writeString(&data, "input");
        Sent s = send(stub, c.code, data);
        EXPECT_EQ(s.result, BAD_TYPE);
        EXPECT_FALSE(s.replied);
        EXPECT_EQ(rec->count(), 0u);
    }
}

// With the right token the monitor code is served on an Ihidloxa stub.
TEST(Stub, MonitorCodeServedWithMonitorToken) {
    auto rec = std::make_shared<ifacetest::Recorder>();
    rec->script.u32 = 3;
    sp<BnHwBase> stub = new base::BnHwhidloxa(new base::Fakehidloxa(rec));
    Parcel data;
    data.writeInterfaceToken(kMonitor);
    Parcel reply;
    uint32_t value = 0;
    bool replied = false;
    status_t r = stub->transact(2, data, &reply, 0, [&](Parcel& p) {
        replied = true;
        Status st;
        ASSERT_EQ(::android::hardware::readFromParcel(&st, p), OK);
        EXPECT_TRUE(st.isOk());
        EXPECT_EQ(p.readUint32(&value), OK);
    });
    EXPECT_EQ(r, OK);
    EXPECT_TRUE(replied);
    EXPECT_EQ(value, 3u);
    ASSERT_EQ(rec->count(), 1u);
    EXPECT_EQ(rec->calls()[0].method, "getGlobalStatus");
}

// Codes outside the interface's chain go to the base stub unchanged: the
// answer equals the base stub's own, and no own method runs.
TEST(Stub, UnknownCodesReachTheBaseStub) {
    struct Case {
        const char* what;
        std::function<sp<BnHwBase>(std::shared_ptr<ifacetest::Recorder>)> make;
        const char* token;
        std::vector<uint32_t> codes;
    };
    const std::vector<Case> cases = {
        {"Ihidloxa", [](auto r) { return sp<BnHwBase>(new base::BnHwhidloxa(new base::Fakehidloxa(r))); }, kHidloxa, {0, 27, 28, 1000}},
        {"IoxaAV", [](auto r) { return sp<BnHwBase>(new base::BnHwoxaAV(new base::FakeoxaAV(r))); }, kAV, {0, 3}},
        {"IoxaAVCallback", [](auto r) { return sp<BnHwBase>(new base::BnHwoxaAVCallback(new base::FakeoxaAVCallback(r))); }, kAVCb, {7}},
        {"IoxaDMXCallback", [](auto r) { return sp<BnHwBase>(new base::BnHwoxaDMXCallback(new base::FakeoxaDMXCallback(r))); }, kDmxCb, {3}},
        {"IoxaPVR", [](auto r) { return sp<BnHwBase>(new pvr::BnHwoxaPVR(new pvr::FakeoxaPVR(r))); }, kPvr, {3}},
        {"ISvcpipe", [](auto r) { return sp<BnHwBase>(new svcpipe::BnHwSvcpipe(new svcpipe::FakeSvcpipe(r))); }, kSvcpipe, {4}},
        {"ITspipe", [](auto r) { return sp<BnHwBase>(new tspipe::BnHwTspipe(new tspipe::FakeTspipe(r))); }, kTspipe, {4}},
        {"IStbmedia", [](auto r) { return sp<BnHwBase>(new stbmedia::BnHwStbmedia(new stbmedia::FakeStbmedia(r))); },
         "vendor.velmorradigital.stbmedia@1.0::IStbmedia", {4}},
        {"IStbmediaCallback", [](auto r) { return sp<BnHwBase>(new stbmedia::BnHwStbmediaCallback(new stbmedia::FakeStbmediaCallback(r))); },
         "vendor.velmorradigital.stbmedia@1.0::IStbmediaCallback", {3}},
    };
    for (const auto& c : cases) {
        for (uint32_t code : c.codes) {
            SCOPED_TRACE(std::string(c.what) + " code " + std::to_string(code));
            auto rec = std::make_shared<ifacetest::Recorder>();
            sp<BnHwBase> stub = c.make(rec);
            sp<BnHwBase> plain = new BnHwBase(new base::FakeoxaAV(rec));
            Parcel d1, d2;
            d1.writeInterfaceToken(c.token);
            writeString(&d1, "input");
            d2.writeInterfaceToken(c.token);
            writeString(&d2, "input");
            Sent viaStub = send(stub, code, d1);
            Sent viaBase = send(plain, code, d2);
            EXPECT_EQ(viaStub.result, viaBase.result);
            EXPECT_EQ(viaStub.replied, viaBase.replied);
            EXPECT_EQ(rec->count(), 0u);
        }
    }
}

// The oneway flag is not compared with the method's kind.
TEST(Stub, OnewayFlagIsNotExamined) {
    {
        auto rec = std::make_shared<ifacetest::Recorder>();
        sp<BnHwBase> stub = new base::BnHwoxaAV(new base::FakeoxaAV(rec));
        Parcel data;
        data.writeInterfaceToken(kAV);
        data.writeStrongBinder(nullptr);
        Parcel reply;
        status_t r = stub->transact(1, data, &reply, 0 /* two-way */, nullptr);
        EXPECT_EQ(r, OK);
        ASSERT_EQ(rec->count(), 1u);
        EXPECT_EQ(rec->calls()[0].method, "setCallback");
        EXPECT_EQ(rec->calls()[0].args, std::vector<std::string>{"null"});
        reply.setDataPosition(0);
        Status st = Status::fromExceptionCode(Status::EX_ILLEGAL_STATE);
        ASSERT_EQ(::android::hardware::readFromParcel(&st, reply), OK);
        EXPECT_TRUE(st.isOk());
    }
    {
        auto rec = std::make_shared<ifacetest::Recorder>();
        sp<BnHwBase> stub = new base::BnHwoxaAV(new base::FakeoxaAV(rec));
        Parcel data;
        data.writeInterfaceToken(kAV);
        writeString(&data, "cmd");
        Parcel reply;
        status_t r = stub->transact(2, data, &reply, ::android::hardware::IBinder::FLAG_ONEWAY, nullptr);
        EXPECT_EQ(r, OK);
        ASSERT_EQ(rec->count(), 1u);
        EXPECT_EQ(rec->calls()[0].method, "process");
    }
}

// A request that ends early fails at that read; the implementation is not
// called and nothing is sent back.
TEST(Stub, ShortRequestsFailBeforeTheCall) {
    {
        auto rec = std::make_shared<ifacetest::Recorder>();
        sp<BnHwBase> stub = new tspipe::BnHwTspipe(new tspipe::FakeTspipe(rec));
        Parcel data;
        data.writeInterfaceToken(kTspipe);
        data.writeInt32(4);  // `in` without `out`
        Sent s = send(stub, 2, data);
        EXPECT_NE(s.result, OK);
        EXPECT_FALSE(s.replied);
        EXPECT_EQ(rec->count(), 0u);
    }
    {
        auto rec = std::make_shared<ifacetest::Recorder>();
        sp<BnHwBase> stub = new svcpipe::BnHwSvcpipe(new svcpipe::FakeSvcpipe(rec));
        Parcel data;
        data.writeInterfaceToken(kSvcpipe);
        hidl_vec<svcpipe::Input> in;
        hidl_vec<svcpipe::Output> out;
        for (const void* v : {static_cast<const void*>(&in), static_cast<const void*>(&out)}) {
            size_t h, c;
            ASSERT_EQ(data.writeBuffer(v, 16, &h), OK);
            ASSERT_EQ(data.writeEmbeddedBuffer(nullptr, 0, &c, h, 0), OK);
        }
        // The mask and the channel identifiers are missing.
        Sent s = send(stub, 2, data);
        EXPECT_NE(s.result, OK);
        EXPECT_FALSE(s.replied);
        EXPECT_EQ(rec->count(), 0u);
    }
    {
        auto rec = std::make_shared<ifacetest::Recorder>();
        sp<BnHwBase> stub = new base::BnHwhidloxa(new base::Fakehidloxa(rec));
        Parcel data;
        data.writeInterfaceToken(kHidloxa);  // dmd_process without its string
        Sent s = send(stub, 12, data);
        EXPECT_NE(s.result, OK);
        EXPECT_FALSE(s.replied);
        EXPECT_EQ(rec->count(), 0u);
    }
}

// A callback object of this process travels as the binder of its stub; the
// receiving stub hands the implementation the object itself.
TEST(InterfaceArguments, LocalCallbackArrivesAsItself) {
    struct Keeper : base::Fakehidloxa {
        using Fakehidloxa::Fakehidloxa;
        sp<base::IoxaDMXCallback> kept;
        ::android::hardware::Return<void> dmx_setCallback(const sp<base::IoxaDMXCallback>& cb) override {
            kept = cb;
            return Fakehidloxa::dmx_setCallback(cb);
        }
    };
    auto rec = std::make_shared<ifacetest::Recorder>();
    sp<Keeper> impl = new Keeper(rec);
    sp<base::BnHwhidloxa> stub = new base::BnHwhidloxa(impl);
    sp<ifacetest::CaptureBinder> cap = new ifacetest::CaptureBinder(stub);
    sp<base::Ihidloxa> proxy = new base::BpHwhidloxa(cap);
    auto cbRec = std::make_shared<ifacetest::Recorder>();
    sp<base::IoxaDMXCallback> cb = new base::FakeoxaDMXCallback(cbRec);
    ASSERT_TRUE(proxy->dmx_setCallback(cb).isOk());
    ASSERT_EQ(rec->count(), 1u);
    EXPECT_EQ(impl->kept.get(), cb.get());
    auto tx = cap->transactions();
    ASSERT_EQ(tx.size(), 1u);
    EXPECT_EQ(tx[0].code, 6u);
    EXPECT_EQ(tx[0].flags, 1u);
    // The callback is reachable through the received reference.
    auto r = impl->kept->notifyFilterEvent(hidl_string("\0s", 2));
    ASSERT_TRUE(r.isOk());
    ASSERT_EQ(cbRec->count(), 1u);
    EXPECT_EQ(cbRec->calls()[0].args[0], std::string("\0s", 2));
}

// A callback object whose interface has no stub factory in this process
// yields no binder: the proxy fails with UNKNOWN_ERROR and sends nothing.
struct Unserved : base::FakeoxaDMXCallback {
    using FakeoxaDMXCallback::FakeoxaDMXCallback;
    ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb cb) override {
        cb("vendor.test.unserved@1.0::IUnserved");
        return ::android::hardware::Void();
    }
};

TEST(InterfaceArguments, NoStubFactoryFailsBeforeSending) {
    Rig<base::Ihidloxa, base::BpHwhidloxa, base::BnHwhidloxa, base::Fakehidloxa> rig;
    sp<base::IoxaDMXCallback> cb = new Unserved(std::make_shared<ifacetest::Recorder>());
    auto ret = rig.proxy->dmx_setCallback(cb);
    ASSERT_FALSE(ret.isOk());
    EXPECT_EQ(ret.getStatus().exceptionCode(), Status::EX_TRANSACTION_FAILED);
    EXPECT_EQ(ret.getStatus().transactionError(), UNKNOWN_ERROR);
    EXPECT_TRUE(rig.cap->transactions().empty());
    EXPECT_EQ(rig.rec->count(), 0u);
}

// Proxy results on failures.
class ScriptedBinder : public ::android::hardware::IBinder {
  public:
    std::function<void(Parcel*)> fill;
    status_t transact(uint32_t, const Parcel&, Parcel* reply, uint32_t, TransactCallback cb) override {
        fill(reply);
        reply->setDataPosition(0);
        if (cb) cb(*reply);
        return OK;
    }
    status_t linkToDeath(const sp<DeathRecipient>&, void*, uint32_t) override { return ::android::INVALID_OPERATION; }
    status_t unlinkToDeath(const ::android::wp<DeathRecipient>&, void*, uint32_t, ::android::wp<DeathRecipient>*) override {
        return ::android::INVALID_OPERATION;
    }
};

TEST(ProxyFailures, ExceptionReplyYieldsThatStatusAndNoCallback) {
    sp<ScriptedBinder> b = new ScriptedBinder;
    b->fill = [](Parcel* r) {
        ::android::hardware::writeToParcel(Status::fromExceptionCode(Status::EX_NULL_POINTER), r);
    };
    sp<base::Ihidloxa> p = new base::BpHwhidloxa(b);
    bool called = false;
    auto ret = p->dmd_process("", [&](uint32_t, const hidl_string&) { called = true; });
    ASSERT_FALSE(ret.isOk());
    EXPECT_EQ(ret.getStatus().exceptionCode(), Status::EX_NULL_POINTER);
    EXPECT_FALSE(called);
    sp<base::IoxaHDMICallback> h = new base::BpHwoxaHDMICallback(b);
    auto r2 = h->notifyEvent("x");
    ASSERT_FALSE(r2.isOk());
    EXPECT_EQ(r2.getStatus().exceptionCode(), Status::EX_NULL_POINTER);
}

TEST(ProxyFailures, ShortReplyFailsTheCall) {
    sp<ScriptedBinder> b = new ScriptedBinder;
    b->fill = [](Parcel* r) {
        ::android::hardware::writeToParcel(Status::ok(), r);
        r->writeUint32(5);  // the output string is missing
    };
    sp<base::Ihidloxa> p = new base::BpHwhidloxa(b);
    bool called = false;
    auto ret = p->zca_process("", [&](uint32_t, const hidl_string&) { called = true; });
    ASSERT_FALSE(ret.isOk());
    EXPECT_EQ(ret.getStatus().exceptionCode(), Status::EX_TRANSACTION_FAILED);
    EXPECT_FALSE(called);
    sp<ScriptedBinder> b2 = new ScriptedBinder;
    b2->fill = [](Parcel* r) { ::android::hardware::writeToParcel(Status::ok(), r); };
    sp<base::IoxaZCACallback> z = new base::BpHwoxaZCACallback(b2);
    auto r2 = z->setTestingKeydata("");
    ASSERT_FALSE(r2.isOk());
    EXPECT_EQ(r2.getStatus().exceptionCode(), Status::EX_TRANSACTION_FAILED);
}

TEST(ProxyFailures, TransportErrorOnEveryKind) {
    Rig<base::Ihidloxa, base::BpHwhidloxa, base::BnHwhidloxa, base::Fakehidloxa> rig;
    rig.cap->failWith = ::android::DEAD_OBJECT;
    bool called = false;
    auto a = rig.proxy->dmx_process("x", [&](uint32_t, const hidl_string&) { called = true; });
    auto b = rig.proxy->init_setCallback(nullptr);
    auto c = rig.proxy->getGlobalStatus();
    auto d = rig.proxy->getSupportedAddons([&](const auto&) { called = true; });
    for (const Status& st : {a.getStatus(), b.getStatus(), c.getStatus(), d.getStatus()}) {
        EXPECT_EQ(st.exceptionCode(), Status::EX_TRANSACTION_FAILED);
        EXPECT_EQ(st.transactionError(), ::android::DEAD_OBJECT);
    }
    EXPECT_FALSE(a.isOk() || b.isOk() || c.isOk() || d.isOk());
    EXPECT_FALSE(called);
    EXPECT_EQ(rig.rec->count(), 0u);
}


// The death links of generated proxies. A link adds an entry and links it to
// the remote binder (no cookie, no flags), answering whether that worked; the
// entry stays either way. An unlink takes the newest entry of that recipient,
// unlinks it, erases it and answers whether unlinking worked; with no entry it
// answers false and the binder is not called.
class DeathLinkBinder : public ::android::hardware::IBinder {
  public:
    status_t result = OK;              // of the next link or unlink
    std::vector<const void*> entries;  // in link order
    std::vector<std::string> calls;    // "link <entry>" / "unlink <entry>"

    status_t transact(uint32_t, const Parcel&, Parcel*, uint32_t, TransactCallback) override {
        return UNKNOWN_ERROR;
    }
    status_t linkToDeath(const sp<DeathRecipient>& r, void* cookie, uint32_t flags) override {
        EXPECT_EQ(cookie, nullptr);
        EXPECT_EQ(flags, 0u);
        entries.push_back(r.get());
        calls.push_back("link " + std::to_string(entries.size() - 1));
        return result;
    }
    status_t unlinkToDeath(const ::android::wp<DeathRecipient>& r, void* cookie, uint32_t flags,
                           ::android::wp<DeathRecipient>*) override {
        EXPECT_EQ(cookie, nullptr);
        EXPECT_EQ(flags, 0u);
        auto it = std::find(entries.begin(), entries.end(), r.unsafe_get());
        calls.push_back(it == entries.end() ? "unlink unknown" : "unlink " + std::to_string(it - entries.begin()));
        return result;
    }
};

struct NoticeTaker : ::android::hardware::hidl_death_recipient {
    void serviceDied(uint64_t, const ::android::wp<IBase>&) override {}
};

TEST(ProxyDeathLinks, EntriesAddedAndTakenNewestFirst) {
    struct Step {
        bool link;          // else unlink
        int recipient;      // 0 or 1
        status_t binder;    // the binder's answer
        bool answer;        // the proxy's answer
        const char* call;   // the binder call made, "" for none
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const status_t DEAD = ::android::DEAD_OBJECT;
    const std::vector<Case> cases = {
        {"unlink of a recipient never linked", {{false, 0, OK, false, ""}}},
        {"link then unlink", {{true, 0, OK, true, "link 0"}, {false, 0, OK, true, "unlink 0"},
                              {false, 0, OK, false, ""}}},
        {"one recipient linked twice: the newer entry goes first",
         {{true, 0, OK, true, "link 0"}, {true, 0, OK, true, "link 1"}, {false, 0, OK, true, "unlink 1"},
          {false, 0, OK, true, "unlink 0"}, {false, 0, OK, false, ""}}},
        {"another recipient's entries are passed over",
         {{true, 0, OK, true, "link 0"}, {true, 1, OK, true, "link 1"}, {false, 0, OK, true, "unlink 0"},
          {false, 0, OK, false, ""}, {false, 1, OK, true, "unlink 1"}}},
        {"a failed link answers false and keeps its entry",
         {{true, 0, DEAD, false, "link 0"}, {false, 0, OK, true, "unlink 0"}}},
        {"a failed unlink answers false and still erases the entry",
         {{true, 0, OK, true, "link 0"}, {false, 0, DEAD, false, "unlink 0"}, {false, 0, OK, false, ""}}},
    };
    struct Proxy {
        const char* what;
        std::function<sp<IBase>(const sp<DeathLinkBinder>&)> make;
    };
    const std::vector<Proxy> proxies = {
        {"Ihidloxa", [](const sp<DeathLinkBinder>& b) { return sp<IBase>(new base::BpHwhidloxa(b)); }},
        {"IoxaPVR", [](const sp<DeathLinkBinder>& b) { return sp<IBase>(new pvr::BpHwoxaPVR(b)); }},
        {"ITspipe", [](const sp<DeathLinkBinder>& b) { return sp<IBase>(new tspipe::BpHwTspipe(b)); }},
    };
    for (const auto& p : proxies) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(p.what) + ": " + c.what);
            sp<DeathLinkBinder> binder = new DeathLinkBinder;
            sp<IBase> proxy = p.make(binder);
            sp<NoticeTaker> recipients[2] = {new NoticeTaker, new NoticeTaker};
            for (size_t i = 0; i < c.steps.size(); ++i) {
                const Step& st = c.steps[i];
                SCOPED_TRACE("step " + std::to_string(i));
                binder->result = st.binder;
                const size_t before = binder->calls.size();
                bool answer = st.link ? bool(proxy->linkToDeath(recipients[st.recipient], 7))
                                      : bool(proxy->unlinkToDeath(recipients[st.recipient]));
                EXPECT_EQ(answer, st.answer);
                std::vector<std::string> made(binder->calls.begin() + before, binder->calls.end());
                EXPECT_EQ(made, *st.call ? std::vector<std::string>{st.call} : std::vector<std::string>{});
            }
            binder->result = OK;
        }
    }
}

}  // namespace
