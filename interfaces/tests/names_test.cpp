// Identity of every interface: descriptor, interface chain and hash chain on a
// local object, through a proxy and through a passthrough wrapper; the base
// operation defaults; casts; the trace names of inherited methods on each side.
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <cutils/trace.h>
#include <cutils/trace_testing.h>
#include <hidl/hidl_testing.h>

#include <ifacetest/rig.h>

#include <vendor/orvane/hal/hidloxa/common/1.0/FakeMonitor.h>
#include <vendor/orvane/hal/hidloxa/common/1.0/FakeMonitorCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/Fakehidloxa.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaAV.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaAVCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaCRYPTO.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaDMDCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaDMXCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaDSC.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaECPCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaHDMICallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaINITCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaZCACallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/svcpipe/2.0/FakeSvcpipe.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/tspipe/2.0/FakeTspipe.h>
#include <vendor/orvane/hal/hidloxa/v30_0/pvr/2.0/FakeoxaPVR.h>
#include <vendor/orvane/hal/hidloxa/v30_0/pvr/2.0/FakeoxaPVRCallback.h>
#include <vendor/velmorra/hardware/boardinfo/1.0/FakeBoard.h>
#include <vendor/velmorra/hardware/boardinfo/1.0/FakeCallback.h>
#include <vendor/velmorradigital/stbmedia/1.0/FakeStbmedia.h>
#include <vendor/velmorradigital/stbmedia/1.0/FakeStbmediaCallback.h>

namespace {

using ::android::sp;
using ::android::hardware::hidl_array;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hidl::base::V1_0::IBase;
using ifacetest::Rig;
namespace common = ::vendor::orvane::hal::hidloxa::common::V1_0;
namespace base = ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0;
namespace pvr = ::vendor::orvane::hal::hidloxa::v30_0::pvr::V2_0;
namespace svcpipe = ::vendor::orvane::hal::hidloxa::v30_0::base::svcpipe::V2_0;
namespace tspipe = ::vendor::orvane::hal::hidloxa::v30_0::base::tspipe::V2_0;
namespace stbmedia = ::vendor::velmorradigital::stbmedia::V1_0;
namespace boardinfo = ::vendor::velmorra::hardware::boardinfo::V1_0;

const char kIBase[] = "android.hidl.base@1.0::IBase";
const char kIBaseHash[] = "ec7fd79ed02dfa85bc499426adae3ebe23ef0524f3cd6957139324b83b18ca4c";

// The three faces of one interface: the implementation itself, a proxy
// (through the in-process rig: the base operations really travel through the
// stub) and a passthrough wrapper.
struct Faces {
    sp<IBase> local, proxy, wrapper;
};

template <typename R, typename Bs>
Faces faces() {
    auto rig = std::make_shared<R>();
    Faces f;
    f.local = rig->fake;
    f.proxy = rig->proxy;
    f.wrapper = new Bs(rig->fake);
    // Keep the rig alive with the proxy.
    static std::vector<std::shared_ptr<void>> keep;
    keep.push_back(rig);
    return f;
}

struct Identity {
    const char* name;
    std::vector<std::string> chain;
    std::vector<std::string> hashes;  // "" for a hash computed from the definition
    Faces (*make)();
};

const std::vector<Identity>& identities() {
    static const std::vector<Identity> t = {
        {"IMonitor", {"vendor.orvane.hal.hidloxa.common@1.0::IMonitor", kIBase},
         {"9977502323459a80b7be223c7d585df97727e61b6a6bade317cf3353f9654345", kIBaseHash},
         faces<Rig<common::IMonitor, common::BpHwMonitor, common::BnHwMonitor, common::FakeMonitor>, common::BsMonitor>},
        {"IMonitorCallback", {"vendor.orvane.hal.hidloxa.common@1.0::IMonitorCallback", kIBase},
         {"6623bb58fc15689bed4a2bfbf1b9331da10d75141d814d1c495da42ce191b83e", kIBaseHash},
         faces<Rig<common::IMonitorCallback, common::BpHwMonitorCallback, common::BnHwMonitorCallback, common::FakeMonitorCallback>, common::BsMonitorCallback>},
        {"Ihidloxa", {"vendor.orvane.hal.hidloxa.v30_0.base@2.0::Ihidloxa", "vendor.orvane.hal.hidloxa.common@1.0::IMonitor", kIBase},
         {"1fb6e22ca06d6a0b28855bf69e5195f2c6112b16aef886d1a88bdf60f101bb1a",
          "9977502323459a80b7be223c7d585df97727e61b6a6bade317cf3353f9654345", kIBaseHash},
         faces<Rig<base::Ihidloxa, base::BpHwhidloxa, base::BnHwhidloxa, base::Fakehidloxa>, base::Bshidloxa>},
        {"IoxaAV", {"vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaAV", kIBase},
         {"cd548a7c88376166c8145f2cd98f138b7ae6cc37fe98ce8009f3b217f9589076", kIBaseHash},
         faces<Rig<base::IoxaAV, base::BpHwoxaAV, base::BnHwoxaAV, base::FakeoxaAV>, base::BsoxaAV>},
        {"IoxaCRYPTO", {"vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaCRYPTO", kIBase},
         {"a2978f1d525adc6d423e68492bb41f3930b00b9f1c978b698ccc21b1e19cc04d", kIBaseHash},
         faces<Rig<base::IoxaCRYPTO, base::BpHwoxaCRYPTO, base::BnHwoxaCRYPTO, base::FakeoxaCRYPTO>, base::BsoxaCRYPTO>},
        {"IoxaDSC", {"vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaDSC", kIBase},
         {"0125bb75d02a64857b594ea9490114223bc8485896765b01d85d1ccd04802fe1", kIBaseHash},
         faces<Rig<base::IoxaDSC, base::BpHwoxaDSC, base::BnHwoxaDSC, base::FakeoxaDSC>, base::BsoxaDSC>},
        {"IoxaAVCallback", {"vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaAVCallback", kIBase},
         {"1d50bcb11c2a68c35870a9f06b3ddfffe6e4445b34b5f4e519ca8c7d5a8263df", kIBaseHash},
         faces<Rig<base::IoxaAVCallback, base::BpHwoxaAVCallback, base::BnHwoxaAVCallback, base::FakeoxaAVCallback>, base::BsoxaAVCallback>},
        {"IoxaZCACallback", {"vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaZCACallback", kIBase},
         {"929e8b0170762369e5c1d1ce801ef773369357d93cced1fc476ac56dd33c60e0", kIBaseHash},
         faces<Rig<base::IoxaZCACallback, base::BpHwoxaZCACallback, base::BnHwoxaZCACallback, base::FakeoxaZCACallback>, base::BsoxaZCACallback>},
        {"IoxaDMDCallback", {"vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaDMDCallback", kIBase},
         {"0ee12c1ae879e677094d799f7031536cb4b2b4d9ffa9f36db08af76562783a37", kIBaseHash},
         faces<Rig<base::IoxaDMDCallback, base::BpHwoxaDMDCallback, base::BnHwoxaDMDCallback, base::FakeoxaDMDCallback>, base::BsoxaDMDCallback>},
        {"IoxaDMXCallback", {"vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaDMXCallback", kIBase},
         {"034eef704bd4279877cb1a726e8f3b5855d929862ea85cc7f75f78ab3b22834c", kIBaseHash},
         faces<Rig<base::IoxaDMXCallback, base::BpHwoxaDMXCallback, base::BnHwoxaDMXCallback, base::FakeoxaDMXCallback>, base::BsoxaDMXCallback>},
        {"IoxaECPCallback", {"vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaECPCallback", kIBase},
         {"b48f9dc6ce3e6a700b393d04c1a21be0420cdb36a30447ff3b2d2738b52e6776", kIBaseHash},
         faces<Rig<base::IoxaECPCallback, base::BpHwoxaECPCallback, base::BnHwoxaECPCallback, base::FakeoxaECPCallback>, base::BsoxaECPCallback>},
        {"IoxaHDMICallback", {"vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaHDMICallback", kIBase},
         {"1a3c06eb43d01a292c12630e81feb364d278e98b8090259f166f29ee50c30fb2", kIBaseHash},
         faces<Rig<base::IoxaHDMICallback, base::BpHwoxaHDMICallback, base::BnHwoxaHDMICallback, base::FakeoxaHDMICallback>, base::BsoxaHDMICallback>},
        {"IoxaINITCallback", {"vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaINITCallback", kIBase},
         {"5e446a2c09cfeba6478aad0fa55c047ff16d681968ac49d124a0a8fdd4fb9e8c", kIBaseHash},
         faces<Rig<base::IoxaINITCallback, base::BpHwoxaINITCallback, base::BnHwoxaINITCallback, base::FakeoxaINITCallback>, base::BsoxaINITCallback>},
        {"IoxaPVR", {"vendor.orvane.hal.hidloxa.v30_0.pvr@2.0::IoxaPVR", kIBase},
         {"1f367d89657218b6c8f947df407c283bdbbd1d59180cf620853d004600dcc74b", kIBaseHash},
         faces<Rig<pvr::IoxaPVR, pvr::BpHwoxaPVR, pvr::BnHwoxaPVR, pvr::FakeoxaPVR>, pvr::BsoxaPVR>},
        {"IoxaPVRCallback", {"vendor.orvane.hal.hidloxa.v30_0.pvr@2.0::IoxaPVRCallback", kIBase},
         {"71ce10646eb67e9431b83e34d49c92528c280176c39eb06a1b228b504abca819", kIBaseHash},
         faces<Rig<pvr::IoxaPVRCallback, pvr::BpHwoxaPVRCallback, pvr::BnHwoxaPVRCallback, pvr::FakeoxaPVRCallback>, pvr::BsoxaPVRCallback>},
        {"ISvcpipe", {"vendor.orvane.hal.hidloxa.v30_0.base.svcpipe@2.0::ISvcpipe", kIBase},
         {"c38b6a9bbc41b43733ae456c435de69e8ca0a9bc0776267fb9a7ec01506b5f23", kIBaseHash},
         faces<Rig<svcpipe::ISvcpipe, svcpipe::BpHwSvcpipe, svcpipe::BnHwSvcpipe, svcpipe::FakeSvcpipe>, svcpipe::BsSvcpipe>},
        {"ITspipe", {"vendor.orvane.hal.hidloxa.v30_0.base.tspipe@2.0::ITspipe", kIBase},
         {"c186c367972d356cf0d3c41db40472a2103db298916a56ab711a1a20279d6415", kIBaseHash},
         faces<Rig<tspipe::ITspipe, tspipe::BpHwTspipe, tspipe::BnHwTspipe, tspipe::FakeTspipe>, tspipe::BsTspipe>},
        {"IStbmedia", {"vendor.velmorradigital.stbmedia@1.0::IStbmedia", kIBase}, {"", kIBaseHash},
         faces<Rig<stbmedia::IStbmedia, stbmedia::BpHwStbmedia, stbmedia::BnHwStbmedia, stbmedia::FakeStbmedia>, stbmedia::BsStbmedia>},
        {"IStbmediaCallback", {"vendor.velmorradigital.stbmedia@1.0::IStbmediaCallback", kIBase}, {"", kIBaseHash},
         faces<Rig<stbmedia::IStbmediaCallback, stbmedia::BpHwStbmediaCallback, stbmedia::BnHwStbmediaCallback, stbmedia::FakeStbmediaCallback>, stbmedia::BsStbmediaCallback>},
        {"IBoard", {"vendor.velmorra.hardware.boardinfo@1.0::IBoard", kIBase}, {"", kIBaseHash},
         faces<Rig<boardinfo::IBoard, boardinfo::BpHwBoard, boardinfo::BnHwBoard, boardinfo::FakeBoard>, boardinfo::BsBoard>},
        {"ICallback", {"vendor.velmorra.hardware.boardinfo@1.0::ICallback", kIBase}, {"", kIBaseHash},
         faces<Rig<boardinfo::ICallback, boardinfo::BpHwCallback, boardinfo::BnHwCallback, boardinfo::FakeCallback>, boardinfo::BsCallback>},
    };
    return t;
}

std::string hex(const hidl_array<uint8_t, 32>& h) {
    return ifacetest::renderBytes(h.data(), 32);
}

std::vector<std::string> chainOf(const sp<IBase>& o, bool* ok) {
    std::vector<std::string> out;
    auto r = o->interfaceChain([&](const hidl_vec<hidl_string>& c) {
        for (const auto& d : c) out.push_back(d);
    });
    *ok = r.isOk();
    return out;
}

std::vector<std::string> hashesOf(const sp<IBase>& o, bool* ok) {
    std::vector<std::string> out;
    auto r = o->getHashChain([&](const hidl_vec<hidl_array<uint8_t, 32>>& c) {
        for (const auto& h : c) out.push_back(hex(h));
    });
    *ok = r.isOk();
    return out;
}

std::string descriptorOf(const sp<IBase>& o) {
    std::string out;
    auto r = o->interfaceDescriptor([&](const hidl_string& d) { out = d; });
    EXPECT_TRUE(r.isOk());
    return out;
}

class Names : public ::testing::TestWithParam<size_t> {};

TEST_P(Names, ChainsAndHashesOnEveryFace) {
    const Identity& id = identities()[GetParam()];
    Faces f = id.make();
    std::vector<std::string> computed;
    for (auto& [face, obj] : std::vector<std::pair<std::string, sp<IBase>>>{
             {"local", f.local}, {"proxy", f.proxy}, {"passthrough", f.wrapper}}) {
        SCOPED_TRACE(std::string(id.name) + " " + face);
        bool ok = false;
        EXPECT_EQ(chainOf(obj, &ok), id.chain);
        EXPECT_TRUE(ok);
        EXPECT_EQ(descriptorOf(obj), id.chain.front());
        std::vector<std::string> h = hashesOf(obj, &ok);
        EXPECT_TRUE(ok);
        ASSERT_EQ(h.size(), id.hashes.size());
        for (size_t i = 0; i < h.size(); ++i) {
            if (id.hashes[i].empty()) {
                EXPECT_NE(h[i], std::string(64, '0'));
            } else {
                EXPECT_EQ(h[i], id.hashes[i]) << "entry " << i;
            }
        }
        if (computed.empty()) computed = h;
        EXPECT_EQ(h, computed) << "every face reports the same hashes";
        EXPECT_EQ(obj->isRemote(), face == "proxy");
    }
}

INSTANTIATE_TEST_SUITE_P(AllInterfaces, Names, ::testing::Range<size_t>(0, identities().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(identities()[info.param].name);
                         });

TEST(Names, ComputedHashesDifferPerInterface) {
    std::set<std::string> seen;
    for (const auto& id : identities()) {
        bool ok = false;
        auto h = hashesOf(id.make().local, &ok);
        ASSERT_FALSE(h.empty());
        EXPECT_TRUE(seen.insert(h.front()).second) << id.name;
    }
}

TEST(BaseDefaults, LocalObjectAnswers) {
    auto rec = std::make_shared<ifacetest::Recorder>();
    sp<base::Ihidloxa> o = new base::Fakehidloxa(rec);
    EXPECT_FALSE(static_cast<bool>(o->linkToDeath(nullptr, 0)));
    EXPECT_FALSE(static_cast<bool>(o->unlinkToDeath(nullptr)));
    struct Recipient : ::android::hardware::hidl_death_recipient {
        void serviceDied(uint64_t, const ::android::wp<IBase>&) override {}
    };
    sp<Recipient> r = new Recipient;
    EXPECT_TRUE(static_cast<bool>(o->linkToDeath(r, 5)));
    EXPECT_TRUE(static_cast<bool>(o->unlinkToDeath(r)));
    bool called = false;
    EXPECT_TRUE(o->getDebugInfo([&](const ::android::hidl::base::V1_0::DebugInfo& info) {
                     called = true;
                     EXPECT_EQ(info.pid, -1);
                     EXPECT_EQ(info.ptr, 0u);
                     EXPECT_EQ(static_cast<int32_t>(info.arch), 2);
                 }).isOk());
    EXPECT_TRUE(called);
    EXPECT_TRUE(o->ping().isOk());
    EXPECT_TRUE(o->setHALInstrumentation().isOk());
    EXPECT_TRUE(o->notifySyspropsChanged().isOk());
    EXPECT_EQ(rec->count(), 0u);
}

TEST(Casts, FromAncestors) {
    auto rec = std::make_shared<ifacetest::Recorder>();
    // A null reference casts to null, successfully.
    auto n = base::Ihidloxa::castFrom(sp<IBase>(nullptr));
    ASSERT_TRUE(n.isOk());
    EXPECT_EQ(static_cast<sp<base::Ihidloxa>>(n), nullptr);
    // A plain monitor is not an Ihidloxa.
    sp<common::IMonitor> monitor = new common::FakeMonitor(rec);
    auto m = base::Ihidloxa::castFrom(monitor);
    ASSERT_TRUE(m.isOk());
    EXPECT_EQ(static_cast<sp<base::Ihidloxa>>(m), nullptr);
    // An Ihidloxa seen as IMonitor or IBase casts back to itself.
    sp<base::Ihidloxa> h = new base::Fakehidloxa(rec);
    sp<common::IMonitor> asMonitor = h;
    auto back = base::Ihidloxa::castFrom(asMonitor);
    ASSERT_TRUE(back.isOk());
    EXPECT_EQ(static_cast<sp<base::Ihidloxa>>(back).get(), h.get());
    auto fromBase = base::Ihidloxa::castFrom(sp<IBase>(h));
    ASSERT_TRUE(fromBase.isOk());
    EXPECT_EQ(static_cast<sp<base::Ihidloxa>>(fromBase).get(), h.get());
    // An IBase whose chain lacks the descriptor gives null.
    sp<IBase> av = new base::FakeoxaAV(rec);
    auto none = pvr::IoxaPVR::castFrom(av);
    ASSERT_TRUE(none.isOk());
    EXPECT_EQ(static_cast<sp<pvr::IoxaPVR>>(none), nullptr);
    // A remote object whose chain holds the descriptor becomes a new proxy.
    Rig<base::Ihidloxa, base::BpHwhidloxa, base::BnHwhidloxa, base::Fakehidloxa> rig;
    auto viaProxy = base::Ihidloxa::castFrom(sp<IBase>(rig.proxy));
    ASSERT_TRUE(viaProxy.isOk());
    sp<base::Ihidloxa> p = viaProxy;
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->isRemote());
    // A proxy of a plain monitor is not an Ihidloxa.
    Rig<common::IMonitor, common::BpHwMonitor, common::BnHwMonitor, common::FakeMonitor> mrig;
    auto notH = base::Ihidloxa::castFrom(mrig.proxy);
    ASSERT_TRUE(notH.isOk());
    EXPECT_EQ(static_cast<sp<base::Ihidloxa>>(notH), nullptr);
}

// Inherited methods are traced under IMonitor by the proxy and the stub, and
// under Ihidloxa by the passthrough wrapper.
TEST(TraceNames, InheritedAndOwnMethodsOnEachSide) {
    Rig<base::Ihidloxa, base::BpHwhidloxa, base::BnHwhidloxa, base::Fakehidloxa> rig;
    sp<base::Ihidloxa> bs = new base::Bshidloxa(rig.fake);
    {
        ::android::tracetest::TraceRecorder trace(ATRACE_TAG_HAL);
        ASSERT_TRUE(rig.proxy->getGlobalStatus().isOk());
        EXPECT_EQ(trace.begun(), (std::vector<std::string>{"HIDL::IMonitor::getGlobalStatus::client",
                                                           "HIDL::IMonitor::getGlobalStatus::server"}));
    }
    {
        ::android::tracetest::TraceRecorder trace(ATRACE_TAG_HAL);
        ASSERT_TRUE(rig.proxy->dmd_process("x", [](uint32_t, const hidl_string&) {}).isOk());
        EXPECT_EQ(trace.begun(), (std::vector<std::string>{"HIDL::Ihidloxa::dmd_process::client",
                                                           "HIDL::Ihidloxa::dmd_process::server"}));
    }
    {
        ::android::tracetest::TraceRecorder trace(ATRACE_TAG_HAL);
        ASSERT_TRUE(bs->getGlobalStatus().isOk());
        ASSERT_TRUE(bs->getHashChain([](const auto&) {}).isOk());
        ASSERT_TRUE(bs->getSupportedAddons([](const auto&) {}).isOk());
        EXPECT_EQ(trace.begun(), (std::vector<std::string>{"HIDL::Ihidloxa::getGlobalStatus::passthrough",
                                                           "HIDL::Ihidloxa::getHashChain::passthrough",
                                                           "HIDL::Ihidloxa::getSupportedAddons::passthrough"}));
        size_t ends = 0;
        for (const auto& e : trace.events()) ends += e.begin ? 0 : 1;
        EXPECT_EQ(ends, 3u);
    }
    {
        // With the tag disabled nothing is begun or ended.
        ::android::tracetest::TraceRecorder trace(0);
        ASSERT_TRUE(rig.proxy->getGlobalStatus().isOk());
        EXPECT_TRUE(trace.events().empty());
    }
}

// Instrumentation events: package, version, interface and method of the
// declaring interface, on each side, and the argument counts.
struct Event {
    int kind;
    std::string names;
    size_t args;
};

class Instrumented : public ::testing::Test {
  protected:
    void SetUp() override {
        ::android::hardware::testing::setInstrumentationForTesting(
            true, {[this](const auto event, const char* package, const char* version, const char* interface,
                          const char* method, std::vector<void*>* args) {
                std::lock_guard<std::mutex> l(mu_);
                events_.push_back({static_cast<int>(event),
                                   std::string(package) + "/" + version + "/" + interface + "/" + method,
                                   args ? args->size() : 0});
            }});
    }
    void TearDown() override { ::android::hardware::testing::setInstrumentationForTesting(false, {}); }
    std::vector<Event> events() {
        std::lock_guard<std::mutex> l(mu_);
        return events_;
    }
    std::mutex mu_;
    std::vector<Event> events_;
};

TEST_F(Instrumented, InheritedMethodCarriesMonitorNames) {
    Rig<base::Ihidloxa, base::BpHwhidloxa, base::BnHwhidloxa, base::Fakehidloxa> rig;
    sp<base::Ihidloxa> bs = new base::Bshidloxa(rig.fake);
    ASSERT_TRUE(rig.proxy->getSupportedHALAPIVersion([](uint16_t, uint16_t) {}).isOk());
    ASSERT_TRUE(bs->getGlobalStatus().isOk());
    ASSERT_TRUE(bs->ping().isOk());
    ASSERT_TRUE(rig.proxy->ecp_process("in", [](uint32_t, const hidl_string&) {}).isOk());
    const std::string mon = "vendor.orvane.hal.hidloxa.common/1.0/IMonitor/";
    const std::string own = "vendor.orvane.hal.hidloxa.v30_0.base/2.0/Ihidloxa/";
    std::vector<Event> want = {
        {2, mon + "getSupportedHALAPIVersion", 0},  // client entry
        {0, mon + "getSupportedHALAPIVersion", 0},  // server entry
        {1, mon + "getSupportedHALAPIVersion", 2},  // server exit: major, minor
        {3, mon + "getSupportedHALAPIVersion", 2},  // client exit
        {8, mon + "getGlobalStatus", 0},
        {9, mon + "getGlobalStatus", 1},
        {8, "android.hidl.base/1.0/IBase/ping", 0},
        {9, "android.hidl.base/1.0/IBase/ping", 0},
        {2, own + "ecp_process", 1},
        {0, own + "ecp_process", 1},
        {1, own + "ecp_process", 2},
        {3, own + "ecp_process", 2},
    };
    auto got = events();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].kind, want[i].kind) << i;
        EXPECT_EQ(got[i].names, want[i].names) << i;
        EXPECT_EQ(got[i].args, want[i].args) << i;
    }
}

}  // namespace
