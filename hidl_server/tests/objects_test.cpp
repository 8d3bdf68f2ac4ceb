// The service objects in this process (no transport): start-up, callbacks
// held and dropped by a reset, the monitor's answers and observers.
#include <hidloxa/config_testing.h>
#include <hidloxa/serverfe.h>
#include <hidloxa/serverfe_core.h>
#include <oxa_hal/oxa_hal_testing.h>

#include <memory>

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
using vendor::orvane::hal::hidloxa::common::V1_0::impl::monitor;

TEST(ServiceObjects, ResetDropsEveryClientCallbackAndKeepsObservers) {
  hidloxa_config_reset_for_testing();
  auto rec = std::make_shared<ifacetest::Recorder>();
  hidloxa_serverfe_init();
  auto core = base::impl::hidloxa::getInstance();
  auto av = base::impl::oxaAV::getInstance();
  auto pvrObj = pvr::impl::oxaPVR::getInstance();
  EXPECT_EQ(static_cast<GlobalStatus>(core->getGlobalStatus()), GlobalStatus::READY);

  ASSERT_TRUE(core->registerMonitorCallback("local", new FakeMonitorCallback(rec)).isOk());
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
  EXPECT_EQ(monitor::getInstance()->observerCount(), 1u);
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
}

}  // namespace
