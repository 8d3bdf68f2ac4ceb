// Module events across processes: the service with the simulated HAL core in
// its own process, this test as the client with callback objects of its own.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

#include <gtest/gtest.h>
#include <hidl/HidlTransportSupport.h>
#include <hwbinder/ProcessState.h>
#include <oxa_hal/oxa_hal_testing.h>
#include <stbtest/process.h>

#include "service_processes.h"
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/Ihidloxa.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IoxaAV.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IoxaAVCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IoxaDMXCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/pvr/2.0/IoxaPVR.h>

namespace {

namespace st = stb::testing;
namespace sim = oxahal::sim;
using android::sp;
using android::hardware::hidl_string;
using android::hardware::Return;
using android::hardware::Void;
using vendor::orvane::hal::hidloxa::v30_0::base::V2_0::Ihidloxa;
using vendor::orvane::hal::hidloxa::v30_0::base::V2_0::IoxaAV;
using vendor::orvane::hal::hidloxa::v30_0::base::V2_0::IoxaAVCallback;
using vendor::orvane::hal::hidloxa::v30_0::base::V2_0::IoxaDMXCallback;
using vendor::orvane::hal::hidloxa::v30_0::pvr::V2_0::IoxaPVR;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using hidloxa_test::w;
using hidloxa_test::str;

Bytes bytes(const hidl_string& s) { return Bytes(s.c_str(), s.c_str() + s.size()); }

// Events seen by a callback object, in order.
struct Seen {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, Bytes>> events;
  void add(const char* what, const hidl_string& s) {
    std::lock_guard<std::mutex> g(mu);
    events.emplace_back(what, bytes(s));
    cv.notify_all();
  }
  bool waitFor(size_t n) {
    std::unique_lock<std::mutex> l(mu);
    return cv.wait_for(l, 10s, [&] { return events.size() >= n; });
  }
};

struct AvCallback : IoxaAVCallback {
  Seen seen;
  Return<void> notifyVideoAspectRatioChanged(const hidl_string& s) override { return seen.add("aspect", s), Void(); }
  Return<void> notifyDisplayModeChanged(const hidl_string& s) override { return seen.add("display", s), Void(); }
  Return<void> notifyVideoFirstFrameDisplayed(const hidl_string& s) override { return seen.add("first", s), Void(); }
  Return<void> notifyAudioClipEvent(const hidl_string& s) override { return seen.add("clip", s), Void(); }
  Return<void> notifyAudioDolbyVolumeChanged(const hidl_string& s) override { return seen.add("volume", s), Void(); }
  Return<void> notifyAudioDolbyAtmosStatus(const hidl_string& s) override { return seen.add("atmos", s), Void(); }
};

struct DmxCallback : IoxaDMXCallback {
  Seen seen;
  std::atomic<uint32_t> answer{0};
  Return<uint32_t> notifyFilterEvent(const hidl_string& s) override {
    seen.add("section", s);
    return answer.load();
  }
  Return<void> notifyPESData(const hidl_string& s) override { return seen.add("pes", s), Void(); }
};

class ModulesE2E : public st::ProcessTest {
 protected:
  void SetUp() override {
    smDir = hidloxa_test::serviceManagerDir();
    ASSERT_TRUE(hidloxa_test::startServiceManager(dir, children, 2)) << st::readFile(dir.file("hwsm.err"));
    ASSERT_TRUE(st::writeFile(dir.file("root/vendor/etc/hidloxa.conf"),
                              "server_watchdog_enable=yes\nserver_watchdog_timeout=5000\n"));
    hidloxa_test::startServiceProcess(dir, children);
    hal = std::make_unique<sim::ControlClient>(dir.file("hal.sock"));
    hidloxa_test::waitForLastRegistration();
    core = Ihidloxa::tryGetService();
    ASSERT_NE(core, nullptr) << st::readFile(dir.file("service.log"));
  }

  uint32_t dmx(const Bytes& in) {
    uint32_t status = 0xFFFFFFFF;
    EXPECT_TRUE(core->dmx_process(str(in), [&](uint32_t s, const hidl_string&) { status = s; }).isOk());
    return status;
  }

  std::string smDir;
  std::unique_ptr<sim::ControlClient> hal;
  sp<Ihidloxa> core;
};

TEST_F(ModulesE2E, AvEventsReachTheClientCallback) {
  sp<IoxaAV> av = IoxaAV::tryGetService();
  ASSERT_NE(av, nullptr);
  sp<AvCallback> cb = new AvCallback();
  ASSERT_TRUE(av->setCallback(cb).isOk());
  uint32_t status = 0xFFFFFFFF;
  ASSERT_TRUE(av->process(str(w({81, 1, 1, 0, 0, 0, 1})), [&](uint32_t s, const hidl_string&) { status = s; }).isOk());
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(hal->raise("av_first_frame 3").state, sim::Event::State::Delivered);
  EXPECT_EQ(hal->raise("av_dolby_atmos 2 1").state, sim::Event::State::Delivered);
  ASSERT_TRUE(cb->seen.waitFor(2));
  std::lock_guard<std::mutex> g(cb->seen.mu);
  EXPECT_EQ(cb->seen.events[0], (std::pair<std::string, Bytes>{"first", w({3})}));
  EXPECT_EQ(cb->seen.events[1], (std::pair<std::string, Bytes>{"atmos", w({2, 1})}));
}

TEST_F(ModulesE2E, SectionsReachTheClientWithItsContext) {
  sp<DmxCallback> cb = new DmxCallback();
  ASSERT_TRUE(core->dmx_setCallback(cb).isOk());
  ASSERT_EQ(dmx(w({11, 5, 6, 0xC0DE})), 0u);
  std::string hex;
  Bytes section;
  for (int i = 0; i < 100; ++i) {
    section.push_back(uint8_t(i));
    char b[3];
    snprintf(b, sizeof b, "%02x", i);
    hex += b;
  }
  // Accepted (0): the service frees it; refused (5): it stays the HAL core's.
  for (uint32_t answer : {0u, 5u}) {
    cb->answer = answer;
    sim::ControlClient::Outcome o = hal->raise("section 5 6 18 61898 " + hex + " 9");
    EXPECT_EQ(o.state, sim::Event::State::Delivered);
    EXPECT_EQ(o.result, answer);
  }
  ASSERT_TRUE(cb->seen.waitFor(2));
  std::lock_guard<std::mutex> g(cb->seen.mu);
  Bytes expect = w({18, 0xF1CA, 0xC0DE, 100, 0, 9});
  expect.insert(expect.end(), section.begin(), section.end());
  EXPECT_EQ(cb->seen.events[0].second, expect);
  EXPECT_EQ(cb->seen.events[0].second.size(), 124u);
}

TEST_F(ModulesE2E, PesDataReachesTheClient) {
  sp<DmxCallback> cb = new DmxCallback();
  ASSERT_TRUE(core->dmx_setCallback(cb).isOk());
  const Bytes packet{0x00, 0x00, 0x01, 0xBD, 0x10, 0x20};
  hal->setResult("DMUX_GetSubtitlePES", 1);  // nothing more after the one packet
  hal->setOutput("DMUX_GetSubtitlePES", "buffer", packet);
  hal->setOutput("DMUX_GetSubtitlePES", "length", sim::le32(uint32_t(packet.size())));
  hal->queueResults("DMUX_GetSubtitlePES", {0});
  hal->setOutput("DMUX_AllocatePesChannel", "ch_id", sim::le32(0x46));
  ASSERT_EQ(dmx(w({7, 0, 5})), 0u);
  ASSERT_EQ(dmx(w({10, 0x46, 0})), 0u);
  ASSERT_TRUE(cb->seen.waitFor(1));
  EXPECT_EQ(dmx(w({10, 0x46, 1})), 0u);
  std::lock_guard<std::mutex> g(cb->seen.mu);
  Bytes expect = w({0x46, uint32_t(packet.size())});
  expect.insert(expect.end(), packet.begin(), packet.end());
  expect.resize(16, 0);  // the data is padded to 4
  EXPECT_EQ(cb->seen.events[0], (std::pair<std::string, Bytes>{"pes", expect}));
}

}  // namespace
