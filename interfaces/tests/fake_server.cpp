// Test helper: a stand-in for hidloxa_service's interface side. Registers the
// seven services as "default" on one binder thread and answers with fixed
// rules, calling the client's callbacks where a real server would:
//   Ihidloxa::registerMonitorCallback  -> notifyGlobalStatus(READY)
//   Ihidloxa::dmx_process(in)          -> status = DMX callback's notifyFilterEvent(in), output = in
//   Ihidloxa::hdmi_process(in)         -> status = HDMI callback's notifyEvent(in), output = in
//   Ihidloxa::zca_process(in)          -> status = ZCA callback's setTestingKeydata(in), output = in
//   IoxaAV::process(in)                -> AV callback's notifyVideoFirstFrameDisplayed(in) (oneway);
//                                         status = size of in, output = in
//   IoxaPVR::process(in)               -> the PVR callback's play_authorizeBlock(in) answer
//   everything else                    -> the test fakes' fixed answers
// Prints "ready" once every service is registered.
#include <cstdio>
#include <mutex>
#include <vector>

#include <hidl/HidlTransportSupport.h>

#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/Fakehidloxa.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaAV.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaCRYPTO.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaDSC.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/svcpipe/2.0/FakeSvcpipe.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/tspipe/2.0/FakeTspipe.h>
#include <vendor/orvane/hal/hidloxa/v30_0/pvr/2.0/FakeoxaPVR.h>

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Void;
namespace common = ::vendor::orvane::hal::hidloxa::common::V1_0;
namespace base = ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0;
namespace pvr = ::vendor::orvane::hal::hidloxa::v30_0::pvr::V2_0;
namespace svcpipe = ::vendor::orvane::hal::hidloxa::v30_0::base::svcpipe::V2_0;
namespace tspipe = ::vendor::orvane::hal::hidloxa::v30_0::base::tspipe::V2_0;

namespace {

struct Core : base::Fakehidloxa {
    using Fakehidloxa::Fakehidloxa;
    std::mutex mu;
    sp<base::IoxaDMXCallback> dmx;
    sp<base::IoxaHDMICallback> hdmi;
    sp<base::IoxaZCACallback> zca;
    std::vector<sp<common::IMonitorCallback>> observers;  // kept, as the server does

    Return<void> registerMonitorCallback(const hidl_string& label, const sp<common::IMonitorCallback>& cb) override {
        Fakehidloxa::registerMonitorCallback(label, cb);
        if (cb != nullptr) {
            {
                std::lock_guard<std::mutex> l(mu);
                observers.push_back(cb);
            }
            Return<void> r = cb->notifyGlobalStatus(common::GlobalStatus::READY);
            if (!r.isOk()) fprintf(stderr, "notifyGlobalStatus failed: %s\n", r.description().c_str());
        }
        return Void();
    }
    Return<void> dmx_setCallback(const sp<base::IoxaDMXCallback>& cb) override {
        std::lock_guard<std::mutex> l(mu);
        dmx = cb;
        return Void();
    }
    Return<void> hdmi_setCallback(const sp<base::IoxaHDMICallback>& cb) override {
        std::lock_guard<std::mutex> l(mu);
        hdmi = cb;
        return Void();
    }
    Return<void> zca_setCallback(const sp<base::IoxaZCACallback>& cb) override {
        std::lock_guard<std::mutex> l(mu);
        zca = cb;
        return Void();
    }
    template <typename F>
    Return<void> answer(const hidl_string& in, F call, dmx_process_cb cb) {
        Return<uint32_t> r = call();
        uint32_t status = r.isOk() ? static_cast<uint32_t>(r) : 1u;
        cb(status, in);
        return Void();
    }
    Return<void> dmx_process(const hidl_string& in, dmx_process_cb cb) override {
        sp<base::IoxaDMXCallback> c;
        {
            std::lock_guard<std::mutex> l(mu);
            c = dmx;
        }
        if (c == nullptr) {
            cb(1, in);
            return Void();
        }
        return answer(in, [&] { return c->notifyFilterEvent(in); }, cb);
    }
    Return<void> hdmi_process(const hidl_string& in, hdmi_process_cb cb) override {
        sp<base::IoxaHDMICallback> c;
        {
            std::lock_guard<std::mutex> l(mu);
            c = hdmi;
        }
        if (c == nullptr) {
            cb(1, in);
            return Void();
        }
        return answer(in, [&] { return c->notifyEvent(in); }, cb);
    }
    Return<void> zca_process(const hidl_string& in, zca_process_cb cb) override {
        sp<base::IoxaZCACallback> c;
        {
            std::lock_guard<std::mutex> l(mu);
            c = zca;
        }
        if (c == nullptr) {
            cb(1, in);
            return Void();
        }
        return answer(in, [&] { return c->setTestingKeydata(in); }, cb);
    }
};

struct AV : base::FakeoxaAV {
    using FakeoxaAV::FakeoxaAV;
    std::mutex mu;
    sp<base::IoxaAVCallback> cbObj;
    Return<void> setCallback(const sp<base::IoxaAVCallback>& c) override {
        std::lock_guard<std::mutex> l(mu);
        cbObj = c;
        return Void();
    }
    Return<void> process(const hidl_string& in, process_cb cb) override {
        sp<base::IoxaAVCallback> c;
        {
            std::lock_guard<std::mutex> l(mu);
            c = cbObj;
        }
        if (c != nullptr) {
            Return<void> r = c->notifyVideoFirstFrameDisplayed(in);
            if (!r.isOk()) fprintf(stderr, "AV event failed: %s\n", r.description().c_str());
        }
        cb(static_cast<uint32_t>(in.size()), in);
        return Void();
    }
};

struct PVR : pvr::FakeoxaPVR {
    using FakeoxaPVR::FakeoxaPVR;
    std::mutex mu;
    sp<pvr::IoxaPVRCallback> cbObj;
    Return<void> setCallback(const sp<pvr::IoxaPVRCallback>& c) override {
        std::lock_guard<std::mutex> l(mu);
        cbObj = c;
        return Void();
    }
    Return<void> process(const hidl_string& in, process_cb cb) override {
        sp<pvr::IoxaPVRCallback> c;
        {
            std::lock_guard<std::mutex> l(mu);
            c = cbObj;
        }
        if (c == nullptr) {
            cb(1, hidl_string());
            return Void();
        }
        bool answered = false;
        Return<void> r = c->play_authorizeBlock(in, [&](uint32_t s, const hidl_string& out) {
            answered = true;
            cb(s, out);
        });
        if (!r.isOk() || !answered) cb(1, hidl_string());
        return Void();
    }
};

}  // namespace

int main() {
    ::android::hardware::configureRpcThreadpool(1, true /* callerWillJoin */);
    auto rec = std::make_shared<ifacetest::Recorder>();
    sp<base::Ihidloxa> core = new Core(rec);
    sp<base::IoxaAV> av = new AV(rec);
    sp<base::IoxaCRYPTO> crypto = new base::FakeoxaCRYPTO(rec);
    sp<base::IoxaDSC> dsc = new base::FakeoxaDSC(rec);
    sp<svcpipe::ISvcpipe> svc = new svcpipe::FakeSvcpipe(rec);
    sp<tspipe::ITspipe> ts = new tspipe::FakeTspipe(rec);
    sp<pvr::IoxaPVR> p = new PVR(rec);
    struct Reg {
        const char* label;
        ::android::status_t st;
    } regs[] = {
        {"OXA HAL", core->registerAsService("default")},
        {"OXA-AV HAL", av->registerAsService("default")},
        {"OXA-CRYPTO HAL", crypto->registerAsService("default")},
        {"OXA-DSC HAL", dsc->registerAsService("default")},
        {"OXA-SVCPIPE HAL", svc->registerAsService("default")},
        {"OXA-TSPIPE HAL", ts->registerAsService("default")},
        {"OXA-PVR HAL", p->registerAsService("default")},
    };
    for (const auto& r : regs) {
        if (r.st != 0) {
            fprintf(stderr, "registering %s failed: %d\n", r.label, r.st);
            return 1;
        }
    }
    printf("ready\n");
    fflush(stdout);
    ::android::hardware::joinRpcThreadpool();
    return 0;
}
