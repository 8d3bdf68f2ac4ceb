// stbmedia_inject_client <url> [injecter type]: an stbmedia client that plays
// one transport-stream source on an injecter (default type 100). It opens
// the injecter, subscribes to its lock events, starts the source with a
// start-scan and prints every lock event of that injecter:
//   injecter <type>: handle 0x<handle>
//   start-scan <url>: answered <status>
//   lock event [5,<handle>,<old>,<new>]
// It waits (at most 10 s each) for the lock (1 -> 3) and, once the source
// has ended, its loss (3 -> 1); then it stops the injecter's sources with a
// start-scan without URLs and ends. Exit status 0 when the lock came, or
// when the layer refused the start (answer 0: no injector in the build); 1
// otherwise.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <binder/Parcel.h>
#include <hidl/HidlTransportSupport.h>
#include <qv_portting/hidl_command.h>
#include <utils/String16.h>
#include <vendor/velmorradigital/stbmedia/1.0/IStbmedia.h>
#include <vendor/velmorradigital/stbmedia/1.0/IStbmediaCallback.h>

namespace {

using android::hardware::hidl_vec;
using android::hardware::Return;
using android::hardware::Void;
using vendor::velmorradigital::stbmedia::V1_0::IStbmedia;
using vendor::velmorradigital::stbmedia::V1_0::IStbmediaCallback;

constexpr uint32_t kNotLocked = 1;
constexpr uint32_t kLocked = 3;
constexpr auto kEventWait = std::chrono::seconds(10);

// Lock events of one handle, printed as they arrive.
class LockEvents : public IStbmediaCallback {
 public:
  Return<void> postEvent(const hidl_vec<uint32_t>& ev) override {
    if (ev.size() != 4 || ev[0] != HIDL_COMMAND_NOTIFY_DMD_LOCK_STATUS) return Void();
    std::lock_guard<std::mutex> lk(mu_);
    printf("lock event [%u,0x%x,%u,%u]\n", ev[0], ev[1], ev[2], ev[3]);
    fflush(stdout);
    seen_.push_back({ev[1], ev[2], ev[3]});
    cv_.notify_all();
    return Void();
  }
  Return<void> dmxEvent(const hidl_vec<uint32_t>&, const hidl_vec<uint8_t>&) override { return Void(); }

  bool waitFor(uint32_t handle, uint32_t oldStatus, uint32_t newStatus) {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, kEventWait, [&] {
      for (const Seen& s : seen_) {
        if (s.handle == handle && s.oldStatus == oldStatus && s.newStatus == newStatus) return true;
      }
      return false;
    });
  }

 private:
  struct Seen {
    uint32_t handle, oldStatus, newStatus;
  };
  std::mutex mu_;  // guards seen_ and stdout; leaf lock
  std::condition_variable cv_;
  std::vector<Seen> seen_;
};

class Client {
 public:
  Client(android::sp<IStbmedia> svc, int64_t id) : svc_(std::move(svc)), id_(id) {}

  // Sends one command; answers the reply's 32-bit words (empty on a
  // transport failure).
  std::vector<uint32_t> invoke(const android::Parcel& req) {
    std::vector<uint32_t> words;
    auto r = svc_->invoke(id_, hidl_vec<uint8_t>(std::vector<uint8_t>(req.data(), req.data() + req.dataSize())),
                          [&](int32_t, const hidl_vec<uint8_t>& reply) {
                            words.resize(reply.size() / 4);
                            for (size_t i = 0; i < words.size(); ++i) {
                              words[i] = uint32_t(reply[4 * i]) | uint32_t(reply[4 * i + 1]) << 8 |
                                         uint32_t(reply[4 * i + 2]) << 16 | uint32_t(reply[4 * i + 3]) << 24;
                            }
                          });
    if (!r.isOk()) words.clear();
    return words;
  }

  // The command number and the word after it.
  static void command(android::Parcel* p, int32_t cmd) {
    p->writeInt32(cmd);
    p->writeInt32(0);
  }

  // Start-scan of an injecter with these URLs (none: stops its sources).
  int32_t startScan(uint32_t handle, int32_t type, const std::vector<std::string>& urls) {
    android::Parcel p;
    command(&p, HIDL_COMMAND_DMD_START_SCAN);
    p.writeInt32(int32_t(handle));
    p.writeInt32(type);
    for (int i = 0; i < 3 + 6; ++i) p.writeInt32(0);  // system, force, time-out, six unused items
    for (const std::string& u : urls) p.writeString16(android::String16(u.data(), u.size()));
    p.writeString16(android::String16());
    auto reply = invoke(p);
    return reply.empty() ? -1 : int32_t(reply[0]);
  }

 private:
  android::sp<IStbmedia> svc_;
  int64_t id_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: %s <url> [injecter type 100-107]\n", argv[0]);
    return 2;
  }
  const std::string url = argv[1];
  const int32_t type = argc > 2 ? atoi(argv[2]) : 100;
  if (type < 100 || type > 107) {
    fprintf(stderr, "injecter type must be 100 to 107\n");
    return 2;
  }
  android::hardware::configureRpcThreadpool(1, false);

  android::sp<IStbmedia> svc = IStbmedia::getService("default");
  if (svc == nullptr) {
    fprintf(stderr, "no IStbmedia service\n");
    return 1;
  }
  Return<int64_t> connected = svc->connect(0);
  if (!connected.isOk() || int64_t(connected) == 0) {
    fprintf(stderr, "connect failed\n");
    return 1;
  }
  Client client(svc, connected);
  android::sp<LockEvents> events = new LockEvents;
  if (!svc->setCallback(connected, events).isOk()) return 1;

  android::Parcel open;
  Client::command(&open, HIDL_COMMAND_DMD_CONSTRUCTOR);
  open.writeInt32(type);
  auto opened = client.invoke(open);
  if (opened.size() < 2 || opened[0] != 1 || opened[1] == 0xFFFFFFFFu) {
    fprintf(stderr, "injecter %d cannot be opened\n", type);
    return 1;
  }
  const uint32_t handle = opened[1];
  printf("injecter %d: handle 0x%x\n", type, handle);

  android::Parcel sub;
  Client::command(&sub, HIDL_COMMAND_NOTIFY_DMD_LOCK_STATUS);
  sub.writeInt32(int32_t(handle));
  sub.writeInt32(1);
  auto subscribed = client.invoke(sub);
  if (subscribed.empty() || subscribed[0] != 1) {
    fprintf(stderr, "subscription to the lock events failed\n");
    return 1;
  }

  const int32_t started = client.startScan(handle, type, {url});
  printf("start-scan %s: answered %d\n", url.c_str(), started);
  fflush(stdout);
  if (started != 1) return started == 0 ? 0 : 1;

  const bool locked = events->waitFor(handle, kNotLocked, kLocked);
  if (!locked) printf("no lock event within %lld s\n", static_cast<long long>(kEventWait.count()));
  if (locked && !events->waitFor(handle, kLocked, kNotLocked)) {
    printf("no end-of-data event within %lld s\n", static_cast<long long>(kEventWait.count()));
  }
  const int32_t stopped = client.startScan(handle, type, {});
  printf("stop: answered %d\n", stopped);
  fflush(stdout);
  return locked && stopped == 1 ? 0 : 1;
}
