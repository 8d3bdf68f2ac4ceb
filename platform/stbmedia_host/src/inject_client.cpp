// stbmedia_inject_client [--seconds N] <url> [injecter type]: an stbmedia
// client that plays one transport-stream source on an injecter (default
// type 100). It opens the injecter, subscribes to its lock events, starts
// the source with a start-scan and prints every lock event of that
// injecter:
//   injecter <type>: handle 0x<handle>
//   start-scan <url>: answered <status>
//   lock event [5,<handle>,<old>,<new>]
// Without --seconds the stream ends with the first loss of lock (3 -> 1)
// after data has flowed (1 -> 3): a network source reports the loss while
// it waits for its first datagram too, which ends nothing. No data within
// 10 s ends it as well. With --seconds N it plays for N seconds whatever
// the lock does. SIGINT or SIGTERM end it early. Then it stops the
// injecter's sources with a start-scan without URLs and prints
//   stop: answered <status>
//   injected <bytes> bytes
// (the bytes the host's injection sink took for the injecter meanwhile, as
// stbmedia_host reports them on request; "injected bytes unknown" when the
// host does not answer). Exit status 0 when bytes were injected (when the
// host does not answer: when data flowed) and the stop was answered; 1
// otherwise; 2 for a wrong command line.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <binder/Parcel.h>
#include <cutils/properties.h>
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
constexpr auto kFirstDataWait = std::chrono::seconds(10);
constexpr auto kSinkAnswerWait = std::chrono::seconds(5);
constexpr char kSinkRequest[] = "stbmedia_host.sink_request";
constexpr char kSinkAnswer[] = "stbmedia_host.sink_answer";

std::atomic<bool> g_interrupted{false};

// Lock events of one handle, printed as they arrive.
class LockEvents : public IStbmediaCallback {
 public:
  explicit LockEvents(uint32_t handle) : handle_(handle) {}

  Return<void> postEvent(const hidl_vec<uint32_t>& ev) override {
    if (ev.size() != 4 || ev[0] != HIDL_COMMAND_NOTIFY_DMD_LOCK_STATUS) return Void();
    std::lock_guard<std::mutex> lk(mu_);
    printf("lock event [%u,0x%x,%u,%u]\n", ev[0], ev[1], ev[2], ev[3]);
    fflush(stdout);
    if (ev[1] == handle_ && ev[2] == kNotLocked && ev[3] == kLocked) flowed_ = true;
    if (ev[1] == handle_ && ev[2] == kLocked && ev[3] == kNotLocked && flowed_) ended_ = true;
    cv_.notify_all();
    return Void();
  }
  Return<void> dmxEvent(const hidl_vec<uint32_t>&, const hidl_vec<uint8_t>&) override { return Void(); }

  // Waits until `until`, a signal or (when `onEnd`) the end of the stream.
  void waitUntil(std::chrono::steady_clock::time_point until, bool onEnd) {
    std::unique_lock<std::mutex> lk(mu_);
    while (!g_interrupted.load() && !(onEnd && ended_) && std::chrono::steady_clock::now() < until) {
      cv_.wait_for(lk, std::chrono::milliseconds(100));
    }
  }
  bool flowed() {
    std::lock_guard<std::mutex> lk(mu_);
    return flowed_;
  }

 private:
  const uint32_t handle_;
  std::mutex mu_;  // guards flowed_, ended_ and stdout; leaf lock
  std::condition_variable cv_;
  bool flowed_ = false;  // a lock (1 -> 3): data came
  bool ended_ = false;   // a loss of lock after that
};

// The bytes the host's injection sink has taken for injecter `type`, or -1
// when the host does not answer.
long long sinkBytes(int type) {
  static int asked = 0;
  const std::string token = std::to_string(getpid()) + "." + std::to_string(++asked);
  const std::string request = std::to_string(type) + " " + token;
  const auto until = std::chrono::steady_clock::now() + kSinkAnswerWait;
  auto lastAsk = std::chrono::steady_clock::time_point();
  while (std::chrono::steady_clock::now() < until) {
    // Asked again now and then: another client may have replaced the request.
    if (std::chrono::steady_clock::now() - lastAsk > std::chrono::milliseconds(500)) {
      if (property_set(kSinkRequest, request.c_str()) != 0) return -1;
      lastAsk = std::chrono::steady_clock::now();
    }
    char answer[PROP_VALUE_MAX];
    property_get(kSinkAnswer, answer, "");
    const size_t n = token.size();
    if (strncmp(answer, token.c_str(), n) == 0 && answer[n] == ' ') return atoll(answer + n + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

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

void usage(const char* self) {
  fprintf(stderr, "usage: %s [--seconds N] <url> [injecter type 100-107]\n", self);
}

}  // namespace

int main(int argc, char** argv) {
  long seconds = 0;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      char* end = nullptr;
      seconds = strtol(argv[++i], &end, 10);
      if (*end != '\0' || seconds <= 0 || seconds > 24 * 3600) {
        usage(argv[0]);
        return 2;
      }
    } else {
      args.push_back(argv[i]);
    }
  }
  if (args.empty() || args.size() > 2) {
    usage(argv[0]);
    return 2;
  }
  const std::string url = args[0];
  const int32_t type = args.size() > 1 ? atoi(args[1].c_str()) : 100;
  if (type < 100 || type > 107) {
    fprintf(stderr, "injecter type must be 100 to 107\n");
    return 2;
  }
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = [](int) { g_interrupted.store(true); };
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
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
  android::sp<LockEvents> events = new LockEvents(handle);
  if (!svc->setCallback(connected, events).isOk()) return 1;

  android::Parcel sub;
  Client::command(&sub, HIDL_COMMAND_NOTIFY_DMD_LOCK_STATUS);
  sub.writeInt32(int32_t(handle));
  sub.writeInt32(1);
  auto subscribed = client.invoke(sub);
  if (subscribed.empty() || subscribed[0] != 1) {
    fprintf(stderr, "subscription to the lock events failed\n");
    return 1;
  }

  const long long before = sinkBytes(type);
  const auto started_at = std::chrono::steady_clock::now();
  const int32_t started = client.startScan(handle, type, {url});
  printf("start-scan %s: answered %d\n", url.c_str(), started);
  fflush(stdout);
  if (started != 1) return 1;

  if (seconds > 0) {
    events->waitUntil(started_at + std::chrono::seconds(seconds), false);
  } else {
    events->waitUntil(started_at + kFirstDataWait, true);
    // A stream whose data came plays on to its end.
    if (events->flowed()) {
      events->waitUntil(std::chrono::steady_clock::time_point::max(), true);
    } else if (!g_interrupted.load()) {
      printf("no data within %lld s\n", static_cast<long long>(kFirstDataWait.count()));
    }
  }
  const int32_t stopped = client.startScan(handle, type, {});
  printf("stop: answered %d\n", stopped);
  const long long after = before >= 0 ? sinkBytes(type) : -1;
  bool injected = false;
  if (after >= 0) {
    printf("injected %lld bytes\n", after - before);
    injected = after > before;
  } else {
    printf("injected bytes unknown\n");
    injected = events->flowed();
  }
  fflush(stdout);
  return injected && stopped == 1 ? 0 : 1;
}
