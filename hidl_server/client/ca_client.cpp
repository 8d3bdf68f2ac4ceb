// hidloxa_ca_client: an example CA client of hidloxa_service.
//
//   hidloxa_ca_client              one session: global status, versions,
//                                  add-ons, a VERSION command, then exit
//   hidloxa_ca_client --observe L  registers a monitor observer labelled L
//                                  and prints every status it is told
//                                  ("status <TEXT>"), until killed
#include <stdio.h>
#include <string.h>

#include <string>

#include <hidl/HidlTransportSupport.h>
#include <hwbinder/ProcessState.h>
#include <vendor/orvane/hal/hidloxa/common/1.0/IMonitorCallback.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/Ihidloxa.h>

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::vendor::orvane::hal::hidloxa::common::V1_0::GlobalStatus;
using ::vendor::orvane::hal::hidloxa::common::V1_0::IMonitorCallback;
using ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0::Ihidloxa;

namespace {

const char* statusText(GlobalStatus s) {
  switch (s) {
    case GlobalStatus::INITIALIZING: return "INITIALIZING";
    case GlobalStatus::READY: return "READY";
    case GlobalStatus::ABORTING: return "ABORTING";
    case GlobalStatus::RESETING: return "RESETING";
  }
  return "?";
}

struct Observer : public IMonitorCallback {
  Return<void> notifyGlobalStatus(GlobalStatus status) override {
    printf("status %s\n", statusText(status));
    fflush(stdout);
    return Void();
  }
};

std::string hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// The request of a command without arguments: its int32 number.
std::string command(int32_t cmd) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(static_cast<uint32_t>(cmd) >> (8 * i));
  return s;
}

int observe(const char* label) {
  ::android::hardware::configureRpcThreadpool(1, true);
  sp<Ihidloxa> hal = Ihidloxa::getService();
  if (hal == nullptr) {
    fprintf(stderr, "Ihidloxa not found\n");
    return 1;
  }
  Return<void> r = hal->registerMonitorCallback(label, new Observer());
  if (!r.isOk()) {
    fprintf(stderr, "registerMonitorCallback: %s\n", r.description().c_str());
    return 1;
  }
  printf("observing as %s\n", label);
  fflush(stdout);
  ::android::hardware::joinRpcThreadpool();
  return 0;
}

int session() {
  ::android::hardware::configureRpcThreadpool(1, false);
  ::android::hardware::ProcessState::self()->startThreadPool();
  sp<Ihidloxa> hal = Ihidloxa::getService();
  if (hal == nullptr) {
    fprintf(stderr, "Ihidloxa not found\n");
    return 1;
  }
  printf("connected to Ihidloxa/default\n");
  Return<void> reg = hal->registerMonitorCallback("ca_client", new Observer());
  if (!reg.isOk()) fprintf(stderr, "registerMonitorCallback: %s\n", reg.description().c_str());

  Return<GlobalStatus> status = hal->getGlobalStatus();
  if (status.isOk()) printf("global status: %s\n", statusText(status));
  Return<void> r1 = hal->getBuildVersionInformation([](const hidl_string& v) { printf("build version: %s\n", v.c_str()); });
  Return<void> r2 = hal->getSupportedHALAPIVersion(
      [](uint16_t major, uint16_t minor) { printf("HAL API version: %u.%u\n", major, minor); });
  Return<void> r3 = hal->getSupportedAddons([](const hidl_vec<hidl_string>& addons) {
    printf("add-ons:");
    for (size_t i = 0; i < addons.size(); ++i) printf(" %s", addons[i].c_str());
    printf("\n");
  });
  int failures = !r1.isOk() + !r2.isOk() + !r3.isOk() + !status.isOk();
  for (int32_t cmd : {0, 3}) {
    std::string req = command(cmd);
    Return<void> r = hal->version_process(hidl_string(req.data(), req.size()), [&](uint32_t st, const hidl_string& out) {
      std::string bytes(out.c_str(), out.size());
      printf("VERSION command %d: status %u, reply %s (\"%s\")\n", cmd, st, hex(bytes).c_str(), bytes.c_str());
    });
    if (!r.isOk()) {
      fprintf(stderr, "version_process: %s\n", r.description().c_str());
      ++failures;
    }
  }
  fflush(stdout);
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--observe") == 0) return observe(argv[2]);
  if (argc != 1) {
    fprintf(stderr, "usage: %s [--observe <label>]\n", argv[0]);
    return 2;
  }
  return session();
}
