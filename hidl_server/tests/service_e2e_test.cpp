// hidloxa_service across processes: the hardware service manager, the
// service on the simulated HAL core (driven through its control socket), an
// observer process, and this test as the CA client.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <android/log.h>
#include <gtest/gtest.h>
#include <hidl/HidlTransportSupport.h>
#include <hwbinder/ProcessState.h>
#include <log/log_testing.h>
#include <oxa_hal/oxa_hal_testing.h>
#include <stbtest/process.h>

#include "service_processes.h"
#include <vendor/orvane/hal/hidloxa/common/1.0/IMonitorCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/Ihidloxa.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/tspipe/2.0/ITspipe.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/svcpipe/2.0/ISvcpipe.h>
#include <vendor/orvane/hal/hidloxa/v30_0/pvr/2.0/IoxaPVR.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IoxaAV.h>

namespace {

namespace st = stb::testing;
namespace sim = oxahal::sim;
using android::sp;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::Return;
using android::hardware::Void;
using android::logtest::LogRecord;
using vendor::orvane::hal::hidloxa::common::V1_0::GlobalStatus;
using vendor::orvane::hal::hidloxa::common::V1_0::IMonitorCallback;
using vendor::orvane::hal::hidloxa::v30_0::base::V2_0::Ihidloxa;
using vendor::orvane::hal::hidloxa::v30_0::base::V2_0::IoxaAV;
using vendor::orvane::hal::hidloxa::v30_0::base::svcpipe::V2_0::ISvcpipe;
using vendor::orvane::hal::hidloxa::v30_0::base::tspipe::V2_0::ITspipe;
using vendor::orvane::hal::hidloxa::v30_0::pvr::V2_0::IoxaPVR;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// An observer in this process: records every status it is told.
struct Observer : public IMonitorCallback {
  Return<void> notifyGlobalStatus(GlobalStatus status) override {
    std::lock_guard<std::mutex> l(mu);
    seen.push_back(status);
    cv.notify_all();
    return Void();
  }
  bool waitFor(std::vector<GlobalStatus> want, std::chrono::milliseconds timeout = 20s) {
    std::unique_lock<std::mutex> l(mu);
    return cv.wait_for(l, timeout, [&] {
      // `want` appears in order in what was seen.
      size_t i = 0;
      for (GlobalStatus s : seen)
        if (i < want.size() && s == want[i]) ++i;
      return i == want.size();
    });
  }
  std::mutex mu;
  std::condition_variable cv;
  std::vector<GlobalStatus> seen;
};

struct Reply {
  uint32_t status = 0xFFFFFFFF;
  Bytes out;
  int calls = 0;
};

// A command word and what follows it.
Bytes cmd(int32_t c, const Bytes& extra = {}) {
  Bytes b = hidloxa_test::w({uint32_t(c)});
  b.resize(4 + extra.size());
  std::copy(extra.begin(), extra.end(), b.begin() + 4);
  return b;
}

// Whether `uid` (with group `gid`) may run the program at `path`: checked in
// a child that takes on that identity.
bool runnableBy(uid_t uid, gid_t gid, const std::string& path) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
    _exit(access(path.c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class ServiceTest : public st::ProcessTest {
 protected:
  void SetUp() override {
    smDir = hidloxa_test::serviceManagerDir();
    ASSERT_TRUE(hidloxa_test::startServiceManager(dir, children, 1, &manager))
        << st::readFile(dir.file("hwsm.err"));
  }

  // Starts the service with `conf` as its configuration file ("" : none) and
  // waits for its last registration and the HAL core's control socket unless
  // `wait` is false (a start that is meant to fail may end before the HAL core
  // opens that socket).
  pid_t startService(const std::string& conf = "", bool wait = true) {
    if (!conf.empty()) {
      EXPECT_TRUE(st::writeFile(dir.file("root/vendor/etc/hidloxa.conf"), conf));
    } else {
      EXPECT_TRUE(st::writeFile(dir.file("root/.keep"), ""));
    }
    service = hidloxa_test::startServiceProcess(dir, children);
    if (wait) {
      hal = std::make_unique<sim::ControlClient>(dir.file("hal.sock"));
      hidloxa_test::waitForLastRegistration();
      core = Ihidloxa::tryGetService();
      EXPECT_NE(core, nullptr) << log();
    }
    return service;
  }

  pid_t startObserver(const std::string& label) {
    st::ChildOptions o;
    o.args = {"--observe", label};
    o.env["STB_HWSM_DIR"] = smDir;
    o.env["STB_PROPERTY_DIR"] = dir.file("props");
    o.stdoutPath = dir.file(label + ".out");
    o.stderrPath = dir.file(label + ".err");
    pid_t pid = children.start(HELPER_HIDLOXA_CA_CLIENT_PATH, o);
    EXPECT_TRUE(st::waitForText(o.stdoutPath, "status READY")) << st::readFile(o.stderrPath);
    return pid;
  }

  std::string log() { return st::readFile(dir.file("service.log")); }
  // The service's own records (its hidloxa_* tags) at `priority` whose text
  // contains `part`.
  size_t logCount(int priority, const std::string& part) {
    size_t n = 0;
    for (const LogRecord& r : android::logtest::readLogFile(dir.file("service.log")))
      if (r.tag.rfind("hidloxa_", 0) == 0 && r.priority == priority && r.text.find(part) != std::string::npos) ++n;
    return n;
  }


 public:
  template <typename M>
  Reply call(M method, const Bytes& in) {
    Reply r;
    Return<void> ret = ((*core).*method)(hidl_string(reinterpret_cast<const char*>(in.data()), in.size()),
                                         [&](uint32_t status, const hidl_string& out) {
                                           r.status = status;
                                           r.out.assign(out.c_str(), out.c_str() + out.size());
                                           ++r.calls;
                                         });
    EXPECT_TRUE(ret.isOk()) << ret.description();
    return r;
  }

 protected:
  std::vector<std::string> halCalls() {
    std::vector<std::string> names;
    for (const sim::CallRecord& c : hal->callLog()) names.push_back(sim::fnName(c.fn));
    return names;
  }

  st::ExitStatus waitEnd(std::chrono::milliseconds t = 40s) {
    st::ExitStatus s;
    EXPECT_TRUE(children.wait(service, &s, t)) << "service still running";
    return s;
  }

  std::string smDir;
  pid_t manager = -1;
  pid_t service = -1;
  std::unique_ptr<sim::ControlClient> hal;
  sp<Ihidloxa> core;
};

TEST_F(ServiceTest, StartsInOrderAndRegistersSevenServices) {
  startService("server_loggers=SERVICE,SETUP,COMMON\nserver_log_level=VERBOSE\n");
  ASSERT_NE(core, nullptr);
  // Registration order, as the service manager saw it.
  std::string sm = st::readFile(dir.file("hwsm.err"));
  const char* order[] = {"base@2.0::Ihidloxa/default",         "base@2.0::IoxaAV/default",
                         "base@2.0::IoxaCRYPTO/default",       "base@2.0::IoxaDSC/default",
                         "base.svcpipe@2.0::ISvcpipe/default", "base.tspipe@2.0::ITspipe/default",
                         "pvr@2.0::IoxaPVR/default"};
  size_t at = 0;
  for (const char* s : order) {
    size_t p = sm.find(std::string("registered vendor.orvane.hal.hidloxa.v30_0.") + s, at);
    ASSERT_NE(p, std::string::npos) << s << "\n" << sm;
    at = p;
  }
  EXPECT_NE(ISvcpipe::tryGetService(), nullptr);
  EXPECT_NE(ITspipe::tryGetService(), nullptr);
  EXPECT_NE(IoxaAV::tryGetService(), nullptr);

  // Start-up traces in their order.
  std::vector<std::string> want = {"main()] Starting service...",
                                   "main()]   version information: 'HIDLOXA 30.0-5 build 25'",
                                   "main()]   supported HAL API: '30.0'",
                                   "hidloxa_serverfe_init()] step in... ",
                                   "global status updated from 'INITIALIZING' to 'READY'",
                                   "hidloxa_serverfe_init()] step out... "};
  auto records = android::logtest::readLogFile(dir.file("service.log"));
  size_t i = 0;
  for (const LogRecord& r : records)
    if (i < want.size() && r.text.find(want[i]) != std::string::npos) ++i;
  EXPECT_EQ(i, want.size()) << log();

  // The HAL core came up with the monitor callbacks.
  std::vector<std::string> calls = halCalls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "oxahal_init");
  EXPECT_EQ(calls[1], "hal_set_monitor");
}

// kill -9 of the service manager and a new one in its directory: the service
// registers its seven services again and a new client reaches it.
TEST_F(ServiceTest, RegistersAgainWhenTheServiceManagerRestarts) {
  startService();
  ASSERT_NE(core, nullptr);
  children.kill(manager, SIGKILL);
  st::ExitStatus es;
  ASSERT_TRUE(children.wait(manager, &es));
  st::ChildOptions o;
  o.env["STB_HWSM_DIR"] = smDir;
  o.stdoutPath = dir.file("hwsm-again.out");
  o.stderrPath = dir.file("hwsm-again.err");
  manager = children.start(HELPER_HWSERVICEMANAGER_PATH, o);
  ASSERT_TRUE(st::waitForText(o.stdoutPath, "listening")) << st::readFile(o.stderrPath);
  EXPECT_TRUE(st::waitForText(o.stderrPath,
                              "registered vendor.orvane.hal.hidloxa.v30_0.pvr@2.0::IoxaPVR/default"))
      << st::readFile(o.stderrPath) << log();

  st::ChildOptions c;
  c.env["STB_HWSM_DIR"] = smDir;
  c.env["STB_PROPERTY_DIR"] = dir.file("props");
  c.env["STB_HIDL_LOOKUP_CAP"] = "100";
  st::RunResult r = st::run(HELPER_HIDLOXA_CA_CLIENT_PATH, c, 60s);
  EXPECT_TRUE(r.status.exited && r.status.code == 0) << r.out << r.err;
  EXPECT_NE(r.out.find("connected to Ihidloxa/default"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("global status: READY"), std::string::npos) << r.out << r.err;
}

TEST_F(ServiceTest, RefusedRegistrationEndsTheStart) {
  // Another user holds ITspipe/default: the sixth registration is refused.
  st::ChildOptions o;
  o.args = {"tspipe"};
  o.env["STB_HWSM_DIR"] = smDir;
  o.stdoutPath = dir.file("squatter.out");
  o.stderrPath = dir.file("squatter.err");
  o.uid = 65534;
  o.gid = getegid();  // reaches the socket directory through the daemon's group
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  if (!runnableBy(o.uid, o.gid, HELPER_HIDLOXA_TEST_CALLBACKS_PATH))
    GTEST_SKIP() << "user " << o.uid << " cannot run " << HELPER_HIDLOXA_TEST_CALLBACKS_PATH
                 << " (the build tree lies in a directory other users cannot enter)";
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
  ASSERT_EQ(0, chmod(hidloxa_test::serviceManagerParent().path().c_str(), 0755));
  // The name is the other user's too: a service manager that says so.
  ASSERT_TRUE(st::writeFile(dir.file("root/vendor/etc/hwservice_registrants.conf"),
                            "vendor.orvane.hal.hidloxa.v30_0.base.tspipe@2.0::ITspipe 0 65534\n"));
  children.kill(manager, SIGKILL);
  st::ExitStatus es;
  ASSERT_TRUE(children.wait(manager, &es));
  ASSERT_EQ(0, unlink(dir.file("hwsm.out").c_str()));  // "listening" again from the new one
  ASSERT_TRUE(hidloxa_test::startServiceManager(dir, children, 1, &manager))
      << st::readFile(dir.file("hwsm.err"));
  children.start(HELPER_HIDLOXA_TEST_CALLBACKS_PATH, o);
  ASSERT_TRUE(st::waitForText(o.stdoutPath, "ready")) << st::readFile(o.stderrPath);
  startService("", false);
  st::ExitStatus s = waitEnd();
  EXPECT_EQ(s.signal, SIGABRT);
  size_t n = 0;
  for (const LogRecord& r : android::logtest::readLogFile(dir.file("service.log")))
    if (r.tag == "hidloxa_service" && r.priority == ANDROID_LOG_FATAL &&
        r.text == "Error while registering 'OXA-TSPIPE HAL' service: -1")
      ++n;
  EXPECT_EQ(n, 1u) << log();
  EXPECT_EQ(IoxaPVR::tryGetService(), nullptr);
}

TEST_F(ServiceTest, MonitorMethods) {
  startService();
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(static_cast<GlobalStatus>(core->getGlobalStatus()), GlobalStatus::READY);
  std::string build;
  ASSERT_TRUE(core->getBuildVersionInformation([&](const hidl_string& v) { build = v.c_str(); }).isOk());
  EXPECT_EQ(build, "HIDLOXA 30.0-5 build 25");
  uint16_t major = 0, minor = 9;
  ASSERT_TRUE(core->getSupportedHALAPIVersion([&](uint16_t a, uint16_t b) { major = a, minor = b; }).isOk());
  EXPECT_EQ(major, 30);
  EXPECT_EQ(minor, 0);
  std::vector<std::string> addons;
  ASSERT_TRUE(core->getSupportedAddons([&](const hidl_vec<hidl_string>& v) {
                    for (size_t i = 0; i < v.size(); ++i) addons.push_back(v[i].c_str());
                  }).isOk());
  EXPECT_EQ(addons, std::vector<std::string>{"pvr"});
  sp<Observer> obs = new Observer();
  ASSERT_TRUE(core->registerMonitorCallback("test", obs).isOk());
  EXPECT_TRUE(obs->waitFor({GlobalStatus::READY}));
  // No configuration file: no INFO line at all.
  EXPECT_EQ(logCount(ANDROID_LOG_INFO, ""), 0u) << log();
}

struct CommandCase {
  const char* name;
  Reply (*run)(ServiceTest&, const Bytes&);
  Bytes input;
  uint32_t status;
  Bytes out;
  int priority;  // 0: no log line checked
  std::string logPart;
};

TEST_F(ServiceTest, CommandMethodsAnswerAsTheModulesSay) {
  startService();
  ASSERT_NE(core, nullptr);
  auto version = [](ServiceTest& t, const Bytes& in) { return t.call(&Ihidloxa::version_process, in); };
  auto init = [](ServiceTest& t, const Bytes& in) { return t.call(&Ihidloxa::init_process, in); };
  auto platform = [](ServiceTest& t, const Bytes& in) { return t.call(&Ihidloxa::platform_process, in); };
  auto led = [](ServiceTest& t, const Bytes& in) { return t.call(&Ihidloxa::led_process, in); };
  auto seg = [](ServiceTest& t, const Bytes& in) { return t.call(&Ihidloxa::seg_process, in); };
  auto dmx = [](ServiceTest& t, const Bytes& in) { return t.call(&Ihidloxa::dmx_process, in); };
  Bytes core{'O', 'X', 'A', ' ', 'H', 'A', 'L', ' ', 'c', 'o', 'r', 'e', ' ', 's', 'i', 'm', 'u', 'l',
             'a', 't', 'o', 'r', ' ', '3', '0', '.', '0', 0};
  Bytes build{'H', 'I', 'D', 'L', 'O', 'X', 'A', ' ', '3', '0', '.', '0', '-', '5', ' ', 'b',
              'u', 'i', 'l', 'd', ' ', '2', '5', 0};
  const CommandCase cases[] = {
      {"version empty", version, {}, 0, core, 0, ""},
      {"version short", version, {0, 0}, 0, core, 0, ""},
      {"version api", version, cmd(2), 0, {0x1E, 0, 0, 0, 0, 0, 0, 0}, 0, ""},
      {"version build trailing", version, cmd(3, {1, 2, 3, 4, 5, 6}), 0, build, 0, ""},
      {"version -1", version, cmd(-1), 1, {}, ANDROID_LOG_ERROR, "version_process()] received unknown cmd (-1)!"},
      {"version 4", version, cmd(4), 1, {}, ANDROID_LOG_ERROR, "version_process()] received unknown cmd (4)!"},
      {"init empty", init, {}, 0, {}, ANDROID_LOG_WARN, "init_process()] 'initialize' ignored since managed HIDL server side..."},
      {"init short", init, {2}, 0, {}, ANDROID_LOG_WARN, "init_process()] 'initialize' ignored"},
      {"init 2 trailing", init, cmd(2, {7, 7, 7, 7}), 0, {}, ANDROID_LOG_WARN, "'set/reset monitoring' ignored"},
      {"init -1", init, cmd(-1), 1, {}, ANDROID_LOG_ERROR, "init_process()] received unknown cmd (-1)!"},
      {"platform 1", platform, cmd(1), 0, {}, ANDROID_LOG_WARN, "platform_process()] 'infrastructure init' ignored"},
      {"led", led, cmd(0), 1, {}, ANDROID_LOG_ERROR, "led_process()] received unknown cmd (0)! Front Panel LED not implemented!"},
      {"seg", seg, cmd(1), 1, {}, ANDROID_LOG_ERROR, "seg_process()] received unknown cmd (1)! Front Panel SEG not implemented!"},
      {"dmx unserved", dmx, cmd(20), 1, {}, ANDROID_LOG_ERROR, "dmx_process()] received unknown cmd (20)!"},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = c.priority ? logCount(c.priority, c.logPart) : 0;
    Reply r = c.run(*this, c.input);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    if (c.priority) {
      EXPECT_EQ(logCount(c.priority, c.logPart), before + 1) << log();
    }
  }
  // A command number past the AV module's table is not served.
  sp<IoxaAV> av = IoxaAV::tryGetService();
  ASSERT_NE(av, nullptr);
  Reply r;
  ASSERT_TRUE(av->process(hidl_string("\x52\x00\x00\x00", 4), [&](uint32_t s, const hidl_string& o) {
                  r.status = s;
                  r.out.assign(o.c_str(), o.c_str() + o.size());
                  ++r.calls;
                }).isOk());
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.status, 1u);
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(logCount(ANDROID_LOG_ERROR, "process()] received unknown cmd (82)!"), 1u);
}

TEST_F(ServiceTest, PipesPassTheirArgumentsToTheHal) {
  startService();
  sp<ITspipe> ts = ITspipe::tryGetService();
  sp<ISvcpipe> svc = ISvcpipe::tryGetService();
  ASSERT_NE(ts, nullptr);
  ASSERT_NE(svc, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(ts->Init()), 0u);
  EXPECT_EQ(logCount(ANDROID_LOG_WARN, "Init()] 'init' ignored since managed HIDL server side..."), 1u);
  hal->setResult("TSPIPE_HAL_Connect", 9);
  hal->clearLog();
  EXPECT_EQ(static_cast<uint32_t>(ts->Connect(3, -4)), 9u);
  auto calls = hal->callLog();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].arg("in").value, 3u);
  EXPECT_EQ(static_cast<int64_t>(calls[0].arg("out").value), -4);

  using vendor::orvane::hal::hidloxa::v30_0::base::svcpipe::V2_0::Chid;
  using vendor::orvane::hal::hidloxa::v30_0::base::svcpipe::V2_0::Input;
  using vendor::orvane::hal::hidloxa::v30_0::base::svcpipe::V2_0::Output;
  hal->clearLog();
  EXPECT_EQ(static_cast<uint32_t>(svc->Connects({}, {}, 0x55, {})), 0u);
  hidl_vec<Input> two;
  two.resize(2);
  memset(&two[0], 0x11, sizeof(Input));
  memset(&two[1], 0x22, sizeof(Input));
  EXPECT_EQ(static_cast<uint32_t>(svc->Disconnects(two, {}, 1, {})), 0u);
  calls = hal->callLog();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].arg("p_in").null);
  EXPECT_TRUE(calls[0].arg("p_out").null);
  EXPECT_TRUE(calls[0].arg("p_chid").null);
  EXPECT_EQ(calls[0].arg("mask").value, 0x55u);
  EXPECT_FALSE(calls[1].arg("p_in").null);
  EXPECT_EQ(calls[1].arg("p_in").bytes, Bytes(8, 0x11));
}

TEST_F(ServiceTest, ObserverDeathResetsTheService) {
  startService();
  ASSERT_NE(core, nullptr);
  sp<Observer> obs = new Observer();
  ASSERT_TRUE(core->registerMonitorCallback("test", obs).isOk());
  ASSERT_TRUE(obs->waitFor({GlobalStatus::READY}));
  pid_t observer = startObserver("ca");
  hal->clearLog();
  children.kill(observer, SIGKILL);
  ASSERT_TRUE(obs->waitFor({GlobalStatus::READY, GlobalStatus::RESETING, GlobalStatus::READY})) << log();
  std::vector<std::string> calls = halCalls();
  EXPECT_EQ(calls, (std::vector<std::string>{"hal_set_monitor", "oxahal_term", "oxahal_init", "hal_set_monitor"}));
  auto log = hal->callLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_TRUE(log[0].arg("p_monitor").null);
  EXPECT_FALSE(log[3].arg("p_monitor").null);
  EXPECT_EQ(static_cast<GlobalStatus>(core->getGlobalStatus()), GlobalStatus::READY);
}

TEST_F(ServiceTest, ResetWhileAHalThreadIsParkedInReadKey) {
  startService();
  ASSERT_NE(core, nullptr);
  sp<Observer> obs = new Observer();
  ASSERT_TRUE(core->registerMonitorCallback("test", obs).isOk());
  hal->setKeyReader(true);
  // The first reset starts a key reader with the new HAL core; the second
  // resets while it is parked in UIN_ReadKey.
  children.kill(startObserver("first"), SIGKILL);
  ASSERT_TRUE(obs->waitFor({GlobalStatus::READY, GlobalStatus::RESETING, GlobalStatus::READY}));
  children.kill(startObserver("second"), SIGKILL);
  ASSERT_TRUE(obs->waitFor({GlobalStatus::READY, GlobalStatus::RESETING, GlobalStatus::READY,
                            GlobalStatus::RESETING, GlobalStatus::READY}))
      << log();
  EXPECT_TRUE(hal->isUp());
  Reply r = call(&Ihidloxa::version_process, cmd(3));
  EXPECT_EQ(r.status, 0u);
}

TEST_F(ServiceTest, HalFatalErrorAborts) {
  startService();
  pid_t observer = startObserver("ca");
  (void)observer;
  try {
    hal->raise("fatal tuner lost", 5s);  // the service ends before it answers
  } catch (const std::exception&) {
  }
  st::ExitStatus s = waitEnd();
  EXPECT_FALSE(s.exited);
  EXPECT_EQ(s.signal, SIGABRT);
  EXPECT_TRUE(st::waitForText(dir.file("ca.out"), "status ABORTING"));
  EXPECT_EQ(logCount(ANDROID_LOG_FATAL, "hidloxa_init_notifyFatalError()] HAL fatal error! description 'tuner lost'"), 1u)
      << log();
  EXPECT_EQ(logCount(ANDROID_LOG_FATAL, "aborting due to a fatal error..."), 1u);
}

TEST_F(ServiceTest, HeartbeatExpiryAbortsWithTheWatchdogDisabled) {
  startService();
  pid_t observer = startObserver("ca");
  (void)observer;
  hal->raise("setheartbeat 1000", 5s);
  st::ExitStatus s = waitEnd();
  EXPECT_EQ(s.signal, SIGABRT);
  EXPECT_EQ(logCount(ANDROID_LOG_ERROR, "The timeout (5000 ms) for the client 'OXA HAL Monitor' has been reached"), 1u)
      << log();
  EXPECT_TRUE(st::waitForText(dir.file("ca.out"), "status ABORTING"));
}

// The guard names the call; with the watchdog on, a hung HAL call ends the
// service at the first check after its time-out.
TEST_F(ServiceTest, HungHalCallEndsTheServiceWhenGuarded) {
  startService("server_watchdog_enable=yes\nserver_watchdog_timeout=5000\n");
  sp<ITspipe> ts = ITspipe::tryGetService();
  ASSERT_NE(ts, nullptr);
  hal->hang("TSPIPE_HAL_Connect");
  auto started = std::chrono::steady_clock::now();
  std::thread caller([ts] { ts->Connect(1, 2).isOk(); });
  ASSERT_TRUE(hal->waitHung("TSPIPE_HAL_Connect", 1, 10s));
  st::ExitStatus s = waitEnd();
  caller.join();
  EXPECT_EQ(s.signal, SIGABRT);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(logCount(ANDROID_LOG_ERROR,
                     "The timeout (5000 ms) for the client 'TSPIPE_HAL_Connect(in, out)' has been reached"),
            1u)
      << log();
}

TEST_F(ServiceTest, HungHalCallIsNotWatchedWhenTheGuardIsOff) {
  startService();
  sp<ITspipe> ts = ITspipe::tryGetService();
  ASSERT_NE(ts, nullptr);
  hal->setResult("TSPIPE_HAL_Connect", 4);
  hal->hang("TSPIPE_HAL_Connect");
  uint32_t result = 0;
  std::thread caller([ts, &result] { result = ts->Connect(1, 2).withDefault(99); });
  ASSERT_TRUE(hal->waitHung("TSPIPE_HAL_Connect", 1, 10s));
  // Past the watchdog's longest sleep: still serving.
  std::this_thread::sleep_for(17s);
  EXPECT_EQ(::kill(service, 0), 0);
  hal->release("TSPIPE_HAL_Connect");
  caller.join();
  EXPECT_EQ(result, 4u);
  EXPECT_EQ(logCount(ANDROID_LOG_ERROR, "has been reached"), 0u);
}

}  // namespace
