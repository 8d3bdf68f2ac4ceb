// The service objects in this process (no transport): start-up, callbacks
// held and dropped by a reset, the monitor's answers and observers.
#include <hidloxa/config_testing.h>
#include <hidloxa/serverfe.h>
#include <hidloxa/serverfe_core.h>
#include <oxa_hal/oxa_hal_testing.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <ifacetest/recorder.h>
#include <vendor/orvane/hal/hidloxa/common/1.0/FakeMonitorCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaAVCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaDMDCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaDMXCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaECPCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaHDMICallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaZCACallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/pvr/2.0/FakeoxaPVRCallback.h>

namespace {

namespace sim = oxahal::sim;
namespace base = vendor::orvane::hal::hidloxa::v30_0::base::V2_0;
namespace pvr = vendor::orvane::hal::hidloxa::v30_0::pvr::V2_0;
using android::sp;
using vendor::orvane::hal::hidloxa::common::V1_0::FakeMonitorCallback;
using vendor::orvane::hal::hidloxa::common::V1_0::GlobalStatus;
using vendor::orvane::hal::hidloxa::common::V1_0::IMonitorCallback;
using vendor::orvane::hal::hidloxa::common::V1_0::impl::monitor;

TEST(ServiceObjects, ResetDropsEveryClientCallbackAndKeepsObservers) {
  hidloxa_config_reset_for_testing();
  auto rec = std::make_shared<ifacetest::Recorder>();
  hidloxa_serverfe_init();
  auto core = base::impl::hidloxa::getInstance();
  auto av = base::impl::oxaAV::getInstance();
  auto pvrObj = pvr::impl::oxaPVR::getInstance();
  EXPECT_EQ(static_cast<GlobalStatus>(core->getGlobalStatus()), GlobalStatus::READY);

  const size_t before = monitor::getInstance()->observerCount();
  sp<FakeMonitorCallback> local = new FakeMonitorCallback(rec);
  ASSERT_TRUE(core->registerMonitorCallback("local", local).isOk());
  ASSERT_TRUE(core->dmx_setCallback(new base::FakeoxaDMXCallback(rec)).isOk());
  ASSERT_TRUE(core->hdmi_setCallback(new base::FakeoxaHDMICallback(rec)).isOk());
  ASSERT_TRUE(core->zca_setCallback(new base::FakeoxaZCACallback(rec)).isOk());
  ASSERT_TRUE(core->dmd_setCallback(new base::FakeoxaDMDCallback(rec)).isOk());
  ASSERT_TRUE(core->ecp_setCallback(new base::FakeoxaECPCallback(rec)).isOk());
  ASSERT_TRUE(av->setCallback(new base::FakeoxaAVCallback(rec)).isOk());
  ASSERT_TRUE(pvrObj->setCallback(new pvr::FakeoxaPVRCallback(rec)).isOk());
  EXPECT_NE(core->dmx_getCallback(), nullptr);
  EXPECT_NE(core->hdmi_getCallback(), nullptr);
  EXPECT_NE(core->zca_getCallback(), nullptr);
  EXPECT_NE(core->dmd_getCallback(), nullptr);
  EXPECT_NE(core->ecp_getCallback(), nullptr);
  EXPECT_NE(av->getCallback(), nullptr);
  EXPECT_NE(pvrObj->getCallback(), nullptr);

  sim::clearLog();
  monitor::getInstance()->updateGlobalStatus(GlobalStatus::RESETING);
  hidloxa_serverfe_reset();
  EXPECT_EQ(core->dmx_getCallback(), nullptr);
  EXPECT_EQ(core->hdmi_getCallback(), nullptr);
  EXPECT_EQ(core->zca_getCallback(), nullptr);
  EXPECT_EQ(core->dmd_getCallback(), nullptr);
  EXPECT_EQ(core->ecp_getCallback(), nullptr);
  EXPECT_EQ(av->getCallback(), nullptr);
  EXPECT_EQ(pvrObj->getCallback(), nullptr);
  EXPECT_EQ(static_cast<GlobalStatus>(core->getGlobalStatus()), GlobalStatus::READY);
  EXPECT_EQ(monitor::getInstance()->observerCount(), before + 1);
  EXPECT_TRUE(monitor::getInstance()->onClientDied(local.get()));  // leaves the monitor as it was
  std::vector<std::string> calls;
  for (const sim::CallRecord& c : sim::callLog()) calls.push_back(sim::fnName(c.fn));
  EXPECT_EQ(calls, (std::vector<std::string>{"hal_set_monitor", "oxahal_term", "oxahal_init", "hal_set_monitor"}));
}

TEST(ServiceObjects, MonitorDuplicatesNoChangeAndDeathNotices) {
  hidloxa_config_reset_for_testing();
  auto m = monitor::getInstance();
  size_t before = m->observerCount();
  auto rec = std::make_shared<ifacetest::Recorder>();
  sp<FakeMonitorCallback> twice = new FakeMonitorCallback(rec);
  ASSERT_TRUE(m->registerMonitorCallback("a", twice).isOk());
  ASSERT_TRUE(m->registerMonitorCallback("a again", twice).isOk());
  EXPECT_EQ(m->observerCount(), before + 2);
  ASSERT_TRUE(m->registerMonitorCallback("null", nullptr).isOk());
  EXPECT_EQ(m->observerCount(), before + 2);
  rec->clear();
  m->updateGlobalStatus(GlobalStatus::RESETING);
  m->updateGlobalStatus(GlobalStatus::RESETING);  // no change: nobody is told
  EXPECT_EQ(rec->calls().size(), 2u);
  // A death notice with a foreign cookie changes nothing; one naming the
  // callback drops its first entry only.
  m->clientDied(7, twice.get());
  EXPECT_EQ(m->observerCount(), before + 2);
  EXPECT_TRUE(m->onClientDied(twice.get()));
  EXPECT_EQ(m->observerCount(), before + 1);
  EXPECT_TRUE(m->onClientDied(twice.get()));  // leaves the monitor as it was
  EXPECT_EQ(m->observerCount(), before);
}

// An observer whose notifications answer as scripted: ok, a transport
// failure, or a dead peer; ok once the script is used up.
enum class Answer { Ok, Fail, Dead };
struct ScriptedObserver : public IMonitorCallback {
  explicit ScriptedObserver(std::vector<Answer> script) : answers(script.begin(), script.end()) {}
  android::hardware::Return<void> notifyGlobalStatus(GlobalStatus status) override {
    std::lock_guard<std::mutex> l(mu);
    seen.push_back(status);
    Answer a = Answer::Ok;
    if (!answers.empty()) {
      a = answers.front();
      answers.pop_front();
    }
    if (a == Answer::Fail) return android::hardware::Status::fromStatusT(android::FAILED_TRANSACTION);
    if (a == Answer::Dead) return android::hardware::Status::fromStatusT(android::DEAD_OBJECT);
    return android::hardware::Void();
  }
  size_t calls() {
    std::lock_guard<std::mutex> l(mu);
    return seen.size();
  }
  std::mutex mu;
  std::deque<Answer> answers;
  std::vector<GlobalStatus> seen;
};

// The monitor's failure rules, on a monitor of the test's own: a failed
// notification is retried once; an observer is stored even when both
// registration notices fail, but not when the peer is dead; an observer found
// dead by a status change is dropped and told nothing more.
TEST(ServiceObjects, MonitorFailureRules) {
  hidloxa_config_reset_for_testing();
  using A = Answer;
  struct Case {
    const char* name;
    std::vector<Answer> script;  // registration notices, then status-change notices
    size_t registrationCalls;
    bool stored;
    size_t changeCalls;  // at the change to READY
    bool kept;           // still an observer after it
  } cases[] = {
      {"answered", {A::Ok, A::Ok}, 1, true, 1, true},
      {"a failed registration notice is retried once", {A::Fail, A::Ok, A::Ok}, 2, true, 1, true},
      {"stored when both registration notices fail", {A::Fail, A::Fail, A::Ok}, 2, true, 1, true},
      {"dead at registration: not stored", {A::Dead}, 1, false, 0, false},
      {"a failed change notice is retried once", {A::Ok, A::Fail, A::Ok}, 1, true, 2, true},
      {"kept when both change notices fail", {A::Ok, A::Fail, A::Fail}, 1, true, 2, true},
      {"dead at a change: dropped", {A::Ok, A::Dead}, 1, true, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sp<monitor> m = new monitor();
    sp<ScriptedObserver> obs = new ScriptedObserver(c.script);
    ASSERT_TRUE(m->registerMonitorCallback("scripted", obs).isOk());
    EXPECT_EQ(obs->calls(), c.registrationCalls);
    EXPECT_EQ(m->observerCount(), c.stored ? 1u : 0u);
    m->updateGlobalStatus(GlobalStatus::READY);
    EXPECT_EQ(obs->calls(), c.registrationCalls + c.changeCalls);
    EXPECT_EQ(m->observerCount(), c.kept ? 1u : 0u);
    m->updateGlobalStatus(GlobalStatus::RESETING);  // a dropped observer hears nothing more
    EXPECT_EQ(obs->calls(), c.registrationCalls + c.changeCalls + (c.kept ? 1u : 0u));
  }

  // Three observers, the middle one dead: the first and the third are told,
  // the second is dropped.
  sp<monitor> m = new monitor();
  sp<ScriptedObserver> first = new ScriptedObserver({});
  sp<ScriptedObserver> middle = new ScriptedObserver({A::Ok, A::Dead});
  sp<ScriptedObserver> last = new ScriptedObserver({});
  for (const auto& o : {first, middle, last}) ASSERT_TRUE(m->registerMonitorCallback("three", o).isOk());
  m->updateGlobalStatus(GlobalStatus::READY);
  EXPECT_EQ(first->calls(), 2u);
  EXPECT_EQ(middle->calls(), 2u);
  EXPECT_EQ(last->calls(), 2u);
  EXPECT_EQ(m->observerCount(), 2u);
  EXPECT_FALSE(m->onClientDied(middle.get()));
}

}  // namespace
