// A CA client's callbacks, served under the instance name "test": DMD
// (oneway, prints what it got), HDMI (answers 0x1000 + the event's length),
// PVR (play_authorizeBlock answers status 7 and three uint32: 1, 2, 3), DMX
// (prints "section <slot_id>" for each section event and answers its slot id;
// slot 0xDEAD prints "holding" and never answers: the section stays in flight
// until the process is killed).
// With the argument "monitor" it also registers a monitor callback with the
// service (label "callbacks") before it says "ready", so its death resets the
// service. With the argument "tspipe" it holds ITspipe/default instead
// (answers 0).
#include <stdio.h>
#include <unistd.h>

#include <string>

#include <hidl/HidlTransportSupport.h>
#include <vendor/orvane/hal/hidloxa/common/1.0/IMonitorCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/Ihidloxa.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IoxaDMDCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IoxaDMXCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/IoxaHDMICallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/tspipe/2.0/ITspipe.h>
#include <vendor/orvane/hal/hidloxa/v30_0/pvr/2.0/IoxaPVRCallback.h>
#include <string.h>

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Void;
using namespace ::vendor::orvane::hal::hidloxa::v30_0;

namespace {

struct Dmd : public base::V2_0::IoxaDMDCallback {
  Return<void> notifyEvent(const hidl_string& input) override {
    printf("dmd %zu:", input.size());
    for (size_t i = 0; i < input.size(); ++i) printf("%02x", static_cast<unsigned char>(input.c_str()[i]));
    printf("\n");
    fflush(stdout);
    return Void();
  }
};

struct Dmx : public base::V2_0::IoxaDMXCallback {
  static constexpr uint32_t kHold = 0xDEAD;
  Return<uint32_t> notifyFilterEvent(const hidl_string& input) override {
    // pid (4 bytes), then the 20-byte notification: slot_id at its offset 16.
    uint32_t slot = 0;
    if (input.size() >= 24) memcpy(&slot, input.c_str() + 20, sizeof slot);
    printf("section %u\n", slot);
    if (slot == kHold) {
      printf("holding\n");
      fflush(stdout);
      for (;;) pause();
    }
    fflush(stdout);
    return slot;
  }
  Return<void> notifyPESData(const hidl_string&) override { return Void(); }
};

struct Monitor : public ::vendor::orvane::hal::hidloxa::common::V1_0::IMonitorCallback {
  Return<void> notifyGlobalStatus(::vendor::orvane::hal::hidloxa::common::V1_0::GlobalStatus) override {
    return Void();
  }
};

struct Hdmi : public base::V2_0::IoxaHDMICallback {
  Return<uint32_t> notifyEvent(const hidl_string& input) override { return 0x1000u + uint32_t(input.size()); }
};

struct Pvr : public pvr::V2_0::IoxaPVRCallback {
  Return<void> play_notifyEvent(const hidl_string&) override { return Void(); }
  Return<void> play_authorizeBlock(const hidl_string&, play_authorizeBlock_cb cb) override {
    const char answer[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    cb(7, hidl_string(answer, sizeof answer));
    return Void();
  }
  Return<void> play_requestKeyLoading(const hidl_string&, play_requestKeyLoading_cb cb) override {
    cb(0, hidl_string());
    return Void();
  }
  Return<void> record_notifyEvent(const hidl_string&) override { return Void(); }
  Return<void> record_notifyCryptoPeriod(const hidl_string&) override { return Void(); }
  Return<void> record_filter_notifySection(const hidl_string&) override { return Void(); }
};

struct Pipe : public base::tspipe::V2_0::ITspipe {
  Return<uint32_t> Init() override { return 0u; }
  Return<uint32_t> Connect(int32_t, int32_t) override { return 0u; }
  Return<uint32_t> Disconnect(int32_t, int32_t) override { return 0u; }
};

}  // namespace

int main(int argc, char** argv) {
  ::android::hardware::configureRpcThreadpool(1, true);
  if (argc == 2 && strcmp(argv[1], "tspipe") == 0) {
    sp<Pipe> pipe = new Pipe();
    if (pipe->registerAsService("default") != 0) return 1;
    printf("ready\n");
    fflush(stdout);
    ::android::hardware::joinRpcThreadpool();
    return 0;
  }
  sp<Dmd> dmd = new Dmd();
  sp<Hdmi> hdmi = new Hdmi();
  sp<Pvr> pvrCb = new Pvr();
  sp<Dmx> dmx = new Dmx();
  if (dmd->registerAsService("test") != 0 || hdmi->registerAsService("test") != 0 ||
      pvrCb->registerAsService("test") != 0 || dmx->registerAsService("test") != 0) {
    fprintf(stderr, "registration failed\n");
    return 1;
  }
  if (argc == 2 && strcmp(argv[1], "monitor") == 0) {
    sp<base::V2_0::Ihidloxa> core = base::V2_0::Ihidloxa::getService();
    if (core == nullptr || !core->registerMonitorCallback("callbacks", new Monitor()).isOk()) {
      fprintf(stderr, "monitor registration failed\n");
      return 1;
    }
  }
  printf("ready\n");
  fflush(stdout);
  ::android::hardware::joinRpcThreadpool();
  return 0;
}
