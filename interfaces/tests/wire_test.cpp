// Every method of every interface, checked on the wire: transaction code,
// flags, interface token, the order and form of the request items and of the
// reply items, and the call reaching the implementation through the stub with
// its arguments. The table is written out by hand from the interface
// definitions' documentation; it does not come from the generator.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ifacetest::Rig;
namespace common = ::vendor::orvane::hal::hidloxa::common::V1_0;
namespace base = ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0;
namespace pvr = ::vendor::orvane::hal::hidloxa::v30_0::pvr::V2_0;
namespace svcpipe = ::vendor::orvane::hal::hidloxa::v30_0::base::svcpipe::V2_0;
namespace tspipe = ::vendor::orvane::hal::hidloxa::v30_0::base::tspipe::V2_0;
namespace stbmedia = ::vendor::velmorradigital::stbmedia::V1_0;
namespace boardinfo = ::vendor::velmorra::hardware::boardinfo::V1_0;

const char kMonitor[] = "vendor.orvane.hal.hidloxa.common@1.0::IMonitor";
const char kMonitorCb[] = "vendor.orvane.hal.hidloxa.common@1.0::IMonitorCallback";
const char kHidloxa[] = "vendor.orvane.hal.hidloxa.v30_0.base@2.0::Ihidloxa";
const char kAV[] = "vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaAV";
const char kAVCb[] = "vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaAVCallback";
const char kCrypto[] = "vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaCRYPTO";
const char kDsc[] = "vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaDSC";
const char kZcaCb[] = "vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaZCACallback";
const char kDmdCb[] = "vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaDMDCallback";
const char kDmxCb[] = "vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaDMXCallback";
const char kEcpCb[] = "vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaECPCallback";
const char kHdmiCb[] = "vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaHDMICallback";
const char kInitCb[] = "vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaINITCallback";
const char kPvr[] = "vendor.orvane.hal.hidloxa.v30_0.pvr@2.0::IoxaPVR";
const char kPvrCb[] = "vendor.orvane.hal.hidloxa.v30_0.pvr@2.0::IoxaPVRCallback";
const char kSvcpipe[] = "vendor.orvane.hal.hidloxa.v30_0.base.svcpipe@2.0::ISvcpipe";
const char kTspipe[] = "vendor.orvane.hal.hidloxa.v30_0.base.tspipe@2.0::ITspipe";
const char kStbmedia[] = "vendor.velmorradigital.stbmedia@1.0::IStbmedia";
const char kStbmediaCb[] = "vendor.velmorradigital.stbmedia@1.0::IStbmediaCallback";
const char kBoard[] = "vendor.velmorra.hardware.boardinfo@1.0::IBoard";
const char kBoardCb[] = "vendor.velmorra.hardware.boardinfo@1.0::ICallback";

// A command buffer with zero bytes inside and at both ends.
const std::string kBuf("\0cmd\0\x01\xff\0", 8);

// What one call did: the capture binder's transactions, the implementation's
// calls, the results the caller received and the call's status.
struct Outcome {
    std::vector<ifacetest::Transaction> tx;
    std::vector<ifacetest::Call> calls;
    std::string results;  // rendered results the caller received
    bool ok = false;
};

template <typename R>
void expectWire(R& r, const char* token, const char* req, const char* rep) {
    r.cap->token = token;
    r.cap->requestItems = req;
    r.cap->replyItems = rep;
}

struct Row {
    const char* iface;
    uint32_t code;
    const char* method;
    uint32_t flags;
    const char* token;
    const char* request;
    const char* reply;      // "-": oneway, no reply read
    const char* args;       // arguments the implementation receives, '|' separated
    std::function<Outcome(const Row&)> run;
};

std::string joinArgs(const std::vector<std::string>& a) {
    std::string out;
    for (size_t i = 0; i < a.size(); ++i) out += (i ? "|" : "") + a[i];
    return out;
}

template <typename R>
Outcome finish(R& r, bool ok, std::string results = "") {
    if (!r.rec->waitFor(1)) ADD_FAILURE() << "the implementation was not called";
    Outcome o;
    o.tx = r.cap->transactions();
    o.calls = r.rec->calls();
    o.results = std::move(results);
    o.ok = ok;
    return o;
}

// Callback result renderers.
std::string res(uint32_t s, const hidl_string& out) { return std::to_string(s) + "|" + ifacetest::render(out); }

// Rigs per interface.
using MonitorRig = Rig<common::IMonitor, common::BpHwMonitor, common::BnHwMonitor, common::FakeMonitor>;
using MonitorCbRig = Rig<common::IMonitorCallback, common::BpHwMonitorCallback, common::BnHwMonitorCallback, common::FakeMonitorCallback>;
using HidloxaRig = Rig<base::Ihidloxa, base::BpHwhidloxa, base::BnHwhidloxa, base::Fakehidloxa>;
using AVRig = Rig<base::IoxaAV, base::BpHwoxaAV, base::BnHwoxaAV, base::FakeoxaAV>;
using AVCbRig = Rig<base::IoxaAVCallback, base::BpHwoxaAVCallback, base::BnHwoxaAVCallback, base::FakeoxaAVCallback>;
using CryptoRig = Rig<base::IoxaCRYPTO, base::BpHwoxaCRYPTO, base::BnHwoxaCRYPTO, base::FakeoxaCRYPTO>;
using DscRig = Rig<base::IoxaDSC, base::BpHwoxaDSC, base::BnHwoxaDSC, base::FakeoxaDSC>;
using ZcaCbRig = Rig<base::IoxaZCACallback, base::BpHwoxaZCACallback, base::BnHwoxaZCACallback, base::FakeoxaZCACallback>;
using DmdCbRig = Rig<base::IoxaDMDCallback, base::BpHwoxaDMDCallback, base::BnHwoxaDMDCallback, base::FakeoxaDMDCallback>;
using DmxCbRig = Rig<base::IoxaDMXCallback, base::BpHwoxaDMXCallback, base::BnHwoxaDMXCallback, base::FakeoxaDMXCallback>;
using EcpCbRig = Rig<base::IoxaECPCallback, base::BpHwoxaECPCallback, base::BnHwoxaECPCallback, base::FakeoxaECPCallback>;
using HdmiCbRig = Rig<base::IoxaHDMICallback, base::BpHwoxaHDMICallback, base::BnHwoxaHDMICallback, base::FakeoxaHDMICallback>;
using InitCbRig = Rig<base::IoxaINITCallback, base::BpHwoxaINITCallback, base::BnHwoxaINITCallback, base::FakeoxaINITCallback>;
using PvrRig = Rig<pvr::IoxaPVR, pvr::BpHwoxaPVR, pvr::BnHwoxaPVR, pvr::FakeoxaPVR>;
using PvrCbRig = Rig<pvr::IoxaPVRCallback, pvr::BpHwoxaPVRCallback, pvr::BnHwoxaPVRCallback, pvr::FakeoxaPVRCallback>;
using SvcpipeRig = Rig<svcpipe::ISvcpipe, svcpipe::BpHwSvcpipe, svcpipe::BnHwSvcpipe, svcpipe::FakeSvcpipe>;
using TspipeRig = Rig<tspipe::ITspipe, tspipe::BpHwTspipe, tspipe::BnHwTspipe, tspipe::FakeTspipe>;
using StbmediaRig = Rig<stbmedia::IStbmedia, stbmedia::BpHwStbmedia, stbmedia::BnHwStbmedia, stbmedia::FakeStbmedia>;
using StbmediaCbRig = Rig<stbmedia::IStbmediaCallback, stbmedia::BpHwStbmediaCallback, stbmedia::BnHwStbmediaCallback, stbmedia::FakeStbmediaCallback>;
using BoardRig = Rig<boardinfo::IBoard, boardinfo::BpHwBoard, boardinfo::BnHwBoard, boardinfo::FakeBoard>;
using BoardCbRig = Rig<boardinfo::ICallback, boardinfo::BpHwCallback, boardinfo::BnHwCallback, boardinfo::FakeCallback>;

// A string-argument oneway method m of rig R.
template <typename R, typename F>
std::function<Outcome(const Row&)> onewayStr(F f) {
    return [f](const Row& row) {
        R r;
        expectWire(r, row.token, row.request, row.reply);
        auto ret = f(r.proxy, hidl_string(kBuf));
        return finish(r, ret.isOk());
    };
}

// A process-like method m(string) generates (uint32 status, string output).
template <typename R, typename F>
std::function<Outcome(const Row&)> processStr(F f) {
    return [f](const Row& row) {
        R r;
        expectWire(r, row.token, row.request, row.reply);
        std::string got;
        auto ret = f(r.proxy, hidl_string(kBuf), [&](uint32_t s, const hidl_string& out) { got = res(s, out); });
        return finish(r, ret.isOk(), got);
    };
}

// A direct uint32 result method m(string).
template <typename R, typename F>
std::function<Outcome(const Row&)> directStr(F f) {
    return [f](const Row& row) {
        R r;
        expectWire(r, row.token, row.request, row.reply);
        Return<uint32_t> ret = f(r.proxy, hidl_string(kBuf));
        bool ok = ret.isOk();
        return finish(r, ok, ok ? std::to_string(static_cast<uint32_t>(ret)) : "");
    };
}

// A setCallback-like oneway method with a null interface argument.
template <typename R, typename F>
std::function<Outcome(const Row&)> nullCallback(F f) {
    return [f](const Row& row) {
        R r;
        expectWire(r, row.token, row.request, row.reply);
        auto ret = f(r.proxy);
        return finish(r, ret.isOk());
    };
}

const std::string kBufArg = kBuf;
const std::string kOut = "2712847316|" + std::string("out\0put", 7);  // Script defaults

#define PROC(R, m) processStr<R>([](auto& p, const hidl_string& s, auto cb) { return p->m(s, cb); })
#define ONEWAY(R, m) onewayStr<R>([](auto& p, const hidl_string& s) { return p->m(s); })
#define DIRECT(R, m) directStr<R>([](auto& p, const hidl_string& s) { return p->m(s); })
#define NULLCB(R, m) nullCallback<R>([](auto& p) { return p->m(nullptr); })

std::vector<Row> table() {
    const char* buf = kBufArg.c_str();
    (void)buf;
    std::vector<Row> rows = {
        // IMonitor
        {"IMonitor", 1, "registerMonitorCallback", 1, kMonitor, "str binder", "-", "|null",
         [](const Row& row) {
             MonitorRig r;
             expectWire(r, row.token, row.request, row.reply);
             auto ret = r.proxy->registerMonitorCallback("", nullptr);
             return finish(r, ret.isOk());
         }},
        {"IMonitor", 2, "getGlobalStatus", 0, kMonitor, "", "status u32", nullptr,
         [](const Row& row) {
             MonitorRig r;
             expectWire(r, row.token, row.request, row.reply);
             r.rec->script.u32 = 7;
             auto ret = r.proxy->getGlobalStatus();
             bool ok = ret.isOk();
             return finish(r, ok, ok ? std::to_string(static_cast<uint32_t>(static_cast<common::GlobalStatus>(ret))) : "");
         }},
        {"IMonitor", 3, "getBuildVersionInformation", 0, kMonitor, "", "status str", nullptr,
         [](const Row& row) {
             MonitorRig r;
             expectWire(r, row.token, row.request, row.reply);
             std::string got;
             auto ret = r.proxy->getBuildVersionInformation([&](const hidl_string& v) { got = ifacetest::render(v); });
             return finish(r, ret.isOk(), got);
         }},
        {"IMonitor", 4, "getSupportedHALAPIVersion", 0, kMonitor, "", "status u16 u16", nullptr,
         [](const Row& row) {
             MonitorRig r;
             expectWire(r, row.token, row.request, row.reply);
             std::string got;
             auto ret = r.proxy->getSupportedHALAPIVersion([&](uint16_t a, uint16_t b) { got = std::to_string(a) + "|" + std::to_string(b); });
             return finish(r, ret.isOk(), got);
         }},
        {"IMonitor", 5, "getSupportedAddons", 0, kMonitor, "", "status vecstr", nullptr,
         [](const Row& row) {
             MonitorRig r;
             expectWire(r, row.token, row.request, row.reply);
             std::string got;
             auto ret = r.proxy->getSupportedAddons([&](const hidl_vec<hidl_string>& v) { got = ifacetest::render(v); });
             return finish(r, ret.isOk(), got);
         }},
        {"IMonitorCallback", 1, "notifyGlobalStatus", 1, kMonitorCb, "u32", "-", "7",
         [](const Row& row) {
             MonitorCbRig r;
             expectWire(r, row.token, row.request, row.reply);
             auto ret = r.proxy->notifyGlobalStatus(static_cast<common::GlobalStatus>(7));
             return finish(r, ret.isOk());
         }},
        // Ihidloxa: codes 1 to 5 travel with the IMonitor token
        {"Ihidloxa", 1, "registerMonitorCallback", 1, kMonitor, "str binder", "-", "lbl|null",
         [](const Row& row) {
             HidloxaRig r;
             expectWire(r, row.token, row.request, row.reply);
             auto ret = r.proxy->registerMonitorCallback("lbl", nullptr);
             return finish(r, ret.isOk());
         }},
        {"Ihidloxa", 2, "getGlobalStatus", 0, kMonitor, "", "status u32", nullptr,
         [](const Row& row) {
             HidloxaRig r;
             expectWire(r, row.token, row.request, row.reply);
             r.rec->script.u32 = 1;
             auto ret = r.proxy->getGlobalStatus();
             bool ok = ret.isOk();
             return finish(r, ok, ok ? std::to_string(static_cast<uint32_t>(static_cast<common::GlobalStatus>(ret))) : "");
         }},
        {"Ihidloxa", 3, "getBuildVersionInformation", 0, kMonitor, "", "status str", nullptr,
         [](const Row& row) {
             HidloxaRig r;
             expectWire(r, row.token, row.request, row.reply);
             std::string got;
             auto ret = r.proxy->getBuildVersionInformation([&](const hidl_string& v) { got = ifacetest::render(v); });
             return finish(r, ret.isOk(), got);
         }},
        {"Ihidloxa", 4, "getSupportedHALAPIVersion", 0, kMonitor, "", "status u16 u16", nullptr,
         [](const Row& row) {
             HidloxaRig r;
             expectWire(r, row.token, row.request, row.reply);
             std::string got;
             auto ret = r.proxy->getSupportedHALAPIVersion([&](uint16_t a, uint16_t b) { got = std::to_string(a) + "|" + std::to_string(b); });
             return finish(r, ret.isOk(), got);
         }},
        {"Ihidloxa", 5, "getSupportedAddons", 0, kMonitor, "", "status vecstr", nullptr,
         [](const Row& row) {
             HidloxaRig r;
             expectWire(r, row.token, row.request, row.reply);
             std::string got;
             auto ret = r.proxy->getSupportedAddons([&](const hidl_vec<hidl_string>& v) { got = ifacetest::render(v); });
             return finish(r, ret.isOk(), got);
         }},
        {"Ihidloxa", 6, "dmx_setCallback", 1, kHidloxa, "binder", "-", "null", NULLCB(HidloxaRig, dmx_setCallback)},
        {"Ihidloxa", 7, "hdmi_setCallback", 1, kHidloxa, "binder", "-", "null", NULLCB(HidloxaRig, hdmi_setCallback)},
        {"Ihidloxa", 8, "zca_setCallback", 1, kHidloxa, "binder", "-", "null", NULLCB(HidloxaRig, zca_setCallback)},
        {"Ihidloxa", 9, "dmd_setCallback", 1, kHidloxa, "binder", "-", "null", NULLCB(HidloxaRig, dmd_setCallback)},
        {"Ihidloxa", 10, "ecp_setCallback", 1, kHidloxa, "binder", "-", "null", NULLCB(HidloxaRig, ecp_setCallback)},
        {"Ihidloxa", 11, "init_setCallback", 1, kHidloxa, "binder", "-", "null", NULLCB(HidloxaRig, init_setCallback)},
        {"Ihidloxa", 12, "dmd_process", 0, kHidloxa, "str", "status u32 str", "", PROC(HidloxaRig, dmd_process)},
        {"Ihidloxa", 13, "dmx_process", 0, kHidloxa, "str", "status u32 str", "", PROC(HidloxaRig, dmx_process)},
        {"Ihidloxa", 14, "securedevice_process", 0, kHidloxa, "str", "status u32 str", "", PROC(HidloxaRig, securedevice_process)},
        {"Ihidloxa", 15, "zca_process", 0, kHidloxa, "str", "status u32 str", "", PROC(HidloxaRig, zca_process)},
        {"Ihidloxa", 16, "orvaneloader_process", 0, kHidloxa, "str", "status u32 str", "", PROC(HidloxaRig, orvaneloader_process)},
        {"Ihidloxa", 17, "ota_process", 0, kHidloxa, "str", "status u32 str", "", PROC(HidloxaRig, ota_process)},
        {"Ihidloxa", 18, "version_process", 0, kHidloxa, "str", "status u32 str", "", PROC(HidloxaRig, version_process)},
        {"Ihidloxa", 19, "prst_process", 0, kHidloxa, "str", "status u32 str", "", PROC(HidloxaRig, prst_process)},
        {"Ihidloxa", 20, "pwr_process", 0, kHidloxa, "str", "status u32 str", "", PROC(HidloxaRig, pwr_process)},
        {"Ihidloxa", 21, "hdmi_process", 0, kHidloxa, "str", "status u32 str", "", PROC(HidloxaRig, hdmi_process)},
        {"Ihidloxa", 22, "led_process", 0, kHidloxa, "str", "status u32 str", "", PROC(HidloxaRig, led_process)},
        {"Ihidloxa", 23, "seg_process", 0, kHidloxa, "str", "status u32 str", "", PROC(HidloxaRig, seg_process)},
        {"Ihidloxa", 24, "ecp_process", 0, kHidloxa, "str", "status u32 str", "", PROC(HidloxaRig, ecp_process)},
        {"Ihidloxa", 25, "platform_process", 0, kHidloxa, "str", "status u32 str", "", PROC(HidloxaRig, platform_process)},
        {"Ihidloxa", 26, "init_process", 0, kHidloxa, "str", "status u32 str", "", PROC(HidloxaRig, init_process)},
        // IoxaAV and its callback
        {"IoxaAV", 1, "setCallback", 1, kAV, "binder", "-", "null", NULLCB(AVRig, setCallback)},
        {"IoxaAV", 2, "process", 0, kAV, "str", "status u32 str", "", PROC(AVRig, process)},
        {"IoxaAVCallback", 1, "notifyVideoAspectRatioChanged", 1, kAVCb, "str", "-", "", ONEWAY(AVCbRig, notifyVideoAspectRatioChanged)},
        {"IoxaAVCallback", 2, "notifyDisplayModeChanged", 1, kAVCb, "str", "-", "", ONEWAY(AVCbRig, notifyDisplayModeChanged)},
        {"IoxaAVCallback", 3, "notifyVideoFirstFrameDisplayed", 1, kAVCb, "str", "-", "", ONEWAY(AVCbRig, notifyVideoFirstFrameDisplayed)},
        {"IoxaAVCallback", 4, "notifyAudioClipEvent", 1, kAVCb, "str", "-", "", ONEWAY(AVCbRig, notifyAudioClipEvent)},
        {"IoxaAVCallback", 5, "notifyAudioDolbyVolumeChanged", 1, kAVCb, "str", "-", "", ONEWAY(AVCbRig, notifyAudioDolbyVolumeChanged)},
        {"IoxaAVCallback", 6, "notifyAudioDolbyAtmosStatus", 1, kAVCb, "str", "-", "", ONEWAY(AVCbRig, notifyAudioDolbyAtmosStatus)},
        // CRYPTO and DSC
        {"IoxaCRYPTO", 1, "process", 0, kCrypto, "str", "status u32 str", "", PROC(CryptoRig, process)},
        {"IoxaDSC", 1, "process", 0, kDsc, "str", "status u32 str", "", PROC(DscRig, process)},
        // ZCA, DMD, DMX, ECP, HDMI, INIT callbacks
        {"IoxaZCACallback", 1, "createTSCChipRecord", 0, kZcaCb, "str", "status u32", "", DIRECT(ZcaCbRig, createTSCChipRecord)},
        {"IoxaZCACallback", 2, "setTestingKeydata", 0, kZcaCb, "str", "status u32", "", DIRECT(ZcaCbRig, setTestingKeydata)},
        {"IoxaDMDCallback", 1, "notifyEvent", 1, kDmdCb, "str", "-", "", ONEWAY(DmdCbRig, notifyEvent)},
        {"IoxaDMXCallback", 1, "notifyFilterEvent", 0, kDmxCb, "str", "status u32", "", DIRECT(DmxCbRig, notifyFilterEvent)},
        {"IoxaDMXCallback", 2, "notifyPESData", 1, kDmxCb, "str", "-", "", ONEWAY(DmxCbRig, notifyPESData)},
        {"IoxaECPCallback", 1, "notifyStatus", 1, kEcpCb, "str", "-", "", ONEWAY(EcpCbRig, notifyStatus)},
        {"IoxaHDMICallback", 1, "notifyEvent", 0, kHdmiCb, "str", "status u32", "", DIRECT(HdmiCbRig, notifyEvent)},
        {"IoxaINITCallback", 1, "notifyFatalError", 1, kInitCb, "str", "-", "", ONEWAY(InitCbRig, notifyFatalError)},
        {"IoxaINITCallback", 2, "setHeartbeat", 1, kInitCb, "str", "-", "", ONEWAY(InitCbRig, setHeartbeat)},
        {"IoxaINITCallback", 3, "sendHeartbeat", 1, kInitCb, "", "-", nullptr,
         [](const Row& row) {
             InitCbRig r;
             expectWire(r, row.token, row.request, row.reply);
             auto ret = r.proxy->sendHeartbeat();
             return finish(r, ret.isOk());
         }},
        // PVR
        {"IoxaPVR", 1, "setCallback", 1, kPvr, "binder", "-", "null", NULLCB(PvrRig, setCallback)},
        {"IoxaPVR", 2, "process", 0, kPvr, "str", "status u32 str", "", PROC(PvrRig, process)},
        {"IoxaPVRCallback", 1, "play_notifyEvent", 1, kPvrCb, "str", "-", "", ONEWAY(PvrCbRig, play_notifyEvent)},
        {"IoxaPVRCallback", 2, "play_authorizeBlock", 0, kPvrCb, "str", "status u32 str", "", PROC(PvrCbRig, play_authorizeBlock)},
        {"IoxaPVRCallback", 3, "play_requestKeyLoading", 0, kPvrCb, "str", "status u32 str", "", PROC(PvrCbRig, play_requestKeyLoading)},
        {"IoxaPVRCallback", 4, "record_notifyEvent", 1, kPvrCb, "str", "-", "", ONEWAY(PvrCbRig, record_notifyEvent)},
        {"IoxaPVRCallback", 5, "record_notifyCryptoPeriod", 1, kPvrCb, "str", "-", "", ONEWAY(PvrCbRig, record_notifyCryptoPeriod)},
        {"IoxaPVRCallback", 6, "record_filter_notifySection", 1, kPvrCb, "str", "-", "", ONEWAY(PvrCbRig, record_filter_notifySection)},
        // Service pipes and transport-stream pipes
        {"ISvcpipe", 1, "Init", 0, kSvcpipe, "", "status u32", nullptr,
         [](const Row& row) {
             SvcpipeRig r;
             expectWire(r, row.token, row.request, row.reply);
             auto ret = r.proxy->Init();
             bool ok = ret.isOk();
             return finish(r, ok, ok ? std::to_string(static_cast<uint32_t>(ret)) : "");
         }},
        {"ISvcpipe", 2, "Connects", 0, kSvcpipe, "vec:8 vec:28 u32 vec:20", "status u32",
         "[01000000020000000300000000000000]|[]|2147483649|[0900000001000000020000000300000004000000]",
         [](const Row& row) {
             SvcpipeRig r;
             expectWire(r, row.token, row.request, row.reply);
             hidl_vec<svcpipe::Input> in(2);
             in[0] = {1, 2};
             in[1] = {3, 0};
             hidl_vec<svcpipe::Chid> chid(1);
             chid[0] = {9, {1, 2, 3, 4}};
             auto ret = r.proxy->Connects(in, hidl_vec<svcpipe::Output>(), 0x80000001u, chid);
             bool ok = ret.isOk();
             return finish(r, ok, ok ? std::to_string(static_cast<uint32_t>(ret)) : "");
         }},
        {"ISvcpipe", 3, "Disconnects", 0, kSvcpipe, "vec:8 vec:28 u32 vec:20", "status u32",
         "[]|[01000000020000000300000004000000050000000600000007000000]|0|[]",
         [](const Row& row) {
             SvcpipeRig r;
             expectWire(r, row.token, row.request, row.reply);
             hidl_vec<svcpipe::Output> out(1);
             out[0] = {1, 2, {3, 4, 5, 6, 7}};
             auto ret = r.proxy->Disconnects(hidl_vec<svcpipe::Input>(), out, 0, hidl_vec<svcpipe::Chid>());
             bool ok = ret.isOk();
             return finish(r, ok, ok ? std::to_string(static_cast<uint32_t>(ret)) : "");
         }},
        {"ITspipe", 1, "Init", 0, kTspipe, "", "status u32", nullptr,
         [](const Row& row) {
             TspipeRig r;
             expectWire(r, row.token, row.request, row.reply);
             auto ret = r.proxy->Init();
             bool ok = ret.isOk();
             return finish(r, ok, ok ? std::to_string(static_cast<uint32_t>(ret)) : "");
         }},
        {"ITspipe", 2, "Connect", 0, kTspipe, "i32 i32", "status u32", "-5|2147483647",
         [](const Row& row) {
             TspipeRig r;
             expectWire(r, row.token, row.request, row.reply);
             auto ret = r.proxy->Connect(-5, 2147483647);
             bool ok = ret.isOk();
             return finish(r, ok, ok ? std::to_string(static_cast<uint32_t>(ret)) : "");
         }},
        {"ITspipe", 3, "Disconnect", 0, kTspipe, "i32 i32", "status u32", "0|-1",
         [](const Row& row) {
             TspipeRig r;
             expectWire(r, row.token, row.request, row.reply);
             auto ret = r.proxy->Disconnect(0, -1);
             bool ok = ret.isOk();
             return finish(r, ok, ok ? std::to_string(static_cast<uint32_t>(ret)) : "");
         }},
        // Set-top-box media
        {"IStbmedia", 1, "connect", 0, kStbmedia, "i32", "status i64", "-3",
         [](const Row& row) {
             StbmediaRig r;
             expectWire(r, row.token, row.request, row.reply);
             auto ret = r.proxy->connect(-3);
             bool ok = ret.isOk();
             return finish(r, ok, ok ? std::to_string(static_cast<int64_t>(ret)) : "");
         }},
        {"IStbmedia", 2, "invoke", 0, kStbmedia, "i64 vec:1", "status i32 vec:1", "42|[]",
         [](const Row& row) {
             StbmediaRig r;
             expectWire(r, row.token, row.request, row.reply);
             std::string got;
             auto ret = r.proxy->invoke(42, hidl_vec<uint8_t>(), [&](int32_t res, const hidl_vec<uint8_t>& reply) {
                 got = std::to_string(res) + "|" + ifacetest::render(reply);
             });
             return finish(r, ret.isOk(), got);
         }},
        {"IStbmedia", 3, "setCallback", 0, kStbmedia, "i64 binder", "status", "-1|null",
         [](const Row& row) {
             StbmediaRig r;
             expectWire(r, row.token, row.request, row.reply);
             auto ret = r.proxy->setCallback(-1, nullptr);
             return finish(r, ret.isOk());
         }},
        {"IStbmediaCallback", 1, "postEvent", 1, kStbmediaCb, "vec:4", "-", "[5,0,4294967295]",
         [](const Row& row) {
             StbmediaCbRig r;
             expectWire(r, row.token, row.request, row.reply);
             auto ret = r.proxy->postEvent(hidl_vec<uint32_t>{5, 0, 0xffffffffu});
             return finish(r, ret.isOk());
         }},
        {"IStbmediaCallback", 2, "dmxEvent", 1, kStbmediaCb, "vec:4 vec:1", "-", "[8,1,2,3,4]|[0,255,0]",
         [](const Row& row) {
             StbmediaCbRig r;
             expectWire(r, row.token, row.request, row.reply);
             auto ret = r.proxy->dmxEvent(hidl_vec<uint32_t>{8, 1, 2, 3, 4}, hidl_vec<uint8_t>{0, 255, 0});
             return finish(r, ret.isOk());
         }},
        // Board information
        {"IBoard", 1, "getHwInfo", 0, kBoard, "u32", "status i32 str", "4",
         [](const Row& row) {
             BoardRig r;
             expectWire(r, row.token, row.request, row.reply);
             std::string got;
             r.rec->script.u32 = 4;
             auto ret = r.proxy->getHwInfo(static_cast<boardinfo::ComponentType>(4), [&](boardinfo::Result res, const hidl_string& d) {
                 got = std::to_string(static_cast<int32_t>(res)) + "|" + ifacetest::render(d);
             });
             return finish(r, ret.isOk(), got);
         }},
        {"IBoard", 2, "getDeviceInfo", 0, kBoard, "str", "status i32 str", "",
         [](const Row& row) {
             BoardRig r;
             expectWire(r, row.token, row.request, row.reply);
             std::string got;
             r.rec->script.u32 = 1;
             auto ret = r.proxy->getDeviceInfo(hidl_string(kBuf), [&](boardinfo::Result res, const hidl_string& d) {
                 got = std::to_string(static_cast<int32_t>(res)) + "|" + ifacetest::render(d);
             });
             return finish(r, ret.isOk(), got);
         }},
        {"IBoard", 3, "setDeviceInfo", 0, kBoard, "str str", "status i32", "name|",
         [](const Row& row) {
             BoardRig r;
             expectWire(r, row.token, row.request, row.reply);
             r.rec->script.u32 = 5;
             auto ret = r.proxy->setDeviceInfo("name", "");
             bool ok = ret.isOk();
             return finish(r, ok, ok ? std::to_string(static_cast<int32_t>(static_cast<boardinfo::Result>(ret))) : "");
         }},
        {"IBoard", 4, "getEventInfo", 0, kBoard, "", "status i32 str", nullptr,
         [](const Row& row) {
             BoardRig r;
             expectWire(r, row.token, row.request, row.reply);
             std::string got;
             r.rec->script.u32 = 0;
             auto ret = r.proxy->getEventInfo([&](boardinfo::Result res, const hidl_string& d) {
                 got = std::to_string(static_cast<int32_t>(res)) + "|" + ifacetest::render(d);
             });
             return finish(r, ret.isOk(), got);
         }},
        {"IBoard", 5, "setCallback", 1, kBoard, "binder", "-", "null", NULLCB(BoardRig, setCallback)},
        {"ICallback", 1, "notifyEvent", 1, kBoardCb, "str", "-", "", ONEWAY(BoardCbRig, notifyEvent)},
    };
    return rows;
}

// The results each row's caller must receive (from the fakes' Script).
std::string expectedResults(const Row& row) {
    static const std::map<std::string, std::string> special = {
        {"IMonitor.getGlobalStatus", "7"},
        {"Ihidloxa.getGlobalStatus", "1"},
        {"IMonitor.getBuildVersionInformation", std::string("out\0put", 7)},
        {"Ihidloxa.getBuildVersionInformation", std::string("out\0put", 7)},
        {"IMonitor.getSupportedHALAPIVersion", "4660|4660"},
        {"Ihidloxa.getSupportedHALAPIVersion", "4660|4660"},
        {"IMonitor.getSupportedAddons", "[pvr|" + std::string("a\0b", 3) + "]"},
        {"Ihidloxa.getSupportedAddons", "[pvr|" + std::string("a\0b", 3) + "]"},
        {"ISvcpipe.Init", "2712847316"},
        {"ISvcpipe.Connects", "2712847316"},
        {"ISvcpipe.Disconnects", "2712847316"},
        {"ITspipe.Init", "2712847316"},
        {"ITspipe.Connect", "2712847316"},
        {"ITspipe.Disconnect", "2712847316"},
        {"IStbmedia.connect", "72623859790382856"},
        {"IStbmedia.invoke", "-7|[0,1,2,255]"},
        {"IBoard.getHwInfo", "4|" + std::string("out\0put", 7)},
        {"IBoard.getDeviceInfo", "1|" + std::string("out\0put", 7)},
        {"IBoard.setDeviceInfo", "5"},
        {"IBoard.getEventInfo", "0|" + std::string("out\0put", 7)},
    };
    auto it = special.find(std::string(row.iface) + "." + row.method);
    if (it != special.end()) return it->second;
    if (std::string(row.reply) == "status u32 str") return kOut;
    if (std::string(row.reply) == "status u32") return "2712847316";
    return "";
}

class WireTable : public ::testing::TestWithParam<size_t> {};

TEST_P(WireTable, MethodTravelsAsSpecified) {
    static const std::vector<Row> rows = table();
    const Row& row = rows[GetParam()];
    SCOPED_TRACE(std::string(row.iface) + "::" + row.method);
    Outcome o = row.run(row);
    ASSERT_TRUE(o.ok);
    ASSERT_EQ(o.tx.size(), 1u);
    EXPECT_EQ(o.tx[0].code, row.code);
    EXPECT_EQ(o.tx[0].flags, row.flags);
    EXPECT_EQ(o.tx[0].requestMismatch, "");
    EXPECT_EQ(o.tx[0].replyMismatch, "");
    ASSERT_EQ(o.calls.size(), 1u);
    EXPECT_EQ(o.calls[0].method, row.method);
    // args: nullptr for a method without arguments, "" for the command
    // buffer alone, otherwise the rendered arguments.
    std::string args = row.args == nullptr ? "" : std::string(row.args).empty() ? kBufArg : row.args;
    EXPECT_EQ(joinArgs(o.calls[0].args), args);
    EXPECT_EQ(o.results, expectedResults(row));
}

INSTANTIATE_TEST_SUITE_P(AllMethods, WireTable, ::testing::Range<size_t>(0, table().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             static const std::vector<Row> rows = table();
                             return std::string(rows[info.param].iface) + "_" + rows[info.param].method;
                         });

TEST(WireTableSize, CoversEveryMethodOfEveryInterface) {
    // 6 monitor + 26 Ihidloxa + 8 AV + 2 CRYPTO/DSC + 2 ZCA + 1 DMD + 2 DMX
    // + 1 ECP + 1 HDMI + 3 INIT + 8 PVR + 3 svcpipe + 3 tspipe + 5 stbmedia
    // + 6 boardinfo.
    EXPECT_EQ(table().size(), 77u);
}

}  // namespace

namespace {

// The item checker itself: a wrong expectation is reported.
TEST(CheckItems, ReportsMismatches) {
    ::android::hardware::Parcel p;
    p.writeInterfaceToken("a@1.0::IA");
    hidl_string s("xy");
    size_t h;
    ASSERT_EQ(p.writeBuffer(&s, sizeof(s), &h), ::android::OK);
    ASSERT_EQ(::android::hardware::writeEmbeddedToParcel(s, &p, h, 0), ::android::OK);
    p.writeUint32(3);
    EXPECT_EQ(ifacetest::checkItems(p, "a@1.0::IA", "str u32"), "");
    EXPECT_NE(ifacetest::checkItems(p, "b@1.0::IB", "str u32"), "");
    EXPECT_NE(ifacetest::checkItems(p, "a@1.0::IA", "u32 str"), "");
    EXPECT_NE(ifacetest::checkItems(p, "a@1.0::IA", "str"), "");
    EXPECT_NE(ifacetest::checkItems(p, "a@1.0::IA", "str u32 u32"), "");
    EXPECT_NE(ifacetest::checkItems(p, "a@1.0::IA", "vec:1 u32"), "");
    EXPECT_NE(ifacetest::checkItems(p, "a@1.0::IA", "binder u32"), "");
}

}  // namespace
