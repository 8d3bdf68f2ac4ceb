// The HIDL transport against the fastest honest raw Unix socket doing the
// same work, between two processes.
//
// Two-way: a call carrying a string of 64 B, 4 KiB, 64 KiB, 256 KiB or
// 1 MiB - 4 KiB (the largest within the transaction limit) that comes back
// as the reply. Oneway: a stream of strings of 64 B and 4 KiB.
//
// HIDL: a private hwservicemanager and an echo server (one binder thread)
// forked before this process touches the runtime; the caller sends the
// parcel a generated proxy would (interface token, string), the server's
// stub answers a status and the string.
//
// Raw baseline: a socketpair to a forked peer, both ends with the socket
// buffer sizes the transport sets (4 MiB each way). Every message is a
// 4-byte length and the payload, written with one sendmsg from the
// writer's own buffer; the reader reads the length, then the payload into a
// buffer it reuses (one wake-up per message, no allocation or copy of its
// own). Reads do not block: with nothing there the reader waits in poll(),
// as the transport does; a reader blocked in read() is woken on the
// writer's CPU at the first part of a large message and copies only once
// the writer is done (about 1.5x slower at 64 KiB to 1 MiB), which would
// flatter HIDL. Two-way: the peer writes the payload back the same way.
// Oneway: the peer reads each message (length, then payload) and answers
// only a zero length, which ends a round: the writer has then seen every
// message taken.
//
// Raw and HIDL alternate for each size, in rounds, in one run (round 1:
// raw 64, HIDL 64, raw 4096, ...; then round 2 ...), so both see the same
// machine. Every row reports p50 and p99 of its calls (a oneway: of its
// sends) in microseconds; a HIDL row also reports p50_ratio and p99_ratio
// (oneway: per_msg_ratio, the wall time per message), its figure over the
// raw figure of the same size and round.
#include <benchmark/benchmark.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <android/hidl/base/1.0/BnHwBase.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>
#include <hidl/Static.h>

using namespace android;
using namespace android::hardware;
using ::android::hidl::base::V1_0::BnHwBase;
using ::android::hidl::base::V1_0::IBase;

namespace {

constexpr const char* kDescriptor = "stb.bench@1.0::IEcho";
constexpr uint32_t kEcho = 1;
constexpr uint32_t kSink = 2;
// What the transport sets on each of its sockets (src/Transport.cpp).
constexpr int kSocketBuffer = 4 * 1024 * 1024;
constexpr int kRounds = 3;

struct Echo : public IBase {
  Return<void> interfaceChain(interfaceChain_cb cb) override {
    cb({kDescriptor, IBase::descriptor});
    return Void();
  }
  Return<void> interfaceDescriptor(interfaceDescriptor_cb cb) override {
    cb(kDescriptor);
    return Void();
  }
};

status_t writeString(Parcel* p, const hidl_string& s) {
  size_t parent = 0;
  status_t err = p->writeBuffer(&s, sizeof(s), &parent);
  return err == OK ? writeEmbeddedToParcel(s, p, parent, 0) : err;
}

const hidl_string* readString(const Parcel& p) {
  const hidl_string* s = nullptr;
  size_t parent = 0;
  if (p.readBuffer(sizeof(*s), &parent, reinterpret_cast<const void**>(&s)) != OK) return nullptr;
  if (readEmbeddedFromParcel(*s, p, parent, 0) != OK) return nullptr;
  return s;
}

// The stub a generated package would have: token, string in, status and string out.
struct BnEcho : public BnHwBase {
  explicit BnEcho(const sp<IBase>& impl) : BnHwBase(impl, "stb.bench@1.0", "IEcho") {}
  status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                      TransactCallback cb) override {
    if (code != kEcho && code != kSink) return BnHwBase::onTransact(code, data, reply, flags, cb);
    if (!data.enforceInterface(kDescriptor)) return BAD_TYPE;
    const hidl_string* in = readString(data);
    if (in == nullptr) return BAD_VALUE;
    if (code == kSink) return writeToParcel(Status::ok(), reply);
    status_t err = writeToParcel(Status::ok(), reply);
    if (err == OK) err = writeString(reply, *in);
    if (err == OK) cb(*reply);
    return err;
  }
};

struct Factory {
  Factory() {
    details::getBnConstructorMap().set(kDescriptor, [](void* p) -> sp<IBinder> {
      return new BnEcho(static_cast<IBase*>(p));
    });
  }
} gFactory;

// ---- the processes

pid_t gDaemon = -1;
pid_t gServer = -1;
pid_t gRawEcho = -1;
pid_t gRawSink = -1;
int gRawEchoFd = -1;
int gRawSinkFd = -1;
sp<IBinder> gBinder;
std::string gDir;

void stopChildren() {
  for (pid_t p : {gServer, gDaemon, gRawEcho, gRawSink}) {
    if (p > 0) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
  }
  if (!gDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(gDir, ec);
    if (ec) fprintf(stderr, "cannot remove %s\n", gDir.c_str());
  }
}

// ---- raw messages: a 4-byte length and the payload

// Reads `n` bytes; waits in poll() when none are there.
bool readAll(int fd, void* p, size_t n) {
  auto* b = static_cast<uint8_t*>(p);
  while (n) {
    ssize_t r = recv(fd, b, n, MSG_DONTWAIT);
    if (r < 0 && errno == EAGAIN) {
      struct pollfd pfd = {fd, POLLIN, 0};
      poll(&pfd, 1, -1);
      continue;
    }
    if (r <= 0) return false;
    b += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// One message, one sendmsg (more only when the socket takes part of it).
bool sendMessage(int fd, uint32_t* len, const void* payload) {
  struct iovec iov[2] = {{len, sizeof *len}, {const_cast<void*>(payload), *len}};
  struct msghdr msg {};
  msg.msg_iov = iov;
  msg.msg_iovlen = *len ? 2 : 1;
  while (msg.msg_iovlen > 0) {
    ssize_t w = sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (w <= 0) return false;
    size_t done = static_cast<size_t>(w);
    while (msg.msg_iovlen > 0 && done >= msg.msg_iov[0].iov_len) {
      done -= msg.msg_iov[0].iov_len;
      ++msg.msg_iov;
      --msg.msg_iovlen;
    }
    if (msg.msg_iovlen > 0) {
      msg.msg_iov[0].iov_base = static_cast<uint8_t*>(msg.msg_iov[0].iov_base) + done;
      msg.msg_iov[0].iov_len -= done;
    }
  }
  return true;
}

// Reads one message into `buf` (kept, grown when needed): its length.
bool readMessage(int fd, std::vector<uint8_t>* buf, uint32_t* len) {
  if (!readAll(fd, len, sizeof *len)) return false;
  if (buf->size() < *len) buf->resize(*len);
  return *len == 0 || readAll(fd, buf->data(), *len);
}

// The raw peer: `echo` writes every message back; otherwise it answers
// only a zero-length message (the end of a oneway round).
pid_t startRawPeer(int* fdOut, bool echo) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
  for (int fd : sv) {
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(sv[0]);
    std::vector<uint8_t> buf;
    for (;;) {
      uint32_t len = 0;
      if (!readMessage(sv[1], &buf, &len)) _exit(0);
      if ((echo || len == 0) && !sendMessage(sv[1], &len, buf.data())) _exit(0);
    }
  }
  close(sv[1]);
  *fdOut = sv[0];
  return pid;
}

// Starts the raw peers, a private service manager and the HIDL server;
// nothing of the transport exists in this process before the forks.
bool setUp() {
  if (gBinder != nullptr) return true;
  gRawEcho = startRawPeer(&gRawEchoFd, true);
  gRawSink = startRawPeer(&gRawSinkFd, false);
  atexit(stopChildren);
  if (gRawEcho < 0 || gRawSink < 0) return false;
  char tmpl[] = "/tmp/hidl_bench.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return false;
  gDir = tmpl;
  setenv("STB_HWSM_DIR", (gDir + "/hwsm").c_str(), 1);
  int pipefd[2];
  if (pipe(pipefd) != 0) return false;
  gDaemon = fork();
  if (gDaemon == 0) {
    dup2(pipefd[1], 1);
    execl(HWSERVICEMANAGER_PATH, "hwservicemanager", nullptr);
    _exit(127);
  }
  close(pipefd[1]);
  char buf[256];
  if (read(pipefd[0], buf, sizeof buf) <= 0) return false;  // its "listening" line
  close(pipefd[0]);
  gServer = fork();
  if (gServer == 0) {
    configureRpcThreadpool(1, true);
    sp<Echo> echo = new Echo();
    if (details::registerAsServiceInternal(echo, "bench") != OK) _exit(3);
    joinRpcThreadpool();
    _exit(1);
  }
  sp<IBase> base = details::getRawServiceInternal(kDescriptor, "bench", true, false);
  if (base == nullptr) return false;
  gBinder = getOrCreateCachedBinder(base.get());
  return gBinder != nullptr;
}

// ---- figures

struct Figures {
  double p50 = 0, p99 = 0, perMessage = 0;
};
// The raw figures of each (kind, size, round), for the HIDL rows after them.
std::map<std::tuple<std::string, int64_t, int>, Figures> gRaw;

Figures report(benchmark::State& state, std::vector<double>& us, double wallUs) {
  Figures f;
  if (us.empty()) return f;
  std::sort(us.begin(), us.end());
  f.p50 = us[us.size() / 2];
  f.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  f.perMessage = wallUs / static_cast<double>(us.size());
  state.counters["p50_us"] = f.p50;
  state.counters["p99_us"] = f.p99;
  return f;
}

void ratios(benchmark::State& state, const std::string& kind, int round, const Figures& f) {
  auto raw = gRaw.find({kind, state.range(0), round});
  if (raw == gRaw.end() || raw->second.p50 <= 0) return;
  if (kind == "stream") {
    state.counters["per_msg_ratio"] = f.perMessage / raw->second.perMessage;
  } else {
    state.counters["p50_ratio"] = f.p50 / raw->second.p50;
    state.counters["p99_ratio"] = f.p99 / raw->second.p99;
  }
}

using Clock = std::chrono::steady_clock;
double microsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// ---- two-way

void rawRoundTrip(benchmark::State& state, int round) {
  if (!setUp()) {
    state.SkipWithError("cannot start the peers");
    return;
  }
  std::vector<uint8_t> payload(static_cast<size_t>(state.range(0)), 'p');
  std::vector<uint8_t> back(payload.size());
  std::vector<double> us;
  us.reserve(static_cast<size_t>(state.max_iterations));
  const auto start = Clock::now();
  for (auto _ : state) {
    auto t0 = Clock::now();
    uint32_t len = static_cast<uint32_t>(payload.size()), got = 0;
    if (!sendMessage(gRawEchoFd, &len, payload.data()) || !readMessage(gRawEchoFd, &back, &got) ||
        got != len) {
      state.SkipWithError("raw echo failed");
      break;
    }
    us.push_back(microsSince(t0));
  }
  gRaw[{"call", state.range(0), round}] = report(state, us, microsSince(start));
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

void hidlRoundTrip(benchmark::State& state, int round) {
  if (!setUp()) {
    state.SkipWithError("cannot start the HIDL server");
    return;
  }
  hidl_string payload(std::string(static_cast<size_t>(state.range(0)), 'p'));
  std::vector<double> us;
  us.reserve(static_cast<size_t>(state.max_iterations));
  const auto start = Clock::now();
  for (auto _ : state) {
    auto t0 = Clock::now();
    Parcel data, reply;
    data.writeInterfaceToken(kDescriptor);
    writeString(&data, payload);
    size_t got = 0;
    status_t err = gBinder->transact(kEcho, data, &reply, 0, [&](Parcel& r) {
      Status s;
      if (readFromParcel(&s, r) == OK && s.isOk()) {
        const hidl_string* out = readString(r);
        got = out ? out->size() : 0;
      }
    });
    if (err != OK || got != payload.size()) {
      state.SkipWithError("echo failed");
      break;
    }
    us.push_back(microsSince(t0));
  }
  ratios(state, "call", round, report(state, us, microsSince(start)));
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

// ---- oneway streams

void rawStream(benchmark::State& state, int round) {
  if (!setUp()) {
    state.SkipWithError("cannot start the peers");
    return;
  }
  std::vector<uint8_t> payload(static_cast<size_t>(state.range(0)), 'o');
  std::vector<uint8_t> end;
  std::vector<double> us;
  us.reserve(static_cast<size_t>(state.max_iterations));
  const auto start = Clock::now();
  for (auto _ : state) {
    auto t0 = Clock::now();
    uint32_t len = static_cast<uint32_t>(payload.size());
    if (!sendMessage(gRawSinkFd, &len, payload.data())) {
      state.SkipWithError("raw stream failed");
      break;
    }
    us.push_back(microsSince(t0));
  }
  // The peer has read everything once it answers the end of the round.
  uint32_t zero = 0, got = 1;
  if (!sendMessage(gRawSinkFd, &zero, nullptr) || !readMessage(gRawSinkFd, &end, &got) || got != 0) {
    state.SkipWithError("raw stream end failed");
  }
  gRaw[{"stream", state.range(0), round}] = report(state, us, microsSince(start));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void hidlStream(benchmark::State& state, int round) {
  if (!setUp()) {
    state.SkipWithError("cannot start the HIDL server");
    return;
  }
  hidl_string payload(std::string(static_cast<size_t>(state.range(0)), 'o'));
  std::vector<double> us;
  us.reserve(static_cast<size_t>(state.max_iterations));
  const auto start = Clock::now();
  for (auto _ : state) {
    auto t0 = Clock::now();
    Parcel data, reply;
    data.writeInterfaceToken(kDescriptor);
    writeString(&data, payload);
    status_t err;
    // A peer with its allowance of oneways outstanding refuses at once; the
    // sender tries again (the raw writer blocks on a full socket instead).
    while ((err = gBinder->transact(kSink, data, &reply, IBinder::FLAG_ONEWAY)) == FAILED_TRANSACTION) {
      std::this_thread::yield();
    }
    if (err != OK) {
      state.SkipWithError("oneway failed");
      break;
    }
    us.push_back(microsSince(t0));
  }
  // Everything sent has been served once a two-way call comes back.
  Parcel data, reply;
  data.writeInterfaceToken(kDescriptor);
  writeString(&data, hidl_string("x"));
  gBinder->transact(kEcho, data, &reply, 0);
  ratios(state, "stream", round, report(state, us, microsSince(start)));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Calls per row: enough for a p99, few enough for a run of minutes.
int64_t iterationsFor(int64_t size) {
  if (size <= 4096) return 20000;
  if (size <= 65536) return 5000;
  if (size <= 256 * 1024) return 2000;
  return 500;
}

void registerAll() {
  const int64_t callSizes[] = {64, 4096, 65536, 256 * 1024, 1024 * 1024 - 4096};
  const int64_t streamSizes[] = {64, 4096};
  for (int round = 1; round <= kRounds; ++round) {
    const std::string r = "/round" + std::to_string(round);
    for (int64_t size : callSizes) {
      benchmark::RegisterBenchmark(("RoundTrip" + r + "/raw").c_str(),
                                   [round](benchmark::State& st) { rawRoundTrip(st, round); })
          ->Arg(size)->Iterations(iterationsFor(size))->UseRealTime();
      benchmark::RegisterBenchmark(("RoundTrip" + r + "/hidl").c_str(),
                                   [round](benchmark::State& st) { hidlRoundTrip(st, round); })
          ->Arg(size)->Iterations(iterationsFor(size))->UseRealTime();
    }
    for (int64_t size : streamSizes) {
      benchmark::RegisterBenchmark(("Oneway" + r + "/raw").c_str(),
                                   [round](benchmark::State& st) { rawStream(st, round); })
          ->Arg(size)->Iterations(100000)->UseRealTime();
      benchmark::RegisterBenchmark(("Oneway" + r + "/hidl").c_str(),
                                   [round](benchmark::State& st) { hidlStream(st, round); })
          ->Arg(size)->Iterations(100000)->UseRealTime();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
