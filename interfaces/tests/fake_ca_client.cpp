// Fake CA client (tests only): looks up the seven services of the CA
// middleware server, registers its callback objects, sends command buffers
// with process and checks what comes back, including the callbacks that the
// server makes into this process. Prints one line per check ("ok <what>" or
// "FAIL <what>: <why>") and exits 0 when every check passed.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <hidl/HidlTransportSupport.h>

#include <vendor/orvane/hal/hidloxa/common/1.0/IHwMonitorCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IHwhidloxa.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IHwoxaAV.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IHwoxaAVCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IHwoxaCRYPTO.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IHwoxaDMXCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IHwoxaDSC.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IHwoxaHDMICallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IHwoxaINITCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IHwoxaZCACallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/svcpipe/2.0/IHwSvcpipe.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/tspipe/2.0/IHwTspipe.h>
#include <vendor/orvane/hal/hidloxa/v30_0/pvr/2.0/IHwoxaPVR.h>
#include <vendor/orvane/hal/hidloxa/v30_0/pvr/2.0/IHwoxaPVRCallback.h>

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
namespace common = ::vendor::orvane::hal::hidloxa::common::V1_0;
namespace base = ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0;
namespace pvr = ::vendor::orvane::hal::hidloxa::v30_0::pvr::V2_0;
namespace svcpipe = ::vendor::orvane::hal::hidloxa::v30_0::base::svcpipe::V2_0;
namespace tspipe = ::vendor::orvane::hal::hidloxa::v30_0::base::tspipe::V2_0;

namespace {

int failures = 0;

void check(bool cond, const std::string& what, const std::string& why = "") {
    if (cond) {
        printf("ok %s\n", what.c_str());
    } else {
        printf("FAIL %s: %s\n", what.c_str(), why.c_str());
        ++failures;
    }
    fflush(stdout);
}

// Events that the server sends into this process, on its binder threads.
struct Events {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> seen;
    void add(std::string e) {
        std::lock_guard<std::mutex> l(mu);
        seen.push_back(std::move(e));
        cv.notify_all();
    }
    bool waitFor(const std::string& e) {
        std::unique_lock<std::mutex> l(mu);
        return cv.wait_for(l, std::chrono::seconds(10), [&] {
            for (const auto& s : seen)
                if (s == e) return true;
            return false;
        });
    }
};

std::string str(const hidl_string& s) { return std::string(s.c_str(), s.size()); }

struct MonitorCb : common::IMonitorCallback {
    Events* ev;
    explicit MonitorCb(Events* e) : ev(e) {}
    Return<void> notifyGlobalStatus(common::GlobalStatus s) override {
        ev->add("status " + std::to_string(static_cast<uint32_t>(s)));
        return Void();
    }
};

struct DmxCb : base::IoxaDMXCallback {
    Events* ev;
    explicit DmxCb(Events* e) : ev(e) {}
    Return<uint32_t> notifyFilterEvent(const hidl_string& in) override {
        ev->add("section " + str(in));
        return 0x55u;
    }
    Return<void> notifyPESData(const hidl_string& in) override {
        ev->add("pes " + str(in));
        return Void();
    }
};

struct HdmiCb : base::IoxaHDMICallback {
    Return<uint32_t> notifyEvent(const hidl_string&) override { return 0u; }
};

struct ZcaCb : base::IoxaZCACallback {
    Return<uint32_t> createTSCChipRecord(const hidl_string&) override { return 3u; }
    Return<uint32_t> setTestingKeydata(const hidl_string& k) override { return static_cast<uint32_t>(k.size()); }
};

struct AvCb : base::IoxaAVCallback {
    Events* ev;
    explicit AvCb(Events* e) : ev(e) {}
    Return<void> notifyVideoAspectRatioChanged(const hidl_string&) override { return Void(); }
    Return<void> notifyDisplayModeChanged(const hidl_string&) override { return Void(); }
    Return<void> notifyVideoFirstFrameDisplayed(const hidl_string& in) override {
        ev->add("first frame " + str(in));
        return Void();
    }
    Return<void> notifyAudioClipEvent(const hidl_string&) override { return Void(); }
    Return<void> notifyAudioDolbyVolumeChanged(const hidl_string&) override { return Void(); }
    Return<void> notifyAudioDolbyAtmosStatus(const hidl_string&) override { return Void(); }
};

struct PvrCb : pvr::IoxaPVRCallback {
    Return<void> play_notifyEvent(const hidl_string&) override { return Void(); }
    Return<void> play_authorizeBlock(const hidl_string& in, play_authorizeBlock_cb cb) override {
        cb(7, "authorised:" + str(in));
        return Void();
    }
    Return<void> play_requestKeyLoading(const hidl_string&, play_requestKeyLoading_cb cb) override {
        cb(1, "");
        return Void();
    }
    Return<void> record_notifyEvent(const hidl_string&) override { return Void(); }
    Return<void> record_notifyCryptoPeriod(const hidl_string&) override { return Void(); }
    Return<void> record_filter_notifySection(const hidl_string&) override { return Void(); }
};

struct InitCb : base::IoxaINITCallback {
    Return<void> notifyFatalError(const hidl_string&) override { return Void(); }
    Return<void> setHeartbeat(const hidl_string&) override { return Void(); }
    Return<void> sendHeartbeat() override { return Void(); }
};

template <typename T>
sp<T> lookup(const char* what) {
    sp<T> s = T::getService("default");
    check(s != nullptr && s->isRemote(), std::string("lookup ") + what, "no remote service");
    return s;
}

}  // namespace

int main() {
    Events ev;
    // A command buffer with zero bytes, as the CA client's buffers have.
    const std::string cmd("\0\x01\x02\0cmd\0", 8);

    sp<base::Ihidloxa> core = lookup<base::Ihidloxa>("Ihidloxa");
    sp<base::IoxaAV> av = lookup<base::IoxaAV>("IoxaAV");
    sp<base::IoxaCRYPTO> crypto = lookup<base::IoxaCRYPTO>("IoxaCRYPTO");
    sp<base::IoxaDSC> dsc = lookup<base::IoxaDSC>("IoxaDSC");
    sp<pvr::IoxaPVR> p = lookup<pvr::IoxaPVR>("IoxaPVR");
    sp<svcpipe::ISvcpipe> svc = lookup<svcpipe::ISvcpipe>("ISvcpipe");
    sp<tspipe::ITspipe> ts = lookup<tspipe::ITspipe>("ITspipe");
    if (failures) return 1;

    // Callback registrations (oneway).
    sp<MonitorCb> mon = new MonitorCb(&ev);
    check(core->registerMonitorCallback("fake client", mon).isOk(), "registerMonitorCallback");
    check(ev.waitFor("status 1"), "observer told READY");
    check(core->dmx_setCallback(new DmxCb(&ev)).isOk(), "dmx_setCallback");
    check(core->hdmi_setCallback(new HdmiCb).isOk(), "hdmi_setCallback");
    check(core->zca_setCallback(new ZcaCb).isOk(), "zca_setCallback");
    check(core->dmd_setCallback(nullptr).isOk(), "dmd_setCallback null");
    check(core->ecp_setCallback(nullptr).isOk(), "ecp_setCallback null");
    check(core->init_setCallback(new InitCb).isOk(), "init_setCallback");
    check(av->setCallback(new AvCb(&ev)).isOk(), "IoxaAV setCallback");
    check(p->setCallback(new PvrCb).isOk(), "IoxaPVR setCallback");

    // Monitor methods through Ihidloxa.
    Return<common::GlobalStatus> gs = core->getGlobalStatus();
    check(gs.isOk(), "getGlobalStatus");
    bool got = false;
    check(core->getSupportedAddons([&](const hidl_vec<hidl_string>& a) {
              got = a.size() == 2 && str(a[0]) == "pvr" && str(a[1]) == std::string("a\0b", 3);
          }).isOk() && got,
          "getSupportedAddons");

    // Command methods; the server calls back into this process while it
    // serves dmx_process, hdmi_process, zca_process and the PVR process.
    uint32_t status = 0;
    std::string out;
    auto keep = [&](uint32_t s, const hidl_string& o) {
        status = s;
        out = str(o);
    };
    check(core->dmx_process(cmd, keep).isOk() && status == 0x55 && out == cmd, "dmx_process",
          "status " + std::to_string(status));
    check(ev.waitFor("section " + cmd), "section callback");
    check(core->hdmi_process(cmd, keep).isOk() && status == 0 && out == cmd, "hdmi_process");
    check(core->zca_process(cmd, keep).isOk() && status == cmd.size() && out == cmd, "zca_process");
    check(core->version_process(cmd, keep).isOk() && status == 0xA1B2C3D4u && out == std::string("out\0put", 7),
          "version_process");
    check(av->process(cmd, keep).isOk() && status == cmd.size() && out == cmd, "IoxaAV process");
    check(ev.waitFor("first frame " + cmd), "AV event");
    check(p->process(cmd, keep).isOk() && status == 7 && out == "authorised:" + cmd, "IoxaPVR process");
    check(crypto->process(std::string(), keep).isOk() && status == 0xA1B2C3D4u, "IoxaCRYPTO process");
    check(dsc->process(cmd, keep).isOk() && status == 0xA1B2C3D4u, "IoxaDSC process");

    // Typed pipes.
    hidl_vec<svcpipe::Input> in(1);
    in[0] = {1, 2};
    Return<uint32_t> c = svc->Connects(in, hidl_vec<svcpipe::Output>(), 3, hidl_vec<svcpipe::Chid>());
    check(c.isOk() && static_cast<uint32_t>(c) == 0xA1B2C3D4u, "ISvcpipe Connects");
    Return<uint32_t> t = ts->Connect(-1, 2);
    check(t.isOk() && static_cast<uint32_t>(t) == 0xA1B2C3D4u, "ITspipe Connect");

    // Identity through the proxy.
    std::vector<std::string> chain;
    check(core->interfaceChain([&](const hidl_vec<hidl_string>& d) {
              for (const auto& s : d) chain.push_back(str(s));
          }).isOk() && chain.size() == 3 && chain[1] == "vendor.orvane.hal.hidloxa.common@1.0::IMonitor",
          "interfaceChain");

    printf("done %d\n", failures);
    fflush(stdout);
    return failures == 0 ? 0 : 1;
}
