// Hostile peer for the transport tests: a raw client of the wire format that
// sends what a well-behaved runtime never would.
//
//   hidl_raw_peer relay <socket> <instance>
//       sends the service manager's addWithChain for ITestService/<instance>
//       (its own object) to <socket> with the owner naming the service
//       manager, as if the receiver were to pass it on; prints the reply.
//   hidl_raw_peer ref-flood <socket> <node hex> <count>
//       on a control connection, sends <count> reference increments for
//       <node> each naming a made-up peer, and as many decrements; exits.
//   hidl_raw_peer callback-client <instance>
//       a well-behaved client: gives ITestService/<instance> a callback,
//       has it notified once (a oneway from the service's binder thread),
//       prints "notified" and exits normally.
//   hidl_raw_peer connect-many <socket> <count> <ms>
//       opens <count> connections (a hello on each), holds them <ms>
//       milliseconds, prints how many connected and exits.
//   hidl_raw_peer listen <socket>
//       binds and listens on <socket> (a stand-in for someone else's
//       service), prints "listening" and accepts until killed.
//   hidl_raw_peer unlink <path>
//       tries to remove <path>; prints "removed" or "refused".
//   hidl_raw_peer squat <instance>
//       polls (every millisecond, for up to 60 s) until a service manager
//       answers, registers its own object as ITestService/<instance> at
//       once, prints "registered" or "refused" and serves it until killed.
//   hidl_raw_peer self-owner <socket>
//       sends a two-way transaction whose owner is its own hello token,
//       prints "sent" and keeps the connection open without reading.
//   hidl_raw_peer stall <half|drip|flood|stuck> <instance|->
//       a slow peer of ITestService/<instance> (-: of the service manager)
//       on a connection of its own: "half" sends half a request and stops
//       (prints "holding"); "drip" sends requests one byte every 20 ms
//       (prints "dripping"); "flood" sends requests without end and never
//       reads the replies (prints "blocked" once the receiver stops reading);
//       "stuck" (a service only) sends, in one write, a blockOneway that
//       holds the binder thread serving it for good and half a request
//       behind it, and stops (prints "holding"): the connection stays with
//       that thread. Prints "dropped" and exits when the receiver closes the
//       connection.
//   hidl_raw_peer slow-readers <count>
//       registers its own object under 200 long names, then on <count>
//       connections sends the service manager `list` requests and never
//       reads the replies; prints "blocked" once none took anything for a
//       second and stays until killed.
//   hidl_raw_peer hand-off <instance> <pid>
//       looks up android.hidl.base@1.0::IBase/<instance> and, on its own
//       control connection to the object's owner, hands its reference on
//       to a made-up peer with pid <pid> that never connects; prints "sent"
//       and stays until killed.
//   hidl_raw_peer full-backlog <instance|-> <count>
//       listens under a made-up token in the socket directory and fills its
//       own listening backlog (it never accepts); then, on <count>
//       connections of that token, sends ITestService/<instance> (-: the
//       service manager) calls carrying a binder of that token: a service
//       gets setCallback and notifyAndDrop, the service manager
//       registerForNotifications for ITestService. Prints "sent" and stays
//       until killed.
//   hidl_raw_peer listen-full <socket>
//       listens on <socket> and fills its backlog (never accepts); prints
//       "full" and stays until killed.
//   hidl_raw_peer chain-attack <relay> <register|spoof-token|spoof-chain>
//       a client of ITestService/<relay> that tries to have the relay act for
//       it inside a call chain. register: gives the relay its callback, calls
//       callBack on a raw connection (its chain naming the service manager)
//       and, when the relay's callback arrives, sends back a nested
//       addWithChain of its own object as ITestService/default for the
//       service manager; prints "nested reply status <s> parcel <p>".
//       spoof-token / spoof-chain: calls relayEcho(ITestService/default) on a
//       raw connection whose hello names that service's token, or whose
//       chain does; a call of the relay that reaches it instead of the
//       service is answered with an error and printed "intercepted". Then
//       prints "reply status <s> parcel <p>" for the relay's answer.
//   hidl_raw_peer connect-held <socket> <count> <ms> [<rounds>]
//       opens <count> connections (a hello on each), waits <ms>
//       milliseconds, prints "open <n>" (those the receiver did not close)
//       and closes them; then as many rounds again (default 1 in all), each
//       retried for up to 10 s until as many stay open as in the first
//       (the receiver may not have seen the earlier ones close yet).
#include <errno.h>
#include <poll.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>

#include <android/hidl/manager/1.0/IServiceManager.h>
#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <hidl/hidl_testing.h>
#include <hwbinder/Binder.h>
#include <hwbinder/BpHwBinder.h>

#include "TransportInternal.h"
#include "Wire.h"
#include "test_iface.h"

using namespace android;
using namespace android::hardware;
using ::android::hidl::base::V1_0::IBase;
using ::android::hidl::manager::V1_0::BpHwServiceManager;
using ::android::hidl::manager::V1_0::IServiceManager;

namespace {

int connectTo(const std::string& path) {
  struct sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -1;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool sendBytes(int fd, const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  while (n > 0) {
    ssize_t w = send(fd, b, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    b += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool recvBytes(int fd, void* p, size_t n) {
  uint8_t* b = static_cast<uint8_t*>(p);
  while (n > 0) {
    ssize_t r = recv(fd, b, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    b += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

uint64_t madeUpToken() {
  uint64_t t = 0;
  while (t == 0) {
    if (getrandom(&t, sizeof t, 0) != sizeof t) return 0x5eed;
  }
  return t;
}

bool hello(int fd, uint64_t token, uint32_t kind = CONN_THREAD) {
  MsgHeader h{};
  h.magic = kMagic;
  h.type = MSG_HELLO;
  h.kind = kind;
  h.arg = token;
  return sendBytes(fd, &h, sizeof h);
}

// A transaction as it travels: header, then the parcel's image.
std::vector<uint8_t> message(uint32_t code, uint32_t flags, uint64_t node, uint64_t owner,
                             const std::vector<uint8_t>& image) {
  MsgHeader h{};
  h.magic = kMagic;
  h.type = MSG_TRANSACTION;
  h.code = code;
  h.flags = flags;
  h.target = node;
  h.kind = 1;
  memcpy(&h.parcel, image.data(), sizeof h.parcel);
  h.owner = owner;
  std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(&h), reinterpret_cast<uint8_t*>(&h) + sizeof h);
  bytes.insert(bytes.end(), image.begin() + sizeof h.parcel, image.end());
  return bytes;
}

// A transaction message carrying `image` (a parcel's wire image), then
// the tokens of `chain`.
bool sendTransaction(int fd, uint32_t code, uint64_t target, uint64_t owner,
                     const std::vector<uint8_t>& image, uint32_t flags = 0,
                     const Chain& chain = Chain()) {
  std::vector<uint8_t> bytes = message(code, flags, target, owner, image);
  const uint32_t chainLen = static_cast<uint32_t>(chain.size());
  memcpy(bytes.data() + offsetof(MsgHeader, chainLen), &chainLen, sizeof chainLen);
  const uint8_t* tokens = reinterpret_cast<const uint8_t*>(chain.data());
  bytes.insert(bytes.end(), tokens, tokens + chain.size() * 8);
  return sendBytes(fd, bytes.data(), bytes.size());
}

// The next message on `fd`: its header (its body is read and dropped).
bool readHeader(int fd, MsgHeader* h) {
  if (!recvBytes(fd, h, sizeof *h)) return false;
  if ((h->type != MSG_TRANSACTION && h->type != MSG_REPLY) || h->kind == 0) return true;
  size_t body = pad8(h->parcel.dataSize) + size_t(h->parcel.objectCount) * 8 + h->parcel.areaSize +
                size_t(h->chainLen) * 8;
  std::vector<uint8_t> skip(body);
  return body == 0 || recvBytes(fd, skip.data(), body);
}

// Prints the next message on `fd` as "<what> status <s> parcel <0|1>" (or
// "closed"), then closes `fd`.
int printReply(int fd, const char* what) {
  MsgHeader h{};
  if (!readHeader(fd, &h)) {
    printf("closed\n");
  } else {
    printf("%s status %d parcel %u\n", what, h.status, h.kind);
  }
  fflush(stdout);
  close(fd);
  return 0;
}

// Keeps the parcel a proxy would send instead of sending it.
class Capture : public BHwBinder {
 public:
  status_t onTransact(uint32_t code, const Parcel& data, Parcel*, uint32_t,
                      TransactCallback) override {
    this->code = code;
    image = ::android::hardware::testing::parcelToWire(data);
    return UNKNOWN_TRANSACTION;
  }
  uint32_t code = 0;
  std::vector<uint8_t> image;
};

int relay(const std::string& socketPath, const std::string& instance) {
  sp<IBase> mine = new IBase();
  sp<Capture> capture = new Capture();
  sp<BpHwServiceManager> sm = new BpHwServiceManager(capture);
  std::vector<hidl_string> chain = {stbtest::ITestService::descriptor, IBase::descriptor};
  sm->addWithChain(instance, mine, hidl_vec<hidl_string>(chain)).isOk();  // captured, not sent
  if (capture->image.empty()) return 2;
  int fd = connectTo(socketPath);
  if (fd < 0 || !hello(fd, madeUpToken()) ||
      !sendTransaction(fd, capture->code, 0, /*owner: the service manager*/ 0, capture->image)) {
    return 2;
  }
  return printReply(fd, "reply");
}

int squat(const std::string& instance) {
  // Its object answers (every method but the base ones fails) once it holds the name.
  configureRpcThreadpool(1, false);
  ProcessState::self()->startThreadPool();
  sp<IServiceManager> sm;
  for (int i = 0; i < 60 * 1000 && sm == nullptr; ++i) {
    sm = defaultServiceManager();
    if (sm == nullptr) usleep(1000);
  }
  if (sm == nullptr) return 2;
  sp<IBase> mine = new IBase();
  std::vector<hidl_string> chain = {stbtest::ITestService::descriptor, IBase::descriptor};
  Return<bool> ok = sm->addWithChain(instance, mine, hidl_vec<hidl_string>(chain));
  if (!ok.isOk()) return 2;
  printf(ok ? "registered\n" : "refused\n");
  fflush(stdout);
  for (;;) pause();
}

int selfOwner(const std::string& socketPath) {
  int fd = connectTo(socketPath);
  uint64_t token = madeUpToken();
  Parcel empty;
  if (fd < 0 || !hello(fd, token) ||
      !sendTransaction(fd, 1, 1, token, ::android::hardware::testing::parcelToWire(empty))) {
    return 2;
  }
  printf("sent\n");
  fflush(stdout);
  for (;;) pause();
}

int refFlood(const std::string& socketPath, uint64_t node, long count) {
  int fd = connectTo(socketPath);
  if (fd < 0 || !hello(fd, madeUpToken(), CONN_CONTROL)) return 2;
  std::vector<MsgHeader> batch;
  for (long i = 0; i < count; ++i) {
    MsgHeader h{};
    h.magic = kMagic;
    h.type = i % 2 ? MSG_DEC : MSG_INC;
    h.target = node;
    h.arg = i % 2 ? 1 : madeUpToken();
    batch.push_back(h);
    if (batch.size() == 256 || i + 1 == count) {
      if (!sendBytes(fd, batch.data(), batch.size() * sizeof(MsgHeader))) return 2;
      batch.clear();
    }
  }
  printf("flooded %ld\n", count);
  close(fd);
  return 0;
}

class Notified : public stbtest::ITestCallback {
 public:
  Return<void> onEvent(const hidl_string& in, onEvent_cb cb) override {
    cb(in);
    return Return<void>();
  }
  Return<void> onNotify(const hidl_string&) override {
    std::lock_guard<std::mutex> lock(mLock);
    mNotified = true;
    mCv.notify_all();
    return Return<void>();
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(mLock);
    return mCv.wait_for(lock, std::chrono::seconds(20), [&] { return mNotified; });
  }

 private:
  std::mutex mLock;
  std::condition_variable mCv;
  bool mNotified = false;
};

int callbackClient(const std::string& instance) {
  configureRpcThreadpool(1, false);
  ProcessState::self()->startThreadPool();
  sp<stbtest::ITestService> s = stbtest::ITestService::getService(instance);
  if (s == nullptr) return 2;
  sp<Notified> cb = new Notified();
  if (!s->setCallback(cb).isOk()) return 3;
  if (!s->notifyAndDrop("n").isOk()) return 4;
  if (!cb->wait()) return 5;
  printf("notified\n");
  return 0;
}

// Up to `count` connections to `socketPath`, each greeted with a made-up
// token; stops at the first refused connect.
std::vector<int> connectGreeted(const std::string& socketPath, long count) {
  std::vector<int> fds;
  for (long i = 0; i < count; ++i) {
    int fd = connectTo(socketPath);
    if (fd < 0) break;
    hello(fd, madeUpToken());
    fds.push_back(fd);
  }
  return fds;
}

int connectMany(const std::string& socketPath, long count, long ms) {
  std::vector<int> fds = connectGreeted(socketPath, count);
  usleep(static_cast<useconds_t>(ms) * 1000);
  printf("connected %zu\n", fds.size());
  for (int fd : fds) close(fd);
  return 0;
}

int listenOn(const std::string& path) {
  struct sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return 2;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd, 16) != 0) {
    printf("cannot listen: %s\n", strerror(errno));
    return 2;
  }
  printf("listening\n");
  fflush(stdout);
  std::vector<int> held;
  for (;;) {
    int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) held.push_back(c);
  }
}

// Whether the receiver has closed `fd` (waits `ms` at most).
bool closedBy(int fd, int ms) {
  struct pollfd pfd = {fd, POLLRDHUP, 0};
  return poll(&pfd, 1, ms) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

int dropped() {
  printf("dropped\n");
  fflush(stdout);
  return 0;
}


// The socket directory (STB_HWSM_DIR) and the socket of a token in it.
std::string socketDir() { return getenv("STB_HWSM_DIR") ? getenv("STB_HWSM_DIR") : ""; }
std::string socketOf(uint64_t token) {
  char name[32];
  snprintf(name, sizeof name, "/p%016llx", static_cast<unsigned long long>(token));
  return socketDir() + name;
}

// Where raw calls to ITestService/<instance> go (-: the service manager):
// its socket, and its node and owner (0 for the service manager).
struct Target {
  std::string socketPath;
  uint64_t node = 0, owner = 0;
};
bool targetOf(const std::string& instance, Target* t) {
  if (instance == "-") {
    t->socketPath = socketDir() + "/hwservicemanager";
    return true;
  }
  sp<stbtest::ITestService> s = stbtest::ITestService::getService(instance);
  if (s == nullptr) return false;
  BpHwBinder* remote = getOrCreateCachedBinder(s.get())->remoteBinder();
  if (remote == nullptr) return false;
  t->node = remote->node();
  t->owner = remote->owner();
  t->socketPath = socketOf(t->owner);
  return true;
}

int stall(const std::string& how, const std::string& instance) {
  Target target;
  if (!targetOf(instance, &target)) return 2;
  const std::string& socketPath = target.socketPath;
  const uint64_t node = target.node, owner = target.owner;
  std::vector<uint8_t> blocking;  // stuck: the oneway sent first
  sp<Capture> capture = new Capture();
  if (instance == "-") {
    sp<BpHwServiceManager> sm = new BpHwServiceManager(capture);
    sm->get(std::string(4096, 'x'), "default").isOk();  // captured, not sent
  } else {
    sp<stbtest::BpHwTestService> proxy = new stbtest::BpHwTestService(capture);
    if (how == "stuck") {
      proxy->blockOneway().isOk();  // captured
      blocking = message(capture->code, IBinder::FLAG_ONEWAY, node, owner, capture->image);
    }
    proxy->echo(std::string(4096, 'e'), [](const hidl_string&) {}).isOk();  // captured
  }
  if (capture->image.empty() || (how == "stuck" && instance == "-")) return 2;
  const std::vector<uint8_t> request = message(capture->code, 0, node, owner, capture->image);

  int fd = connectTo(socketPath);
  if (fd < 0 || !hello(fd, madeUpToken())) return 2;
  if (how == "half" || how == "stuck") {
    // Stuck: the half request is read with the oneway's body, before the
    // oneway's handler takes the thread.
    blocking.insert(blocking.end(), request.begin(), request.begin() + request.size() / 2);
    if (!sendBytes(fd, blocking.data(), blocking.size())) return dropped();
    printf("holding\n");
    fflush(stdout);
    while (!closedBy(fd, 1000)) {
    }
    return dropped();
  }
  if (how == "drip") {
    for (size_t at = 0;; at = (at + 1) % request.size()) {
      if (!sendBytes(fd, &request[at], 1)) return dropped();
      if (at == 0) {
        printf("dripping\n");
        fflush(stdout);
      }
      if (closedBy(fd, 20)) return dropped();
    }
  }
  if (how == "flood") {
    bool told = false;
    for (;;) {
      size_t at = 0;
      while (at < request.size()) {
        ssize_t n = send(fd, request.data() + at, request.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          at += static_cast<size_t>(n);
          continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return dropped();
        if (closedBy(fd, 0)) return dropped();
        struct pollfd pfd = {fd, POLLOUT, 0};
        if (poll(&pfd, 1, 1000) == 0 && !told) {
          printf("blocked\n");  // a second without room: the receiver stopped reading
          fflush(stdout);
          told = true;
        }
      }
    }
  }
  return 1;
}

// Registers its own object under 200 long instance names (a large `list`
// reply), then sends the service manager `list` requests on `count`
// connections and never reads the replies; prints "blocked" once no
// connection took anything for a second, and stays until killed.
int slowReaders(long count) {
  configureRpcThreadpool(1, false);
  ProcessState::self()->startThreadPool();
  sp<IBase> mine = new IBase();
  for (int i = 0; i < 200; ++i) {
    char name[32];
    snprintf(name, sizeof name, "%03d", i);
    if (details::registerAsServiceInternal(mine, std::string(200, 'n') + name) != OK) return 2;
  }
  sp<Capture> capture = new Capture();
  sp<BpHwServiceManager> sm = new BpHwServiceManager(capture);
  sm->list([](const hidl_vec<hidl_string>&) {}).isOk();  // captured, not sent
  if (capture->image.empty()) return 2;
  const std::vector<uint8_t> request = message(capture->code, 0, 0, 0, capture->image);
  std::vector<int> fds;
  for (long i = 0; i < count; ++i) {
    int fd = connectTo(socketDir() + "/hwservicemanager");
    if (fd < 0 || !hello(fd, madeUpToken())) return 2;
    fds.push_back(fd);
  }
  std::vector<size_t> at(fds.size(), 0);  // how far into its current request each is
  bool told = false;
  for (int quiet = 0;;) {
    bool moved = false;
    for (size_t i = 0; i < fds.size(); ++i) {
      ssize_t n = send(fds[i], request.data() + at[i], request.size() - at[i], MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) continue;
      moved = true;
      at[i] = (at[i] + static_cast<size_t>(n)) % request.size();
    }
    quiet = moved ? 0 : quiet + 1;
    if (quiet == 100 && !told) {
      printf("blocked\n");
      fflush(stdout);
      told = true;
    }
    if (!moved) usleep(10 * 1000);
  }
}

int handOffUnbound(const std::string& instance, pid_t pid) {
  sp<IBase> base = details::getRawServiceInternal(IBase::descriptor, instance, false, false);
  if (base == nullptr) return 2;
  BpHwBinder* remote = getOrCreateCachedBinder(base.get())->remoteBinder();
  if (remote == nullptr) return 2;
  int fd = transport::watchControlConnection(remote->owner());  // this process's own control connection
  if (fd < 0) return 2;
  MsgHeader h{};
  h.magic = kMagic;
  h.type = MSG_INC;
  h.target = remote->node();
  h.arg = madeUpToken();
  h.code = static_cast<uint32_t>(pid);
  if (!sendBytes(fd, &h, sizeof h)) return 2;
  printf("sent\n");
  fflush(stdout);
  for (;;) pause();
}

int chainAttack(const std::string& relayInstance, const std::string& mode) {
  sp<stbtest::ITestService> relay = stbtest::ITestService::getService(relayInstance);
  Target target;
  if (relay == nullptr || !targetOf(relayInstance, &target)) return 2;
  int fd = connectTo(target.socketPath);
  if (fd < 0) return 2;
  sp<Capture> capture = new Capture();
  sp<stbtest::BpHwTestService> captured = new stbtest::BpHwTestService(capture);

  if (mode == "register") {
    // The relay holds this process's callback (its token is this process's).
    sp<Notified> cb = new Notified();
    if (!relay->setCallback(cb).isOk()) return 2;
    captured->setCallback(cb).isOk();
    ParcelWireHeader ph;
    memcpy(&ph, capture->image.data(), sizeof ph);
    WireBinder rec;
    uint64_t at;
    memcpy(&at, capture->image.data() + sizeof ph + pad8(ph.dataSize), sizeof at);
    memcpy(&rec, capture->image.data() + sizeof ph + at, sizeof rec);
    const uint64_t mine = rec.owner;
    captured->callBack("x", [](const hidl_string&) {}).isOk();
    const uint32_t callBackCode = capture->code;
    const std::vector<uint8_t> callBack = capture->image;
    sp<BpHwServiceManager> sm = new BpHwServiceManager(capture);
    std::vector<hidl_string> chain = {stbtest::ITestService::descriptor, IBase::descriptor};
    sm->addWithChain("default", new IBase(), hidl_vec<hidl_string>(chain)).isOk();
    if (!hello(fd, mine) || !sendTransaction(fd, callBackCode, target.node,
                                             target.owner, callBack, 0, Chain{transport::kContextToken})) {
      return 2;
    }
    MsgHeader h{};
    if (!readHeader(fd, &h) || h.type != MSG_TRANSACTION) {
      printf("no callback\n");
      return 0;
    }
    // Inside the relay's callback: a nested call for the service manager.
    if (!sendTransaction(fd, capture->code, 0, transport::kContextToken, capture->image)) return 2;
    return printReply(fd, "nested reply");
  }

  sp<stbtest::ITestService> victim = stbtest::ITestService::getService("default");
  if (victim == nullptr) return 2;
  BpHwBinder* victimRemote = getOrCreateCachedBinder(victim.get())->remoteBinder();
  if (victimRemote == nullptr) return 2;
  captured->relayEcho(victim, "x", [](const hidl_string&) {}).isOk();
  const bool spoofToken = mode == "spoof-token";
  if (!hello(fd, spoofToken ? victimRemote->owner() : madeUpToken()) ||
      !sendTransaction(fd, capture->code, target.node, target.owner, capture->image,
                       0, spoofToken ? Chain() : Chain{victimRemote->owner()})) {
    return 2;
  }
  for (;;) {
    MsgHeader h{};
    if (!readHeader(fd, &h)) {
      printf("closed\n");
      break;
    }
    if (h.type == MSG_TRANSACTION) {
      printf("intercepted\n");
      MsgHeader r{};
      r.magic = kMagic;
      r.type = MSG_REPLY;
      r.status = UNKNOWN_ERROR;
      if (!sendBytes(fd, &r, sizeof r)) break;
      continue;
    }
    if (h.type == MSG_REPLY) {
      printf("reply status %d parcel %u\n", h.status, h.kind);
      break;
    }
  }
  fflush(stdout);
  close(fd);
  return 0;
}

// A listening socket on `path` whose backlog is full: connects to it wait
// (blocking) or fail at once (EAGAIN).
bool listenFull(const std::string& path, std::vector<int>* held) {
  struct sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd, 0) != 0) {
    return false;
  }
  held->push_back(fd);
  for (int i = 0; i < 64; ++i) {
    int c = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (c < 0) return false;
    if (connect(c, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
      close(c);
      return errno == EAGAIN;
    }
    held->push_back(c);
  }
  return false;
}

// Points every binder record of a captured parcel image at (owner, node).
void retargetBinders(std::vector<uint8_t>* image, uint64_t owner, uint64_t node) {
  ParcelWireHeader h;
  memcpy(&h, image->data(), sizeof h);
  uint8_t* data = image->data() + sizeof h;
  const uint8_t* offsets = data + pad8(h.dataSize);
  for (uint32_t i = 0; i < h.objectCount; ++i) {
    uint64_t at;
    memcpy(&at, offsets + i * 8, sizeof at);
    WireBinder rec;
    memcpy(&rec, data + at, sizeof rec);
    if (rec.kind != kObjBinder) continue;
    rec.owner = owner;
    rec.node = node;
    memcpy(data + at, &rec, sizeof rec);
  }
}

class SilentNotification : public ::android::hidl::manager::V1_0::IServiceNotification {
 public:
  Return<void> onRegistration(const hidl_string&, const hidl_string&, bool) override {
    return Return<void>();
  }
};

int fullBacklog(const std::string& instance, long count) {
  const uint64_t token = madeUpToken();
  std::vector<int> held;
  Target target;
  if (!listenFull(socketOf(token), &held) || !targetOf(instance, &target)) return 2;

  // The calls as a proxy would send them, with this process's callback
  // object; its record then names the made-up token.
  struct Call {
    uint32_t code;
    uint32_t flags;
    std::vector<uint8_t> image;
  };
  std::vector<Call> calls;
  sp<Capture> capture = new Capture();
  if (instance == "-") {
    sp<BpHwServiceManager> sm = new BpHwServiceManager(capture);
    sm->registerForNotifications(stbtest::ITestService::descriptor, "", new SilentNotification()).isOk();
    calls.push_back(Call{capture->code, 0, capture->image});
  } else {
    sp<stbtest::BpHwTestService> proxy = new stbtest::BpHwTestService(capture);
    proxy->setCallback(new Notified()).isOk();
    calls.push_back(Call{capture->code, 0, capture->image});
    proxy->notifyAndDrop("n").isOk();
    calls.push_back(Call{capture->code, IBinder::FLAG_ONEWAY, capture->image});
  }
  for (Call& call : calls) {
    if (call.image.empty()) return 2;
    retargetBinders(&call.image, token, madeUpToken());
  }
  for (long i = 0; i < count; ++i) {
    int fd = connectTo(target.socketPath);
    if (fd < 0 || !hello(fd, token)) return 2;
    for (const Call& call : calls) {
      if (!sendTransaction(fd, call.code, target.node, target.owner, call.image, call.flags)) return 2;
    }
    held.push_back(fd);
  }
  printf("sent\n");
  fflush(stdout);
  for (;;) pause();
}

int listenFullOn(const std::string& path) {
  std::vector<int> held;
  if (!listenFull(path, &held)) {
    printf("cannot fill %s: %s\n", path.c_str(), strerror(errno));
    return 2;
  }
  printf("full\n");
  fflush(stdout);
  for (;;) pause();
}

// Opens `count` connections, waits `ms`, closes them: how many stayed open.
size_t heldOpen(const std::string& socketPath, long count, long ms) {
  std::vector<int> fds = connectGreeted(socketPath, count);
  usleep(static_cast<useconds_t>(ms) * 1000);
  size_t open = 0;
  for (int fd : fds) open += !closedBy(fd, 0);
  for (int fd : fds) close(fd);
  return open;
}

int connectHeld(const std::string& socketPath, long count, long ms, long rounds) {
  const size_t first = heldOpen(socketPath, count, ms);
  printf("open %zu\n", first);
  for (long round = 1; round < rounds; ++round) {
    size_t open = 0;
    for (int tries = 0; tries < 20 && open < first; ++tries) {
      if (tries > 0) usleep(100 * 1000);
      open = std::max(open, heldOpen(socketPath, count, ms));
    }
    printf("open %zu\n", open);
  }
  fflush(stdout);
  return 0;
}

int unlinkPath(const std::string& path) {
  printf(unlink(path.c_str()) == 0 ? "removed\n" : "refused\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "relay") return relay(args[1], args[2]);
  if (args.size() == 2 && args[0] == "self-owner") return selfOwner(args[1]);
  if (args.size() == 2 && args[0] == "squat") return squat(args[1]);
  if (args.size() == 2 && args[0] == "callback-client") return callbackClient(args[1]);
  if (args.size() == 2 && args[0] == "listen") return listenOn(args[1]);
  if (args.size() == 2 && args[0] == "unlink") return unlinkPath(args[1]);
  if (args.size() == 3 && args[0] == "stall") return stall(args[1], args[2]);
  if (args.size() == 3 && args[0] == "full-backlog") return fullBacklog(args[1], atol(args[2].c_str()));
  if (args.size() == 2 && args[0] == "listen-full") return listenFullOn(args[1]);
  if (args.size() == 2 && args[0] == "slow-readers") return slowReaders(atol(args[1].c_str()));
  if (args.size() == 3 && args[0] == "chain-attack") return chainAttack(args[1], args[2]);
  if (args.size() == 3 && args[0] == "hand-off") {
    return handOffUnbound(args[1], static_cast<pid_t>(atol(args[2].c_str())));
  }
  if ((args.size() == 4 || args.size() == 5) && args[0] == "connect-held") {
    return connectHeld(args[1], atol(args[2].c_str()), atol(args[3].c_str()),
                       args.size() == 5 ? atol(args[4].c_str()) : 1);
  }
  if (args.size() == 4 && args[0] == "connect-many") {
    return connectMany(args[1], atol(args[2].c_str()), atol(args[3].c_str()));
  }
  if (args.size() == 4 && args[0] == "ref-flood") {
    return refFlood(args[1], strtoull(args[2].c_str(), nullptr, 16), atol(args[3].c_str()));
  }
  fprintf(stderr, "usage: hidl_raw_peer relay <socket> <instance> | self-owner <socket>\n");
  return 1;
}
