// A small stbmedia client for the cross-process tests. It connects to the
// IStbmedia service "default", registers a FakeStbmediaCallback, subscribes
// to smart-card events of data id <id> and to demultiplexer data of channel
// <id>, prints "ready <client>" and then one line per event received:
//   postEvent [w0,w1,...]
//   dmxEvent [header words] [data bytes in hex]
// Usage: stbmedia_client <id> [stall] [lock]
// With "stall" its only binder thread blocks in the first event and never
// reads again; with "lock" it also subscribes to the lock events of the front
// end whose handle is <id>.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <binder/Parcel.h>
#include <hidl/HidlTransportSupport.h>
#include <vendor/velmorradigital/stbmedia/1.0/FakeStbmediaCallback.h>
#include <vendor/velmorradigital/stbmedia/1.0/IStbmedia.h>

using namespace vendor::velmorradigital::stbmedia::V1_0;

namespace {

std::vector<uint8_t> subscription(int32_t cmd, int32_t id) {
  android::Parcel p;
  p.writeInt32(cmd);
  p.writeInt32(0);
  p.writeInt32(id);
  p.writeInt32(1);
  return std::vector<uint8_t>(p.data(), p.data() + p.dataSize());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int32_t id = atoi(argv[1]);
  bool stall = false, lock = false;
  for (int i = 2; i < argc; ++i) {
    stall = stall || std::string(argv[i]) == "stall";
    lock = lock || std::string(argv[i]) == "lock";
  }
  android::hardware::configureRpcThreadpool(1, false);

  auto rec = std::make_shared<ifacetest::Recorder>();
  if (stall) {
    rec->hook = [](const std::string&) {
      for (;;) pause();
    };
  }
  android::sp<IStbmedia> svc = IStbmedia::getService("default");
  if (svc == nullptr) {
    fprintf(stderr, "no service\n");
    return 1;
  }
  android::hardware::Return<int64_t> connected = svc->connect(0);
  if (!connected.isOk()) return 1;
  const int64_t client = connected;
  android::sp<FakeStbmediaCallback> cb = new FakeStbmediaCallback(rec);
  if (!svc->setCallback(client, cb).isOk()) return 1;
  std::vector<int32_t> commands = {12, 8};
  if (lock) commands.push_back(5);
  for (int32_t cmd : commands) {
    int32_t status = -1;
    auto r = svc->invoke(client, subscription(cmd, id), [&](int32_t, const android::hardware::hidl_vec<uint8_t>& reply) {
      android::Parcel p;
      p.setData(reply.data(), reply.size());
      status = p.readInt32();
    });
    if (!r.isOk() || status != 1) {
      fprintf(stderr, "subscription %d failed\n", cmd);
      return 1;
    }
  }
  printf("ready %lld\n", static_cast<long long>(client));
  fflush(stdout);
  size_t printed = 0;
  for (;;) {
    rec->waitFor(printed + 1);
    std::vector<ifacetest::Call> calls = rec->calls();
    for (; printed < calls.size(); ++printed) {
      std::string line = calls[printed].method;
      for (const std::string& a : calls[printed].args) line += " " + a;
      printf("%s\n", line.c_str());
    }
    fflush(stdout);
  }
}
