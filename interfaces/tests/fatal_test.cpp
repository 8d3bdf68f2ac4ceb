// The exactly-once rule of result callbacks: an implementation that never
// calls its result callback, or calls it twice, ends the serving process with
// one fatal log line under the interface's log tag. Each case runs in a child
// process whose log is read back from its log file.
#include <signal.h>

#include <ostream>
#include <string>
#include <vector>

#include <android/log.h>
#include <gtest/gtest.h>
#include <log/log_testing.h>
#include <stbtest/process.h>

namespace {

struct Case {
    const char* iface;
    int code;
    const char* method;
    const char* tag;
};

const char kMonitorTag[] = "vendor.orvane.hal.hidloxa.common@1.0::Monitor";
const char kHidloxaTag[] = "vendor.orvane.hal.hidloxa.v30_0.base@2.0::hidloxa";

const std::vector<Case>& cases() {
    static const std::vector<Case> t = {
        {"IMonitor", 3, "getBuildVersionInformation", kMonitorTag},
        {"IMonitor", 4, "getSupportedHALAPIVersion", kMonitorTag},
        {"IMonitor", 5, "getSupportedAddons", kMonitorTag},
        // Served through Ihidloxa, the monitor methods keep the monitor's tag.
        {"Ihidloxa", 3, "getBuildVersionInformation", kMonitorTag},
        {"Ihidloxa", 4, "getSupportedHALAPIVersion", kMonitorTag},
        {"Ihidloxa", 5, "getSupportedAddons", kMonitorTag},
        {"Ihidloxa", 12, "dmd_process", kHidloxaTag},
        {"Ihidloxa", 13, "dmx_process", kHidloxaTag},
        {"Ihidloxa", 14, "securedevice_process", kHidloxaTag},
        {"Ihidloxa", 15, "zca_process", kHidloxaTag},
        {"Ihidloxa", 16, "orvaneloader_process", kHidloxaTag},
        {"Ihidloxa", 17, "ota_process", kHidloxaTag},
        {"Ihidloxa", 18, "version_process", kHidloxaTag},
        {"Ihidloxa", 19, "prst_process", kHidloxaTag},
        {"Ihidloxa", 20, "pwr_process", kHidloxaTag},
        {"Ihidloxa", 21, "hdmi_process", kHidloxaTag},
        {"Ihidloxa", 22, "led_process", kHidloxaTag},
        {"Ihidloxa", 23, "seg_process", kHidloxaTag},
        {"Ihidloxa", 24, "ecp_process", kHidloxaTag},
        {"Ihidloxa", 25, "platform_process", kHidloxaTag},
        {"Ihidloxa", 26, "init_process", kHidloxaTag},
        {"IoxaAV", 2, "process", "vendor.orvane.hal.hidloxa.v30_0.base@2.0::oxaAV"},
        {"IoxaCRYPTO", 1, "process", "vendor.orvane.hal.hidloxa.v30_0.base@2.0::oxaCRYPTO"},
        {"IoxaDSC", 1, "process", "vendor.orvane.hal.hidloxa.v30_0.base@2.0::oxaDSC"},
        {"IoxaPVR", 2, "process", "vendor.orvane.hal.hidloxa.v30_0.pvr@2.0::oxaPVR"},
        {"IoxaPVRCallback", 2, "play_authorizeBlock", "vendor.orvane.hal.hidloxa.v30_0.pvr@2.0::oxaPVRCallback"},
        {"IoxaPVRCallback", 3, "play_requestKeyLoading", "vendor.orvane.hal.hidloxa.v30_0.pvr@2.0::oxaPVRCallback"},
        {"IStbmedia", 2, "invoke", "vendor.velmorradigital.stbmedia@1.0::Stbmedia"},
        {"IBoard", 1, "getHwInfo", "vendor.velmorra.hardware.boardinfo@1.0::Board"},
        {"IBoard", 2, "getDeviceInfo", "vendor.velmorra.hardware.boardinfo@1.0::Board"},
        {"IBoard", 4, "getEventInfo", "vendor.velmorra.hardware.boardinfo@1.0::Board"},
    };
    return t;
}

struct Param {
    size_t row;
    bool twice;
};

void PrintTo(const Param& p, std::ostream* os) { *os << cases()[p.row].iface << " code " << cases()[p.row].code << (p.twice ? " twice" : " never"); }

class ExactlyOnce : public ::testing::TestWithParam<Param> {};

TEST_P(ExactlyOnce, FatalMessageUnderTheInterfaceTag) {
    const Case& c = cases()[GetParam().row];
    const bool twice = GetParam().twice;
    stb::testing::TempDir dir;
    stb::testing::ChildOptions opts;
    opts.args = {c.iface, std::to_string(c.code), twice ? "twice" : "never"};
    opts.env["STB_LOG_FILE"] = dir.file("log");
    auto res = stb::testing::run(HELPER_IFACE_FATAL_HELPER_PATH, opts);
    EXPECT_FALSE(res.status.exited) << "the serving process survived: " << res.out;
    EXPECT_EQ(res.status.signal, SIGABRT);
    // With a second call the first reply has already left.
    EXPECT_EQ(res.out, twice ? "replied\n" : "");
    const std::string msg = std::string(c.method) +
                            (twice ? ": _hidl_cb called a second time, but must be called once."
                                   : ": _hidl_cb not called, but must be called once.");
    auto records = android::logtest::readLogFile(dir.file("log"));
    size_t fatal = 0;
    for (const auto& r : records) {
        if (r.priority == ANDROID_LOG_FATAL) {
            ++fatal;
            EXPECT_EQ(r.tag, c.tag);
            EXPECT_EQ(r.text, msg);
        }
    }
    EXPECT_EQ(fatal, 1u);
}

std::vector<Param> params() {
    std::vector<Param> out;
    for (size_t i = 0; i < cases().size(); ++i) {
        out.push_back({i, false});
        out.push_back({i, true});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(AllResultCallbacks, ExactlyOnce, ::testing::ValuesIn(params()),
                         [](const ::testing::TestParamInfo<Param>& info) {
                             const Case& c = cases()[info.param.row];
                             return std::string(c.iface) + "_" + c.method + (info.param.twice ? "_Twice" : "_Never");
                         });

}  // namespace
