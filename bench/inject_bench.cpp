// The transport-stream injector against plain receive loops, in a private
// network namespace (multicast never leaves it). A sender process started
// from this program sends 1316-byte datagrams (seven 188-byte packets with
// sequence numbers) to a group at a paced rate, over UDP or RTP; the
// injector, driven through the porting layer's commands, hands them to the
// platform driver stand-in, whose injection sink counts packets and order.
//
//  BM_InjectLoss/<udp|rtp>/<Mbit/s>   one slot: loss, order, CPU per MB;
//  BM_PlainRecv/<Mbit/s>              blocking recv loop into the same sink;
//  BM_Recvmmsg/<Mbit/s>               recvmmsg loop into the same sink;
//  BM_InjectCpuRatio/<udp|rtp>/<Mbit/s>  the injector's CPU per MB against
//                                     a recvmmsg loop with the injector's
//                                     buffers (16 datagrams of 64 KiB), in
//                                     alternating rounds: the ratio;
//  BM_InjectEightSlots                eight injecters at 20 Mbit/s each;
//  BM_InjectSilentSlots/<n>           n slots without data (half UDP, half
//                                     RTP) against none: CPU of this
//                                     process, wake-ups per second;
//  BM_InjectTiming/<udp|rtp>          source stop -> lock event (3, 1),
//                                     start-scan -> first injected byte,
//                                     stop round trip; for a silent source
//                                     start-scan -> first (3, 1) and the
//                                     period of the RTP repeats (medians
//                                     of rounds).
//
// Durations (seconds) are options of this program, removed before the
// benchmark library reads its own:
//   --inject_seconds=N        each single-slot and baseline run (default 10)
//   --inject_multi_seconds=N  the eight-slot run (default 60)
//   --inject_idle_seconds=N   the silent-slot run (default 10)
//   --inject_rounds=N         rounds of the timing run (default 5)
// A built-in sender mode (--send ...) is what the runs start as their sender.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <binder/Parcel.h>
#include <qv_hdi/qv_hdi_testing.h>
#include <qv_portting/hidl_command.h>
#include <qv_portting/portting.h>
#include <stbtest/netns.h>
#include <utils/String16.h>
#include <vendor/velmorradigital/stbmedia/1.0/IStbmediaCallback.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using android::hardware::hidl_vec;
using android::hardware::Return;
using android::hardware::Void;
using vendor::velmorradigital::stbmedia::V1_0::IStbmediaCallback;

constexpr size_t kPacket = 188;
constexpr size_t kPacketsPerDatagram = 7;
constexpr size_t kPayload = kPacket * kPacketsPerDatagram;  // 1316
constexpr size_t kRtpHeader = 12;
constexpr uint8_t kRtpPayloadTypeMp2t = 33;
constexpr int kFirstInjecterType = 100;
constexpr int kInjecters = 8;
constexpr int kSlots = 64;
constexpr uint32_t kLocked = 3;
constexpr uint32_t kNotLocked = 1;
constexpr int kReceiveBuffer = 1 << 20;  // as the injector asks for

int g_seconds = 10;
int g_multiSeconds = 60;
int g_idleSeconds = 10;
int g_rounds = 5;
std::string g_self;            // this program, for the sender processes
std::string g_networkRefused;  // why the private network was refused ("" when entered)

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double cpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

long contextSwitches() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_nvcsw + ru.ru_nivcsw;
}

// ---- sender process ---------------------------------------------------------------

volatile sig_atomic_t g_stopSending = 0;

constexpr double kRtpClockHz = 90000;  // the MPEG transport-stream clock

void fillDatagram(uint8_t* p, bool rtp, uint16_t rtpSeq, uint32_t rtpTime, uint32_t firstPacketSeq) {
  if (rtp) {
    p[0] = 0x80;
    p[1] = kRtpPayloadTypeMp2t;
    p[2] = uint8_t(rtpSeq >> 8);
    p[3] = uint8_t(rtpSeq);
    const uint32_t ts = rtpTime;
    const uint32_t ssrc = 0x5EED0001u;
    for (int i = 0; i < 4; ++i) {
      p[4 + i] = uint8_t(ts >> (24 - 8 * i));
      p[8 + i] = uint8_t(ssrc >> (24 - 8 * i));
    }
    p += kRtpHeader;
  }
  for (size_t k = 0; k < kPacketsPerDatagram; ++k) {
    uint8_t* pkt = p + k * kPacket;
    memset(pkt, 0xFF, kPacket);
    pkt[0] = 0x47;
    pkt[1] = 0x1F;
    pkt[2] = 0xFF;
    pkt[3] = 0x10;
    const uint32_t seq = firstPacketSeq + uint32_t(k);
    for (int i = 0; i < 4; ++i) pkt[4 + i] = uint8_t(seq >> (8 * i));
  }
}

// --send <udp|rtp> <group> <port> <Mbit/s> <seconds> <first packet sequence>
// Prints "sent <datagrams>" when done (or on SIGTERM).
int senderMain(int argc, char** argv) {
  if (argc != 8) return 2;
  const bool rtp = std::string(argv[2]) == "rtp";
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(atoi(argv[4])));
  if (inet_pton(AF_INET, argv[3], &to.sin_addr) != 1) return 2;
  const double mbps = atof(argv[5]);
  const double duration = atof(argv[6]);
  uint32_t packetSeq = uint32_t(strtoul(argv[7], nullptr, 10));
  signal(SIGTERM, [](int) { g_stopSending = 1; });

  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 1;
  int ttl = 0;  // never beyond this host, even outside the private network
  setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  int sndbuf = 4 << 20;
  setsockopt(s, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);

  const size_t size = kPayload + (rtp ? kRtpHeader : 0);
  constexpr size_t kBatch = 64;
  std::vector<uint8_t> buf(kBatch * size);
  mmsghdr msgs[kBatch];
  iovec iov[kBatch];
  const double perSecond = mbps * 1e6 / 8.0 / double(kPayload);
  uint64_t sent = 0;
  uint16_t rtpSeq = 1;
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  const auto start = Clock::now();
  while (!g_stopSending) {
    const double elapsed = seconds(Clock::now() - start);
    if (elapsed >= duration) break;
    uint64_t due = uint64_t(perSecond * elapsed) + 1;
    const uint32_t rtpTime = uint32_t(uint64_t(elapsed * kRtpClockHz));
    while (sent < due && !g_stopSending) {
      const size_t n = size_t(std::min<uint64_t>(kBatch, due - sent));
      for (size_t i = 0; i < n; ++i) {
        uint8_t* d = buf.data() + i * size;
        fillDatagram(d, rtp, rtpSeq++, rtpTime, packetSeq);
        packetSeq += kPacketsPerDatagram;
        iov[i] = {d, size};
        msgs[i] = {};
        msgs[i].msg_hdr.msg_name = &to;
        msgs[i].msg_hdr.msg_namelen = sizeof to;
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
      }
      size_t done = 0;
      while (done < n) {
        int r = sendmmsg(s, msgs + done, unsigned(n - done), 0);
        if (r < 0) {
          if (errno == EINTR && g_stopSending) break;
          if (errno == EINTR || errno == ENOBUFS) continue;
          perror("sendmmsg");
          return 1;
        }
        done += size_t(r);
      }
      sent += done;
      if (done < n) break;
    }
    next.tv_nsec += 1000000;
    if (next.tv_nsec >= 1000000000) {
      next.tv_nsec -= 1000000000;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
  close(s);
  printf("sent %llu\n", static_cast<unsigned long long>(sent));
  fflush(stdout);
  return 0;
}

// A sender process; its report comes back through a pipe.
class Sender {
 public:
  Sender(const std::string& proto, const std::string& group, int port, double mbps, double secs,
         uint32_t firstSeq) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    std::vector<std::string> args = {g_self,      "--send",           proto, group, std::to_string(port),
                                     std::to_string(mbps), std::to_string(secs), std::to_string(firstSeq)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, g_self.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    out_ = fds[0];
  }
  ~Sender() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  bool running() const { return pid_ > 0; }
  void stop() {
    if (pid_ > 0) kill(pid_, SIGTERM);
  }
  // Waits for the sender's end; answers the datagrams it sent (-1 on failure).
  long long wait() {
    std::string text;
    char buf[128];
    ssize_t n;
    while ((n = read(out_, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
      if (n > 0) text.append(buf, size_t(n));
    }
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    pid_ = -1;
    unsigned long long sent = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || sscanf(text.c_str(), "sent %llu", &sent) != 1) return -1;
    return static_cast<long long>(sent);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// ---- the porting layer in this process -----------------------------------------------

struct LockEvent {
  Clock::time_point at;
  uint32_t handle, oldStatus, newStatus;
};

class LockEvents : public IStbmediaCallback {
 public:
  Return<void> postEvent(const hidl_vec<uint32_t>& ev) override {
    if (ev.size() == 4 && ev[0] == HIDL_COMMAND_NOTIFY_DMD_LOCK_STATUS) {
      std::lock_guard<std::mutex> lk(mu_);
      events_.push_back({Clock::now(), ev[1], ev[2], ev[3]});
      cv_.notify_all();
    }
    return Void();
  }
  Return<void> dmxEvent(const hidl_vec<uint32_t>&, const hidl_vec<uint8_t>&) override { return Void(); }

  size_t count() {
    std::lock_guard<std::mutex> lk(mu_);
    return events_.size();
  }
  // The first event from index `from` on with these values; false on time-out.
  bool waitFor(size_t from, uint32_t handle, uint32_t oldStatus, uint32_t newStatus, Clock::duration timeout,
               Clock::time_point* at) {
    std::vector<Clock::time_point> ats;
    if (!waitForCount(from, handle, oldStatus, newStatus, 1, timeout, &ats)) return false;
    *at = ats[0];
    return true;
  }
  // The first `count` such events: their times; false on time-out.
  bool waitForCount(size_t from, uint32_t handle, uint32_t oldStatus, uint32_t newStatus, size_t count,
                    Clock::duration timeout, std::vector<Clock::time_point>* ats) {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, timeout, [&] {
      ats->clear();
      for (size_t i = from; i < events_.size() && ats->size() < count; ++i) {
        const LockEvent& e = events_[i];
        if (e.handle == handle && e.oldStatus == oldStatus && e.newStatus == newStatus) ats->push_back(e.at);
      }
      return ats->size() == count;
    });
  }

 private:
  std::mutex mu_;  // guards events_; leaf lock
  std::condition_variable cv_;
  std::vector<LockEvent> events_;
};

class Layer {
 public:
  static Layer& get() {
    static Layer layer;
    return layer;
  }
  bool ready() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  bool hasInjector() const { return hasInjector_; }
  uint32_t handle(int injecter) const { return handles_[injecter]; }
  LockEvents& events() { return *events_; }

  // Start-scan of an injecter with these URLs (none: stops its slots);
  // answers the reply's status word.
  int32_t startScan(int injecter, const std::vector<std::string>& urls) {
    android::Parcel req;
    req.writeInt32(HIDL_COMMAND_DMD_START_SCAN);
    req.writeInt32(0);
    req.writeInt32(int32_t(handles_[injecter]));
    req.writeInt32(kFirstInjecterType + injecter);
    for (int i = 0; i < 3 + 6; ++i) req.writeInt32(0);  // system, force, time-out, six unused items
    for (const auto& u : urls) req.writeString16(android::String16(u.data(), u.size()));
    req.writeString16(android::String16());
    auto reply = invoke(req);
    return reply.empty() ? 0 : int32_t(reply[0]);
  }

 private:
  Layer() {
    qvhdi::sim::setLogEnabled(false);
    qvhdi::sim::setSinkMode(qvhdi::sim::SinkMode::Count);
    __atomic_store_n(&s_info.debug, 0u, __ATOMIC_RELAXED);  // no trace lines in the figures
    portting_init();
    client_ = portting_open();
    if (client_ == 0) {
      why_ = "portting_open failed";
      return;
    }
    events_ = new LockEvents;
    portting_set_callback(client_, events_);
    for (int i = 0; i < kInjecters; ++i) {
      android::Parcel req;
      req.writeInt32(HIDL_COMMAND_DMD_CONSTRUCTOR);
      req.writeInt32(0);
      req.writeInt32(kFirstInjecterType + i);
      auto reply = invoke(req);
      if (reply.size() < 2 || reply[0] != 1 || reply[1] == 0xFFFFFFFFu) {
        why_ = "no injecter of type " + std::to_string(kFirstInjecterType + i);
        return;
      }
      handles_[i] = reply[1];
      android::Parcel sub;
      sub.writeInt32(HIDL_COMMAND_NOTIFY_DMD_LOCK_STATUS);
      sub.writeInt32(0);
      sub.writeInt32(int32_t(handles_[i]));
      sub.writeInt32(1);
      invoke(sub);
    }
    // A start-scan without URLs starts nothing; a build without the
    // injector answers 0 to it.
    hasInjector_ = startScan(0, {}) == 1;
  }

  std::vector<uint32_t> invoke(const android::Parcel& req) {
    android::Parcel reply;
    req.setDataPosition(0);
    portting_invoke(client_, req, &reply);
    std::vector<uint32_t> w(reply.dataSize() / 4);
    if (!w.empty()) memcpy(w.data(), reply.data(), w.size() * 4);
    return w;
  }

  std::string why_;
  bool hasInjector_ = false;
  int64_t client_ = 0;
  uint32_t handles_[kInjecters] = {};
  android::sp<LockEvents> events_;
};

// Sink counts of an injecter handle, as a difference from a starting point.
struct SinkDelta {
  explicit SinkDelta(uint32_t h) : handle(h), start(qvhdi::sim::sinkCounts(h)) {}
  qvhdi::sim::SinkCounts now() const {
    auto c = qvhdi::sim::sinkCounts(handle);
    c.calls -= start.calls;
    c.bytes -= start.bytes;
    c.packets -= start.packets;
    c.badPackets -= start.badPackets;
    return c;
  }
  // The sequence number the sender starts with, so order stays checkable
  // across runs on the same handle.
  uint32_t nextSequence() const { return start.packets ? start.nextSequence : 0; }
  uint32_t handle;
  qvhdi::sim::SinkCounts start;
};

// Waits until the sink of `handle` has taken nothing new for `quiet`.
void waitQuiet(uint32_t handle, Clock::duration quiet) {
  uint64_t last = qvhdi::sim::sinkCounts(handle).bytes;
  auto lastChange = Clock::now();
  while (Clock::now() - lastChange < quiet) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint64_t now = qvhdi::sim::sinkCounts(handle).bytes;
    if (now != last) {
      last = now;
      lastChange = Clock::now();
    }
  }
}

// The runs of the injector need it in the build; the plain loops only the
// private network and the injecters' sinks.
bool layerReady(benchmark::State& state, bool needInjector = true) {
  if (!g_networkRefused.empty()) {
    state.SkipWithError(("no private network: " + g_networkRefused).c_str());
    return false;
  }
  if (!Layer::get().ready()) {
    state.SkipWithError(Layer::get().why().c_str());
    return false;
  }
  if (needInjector && !Layer::get().hasInjector()) {
    state.SkipWithError("no injector in this build");
    return false;
  }
  return true;
}

std::string group(int i) { return "239.10.0." + std::to_string(1 + i); }
int port(int i) { return 5000 + 2 * i; }
std::string url(const std::string& proto, int i) { return proto + "://" + group(i) + ":" + std::to_string(port(i)); }

void reportLoss(benchmark::State& state, long long datagrams, const qvhdi::sim::SinkCounts& got, double cpu) {
  const double offered = double(datagrams) * double(kPacketsPerDatagram);
  const double lost = offered - double(got.packets);
  state.counters["sent_pkts"] = offered;
  state.counters["lost_pkts"] = lost;
  state.counters["loss_pct"] = offered > 0 ? 100.0 * lost / offered : 0;
  state.counters["order_faults"] = double(got.badPackets);
  state.counters["cpu_ms_per_MB"] = got.bytes ? cpu * 1e3 / (double(got.bytes) / 1e6) : 0;
}

// ---- benchmarks -----------------------------------------------------------------------

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}


void BM_InjectLoss(benchmark::State& state) {
  if (!layerReady(state)) return;
  const std::string proto = state.range(0) ? "rtp" : "udp";
  const double mbps = double(state.range(1));
  Layer& layer = Layer::get();
  const uint32_t h = layer.handle(0);
  for (auto _ : state) {
    SinkDelta sink(h);
    if (layer.startScan(0, {url(proto, 0)}) != 1) {
      state.SkipWithError("start-scan refused");
      break;
    }
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    Sender sender(proto, group(0), port(0), mbps, g_seconds, sink.nextSequence());
    const long long sent = sender.wait();
    waitQuiet(h, std::chrono::milliseconds(300));
    const double cpu = cpuSeconds() - cpu0;
    state.SetIterationTime(seconds(Clock::now() - t0));
    layer.startScan(0, {});
    if (sent < 0) {
      state.SkipWithError("sender failed");
      break;
    }
    reportLoss(state, sent, sink.now(), cpu);
  }
}
BENCHMARK(BM_InjectLoss)
    ->ArgNames({"rtp", "mbps"})
    ->ArgsProduct({{0, 1}, {5, 20, 50, 100, 200}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

struct LoopResult {
  long long sent = -1;
  qvhdi::sim::SinkCounts got;
  double cpu = 0;
  double wall = 0;
};

// A receive loop of this thread into the sink of injecter 7 (which has no
// slot), with one datagram per call or a batch per recvmmsg, into buffers
// of `bufBytes` each; `rtp` strips the fixed RTP header before injecting.
bool receiveLoop(double mbps, double secs, bool batched, size_t batch, size_t bufBytes, bool rtp,
                 LoopResult* out) {
  const uint32_t h = Layer::get().handle(kInjecters - 1);
  const int i = kInjecters - 1;
  {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    timeval tv{0, 300000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port(i)));
    inet_pton(AF_INET, group(i).c_str(), &addr.sin_addr);
    ip_mreq mreq{};
    mreq.imr_multiaddr = addr.sin_addr;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0) {
      close(s);
      return false;
    }
    SinkDelta sink(h);
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    Sender sender(rtp ? "rtp" : "udp", group(i), port(i), mbps, secs, sink.nextSequence());
    std::atomic<bool> senderDone{false};
    long long sent = -1;
    std::thread waiter([&] {
      sent = sender.wait();
      senderDone = true;
    });
    std::unique_ptr<uint8_t[]> buf(new uint8_t[batch * bufBytes]);
    std::vector<mmsghdr> msgs(batch);
    std::vector<iovec> iov(batch);
    const size_t skip = rtp ? kRtpHeader : 0;
    for (;;) {
      if (batched) {
        for (size_t k = 0; k < batch; ++k) {
          iov[k] = {buf.get() + k * bufBytes, bufBytes};
          msgs[k] = {};
          msgs[k].msg_hdr.msg_iov = &iov[k];
          msgs[k].msg_hdr.msg_iovlen = 1;
        }
        int n = recvmmsg(s, msgs.data(), unsigned(batch), MSG_WAITFORONE, nullptr);
        if (n <= 0) {
          if (senderDone) break;
          continue;
        }
        for (int k = 0; k < n; ++k) {
          if (msgs[k].msg_len <= skip) continue;
          qv_hdi_av_inject_data(h, static_cast<uint8_t*>(iov[k].iov_base) + skip, msgs[k].msg_len - skip, -1);
        }
      } else {
        ssize_t n = recv(s, buf.get(), bufBytes, 0);
        if (n <= ssize_t(skip)) {
          if (senderDone) break;
          continue;
        }
        qv_hdi_av_inject_data(h, buf.get() + skip, uint32_t(n - skip), -1);
      }
    }
    waiter.join();
    out->cpu = cpuSeconds() - cpu0;
    out->wall = seconds(Clock::now() - t0);
    close(s);
    out->sent = sent;
    out->got = sink.now();
  }
  return out->sent >= 0;
}

void plainLoop(benchmark::State& state, bool batched) {
  if (!layerReady(state, false)) return;
  for (auto _ : state) {
    LoopResult r;
    if (!receiveLoop(double(state.range(0)), g_seconds, batched, 32, 2048, false, &r)) {
      state.SkipWithError("receive socket or sender failed");
      break;
    }
    state.SetIterationTime(r.wall);
    reportLoss(state, r.sent, r.got, r.cpu);
  }
}
void BM_PlainRecv(benchmark::State& state) { plainLoop(state, false); }
void BM_Recvmmsg(benchmark::State& state) { plainLoop(state, true); }

// One run of the injector on injecter 0: its sink counts and this
// process's CPU over the run.
bool injectRun(const std::string& proto, double mbps, double secs, LoopResult* out) {
  Layer& layer = Layer::get();
  const uint32_t h = layer.handle(0);
  SinkDelta sink(h);
  if (layer.startScan(0, {url(proto, 0)}) != 1) return false;
  const double cpu0 = cpuSeconds();
  const auto t0 = Clock::now();
  Sender sender(proto, group(0), port(0), mbps, secs, sink.nextSequence());
  out->sent = sender.wait();
  waitQuiet(h, std::chrono::milliseconds(300));
  out->cpu = cpuSeconds() - cpu0;
  out->wall = seconds(Clock::now() - t0);
  layer.startScan(0, {});
  out->got = sink.now();
  return out->sent >= 0;
}

double cpuPerMB(const LoopResult& r) { return r.got.bytes ? r.cpu * 1e3 / (double(r.got.bytes) / 1e6) : 0; }

// The injector against a recvmmsg loop with the same buffers, rounds
// alternating, so that both see the same machine.
void BM_InjectCpuRatio(benchmark::State& state) {
  if (!layerReady(state)) return;
  const bool rtp = state.range(0) != 0;
  const double mbps = double(state.range(1));
  for (auto _ : state) {
    std::vector<double> injector, baseline;
    double wall = 0, lostInjector = 0, lostBaseline = 0, offered = 0;
    bool failed = false;
    for (int round = 0; round < g_rounds && !failed; ++round) {
      LoopResult a, b;
      failed = !injectRun(rtp ? "rtp" : "udp", mbps, g_seconds, &a) ||
               !receiveLoop(mbps, g_seconds, true, 16, 64 * 1024, rtp, &b);
      if (failed) break;
      injector.push_back(cpuPerMB(a));
      baseline.push_back(cpuPerMB(b));
      wall += a.wall + b.wall;
      offered += double(a.sent) * double(kPacketsPerDatagram);
      lostInjector += double(a.sent) * double(kPacketsPerDatagram) - double(a.got.packets);
      lostBaseline += double(b.sent) * double(kPacketsPerDatagram) - double(b.got.packets);
    }
    state.SetIterationTime(wall);
    if (failed) {
      state.SkipWithError("start-scan, receive socket or sender failed");
      break;
    }
    const double mi = median(injector), mb = median(baseline);
    state.counters["inject_cpu_ms_per_MB"] = mi;
    state.counters["recvmmsg_cpu_ms_per_MB"] = mb;
    state.counters["ratio"] = mb > 0 ? mi / mb : 0;
    state.counters["inject_loss_pct"] = offered > 0 ? 100.0 * lostInjector / offered : 0;
    state.counters["recvmmsg_loss_pct"] = offered > 0 ? 100.0 * lostBaseline / offered : 0;
  }
}
BENCHMARK(BM_InjectCpuRatio)
    ->ArgNames({"rtp", "mbps"})
    ->ArgsProduct({{0, 1}, {20, 100}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_PlainRecv)->ArgName("mbps")->Arg(5)->Arg(20)->Arg(50)->Arg(100)->Arg(200)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Recvmmsg)->ArgName("mbps")->Arg(5)->Arg(20)->Arg(50)->Arg(100)->Arg(200)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_InjectEightSlots(benchmark::State& state) {
  if (!layerReady(state)) return;
  Layer& layer = Layer::get();
  for (auto _ : state) {
    std::vector<SinkDelta> sinks;
    for (int i = 0; i < kInjecters; ++i) {
      sinks.emplace_back(layer.handle(i));
      layer.startScan(i, {url("udp", i)});
    }
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    std::vector<std::unique_ptr<Sender>> senders;
    for (int i = 0; i < kInjecters; ++i) {
      senders.push_back(std::make_unique<Sender>("udp", group(i), port(i), 20.0, g_multiSeconds,
                                                 sinks[i].nextSequence()));
    }
    long long sent = 0;
    bool failed = false;
    for (auto& s : senders) {
      long long n = s->wait();
      failed = failed || n < 0;
      sent += n;
    }
    for (int i = 0; i < kInjecters; ++i) waitQuiet(layer.handle(i), std::chrono::milliseconds(300));
    const double cpu = cpuSeconds() - cpu0;
    state.SetIterationTime(seconds(Clock::now() - t0));
    for (int i = 0; i < kInjecters; ++i) layer.startScan(i, {});
    if (failed) {
      state.SkipWithError("sender failed");
      break;
    }
    qvhdi::sim::SinkCounts total;
    for (auto& s : sinks) {
      auto c = s.now();
      total.bytes += c.bytes;
      total.packets += c.packets;
      total.badPackets += c.badPackets;
    }
    reportLoss(state, sent, total, cpu);
  }
}
BENCHMARK(BM_InjectEightSlots)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// CPU and wake-ups of this process over the idle time, with n slots
// waiting for data (every other one UDP, the others RTP; none: the process's
// own floor, the driver stand-ins' threads).
void BM_InjectSilentSlots(benchmark::State& state) {
  const int slots = int(state.range(0));
  if (!layerReady(state, slots > 0)) return;
  Layer& layer = Layer::get();
  for (auto _ : state) {
    for (int i = 0; i < kInjecters; ++i) {
      std::vector<std::string> urls;
      for (int k = i; k < slots; k += kInjecters) urls.push_back(url(k % 2 ? "rtp" : "udp", k));
      if (!urls.empty()) layer.startScan(i, urls);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // past the first silence
    const double cpu0 = cpuSeconds();
    const long cs0 = contextSwitches();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(g_idleSeconds));
    const double wall = seconds(Clock::now() - t0);
    const double cpu = cpuSeconds() - cpu0;
    const long cs = contextSwitches() - cs0;
    state.SetIterationTime(wall);
    for (int i = 0; i < kInjecters; ++i) layer.startScan(i, {});
    state.counters["cpu_pct"] = 100.0 * cpu / wall;
    state.counters["wakeups_per_s"] = double(cs) / wall;
  }
}
BENCHMARK(BM_InjectSilentSlots)->ArgName("slots")->Arg(0)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kSecond);

void BM_InjectTiming(benchmark::State& state) {
  if (!layerReady(state)) return;
  const std::string proto = state.range(0) ? "rtp" : "udp";
  Layer& layer = Layer::get();
  const uint32_t h = layer.handle(0);
  for (auto _ : state) {
    std::vector<double> toFirstByte, toUnlock, stopTrip, toFirstUnlock, repeat;
    const char* missed = nullptr;
    for (int round = 0; round < g_rounds && !missed; ++round) {
      SinkDelta sink(h);
      Sender sender(proto, group(0), port(0), 20.0, 3600, sink.nextSequence());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the source is on
      const auto t0 = Clock::now();
      layer.startScan(0, {url(proto, 0)});
      if (!qvhdi::sim::waitInjected(h, sink.start.bytes + 1, std::chrono::seconds(5))) {
        missed = "no injected byte within 5 s";
        layer.startScan(0, {});
        break;
      }
      toFirstByte.push_back(seconds(Clock::now() - t0));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const size_t from = layer.events().count();
      sender.stop();
      sender.wait();
      const auto stopped = Clock::now();
      Clock::time_point at;
      if (!layer.events().waitFor(from, h, kLocked, kNotLocked, std::chrono::seconds(5), &at)) {
        missed = "no lock event (3, 1) within 5 s of the source's stop";
      } else {
        toUnlock.push_back(seconds(at - stopped));
      }
      const auto s0 = Clock::now();
      layer.startScan(0, {});
      stopTrip.push_back(seconds(Clock::now() - s0));
      if (missed) break;
      // A source that never sends: its first (3, 1) and, for RTP, the
      // repeats.
      const size_t silentFrom = layer.events().count();
      const auto t1 = Clock::now();
      layer.startScan(0, {url(proto, 0)});
      std::vector<Clock::time_point> ats;
      const size_t want = proto == "rtp" ? 4 : 1;
      if (!layer.events().waitForCount(silentFrom, h, kLocked, kNotLocked, want, std::chrono::seconds(10), &ats)) {
        missed = "a silent source raised no (3, 1) in time";
      } else {
        toFirstUnlock.push_back(seconds(ats[0] - t1));
        for (size_t k = 1; k < ats.size(); ++k) repeat.push_back(seconds(ats[k] - ats[k - 1]));
      }
      const auto s1 = Clock::now();
      layer.startScan(0, {});
      stopTrip.push_back(seconds(Clock::now() - s1));
    }
    state.SetIterationTime(median(toFirstByte) + median(toUnlock) + median(stopTrip));
    if (missed) {
      state.SkipWithError(missed);
      break;
    }
    state.counters["start_to_first_byte_ms"] = median(toFirstByte) * 1e3;
    state.counters["source_stop_to_unlock_ms"] = median(toUnlock) * 1e3;
    state.counters["stop_round_trip_ms"] = median(stopTrip) * 1e3;
    state.counters["stop_round_trip_max_ms"] = *std::max_element(stopTrip.begin(), stopTrip.end()) * 1e3;
    state.counters["silent_start_to_unlock_ms"] = median(toFirstUnlock) * 1e3;
    if (!repeat.empty()) {
      state.counters["unlock_repeat_ms"] = median(repeat) * 1e3;
      state.counters["unlock_repeat_min_ms"] = *std::min_element(repeat.begin(), repeat.end()) * 1e3;
      state.counters["unlock_repeat_max_ms"] = *std::max_element(repeat.begin(), repeat.end()) * 1e3;
    }
    state.counters["source_stop_to_unlock_min_ms"] = *std::min_element(toUnlock.begin(), toUnlock.end()) * 1e3;
    state.counters["source_stop_to_unlock_max_ms"] = *std::max_element(toUnlock.begin(), toUnlock.end()) * 1e3;
  }
}
BENCHMARK(BM_InjectTiming)->ArgName("rtp")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Takes this program's own options out of argv.
void takeOptions(int* argc, char** argv) {
  int out = 1;
  for (int i = 1; i < *argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* name, int* into) {
      const std::string prefix = std::string("--") + name + "=";
      if (a.rfind(prefix, 0) != 0) return false;
      *into = std::max(1, atoi(a.c_str() + prefix.size()));
      return true;
    };
    if (value("inject_seconds", &g_seconds) || value("inject_multi_seconds", &g_multiSeconds) ||
        value("inject_idle_seconds", &g_idleSeconds) || value("inject_rounds", &g_rounds)) {
      continue;
    }
    argv[out++] = argv[i];
  }
  *argc = out;
  argv[out] = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--send") return senderMain(argc, argv);
  // First, before any thread starts.
  if (!stb::testing::enterPrivateNetwork(&g_networkRefused)) {
    if (g_networkRefused.empty()) g_networkRefused = "refused";
    fprintf(stderr, "inject_bench: no private network namespace (%s); the runs are skipped\n",
            g_networkRefused.c_str());
  } else {
    g_networkRefused.clear();
  }
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  g_self.assign(self, size_t(n));
  signal(SIGPIPE, SIG_IGN);
  takeOptions(&argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
