// libFuzzer target: arbitrary request bytes through portting_invoke, over the
// scripted platform driver interface and the scripted demodulator driver.
//
// A start-scan of an injecter starts real stream sources: multicast ones are
// joined only inside a private network namespace, entered before anything
// runs; where that is refused such requests are passed over. Every injection
// an input started is stopped before the next input.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <binder/Parcel.h>
#include <log/log_testing.h>
#include <qv_portting/hidl_command.h>
#include <qv_portting/inject_testing.h>
#include <qv_portting/portting.h>
#include <stbtest/netns.h>

namespace {

bool g_private_network = false;

// Command word, ignored word, then the start-scan's handle and type.
bool isInjecterStartScan(const uint8_t* data, size_t size) {
  if (size < 16) return false;
  int32_t cmd = 0, type = 0;
  memcpy(&cmd, data, 4);
  memcpy(&type, data + 12, 4);
  return cmd == HIDL_COMMAND_DMD_START_SCAN && type >= 100 && type <= 107;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_private_network = stb::testing::enterPrivateNetwork(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int64_t client = [] {
    android::logtest::setDefaultSinkEnabled(false);
    portting_init();
    return portting_open();
  }();
  if (!g_private_network && isInjecterStartScan(data, size)) return 0;
  android::Parcel request;
  request.setData(data, size);
  android::Parcel reply;
  portting_invoke(client, request, &reply);
  // The reply is whole items.
  if (reply.dataSize() % 4 != 0) __builtin_trap();
  if (!portting::testing::stopAllInjections()) __builtin_trap();
  return 0;
}
