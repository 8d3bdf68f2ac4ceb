// Loading a package library registers one stub factory and one passthrough
// factory per interface under its descriptor; unloading removes them.
#include <dlfcn.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stbtest/process.h>

#include <hidl/Static.h>

namespace {

using ::android::hardware::details::getBnConstructorMap;
using ::android::hardware::details::getBsConstructorMap;

const std::vector<std::string> kBaseDescriptors = {
    "vendor.orvane.hal.hidloxa.v30_0.base@2.0::Ihidloxa",
    "vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaAV",
    "vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaCRYPTO",
    "vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaDSC",
    "vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaAVCallback",
    "vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaZCACallback",
    "vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaDMDCallback",
    "vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaDMXCallback",
    "vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaECPCallback",
    "vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaHDMICallback",
    "vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaINITCallback",
};

bool hasStub(const std::string& d) { return static_cast<bool>(getBnConstructorMap().get(d, nullptr)); }
bool hasPassthrough(const std::string& d) { return static_cast<bool>(getBsConstructorMap().get(d, nullptr)); }

TEST(PackageLoad, BasePackageAddsElevenOfEachAndRemovesThem) {
    // The monitor package is linked in: its two interfaces are there already.
    EXPECT_TRUE(hasStub("vendor.orvane.hal.hidloxa.common@1.0::IMonitor"));
    EXPECT_TRUE(hasPassthrough("vendor.orvane.hal.hidloxa.common@1.0::IMonitorCallback"));
    const size_t stubs = getBnConstructorMap().size();
    const size_t wrappers = getBsConstructorMap().size();
    for (const auto& d : kBaseDescriptors) ASSERT_FALSE(hasStub(d)) << d;

    void* lib = dlopen(BASE_PACKAGE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_EQ(getBnConstructorMap().size(), stubs + 11);
    EXPECT_EQ(getBsConstructorMap().size(), wrappers + 11);
    for (const auto& d : kBaseDescriptors) {
        EXPECT_TRUE(hasStub(d)) << d;
        EXPECT_TRUE(hasPassthrough(d)) << d;
    }
    ASSERT_EQ(dlclose(lib), 0);
    EXPECT_EQ(getBnConstructorMap().size(), stubs);
    EXPECT_EQ(getBsConstructorMap().size(), wrappers);
    for (const auto& d : kBaseDescriptors) {
        EXPECT_FALSE(hasStub(d)) << d;
        EXPECT_FALSE(hasPassthrough(d)) << d;
    }
    // The monitor package's entries are untouched.
    EXPECT_TRUE(hasStub("vendor.orvane.hal.hidloxa.common@1.0::IMonitor"));
}

// The service-pipe package loads with its load-time dependencies (the base
// package and the outside AV and DMX packages) and registers its interface.
TEST(PackageLoad, ServicePipePackageLoadsWithItsDependencies) {
    const std::string d = "vendor.orvane.hal.hidloxa.v30_0.base.svcpipe@2.0::ISvcpipe";
    void* lib = dlopen(SVCPIPE_PACKAGE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_TRUE(hasStub(d));
    EXPECT_TRUE(hasPassthrough(d));
    for (const char* dep : {"vendor.orvane.hal.hidloxa.v30_0.base@2.0.so",
                            "vendor.orvane.hal.hidloxa.v30_0.base.av@2.0.so",
                            "vendor.orvane.hal.hidloxa.v30_0.base.dmx@2.0.so"}) {
        void* h = dlopen(dep, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(h, nullptr) << dep << " is not loaded";
        if (h) dlclose(h);
    }
    ASSERT_EQ(dlclose(lib), 0);
    EXPECT_FALSE(hasStub(d));
}


// The libraries a package library names as load-time dependencies, as
// readelf shows them.
std::set<std::string> neededBy(const std::string& library) {
    stb::testing::ChildOptions o;
    o.args = {"-d", "-W", library};
    auto r = stb::testing::run(READELF_PATH, o);
    EXPECT_EQ(r.status.code, 0) << r.err;
    std::set<std::string> needed;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(NEEDED)") == std::string::npos) continue;
        size_t open = line.find('['), close = line.rfind(']');
        if (open != std::string::npos && close > open) needed.insert(line.substr(open + 1, close - open - 1));
    }
    return needed;
}

// The pipe packages keep every declared dependency, those none of whose
// symbols they use included, and add no other library of this system.
TEST(PackageLoad, PipePackagesDeclareTheirLoadTimeDependencies) {
    const std::set<std::string> runtime = {"libstdc++.so.6", "libm.so.6", "libgcc_s.so.1", "libc.so.6",
                                           "libasan.so.8", "libubsan.so.1", "libtsan.so.2"};
    const std::set<std::string> platform = {"libhidlbase.so", "libutils.so", "libcutils.so", "liblog.so"};
    struct Case {
        const char* path;
        std::set<std::string> packages;
    } cases[] = {
        {SVCPIPE_PACKAGE_PATH,
         {"vendor.orvane.hal.hidloxa.v30_0.base@2.0.so", "vendor.orvane.hal.hidloxa.v30_0.base.av@2.0.so",
          "vendor.orvane.hal.hidloxa.v30_0.base.dmx@2.0.so"}},
        {TSPIPE_PACKAGE_PATH, {"vendor.orvane.hal.hidloxa.v30_0.base@2.0.so"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::set<std::string> needed = neededBy(c.path);
        std::set<std::string> expected = c.packages;
        expected.insert(platform.begin(), platform.end());
        for (const auto& lib : expected) EXPECT_TRUE(needed.count(lib)) << lib << " is not a load-time dependency";
        for (const auto& lib : needed) {
            EXPECT_TRUE(expected.count(lib) || runtime.count(lib)) << lib << " is not declared";
        }
    }
}

}  // namespace
