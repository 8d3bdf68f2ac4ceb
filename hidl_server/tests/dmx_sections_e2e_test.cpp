// Section buffers across processes: hidloxa_service_probed (the service with
// probes of its section allocator) on the simulated HAL core, the DMX
// callback in this process or in hidloxa_test_callbacks, and a monitor client
// (hidloxa_ca_client --observe) whose death resets the service. Every check
// of who frees a section reads the allocator's bytes in use and the HAL
// core's section totals.
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <android/log.h>
#include <gtest/gtest.h>
#include <log/log_testing.h>
#include <oxa_hal/oxa_hal_testing.h>
#include <stbtest/process.h>

#include "service_processes.h"
#include <vendor/orvane/hal/hidloxa/common/1.0/IMonitorCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/Ihidloxa.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IoxaDMXCallback.h>

namespace {

namespace st = stb::testing;
namespace sim = oxahal::sim;
using android::sp;
using android::hardware::hidl_string;
using android::hardware::Return;
using android::hardware::Void;
using vendor::orvane::hal::hidloxa::common::V1_0::GlobalStatus;
using vendor::orvane::hal::hidloxa::common::V1_0::IMonitorCallback;
using vendor::orvane::hal::hidloxa::v30_0::base::V2_0::Ihidloxa;
using vendor::orvane::hal::hidloxa::v30_0::base::V2_0::IoxaDMXCallback;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using hidloxa_test::w;
using hidloxa_test::str;

constexpr uint32_t kChannel = 5, kFilter = 6, kPid = 18, kSectionType = 0xF1CA;


// Control-socket event line of a section of `size` bytes on the registered
// channel and filter.
std::string sectionEvent(size_t size, uint32_t slot) {
  static const char d[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    hex.push_back(d[(i >> 4) & 15]);
    hex.push_back(d[i & 15]);
  }
  return "section " + std::to_string(kChannel) + " " + std::to_string(kFilter) + " " + std::to_string(kPid) + " " +
         std::to_string(kSectionType) + " " + (hex.empty() ? "-" : hex) + " " + std::to_string(slot);
}

struct Usage {
  uint64_t bytes = 0, blocks = 0;
  bool operator==(const Usage& o) const { return bytes == o.bytes && blocks == o.blocks; }
};
std::ostream& operator<<(std::ostream& o, const Usage& u) { return o << u.bytes << " bytes in " << u.blocks << " blocks"; }

struct Released {
  uint64_t count = 0;
  Usage held;          // what the heaps still held at release
  uint64_t buffers = 0;  // buffers handed out through the record and never freed
};
// Buffers handed out and freed through the lent records since the start.
struct Buffers {
  uint64_t allocated = 0, freed = 0, badFrees = 0, live = 0;
};

std::string text(const sim::SectionCounts& c) {
  std::ostringstream o;
  o << "raised " << c.raised << " delivered " << c.delivered << " allocated " << c.allocated << " allocFailed "
    << c.allocFailed << " accepted " << c.accepted << " freedByCore " << c.freedByCore;
  return o.str();
}

// The client's DMX callback in this process: answers 0 for even slot ids and
// `oddAnswer` for odd ones; the section with slot id `holdSlot` is held (the
// call does not return) until letGo().
struct DmxClient : IoxaDMXCallback {
  std::mutex mu;
  std::condition_variable cv;
  uint32_t oddAnswer = 5;
  uint32_t holdSlot = 0;  // 0: none
  bool holding = false, let = false;
  size_t seen = 0, answeredZero = 0;
  std::vector<Bytes> events;

  Return<uint32_t> notifyFilterEvent(const hidl_string& s) override {
    Bytes b(s.c_str(), s.c_str() + s.size());
    uint32_t slot = 0;
    if (b.size() >= 24) memcpy(&slot, b.data() + 20, 4);
    std::unique_lock<std::mutex> l(mu);
    events.push_back(std::move(b));
    ++seen;
    if (slot != 0 && slot == holdSlot) {
      holding = true;
      cv.notify_all();
      cv.wait(l, [&] { return let; });
      holding = false;
    }
    uint32_t answer = slot % 2 ? oddAnswer : 0;
    if (answer == 0) ++answeredZero;
    cv.notify_all();
    return answer;
  }
  Return<void> notifyPESData(const hidl_string&) override { return Void(); }

  void hold(uint32_t slot) {
    std::lock_guard<std::mutex> g(mu);
    holdSlot = slot;
    let = false;
  }
  bool waitHolding() {
    std::unique_lock<std::mutex> l(mu);
    return cv.wait_for(l, 20s, [&] { return holding; });
  }
  bool waitSeen(size_t n) {
    std::unique_lock<std::mutex> l(mu);
    return cv.wait_for(l, 20s, [&] { return seen >= n; });
  }
  void letGo() {
    std::lock_guard<std::mutex> g(mu);
    let = true;
    holdSlot = 0;
    cv.notify_all();
  }
};

// A monitor observer in this process: records every status it is told.
struct Observer : IMonitorCallback {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<GlobalStatus> seen;
  Return<void> notifyGlobalStatus(GlobalStatus status) override {
    std::lock_guard<std::mutex> l(mu);
    seen.push_back(status);
    cv.notify_all();
    return Void();
  }
  // `want` appears in order in what was seen.
  bool waitFor(std::vector<GlobalStatus> want) {
    std::unique_lock<std::mutex> l(mu);
    return cv.wait_for(l, 30s, [&] {
      size_t i = 0;
      for (GlobalStatus s : seen)
        if (i < want.size() && s == want[i]) ++i;
      return i == want.size();
    });
  }
};

class DmxSectionsE2E : public st::ProcessTest {
 protected:
  void SetUp() override {
    smDir = hidloxa_test::serviceManagerDir();
    ASSERT_TRUE(hidloxa_test::startServiceManager(dir, children, 3)) << st::readFile(dir.file("hwsm.err"));
    // Calls run guarded, with room for a loaded sanitizer run while a test
    // holds a section in the client.
    ASSERT_TRUE(st::writeFile(dir.file("root/vendor/etc/hidloxa.conf"),
                              "server_watchdog_enable=yes\nserver_watchdog_timeout=30000\n"
                              "server_loggers=DMX\nserver_log_level=ERROR\n"));
    service = hidloxa_test::startServiceProcess(dir, children, HELPER_HIDLOXA_SERVICE_PROBED_PATH);
    hal = std::make_unique<sim::ControlClient>(dir.file("hal.sock"));
    hidloxa_test::waitForLastRegistration();
    core = Ihidloxa::tryGetService();
    ASSERT_NE(core, nullptr) << st::readFile(dir.file("service.err"));
  }

  void TearDown() override {
    for (const sp<DmxClient>& c : clients) c->letGo();  // after a failed assertion too
    // Whatever a test did, the service's sanitizer found nothing.
    std::string err = st::readFile(dir.file("service.err"));
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                               "runtime error:"})
      EXPECT_EQ(err.find(report), std::string::npos) << err;
    st::ProcessTest::TearDown();
  }

  sp<DmxClient> newClient() {
    clients.push_back(new DmxClient());
    return clients.back();
  }

  uint32_t dmx(const Bytes& in) {
    uint32_t status = 0xFFFFFFFF;
    EXPECT_TRUE(core->dmx_process(str(in), [&](uint32_t s, const hidl_string&) { status = s; }).isOk());
    return status;
  }
  // The client's callback and the section-callback registration (command 11).
  // The two-way command follows the oneway dmx_setCallback on this thread's
  // connection, so when it returns the service holds the callback.
  void registerSections(const sp<IoxaDMXCallback>& cb, uint32_t context) {
    ASSERT_TRUE(core->dmx_setCallback(cb).isOk());
    ASSERT_EQ(dmx(w({11, kChannel, kFilter, context})), 0u);
  }

  Usage inUse() {
    std::string r = hal->probe("section_bytes_in_use");
    Usage u;
    EXPECT_EQ(sscanf(r.c_str(), "%lu %lu", &u.bytes, &u.blocks), 2) << "no allocator: " << r;
    return u;
  }
  Released released() {
    std::string r = hal->probe("section_allocators_released");
    Released x;
    EXPECT_EQ(sscanf(r.c_str(), "%lu %lu %lu %lu", &x.count, &x.held.bytes, &x.held.blocks, &x.buffers), 4) << r;
    return x;
  }
  Buffers buffers() {
    std::string r = hal->probe("section_buffers");
    Buffers b;
    EXPECT_EQ(sscanf(r.c_str(), "%lu %lu %lu %lu", &b.allocated, &b.freed, &b.badFrees, &b.live), 4) << r;
    return b;
  }
  // With nothing in flight: every buffer taken through a lent record was
  // freed exactly once, or went with an allocator that a reset released.
  void expectEveryBufferFreedOnce(uint64_t allocated) {
    Buffers b = buffers();
    Released r = released();
    EXPECT_EQ(b.allocated, allocated);
    EXPECT_EQ(b.badFrees, 0u) << "double or foreign frees";
    EXPECT_EQ(b.live, 0u);
    EXPECT_EQ(b.allocated, b.freed + r.buffers);
  }
  void post(size_t size, uint32_t slot) { EXPECT_EQ(hal->request("post " + sectionEvent(size, slot)), "pending"); }
  // Waits until the HAL core's totals satisfy `done`.
  template <typename Done>
  bool waitCounts(Done done) {
    auto until = std::chrono::steady_clock::now() + 20s;
    while (!done(hal->sectionCounts())) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  size_t logCount(int priority, const std::string& part) {
    size_t n = 0;
    for (const android::logtest::LogRecord& r : android::logtest::readLogFile(dir.file("service.log")))
      if (r.priority == priority && r.text.find(part) != std::string::npos) ++n;
    return n;
  }
  // hidloxa_test_callbacks with `args`, its DMX callback registered as
  // "test"; -1 when it did not get ready.
  pid_t startCallbacksProcess(const std::vector<std::string>& args) {
    st::ChildOptions c;
    c.args = args;
    c.env["STB_HWSM_DIR"] = smDir;
    c.env["STB_PROPERTY_DIR"] = dir.file("props");
    c.stdoutPath = dir.file("client.out");
    c.stderrPath = dir.file("client.err");
    pid_t pid = children.start(HELPER_HIDLOXA_TEST_CALLBACKS_PATH, c);
    if (!st::waitForText(c.stdoutPath, "ready")) {
      ADD_FAILURE() << st::readFile(c.stderrPath);
      return -1;
    }
    return pid;
  }
  bool serviceAlive() { return ::kill(service, 0) == 0 && dmx(w({2})) == 0u; }

  std::string smDir;
  pid_t service = -1;
  std::unique_ptr<sim::ControlClient> hal;
  sp<Ihidloxa> core;
  std::vector<sp<DmxClient>> clients;  // callbacks of this process
};

// Answer 0: the service frees the section; any other answer leaves it to the
// HAL core, which frees it itself. Either way the heap is back where it was.
TEST_F(DmxSectionsE2E, AcceptedSectionsAreFreedByTheServiceRefusedOnesByTheHalCore) {
  sp<DmxClient> cb = newClient();
  registerSections(cb, 0xC0DE);
  const Usage base = inUse();
  EXPECT_EQ(base, Usage{});
  struct Case {
    uint32_t slot;  // even: answered 0, odd: answered 5
    size_t size;
  } cases[] = {{2, 100}, {1, 100}, {4, 4096}, {3, 4096}, {6, 1}, {5, 1},
               {8, 5000}, {7, 5000}};  // beyond the heap's limit: the C heap, not counted
  for (const Case& c : cases) {
    SCOPED_TRACE("slot " + std::to_string(c.slot) + ", " + std::to_string(c.size) + " bytes");
    sim::SectionCounts before = hal->sectionCounts();
    sim::ControlClient::Outcome o = hal->raise(sectionEvent(c.size, c.slot));
    EXPECT_EQ(o.state, sim::Event::State::Delivered);
    const bool accept = c.slot % 2 == 0;
    EXPECT_EQ(o.result, accept ? 0u : 5u);
    sim::SectionCounts d = hal->sectionCounts() - before;
    EXPECT_EQ(text(d), text({1, 1, 1, 0, accept ? 1u : 0u, accept ? 0u : 1u}));
    EXPECT_EQ(inUse(), base);
  }
  expectEveryBufferFreedOnce(8);  // the C heap's two included
  std::lock_guard<std::mutex> g(cb->mu);
  ASSERT_EQ(cb->events.size(), 8u);
  // The client got the section bytes with its context.
  Bytes first = w({kPid, kSectionType, 0xC0DE, 100, 0, 2});
  for (int i = 0; i < 100; ++i) first.push_back(uint8_t(i));
  EXPECT_EQ(cb->events[0], first);
}

// While the client's callback runs, the section occupies its block (101
// bytes take 104); it is freed by whoever the answer names once it returns.
TEST_F(DmxSectionsE2E, ASectionHeldByTheClientShowsInTheAllocator) {
  sp<DmxClient> cb = newClient();
  registerSections(cb, 7);
  const Usage base = inUse();
  for (uint32_t slot : {8u, 9u}) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    sim::SectionCounts before = hal->sectionCounts();
    cb->hold(slot);
    post(101, slot);
    ASSERT_TRUE(cb->waitHolding());
    EXPECT_EQ(inUse(), (Usage{base.bytes + 104, base.blocks + 1}));
    EXPECT_EQ(buffers().live, 1u);
    cb->letGo();
    ASSERT_TRUE(waitCounts([&](const sim::SectionCounts& c) {
      return c.accepted + c.freedByCore == before.accepted + before.freedByCore + 1;
    })) << text(hal->sectionCounts());
    sim::SectionCounts d = hal->sectionCounts() - before;
    EXPECT_EQ(text(d), text({1, 1, 1, 0, slot == 8 ? 1u : 0u, slot == 8 ? 0u : 1u}));
    EXPECT_EQ(inUse(), base);
  }
  expectEveryBufferFreedOnce(2);
}

// The DMX callback lives in hidloxa_test_callbacks, which is killed while it
// holds a section: the call fails, the HAL core frees the section, and so it
// goes for every section after it. The service keeps serving.
TEST_F(DmxSectionsE2E, ADeadDmxClientLeaksNoSection) {
  pid_t client = startCallbacksProcess({});
  ASSERT_GT(client, 0);
  sp<IoxaDMXCallback> remote = IoxaDMXCallback::tryGetService("test");
  ASSERT_NE(remote, nullptr);
  registerSections(remote, 0x51);
  const Usage base = inUse();
  const sim::SectionCounts start = hal->sectionCounts();

  // Alive: slot 0 is accepted, so the service frees it.
  sim::ControlClient::Outcome o = hal->raise(sectionEvent(188, 0));
  EXPECT_EQ(o.state, sim::Event::State::Delivered);
  EXPECT_EQ(o.result, 0u);
  EXPECT_EQ(inUse(), base);

  // In flight when the client dies.
  post(188, 0xDEAD);
  ASSERT_TRUE(st::waitForText(dir.file("client.out"), "holding"));
  EXPECT_EQ(inUse(), (Usage{base.bytes + 188, base.blocks + 1}));
  EXPECT_EQ(buffers().live, 1u);
  children.kill(client, SIGKILL);
  st::ExitStatus es;
  ASSERT_TRUE(children.wait(client, &es));
  ASSERT_TRUE(waitCounts([&](const sim::SectionCounts& n) { return n.freedByCore == start.freedByCore + 1; }))
      << text(hal->sectionCounts());
  EXPECT_EQ(inUse(), base);

  // After its death: each call fails (1) and the section stays the HAL core's.
  for (uint32_t slot : {0u, 1u, 2u}) {
    o = hal->raise(sectionEvent(188, slot));
    EXPECT_EQ(o.state, sim::Event::State::Delivered);
    EXPECT_EQ(o.result, 1u);
    EXPECT_EQ(inUse(), base);
  }
  sim::SectionCounts d = hal->sectionCounts() - start;
  EXPECT_EQ(text(d), text({5, 5, 5, 0, 1, 4}));
  EXPECT_TRUE(serviceAlive());
  EXPECT_EQ(logCount(ANDROID_LOG_ERROR, "hidloxa_dmx_notifySection()] service is dead!"), 4u)
      << st::readFile(dir.file("service.log"));

  // A new client takes over.
  sp<DmxClient> next = newClient();
  registerSections(next, 0x52);
  o = hal->raise(sectionEvent(188, 2));
  EXPECT_EQ(o.state, sim::Event::State::Delivered);
  EXPECT_EQ(o.result, 0u);
  EXPECT_EQ(inUse(), base);
  expectEveryBufferFreedOnce(6);
}

// The CA client holds both the DMX callback and a monitor callback: its death
// with a section in flight fails that call and resets the service, whose HAL
// core term waits for the failed call. The HAL core frees the section into the
// allocator before the reset releases it.
TEST_F(DmxSectionsE2E, AClientThatAlsoMonitorsDiesWithASectionInFlight) {
  sp<Observer> obs = new Observer();
  ASSERT_TRUE(core->registerMonitorCallback("test", obs).isOk());
  pid_t client = startCallbacksProcess({"monitor"});
  ASSERT_GT(client, 0);
  sp<IoxaDMXCallback> remote = IoxaDMXCallback::tryGetService("test");
  ASSERT_NE(remote, nullptr);
  registerSections(remote, 0x53);
  post(1024, 0xDEAD);
  ASSERT_TRUE(st::waitForText(dir.file("client.out"), "holding"));
  EXPECT_EQ(inUse(), (Usage{1024, 1}));
  children.kill(client, SIGKILL);
  ASSERT_TRUE(obs->waitFor({GlobalStatus::READY, GlobalStatus::RESETING, GlobalStatus::READY}));
  EXPECT_EQ(text(hal->sectionCounts()), text({1, 1, 1, 0, 0, 1}));
  Released r = released();
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(r.held, Usage{});
  expectEveryBufferFreedOnce(1);

  EXPECT_TRUE(serviceAlive());
  sp<DmxClient> next = newClient();
  registerSections(next, 0x54);
  sim::ControlClient::Outcome o = hal->raise(sectionEvent(1024, 2));
  EXPECT_EQ(o.state, sim::Event::State::Delivered);
  EXPECT_EQ(o.result, 0u);
  EXPECT_EQ(inUse(), Usage{});
  expectEveryBufferFreedOnce(2);
}

// A flood of sections posted without waiting, with the monitor client killed
// in the middle so that the service resets. Every raised section is either
// delivered or dropped; every section taken from the allocator is freed once,
// by the service or by the HAL core, or was still held by the allocator the
// reset released. Afterwards the service serves a new registration from its
// new allocator.
class DmxSectionsResetE2E : public DmxSectionsE2E {
 protected:
  void SetUp() override {
    DmxSectionsE2E::SetUp();
    if (HasFatalFailure()) return;
    obs = new Observer();
    ASSERT_TRUE(core->registerMonitorCallback("test", obs).isOk());
    ASSERT_TRUE(obs->waitFor({GlobalStatus::READY}));
    st::ChildOptions o;
    o.args = {"--observe", "ca"};
    o.env["STB_HWSM_DIR"] = smDir;
    o.env["STB_PROPERTY_DIR"] = dir.file("props");
    o.stdoutPath = dir.file("ca.out");
    o.stderrPath = dir.file("ca.err");
    monitorClient = children.start(HELPER_HIDLOXA_CA_CLIENT_PATH, o);
    ASSERT_TRUE(st::waitForText(o.stdoutPath, "status READY")) << st::readFile(o.stderrPath);
    cb = newClient();
    registerSections(cb, 0xF100D);
    base = inUse();
    start = hal->sectionCounts();
  }

  // What the flood left behind, then one section through a new registration.
  void checkAccountsAndServeAgain(uint64_t raised) {
    // A section raised now runs after every one posted before it; with no
    // registration since the reset it is dropped.
    EXPECT_EQ(hal->raise(sectionEvent(64, 2)).state, sim::Event::State::Dropped);
    ++raised;
    sim::SectionCounts d = hal->sectionCounts() - start;
    SCOPED_TRACE(text(d));
    Released r = released();
    EXPECT_EQ(r.count, 1u);
    EXPECT_EQ(d.raised, raised);
    EXPECT_LE(d.delivered, d.raised);
    EXPECT_EQ(d.allocFailed, 0u);
    EXPECT_EQ(d.allocated, d.delivered);
    // Each allocated section was freed once, by the service (accepted) or
    // by the HAL core, before the reset released the allocator, which took
    // nothing with it.
    EXPECT_EQ(d.allocated, d.accepted + d.freedByCore);
    EXPECT_EQ(r.held, Usage{});
    EXPECT_EQ(r.buffers, 0u);
    expectEveryBufferFreedOnce(hal->sectionCounts().allocated);
    {
      std::lock_guard<std::mutex> g(cb->mu);
      EXPECT_EQ(cb->answeredZero, d.accepted);
      EXPECT_LE(cb->seen, d.delivered);
    }

    EXPECT_TRUE(serviceAlive());
    EXPECT_EQ(static_cast<GlobalStatus>(core->getGlobalStatus()), GlobalStatus::READY);
    sp<DmxClient> again = newClient();
    registerSections(again, 0xA9A1);
    EXPECT_EQ(inUse(), Usage{});  // the new allocator
    sim::SectionCounts before = hal->sectionCounts();
    sim::ControlClient::Outcome o = hal->raise(sectionEvent(100, 4));
    EXPECT_EQ(o.state, sim::Event::State::Delivered);
    EXPECT_EQ(o.result, 0u);
    EXPECT_EQ(text(hal->sectionCounts() - before), text({1, 1, 1, 0, 1, 0}));
    EXPECT_EQ(inUse(), Usage{});
    EXPECT_TRUE(again->waitSeen(1));
    expectEveryBufferFreedOnce(hal->sectionCounts().allocated);
  }

  sp<Observer> obs;
  pid_t monitorClient = -1;
  sp<DmxClient> cb;
  Usage base;
  sim::SectionCounts start;
};

// The reset starts while the client holds section 20: the HAL core's term
// waits for that call, the rest of the queue is dropped, and sections posted
// during and after the reset are dropped too.
TEST_F(DmxSectionsResetE2E, ResetWhileTheClientHoldsASectionOfTheFlood) {
  constexpr uint32_t kHeld = 20;
  cb->hold(kHeld);
  uint32_t slot = 0;
  while (slot < 200) post(100, ++slot);
  ASSERT_TRUE(cb->waitHolding());
  EXPECT_EQ(inUse(), (Usage{base.bytes + 100, base.blocks + 1}));
  EXPECT_EQ(buffers().live, 1u);
  children.kill(monitorClient, SIGKILL);
  ASSERT_TRUE(obs->waitFor({GlobalStatus::READY, GlobalStatus::RESETING}));
  ASSERT_TRUE(hal->waitForCalls("oxahal_term", 1, 20s));
  while (slot < 300) post(100, ++slot);
  cb->letGo();
  ASSERT_TRUE(obs->waitFor({GlobalStatus::READY, GlobalStatus::RESETING, GlobalStatus::READY}));
  while (slot < 350) post(100, ++slot);
  // Exactly the first 20 reached the client; the even ones were accepted.
  sim::SectionCounts d = hal->sectionCounts() - start;
  EXPECT_EQ(text(d), text({350, kHeld, kHeld, 0, kHeld / 2, kHeld / 2}));
  checkAccountsAndServeAgain(350);
}

// Nothing held: the reset lands wherever the flood is, while more sections
// keep coming.
TEST_F(DmxSectionsResetE2E, ResetInTheMiddleOfAFreeRunningFlood) {
  uint32_t slot = 0;
  while (slot < 300) post(188, ++slot);
  ASSERT_TRUE(cb->waitSeen(10));
  children.kill(monitorClient, SIGKILL);
  while (slot < 600) post(188, ++slot);
  ASSERT_TRUE(obs->waitFor({GlobalStatus::READY, GlobalStatus::RESETING, GlobalStatus::READY}));
  while (slot < 650) post(188, ++slot);
  checkAccountsAndServeAgain(650);
  sim::SectionCounts d = hal->sectionCounts() - start;
  EXPECT_GE(d.delivered, 10u);
  EXPECT_LT(d.delivered, d.raised);  // the reset dropped some
}

}  // namespace
