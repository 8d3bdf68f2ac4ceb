// libFuzzer target: arbitrary request bytes through portting_invoke, over the
// scripted platform driver interface and the scripted demodulator driver.
#include <stddef.h>
#include <stdint.h>

#include <binder/Parcel.h>
#include <log/log_testing.h>
#include <qv_portting/portting.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int64_t client = [] {
    android::logtest::setDefaultSinkEnabled(false);
    portting_init();
    return portting_open();
  }();
  android::Parcel request;
  request.setData(data, size);
  android::Parcel reply;
  portting_invoke(client, request, &reply);
  // The reply is whole items.
  if (reply.dataSize() % 4 != 0) __builtin_trap();
  return 0;
}
