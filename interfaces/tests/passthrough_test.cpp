// Passthrough wrappers: oneway queue (order, limit of 3000, exact refusal),
// two-way calls on the caller's thread, wrapping of interface arguments.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <ifacetest/rig.h>

#include <vendor/orvane/hal/hidloxa/common/1.0/FakeMonitor.h>
#include <vendor/orvane/hal/hidloxa/common/1.0/FakeMonitorCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/Fakehidloxa.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaAV.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaAVCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaDMXCallback.h>
#include <vendor/velmorradigital/stbmedia/1.0/FakeStbmedia.h>
#include <vendor/velmorradigital/stbmedia/1.0/FakeStbmediaCallback.h>

namespace {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Status;
using ifacetest::Rig;
namespace common = ::vendor::orvane::hal::hidloxa::common::V1_0;
namespace base = ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0;
namespace stbmedia = ::vendor::velmorradigital::stbmedia::V1_0;

const char kQueueFull[] = "Passthrough oneway function queue exceeds maximum size.";
const char kCannotWrap[] = "Cannot wrap passthrough interface.";

// Blocks the implementation's first call until released.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool entered = false;
    bool open = false;
    void pass() {
        std::unique_lock<std::mutex> l(mu);
        entered = true;
        cv.notify_all();
        cv.wait(l, [&] { return open; });
    }
    void waitEntered() {
        std::unique_lock<std::mutex> l(mu);
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return entered; }));
    }
    void release() {
        std::lock_guard<std::mutex> l(mu);
        open = true;
        cv.notify_all();
    }
};

// With the queue's thread held in the first task and 3000 tasks waiting, the
// next oneway call is refused with the exact message; the waiting calls then
// all run, in order, and two-way calls still run at once on the caller's
// thread.
TEST(Passthrough, OnewayQueueHoldsAtMost3000) {
    auto rec = std::make_shared<ifacetest::Recorder>();
    auto gate = std::make_shared<Gate>();
    rec->hook = [gate, first = std::make_shared<bool>(true)](const std::string& m) {
        if (m == "notifyPESData" && *first) {
            *first = false;
            gate->pass();
        }
    };
    sp<base::IoxaDMXCallback> bs = new base::BsoxaDMXCallback(new base::FakeoxaDMXCallback(rec));
    ASSERT_TRUE(bs->notifyPESData("first").isOk());
    gate->waitEntered();
    for (int i = 0; i < 3000; ++i) {
        auto r = bs->notifyPESData(std::to_string(i));
        ASSERT_TRUE(r.isOk()) << i;
    }
    auto refused = bs->notifyPESData("refused");
    ASSERT_FALSE(refused.isOk());
    EXPECT_EQ(refused.getStatus().exceptionCode(), Status::EX_TRANSACTION_FAILED);
    EXPECT_EQ(refused.getStatus().exceptionMessage(), kQueueFull);
    // A two-way call is not queued.
    rec->script.u32 = 9;
    auto direct = bs->notifyFilterEvent("now");
    ASSERT_TRUE(direct.isOk());
    EXPECT_EQ(static_cast<uint32_t>(direct), 9u);
    gate->release();
    ASSERT_TRUE(rec->waitFor(3002));
    auto calls = rec->calls();
    std::vector<std::string> pes;
    for (const auto& c : calls) {
        if (c.method == "notifyPESData") pes.push_back(c.args[0]);
    }
    ASSERT_EQ(pes.size(), 3001u);
    EXPECT_EQ(pes[0], "first");
    for (int i = 0; i < 3000; ++i) EXPECT_EQ(pes[i + 1], std::to_string(i));
    // Room again once the queue drained.
    EXPECT_TRUE(bs->notifyPESData("again").isOk());
    EXPECT_TRUE(rec->waitFor(3003));
}

// Oneway calls never run on the caller's thread; two-way calls do.
TEST(Passthrough, ThreadsOfEachKind) {
    auto rec = std::make_shared<ifacetest::Recorder>();
    std::mutex mu;
    std::vector<std::pair<std::string, std::thread::id>> seen;
    rec->hook = [&](const std::string& m) {
        std::lock_guard<std::mutex> l(mu);
        seen.emplace_back(m, std::this_thread::get_id());
    };
    sp<base::Ihidloxa> bs = new base::Bshidloxa(new base::Fakehidloxa(rec));
    ASSERT_TRUE(bs->registerMonitorCallback("l", nullptr).isOk());
    bool got = false;
    ASSERT_TRUE(bs->dmd_process(std::string("\0x", 2), [&](uint32_t s, const hidl_string& o) {
                       got = true;
                       EXPECT_EQ(s, rec->script.u32);
                       EXPECT_EQ(std::string(o.c_str(), o.size()), rec->script.str);
                   }).isOk());
    EXPECT_TRUE(got);
    ASSERT_TRUE(rec->waitFor(2));
    std::lock_guard<std::mutex> l(mu);
    for (const auto& [m, id] : seen) {
        if (m == "registerMonitorCallback") {
            EXPECT_NE(id, std::this_thread::get_id());
        }
        if (m == "dmd_process") {
            EXPECT_EQ(id, std::this_thread::get_id());
        }
    }
}

// A same-process callback reaches the implementation as a passthrough wrapper
// of itself; a proxy passes unchanged; null stays null.
TEST(Passthrough, InterfaceArgumentsAreWrapped) {
    struct Keeper : base::FakeoxaAV {
        using FakeoxaAV::FakeoxaAV;
        std::mutex mu;
        std::vector<sp<base::IoxaAVCallback>> kept;
        ::android::hardware::Return<void> setCallback(const sp<base::IoxaAVCallback>& cb) override {
            {
                std::lock_guard<std::mutex> l(mu);
                kept.push_back(cb);
            }
            return FakeoxaAV::setCallback(cb);
        }
    };
    auto rec = std::make_shared<ifacetest::Recorder>();
    sp<Keeper> impl = new Keeper(rec);
    sp<base::IoxaAV> bs = new base::BsoxaAV(impl);
    auto cbRec = std::make_shared<ifacetest::Recorder>();
    sp<base::IoxaAVCallback> local = new base::FakeoxaAVCallback(cbRec);
    Rig<base::IoxaAVCallback, base::BpHwoxaAVCallback, base::BnHwoxaAVCallback, base::FakeoxaAVCallback> remote;
    ASSERT_TRUE(bs->setCallback(local).isOk());
    ASSERT_TRUE(bs->setCallback(remote.proxy).isOk());
    ASSERT_TRUE(bs->setCallback(nullptr).isOk());
    ASSERT_TRUE(rec->waitFor(3));
    std::lock_guard<std::mutex> l(impl->mu);
    ASSERT_EQ(impl->kept.size(), 3u);
    ASSERT_NE(impl->kept[0], nullptr);
    EXPECT_NE(impl->kept[0].get(), local.get());
    EXPECT_FALSE(impl->kept[0]->isRemote());
    std::string d;
    impl->kept[0]->interfaceDescriptor([&](const hidl_string& s) { d = s; });
    EXPECT_EQ(d, "vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaAVCallback");
    // Calls through the wrapper reach the object (queued: oneway).
    ASSERT_TRUE(impl->kept[0]->notifyAudioClipEvent(std::string("a\0", 2)).isOk());
    ASSERT_TRUE(cbRec->waitFor(1));
    EXPECT_EQ(cbRec->calls()[0].args[0], std::string("a\0", 2));
    EXPECT_EQ(impl->kept[1].get(), remote.proxy.get());
    EXPECT_EQ(impl->kept[2], nullptr);
}

// An object for which no passthrough factory exists cannot be wrapped: the
// call fails at once and nothing is queued or called.
struct Unwrappable : base::FakeoxaAVCallback {
    using FakeoxaAVCallback::FakeoxaAVCallback;
    ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb cb) override {
        cb("vendor.test.unserved@1.0::IUnserved");
        return ::android::hardware::Void();
    }
};

TEST(Passthrough, CannotWrap) {
    auto rec = std::make_shared<ifacetest::Recorder>();
    sp<base::IoxaAV> bs = new base::BsoxaAV(new base::FakeoxaAV(rec));
    auto r = bs->setCallback(new Unwrappable(std::make_shared<ifacetest::Recorder>()));
    ASSERT_FALSE(r.isOk());
    EXPECT_EQ(r.getStatus().exceptionCode(), Status::EX_TRANSACTION_FAILED);
    EXPECT_EQ(r.getStatus().exceptionMessage(), kCannotWrap);
    sp<stbmedia::IStbmedia> media = new stbmedia::BsStbmedia(new stbmedia::FakeStbmedia(rec));
    struct UnwrappableMedia : stbmedia::FakeStbmediaCallback {
        using FakeStbmediaCallback::FakeStbmediaCallback;
        ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb cb) override {
            cb("vendor.test.unserved@1.0::IUnserved");
            return ::android::hardware::Void();
        }
    };
    auto r2 = media->setCallback(1, new UnwrappableMedia(std::make_shared<ifacetest::Recorder>()));
    ASSERT_FALSE(r2.isOk());
    EXPECT_EQ(r2.getStatus().exceptionMessage(), kCannotWrap);
    // Give a wrongly queued call time to show up before checking.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(rec->count(), 0u);
}

// The wrapper answers with the implementation's identity; setHALInstrumentation
// stays with the wrapper.
TEST(Passthrough, BaseOperations) {
    struct Watch : common::FakeMonitor {
        using FakeMonitor::FakeMonitor;
        std::atomic<int> instr{0};
        std::atomic<int> sysprops{0};
        ::android::hardware::Return<void> setHALInstrumentation() override {
            ++instr;
            return ::android::hardware::Void();
        }
        ::android::hardware::Return<void> notifySyspropsChanged() override {
            ++sysprops;
            return ::android::hardware::Void();
        }
    };
    sp<Watch> impl = new Watch(std::make_shared<ifacetest::Recorder>());
    sp<common::IMonitor> bs = new common::BsMonitor(impl);
    EXPECT_FALSE(bs->isRemote());
    EXPECT_TRUE(bs->setHALInstrumentation().isOk());
    EXPECT_EQ(impl->instr.load(), 0);
    EXPECT_TRUE(bs->notifySyspropsChanged().isOk());
    for (int i = 0; i < 200 && impl->sysprops.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(impl->sysprops.load(), 1);
    std::string d;
    ASSERT_TRUE(bs->interfaceDescriptor([&](const hidl_string& s) { d = s; }).isOk());
    EXPECT_EQ(d, "vendor.orvane.hal.hidloxa.common@1.0::IMonitor");
}

// A two-way call whose implementation never calls back returns the
// implementation's status and never calls the caller's callback; one that
// calls twice forwards twice. The wrapper checks neither.
TEST(Passthrough, ResultCallbackForwardedAsCalled) {
    auto rec = std::make_shared<ifacetest::Recorder>();
    sp<base::Ihidloxa> bs = new base::Bshidloxa(new base::Fakehidloxa(rec));
    int n = 0;
    rec->script.cbMode = ifacetest::CbMode::Never;
    EXPECT_TRUE(bs->hdmi_process("x", [&](uint32_t, const hidl_string&) { ++n; }).isOk());
    EXPECT_EQ(n, 0);
    rec->script.cbMode = ifacetest::CbMode::Twice;
    EXPECT_TRUE(bs->hdmi_process("x", [&](uint32_t, const hidl_string&) { ++n; }).isOk());
    EXPECT_EQ(n, 2);
}

}  // namespace
