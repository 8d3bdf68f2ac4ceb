// Across real processes: the hardware service manager, the fake server with
// the seven services and the fake CA client, each in its own process with a
// private service-manager directory.
#include <signal.h>
#include <stdlib.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stbtest/process.h>

#include <android/hidl/manager/1.0/IServiceNotification.h>

#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IHwhidloxa.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IHwoxaDSC.h>

namespace {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Status;
namespace base = ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0;

// The runtime of this process binds its own socket, and keeps its connection
// to the service manager, from its first use for its whole life. So every case
// of this program shares one service manager in one directory, started at the
// first case and killed when the program ends; each case has its own server.
struct SharedServiceManager {
    stb::testing::TempDir dir;
    stb::testing::ChildProcesses kids;
    std::map<std::string, std::string> env;

    static SharedServiceManager& get() {
        static SharedServiceManager sm;
        return sm;
    }

    // Starts it at the first call; false when it could not start.
    bool start() {
        if (!env.empty()) return true;
        std::map<std::string, std::string> e;
        e["STB_HWSM_DIR"] = dir.file("hwsm");
        e["STB_PROPERTY_DIR"] = dir.file("props");
        e["STB_HIDL_LOOKUP_CAP"] = "200";
        stb::testing::ChildOptions sm;
        sm.env = e;
        sm.stdoutPath = dir.file("sm.out");
        if (kids.start(HELPER_HWSERVICEMANAGER_PATH, sm) < 0) return false;
        if (!stb::testing::waitForText(dir.file("sm.out"), "hwservicemanager: listening in")) return false;
        env = e;
        return true;
    }
};

class CrossProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        SharedServiceManager& sm = SharedServiceManager::get();
        ASSERT_TRUE(sm.start());
        env_ = sm.env;
        for (const auto& [k, v] : env_) setenv(k.c_str(), v.c_str(), 1);
        stb::testing::ChildOptions srv;
        srv.env = env_;
        srv.stdoutPath = dir_.file("server.out");
        server_ = kids_.start(HELPER_IFACE_FAKE_SERVER_PATH, srv);
        ASSERT_TRUE(stb::testing::waitForText(dir_.file("server.out"), "ready"));
    }

    stb::testing::TempDir dir_;
    stb::testing::ChildProcesses kids_;
    std::map<std::string, std::string> env_;
    pid_t server_ = -1;
};

// The fake CA client looks the services up, registers its callbacks and
// sends its commands; the server calls back into it.
TEST_F(CrossProcess, FakeClientSession) {
    stb::testing::ChildOptions cli;
    cli.env = env_;
    auto res = stb::testing::run(HELPER_FAKE_CA_CLIENT_PATH, cli, std::chrono::seconds(60));
    EXPECT_TRUE(res.status.exited) << res.err;
    EXPECT_EQ(res.status.code, 0) << res.out << res.err;
    EXPECT_NE(res.out.find("done 0"), std::string::npos) << res.out;
    EXPECT_EQ(res.out.find("FAIL"), std::string::npos) << res.out;
}

// This process as a client: a lookup gives a remote proxy; once the server
// is gone every call fails with the dead-object transport error and no
// result callback runs.
TEST_F(CrossProcess, DeadServerGivesDeadObject) {
    sp<base::Ihidloxa> core = base::Ihidloxa::getService("default");
    ASSERT_NE(core, nullptr);
    EXPECT_TRUE(core->isRemote());
    EXPECT_EQ(base::Ihidloxa::tryGetService("other"), nullptr);
    sp<base::IoxaDSC> dsc = base::IoxaDSC::getService();
    ASSERT_NE(dsc, nullptr);
    std::string out;
    ASSERT_TRUE(dsc->process(std::string("\0a", 2), [&](uint32_t, const hidl_string& o) { out = o; }).isOk());
    EXPECT_EQ(out, std::string("out\0put", 7));

    kids_.kill(server_, SIGKILL);
    stb::testing::ExitStatus st;
    ASSERT_TRUE(kids_.wait(server_, &st));
    bool called = false;
    auto r = dsc->process("x", [&](uint32_t, const hidl_string&) { called = true; });
    ASSERT_FALSE(r.isOk());
    EXPECT_EQ(r.getStatus().exceptionCode(), Status::EX_TRANSACTION_FAILED);
    EXPECT_EQ(r.getStatus().transactionError(), ::android::DEAD_OBJECT);
    EXPECT_FALSE(called);
    auto g = core->getGlobalStatus();
    ASSERT_FALSE(g.isOk());
    EXPECT_EQ(g.getStatus().transactionError(), ::android::DEAD_OBJECT);
    auto o = core->init_setCallback(nullptr);
    ASSERT_FALSE(o.isOk());
    EXPECT_EQ(o.getStatus().transactionError(), ::android::DEAD_OBJECT);
}

struct Notification : ::android::hidl::manager::V1_0::IServiceNotification {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> seen;
    ::android::hardware::Return<void> onRegistration(const hidl_string& fqName, const hidl_string& name,
                                                     bool preexisting) override {
        std::lock_guard<std::mutex> l(mu);
        seen.push_back(std::string(fqName) + "/" + std::string(name) + (preexisting ? " pre" : ""));
        cv.notify_all();
        return ::android::hardware::Void();
    }
};

// With one, a registration for Ihidloxa "default" is reported.
TEST_F(CrossProcess, NotificationOfARegisteredService) {
    sp<Notification> n = new Notification;
    ASSERT_TRUE(base::IoxaDSC::registerForNotifications("default", n));
    std::unique_lock<std::mutex> l(n->mu);
    EXPECT_TRUE(n->cv.wait_for(l, std::chrono::seconds(10), [&] { return !n->seen.empty(); }));
    if (!n->seen.empty()) {
        EXPECT_EQ(n->seen[0].rfind("vendor.orvane.hal.hidloxa.v30_0.base@2.0::IoxaDSC/default", 0), 0u) << n->seen[0];
    }
}

}  // namespace
