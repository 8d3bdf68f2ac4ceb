// Two-way round trip (p50, p99) of 64 B, 4 KiB and 64 KiB strings between two
// processes, and oneway throughput of 4 KiB strings, over the HIDL transport
// and over a raw Unix socket of the same sizes in the same run.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string.h>

#include <filesystem>
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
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

pid_t gDaemon = -1;
pid_t gServer = -1;
sp<IBinder> gBinder;
std::string gDir;

void stopChildren() {
  for (pid_t p : {gServer, gDaemon}) {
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

// Starts a private service manager and a server process; nothing of the
// transport exists in this process before the forks.
bool setUpHidl() {
  if (gBinder != nullptr) return true;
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
  atexit(stopChildren);
  return gBinder != nullptr;
}

void reportPercentiles(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_HidlRoundTrip(benchmark::State& state) {
  if (!setUpHidl()) {
    state.SkipWithError("cannot start the HIDL server");
    return;
  }
  hidl_string payload(std::string(static_cast<size_t>(state.range(0)), 'p'));
  std::vector<double> us;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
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
    auto t1 = std::chrono::steady_clock::now();
    if (err != OK || got != payload.size()) {
      state.SkipWithError("echo failed");
      break;
    }
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  reportPercentiles(state, us);
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

void BM_HidlOneway(benchmark::State& state) {
  if (!setUpHidl()) {
    state.SkipWithError("cannot start the HIDL server");
    return;
  }
  hidl_string payload(std::string(static_cast<size_t>(state.range(0)), 'o'));
  for (auto _ : state) {
    Parcel data, reply;
    data.writeInterfaceToken(kDescriptor);
    writeString(&data, payload);
    status_t err;
    // A full peer refuses at once; the sender tries again.
    while ((err = gBinder->transact(kSink, data, &reply, IBinder::FLAG_ONEWAY)) == FAILED_TRANSACTION) {
      std::this_thread::yield();
    }
    if (err != OK) {
      state.SkipWithError("oneway failed");
      break;
    }
  }
  // Everything sent has been served once a two-way call comes back.
  Parcel data, reply;
  data.writeInterfaceToken(kDescriptor);
  writeString(&data, hidl_string("x"));
  gBinder->transact(kEcho, data, &reply, 0);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// ---- raw Unix-socket baseline: length-prefixed messages over a socketpair.

bool readAll(int fd, void* p, size_t n) {
  auto* b = static_cast<uint8_t*>(p);
  while (n) {
    ssize_t r = read(fd, b, n);
    if (r <= 0) return false;
    b += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool writeAll(int fd, const void* p, size_t n) {
  auto* b = static_cast<const uint8_t*>(p);
  while (n) {
    ssize_t r = send(fd, b, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    b += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Child: answers every message (mode 'e') or only a zero-length one (mode 's').
pid_t startRawPeer(int* fdOut, char mode) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(sv[0]);
    std::vector<uint8_t> buf;
    for (;;) {
      uint32_t len = 0;
      if (!readAll(sv[1], &len, sizeof len)) _exit(0);
      buf.resize(len);
      if (len && !readAll(sv[1], buf.data(), len)) _exit(0);
      if (mode == 'e' || len == 0) {
        if (!writeAll(sv[1], &len, sizeof len) || (len && !writeAll(sv[1], buf.data(), len))) _exit(0);
      }
    }
  }
  close(sv[1]);
  *fdOut = sv[0];
  return pid;
}

void BM_RawRoundTrip(benchmark::State& state) {
  int fd = -1;
  pid_t peer = startRawPeer(&fd, 'e');
  std::string payload(static_cast<size_t>(state.range(0)), 'p');
  std::vector<uint8_t> back(payload.size());
  std::vector<double> us;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    uint32_t len = static_cast<uint32_t>(payload.size());
    uint8_t head[4];
    memcpy(head, &len, 4);
    std::string msg(reinterpret_cast<char*>(head), 4);
    msg += payload;
    writeAll(fd, msg.data(), msg.size());
    uint32_t got = 0;
    readAll(fd, &got, 4);
    readAll(fd, back.data(), got);
    auto t1 = std::chrono::steady_clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  reportPercentiles(state, us);
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
  close(fd);
  kill(peer, SIGKILL);
  waitpid(peer, nullptr, 0);
}

void BM_RawStream(benchmark::State& state) {
  int fd = -1;
  pid_t peer = startRawPeer(&fd, 's');
  std::string payload(static_cast<size_t>(state.range(0)), 'o');
  uint32_t len = static_cast<uint32_t>(payload.size());
  std::string msg(reinterpret_cast<char*>(&len), 4);
  msg += payload;
  for (auto _ : state) writeAll(fd, msg.data(), msg.size());
  uint32_t zero = 0;
  writeAll(fd, &zero, 4);
  readAll(fd, &zero, 4);  // the peer has read everything
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
  close(fd);
  kill(peer, SIGKILL);
  waitpid(peer, nullptr, 0);
}

}  // namespace

// Sizes up to the transaction limit: 1 MiB less 4 KiB is the largest
// payload whose message (with its framing) stays within kMaxTransactionSize.
#define ROUND_TRIP_SIZES ->Arg(64)->Arg(4096)->Arg(65536)->Arg(256 * 1024)->Arg(1024 * 1024 - 4096)
BENCHMARK(BM_RawRoundTrip) ROUND_TRIP_SIZES->UseRealTime();
BENCHMARK(BM_HidlRoundTrip) ROUND_TRIP_SIZES->UseRealTime();
BENCHMARK(BM_RawStream)->Arg(4096)->UseRealTime();
BENCHMARK(BM_HidlOneway)->Arg(4096)->UseRealTime();

BENCHMARK_MAIN();
