// Without a service manager a lookup gives null at once and a notification
// cannot be registered. A program of its own: a process that has reached a
// service manager keeps its connection.
#include <stdlib.h>

#include <gtest/gtest.h>
#include <stbtest/process.h>

#include <android/hidl/manager/1.0/IServiceNotification.h>

#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IHwhidloxa.h>

namespace {

using ::android::sp;
using ::android::hardware::hidl_string;
namespace base = ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0;

struct Notification : ::android::hidl::manager::V1_0::IServiceNotification {
    ::android::hardware::Return<void> onRegistration(const hidl_string&, const hidl_string&, bool) override {
        ADD_FAILURE() << "no service manager can report a registration";
        return ::android::hardware::Void();
    }
};

TEST(NoServiceManager, LookupAndNotificationFail) {
    stb::testing::TempDir dir;
    setenv("STB_HWSM_DIR", dir.file("none").c_str(), 1);
    EXPECT_EQ(base::Ihidloxa::tryGetService(), nullptr);
    sp<Notification> n = new Notification;
    EXPECT_FALSE(base::Ihidloxa::registerForNotifications("default", n));
}

}  // namespace
