// Loading a package library registers one stub factory and one passthrough
// factory per interface under its descriptor; unloading removes them.
#include <dlfcn.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
