// The transport across real processes: a private hwservicemanager, test
// servers started by the test, and this process as the client.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>
#include <hidl/hidl_testing.h>
#include <hwbinder/BpHwBinder.h>
#include <hwbinder/IPCThreadState.h>
#include <hwbinder/ProcessState.h>
#include <stbtest/process.h>

#include "other_user.h"
#include "own_process.h"
#include "hidl_process_test.h"
#include "test_iface.h"

using namespace android;
using namespace android::hardware;
using namespace stbtest;
namespace st = stb::testing;

namespace {

TEST_F(HidlProcessTest, RegisterLookUpAndCallTwoWayAndOneway) {
  pid_t server = startServer("default", 1);
  sp<ITestService> s = ITestService::getService("default");
  ASSERT_NE(nullptr, s);
  EXPECT_TRUE(s->isRemote());
  Return<int32_t> pid = s->getPid();
  ASSERT_TRUE(pid.isOk());
  EXPECT_EQ(server, pid);
  const std::string withZeros("x\0y", 3);
  EXPECT_EQ(withZeros, echo(s, withZeros));
  EXPECT_EQ(std::string(64 * 1024, 'z'), echo(s, std::string(64 * 1024, 'z')));
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(s->sendOneway(std::to_string(i)).isOk());
  std::vector<std::string> log;
  ASSERT_TRUE(s->onewayLog([&](const hidl_vec<hidl_string>& l) {
    log.assign(l.begin(), l.end());
  }).isOk());
  ASSERT_EQ(50u, log.size());  // a later two-way call sees every earlier oneway
  for (int i = 0; i < 50; ++i) EXPECT_EQ(std::to_string(i), log[i]);

  // The base operations answer from the server's implementation.
  std::string desc;
  ASSERT_TRUE(s->interfaceDescriptor([&](const hidl_string& d) { desc = d; }).isOk());
  EXPECT_EQ(ITestService::descriptor, desc);
  EXPECT_TRUE(s->ping().isOk());
}

TEST_F(HidlProcessTest, LookupWithoutRegistrationAndWithoutDaemon) {
  EXPECT_EQ(nullptr, ITestService::getService("nobody", false));
  setenv("STB_HIDL_LOOKUP_CAP", "2", 1);
  EXPECT_EQ(nullptr, ITestService::getService("nobody", true));
  EXPECT_EQ(nullptr, details::getRawServiceInternal(ITestService::descriptor, "default", true, true));
  children.kill(daemon, SIGKILL);
  st::ExitStatus es;
  children.wait(daemon, &es);
  unsetenv("STB_HIDL_LOOKUP_CAP");
  // No daemon: null at once, even with retry.
  EXPECT_EQ(nullptr, ITestService::getService("default", true));
  EXPECT_EQ(nullptr, defaultServiceManager());
}

TEST_F(HidlProcessTest, ReplyLeavesBeforeTheMethodReturns) {
  startServer("default", 2);
  sp<ITestService> s = ITestService::getService("default");
  ASSERT_NE(nullptr, s);
  std::string out;
  // The server's method waits for release() after answering: without the
  // early reply this call would never return.
  ASSERT_TRUE(s->replyThenWait("early", [&](const hidl_string& o) { out = o; }).isOk());
  EXPECT_EQ("early", out);
  EXPECT_TRUE(s->release().isOk());
}

TEST_F(HidlProcessTest, CallbackObjectIsCalledBackInsideTheCall) {
  if (!inOwnProcess()) return;
  // This process has a one-thread pool that nobody joins: the nested call
  // back into it runs on the thread waiting for its own reply.
  configureRpcThreadpool(1, true);
  startServer("default", 1);
  sp<ITestService> s = ITestService::getService("default");
  ASSERT_NE(nullptr, s);
  sp<Callback> cb = new Callback();
  ASSERT_TRUE(s->setCallback(cb).isOk());
  std::string out;
  ASSERT_TRUE(s->callBack("hi", [&](const hidl_string& o) { out = o; }).isOk());
  EXPECT_EQ("cb:hi", out);
  EXPECT_EQ(1, cb->calls.load());
  EXPECT_EQ(tid(), cb->lastTid.load());
  EXPECT_EQ(0u, ProcessState::self()->getThreadPoolSize());
}

TEST_F(HidlProcessTest, CallChainThroughThreeProcessesComesBackToTheWaitingThread) {
  if (!inOwnProcess()) return;
  // This process -> b -> c -> this process's callback, with no pool thread
  // here: the callback can only run on the thread that waits for b.
  configureRpcThreadpool(1, true);
  startServer("b", 1);
  startServer("c", 1);
  sp<ITestService> b = ITestService::getService("b");
  sp<ITestService> c = ITestService::getService("c");
  ASSERT_NE(nullptr, b);
  ASSERT_NE(nullptr, c);
  sp<Callback> cb = new Callback();
  ASSERT_TRUE(c->setCallback(cb).isOk());
  std::string out;
  ASSERT_TRUE(b->relayCallBack(c, "deep", [&](const hidl_string& o) { out = o; }).isOk());
  EXPECT_EQ("relayed cb:deep", out);
  EXPECT_EQ(1, cb->calls.load());
  EXPECT_EQ(tid(), cb->lastTid.load());
  EXPECT_EQ(0u, ProcessState::self()->getThreadPoolSize());
}

TEST_F(HidlProcessTest, ExportedObjectLivesWhileAPeerHoldsIt) {
  pid_t server = startServer("default", 1);
  sp<ITestService> s = ITestService::getService("default");
  ASSERT_NE(nullptr, s);
  auto gone = std::make_shared<std::atomic<bool>>(false);
  {
    sp<Callback> cb = new TrackedCallback(gone);
    ASSERT_TRUE(s->setCallback(cb).isOk());
  }
  // Only the server holds it now, and can still call it.
  std::string out;
  ASSERT_TRUE(s->callBack("kept", [&](const hidl_string& o) { out = o; }).isOk());
  EXPECT_EQ("cb:kept", out);
  EXPECT_FALSE(*gone);
  // The server drops its last reference: the object is released here.
  ASSERT_TRUE(s->setCallback(nullptr).isOk());
  EXPECT_TRUE(waitUntil([&] { return gone->load(); }));

  // A peer whose connection closes lets go of what it held.
  auto gone2 = std::make_shared<std::atomic<bool>>(false);
  {
    sp<Callback> cb = new TrackedCallback(gone2);
    ASSERT_TRUE(s->setCallback(cb).isOk());
  }
  EXPECT_FALSE(*gone2);
  children.kill(server, SIGKILL);
  st::ExitStatus es;
  children.wait(server, &es);
  EXPECT_TRUE(waitUntil([&] { return gone2->load(); }));
}

TEST_F(HidlProcessTest, OnewaySentBeforeTheLastReleaseStillArrives) {
  startServer("default", 1);
  sp<ITestService> s = ITestService::getService("default");
  ASSERT_NE(nullptr, s);
  for (int i = 0; i < 20; ++i) {
    auto gone = std::make_shared<std::atomic<bool>>(false);
    auto noted = std::make_shared<std::atomic<bool>>(false);
    {
      sp<Callback> cb = new TrackedCallback(gone, noted);
      ASSERT_TRUE(s->setCallback(cb).isOk());
    }
    // The server sends a oneway to our object and drops it at once; only it
    // held the object, yet the call must arrive before the object goes.
    ASSERT_TRUE(s->notifyAndDrop("n" + std::to_string(i)).isOk());
    ASSERT_TRUE(waitUntil([&] { return gone->load(); })) << i;
    EXPECT_TRUE(*noted) << "the oneway sent before the release was lost, round " << i;
  }
}

TEST_F(HidlProcessTest, ThirdPartyReferenceReachesItsOwner) {
  pid_t a = startServer("a", 1);
  startServer("b", 1);
  sp<ITestService> sa = ITestService::getService("a");
  sp<ITestService> sb = ITestService::getService("b");
  ASSERT_NE(nullptr, sa);
  ASSERT_NE(nullptr, sb);
  // b gets a reference to a's object from this process and calls a directly.
  std::string out;
  ASSERT_TRUE(sb->relayEcho(sa, "ping", [&](const hidl_string& o) { out = o; }).isOk());
  EXPECT_EQ("relayed ping", out);
  // The service manager handed out a's object, which it does not own.
  Return<int32_t> pid = sa->getPid();
  ASSERT_TRUE(pid.isOk());
  EXPECT_EQ(a, pid);
}

TEST_F(HidlProcessTest, PeerDeathGivesDeadObjectAndOneNoticeOnAPoolThread) {
  pid_t server = startServer("default", 1);
  sp<ITestService> s = ITestService::getService("default");
  ASSERT_NE(nullptr, s);
  sp<DeathRecorder> rec = new DeathRecorder();
  ASSERT_TRUE(s->linkToDeath(rec, 42).withDefault(false));
  children.kill(server, SIGKILL);
  st::ExitStatus es;
  children.wait(server, &es);
  ASSERT_TRUE(rec->waitFor(1, std::chrono::seconds(10)));
  EXPECT_EQ(42u, rec->lastCookie);
  EXPECT_NE(tid(), rec->lastTid);
  Return<int32_t> pid = s->getPid();
  EXPECT_TRUE(pid.isDeadObject());
  Return<void> r = s->sendOneway("late");
  EXPECT_TRUE(r.isDeadObject());
  EXPECT_FALSE(rec->waitFor(2, std::chrono::milliseconds(300)));
  EXPECT_EQ(1, rec->count);
}

TEST_F(HidlProcessTest, CallsOnAKilledPeerReturnDeadObject) {
  pid_t server = startServer("default", 1);
  sp<ITestService> s = ITestService::getService("default");
  ASSERT_NE(nullptr, s);
  children.kill(server, SIGKILL);
  st::ExitStatus es;
  children.wait(server, &es);
  Return<void> r = s->echo("x", [](const hidl_string&) {});
  EXPECT_TRUE(r.isDeadObject()) << r.description();
  Return<void> r2 = s->echo("x", [](const hidl_string&) {});
  EXPECT_TRUE(r2.isDeadObject()) << r2.description();
}

TEST_F(HidlProcessTest, DaemonDropsADeadService) {
  pid_t server = startServer("default", 1);
  st::ChildOptions o;
  o.env["STB_HWSM_DIR"] = smDir;
  st::RunResult listed = st::run(HELPER_LSHAL_PATH, o);
  EXPECT_NE(std::string::npos, listed.out.find(std::string(ITestService::descriptor) + "/default"));
  EXPECT_NE(std::string::npos, listed.out.find("android.hidl.base@1.0::IBase/default"));
  children.kill(server, SIGKILL);
  st::ExitStatus es;
  children.wait(server, &es);
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    listed = st::run(HELPER_LSHAL_PATH, o);
    gone = listed.out.find(ITestService::descriptor) == std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone) << listed.out;
  EXPECT_EQ(nullptr, ITestService::getService("default", false));
  // A new server registers in its place.
  startServer("default", 1);
  EXPECT_NE(nullptr, ITestService::getService("default", false));
}

TEST_F(HidlProcessTest, BlockedOnewayPeerDoesNotBlockTheSender) {
  TransportLimits limits;
  limits.maxPendingOnewayBytes = 64 * 1024;
  limits.maxPendingOnewayCount = 32;
  android::hardware::testing::setTransportLimits(limits);
  startServer("default", 1);
  sp<ITestService> s = ITestService::getService("default");
  ASSERT_NE(nullptr, s);
  ASSERT_TRUE(s->blockOneway().isOk());  // the server's only thread stops here
  int sent = 0;
  Return<void> last = Return<void>();
  for (int i = 0; i < 1000; ++i) {
    last = s->sendOneway(std::string(1024, 'o'));
    if (!last.isOk()) break;
    ++sent;
  }
  ASSERT_FALSE(last.isOk());
  EXPECT_EQ(Status::EX_TRANSACTION_FAILED, last.getStatus().exceptionCode());
  EXPECT_EQ(FAILED_TRANSACTION, last.getStatus().transactionError());
  EXPECT_FALSE(last.isDeadObject());
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, 1000);
}

TEST_F(HidlProcessTest, OversizedTransactionAndInjectedErrorFailAtOnce) {
  startServer("default", 1);
  sp<ITestService> s = ITestService::getService("default");
  ASSERT_NE(nullptr, s);
  Return<void> big = s->echo(std::string(kMaxTransactionSize + 1, 'b'), [](const hidl_string&) {
    ADD_FAILURE() << "no reply expected";
  });
  EXPECT_EQ(Status::EX_TRANSACTION_FAILED, big.getStatus().exceptionCode());
  EXPECT_EQ(FAILED_TRANSACTION, big.getStatus().transactionError());
  Return<void> bigOneway = s->sendOneway(std::string(kMaxTransactionSize + 1, 'b'));
  EXPECT_EQ(FAILED_TRANSACTION, bigOneway.getStatus().transactionError());

  sp<IBinder> binder = getOrCreateCachedBinder(s.get());
  android::hardware::testing::failNextTransaction(binder, NOT_ENOUGH_DATA);
  Return<int32_t> injected = s->getPid();
  EXPECT_EQ(NOT_ENOUGH_DATA, injected.getStatus().transactionError());
  Return<int32_t> after = s->getPid();
  EXPECT_TRUE(after.isOk());
}

TEST_F(HidlProcessTest, PoolOfOneJoinedStaysOneAfterLinkToDeathAndSendingACallback) {
  if (!inOwnProcess()) return;
  configureRpcThreadpool(1, true);
  std::thread([] { joinRpcThreadpool(); }).detach();
  for (int i = 0; i < 500 && ProcessState::self()->getThreadPoolSize() < 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  startServer("default", 1);
  sp<ITestService> s = ITestService::getService("default");
  ASSERT_NE(nullptr, s);
  sp<DeathRecorder> rec = new DeathRecorder();
  ASSERT_TRUE(s->linkToDeath(rec, 1).withDefault(false));
  sp<Callback> cb = new Callback();
  ASSERT_TRUE(s->setCallback(cb).isOk());
  std::string out;
  ASSERT_TRUE(s->callBack("n", [&](const hidl_string& o) { out = o; }).isOk());
  EXPECT_EQ("cb:n", out);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(1u, ProcessState::self()->getThreadPoolSize());
}

class Notification : public ::android::hidl::manager::V1_0::IServiceNotification {
 public:
  Return<void> onRegistration(const hidl_string& fqName, const hidl_string& name,
                              bool preexisting) override {
    std::lock_guard<std::mutex> lock(m);
    seen.push_back(std::string(fqName) + "/" + std::string(name) + (preexisting ? " old" : " new"));
    cv.notify_all();
    return Return<void>();
  }
  bool waitFor(size_t n) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() >= n; });
  }
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> seen;
};

TEST_F(HidlProcessTest, RegistrationsAreNotified) {
  startServer("first", 1);
  sp<::android::hidl::manager::V1_0::IServiceManager> sm = defaultServiceManager();
  ASSERT_NE(nullptr, sm);
  sp<Notification> n = new Notification();
  Return<bool> ok = sm->registerForNotifications(ITestService::descriptor, "", n);
  ASSERT_TRUE(ok.isOk());
  EXPECT_TRUE(ok);
  ASSERT_TRUE(n->waitFor(1));
  startServer("second", 1);
  ASSERT_TRUE(n->waitFor(2));
  std::lock_guard<std::mutex> lock(n->m);
  EXPECT_EQ(std::string(ITestService::descriptor) + "/first old", n->seen[0]);
  EXPECT_EQ(std::string(ITestService::descriptor) + "/second new", n->seen[1]);
}

TEST_F(HidlProcessTest, RegistrationByAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a server as another user";
  // The other user reaches the socket directory through the daemon's group,
  // and runs a copy of the server it can execute.
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
  startServer("default", 1);
  std::string why;
  if (!copyForOtherUser(HELPER_HIDL_TEST_SERVER_PATH, dir.file("other-user"), &serverProgram,
                        &serverEnv, &why)) {
    GTEST_SKIP() << why;
  }
  pid_t other = startServer("default", 1, kOtherUid, getegid(), "--register-only");
  serverProgram = HELPER_HIDL_TEST_SERVER_PATH;
  serverEnv.clear();
  st::ExitStatus es;
  ASSERT_TRUE(children.wait(other, &es));
  EXPECT_TRUE(es.exited);
  EXPECT_EQ(3, es.code) << st::readFile(lastOut);
  EXPECT_NE(std::string::npos, st::readFile(lastOut).find("register failed -1"))  // PERMISSION_DENIED
      << st::readFile(lastOut);
  // The first registration still serves.
  sp<ITestService> s = ITestService::getService("default", false);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ("still", echo(s, "still"));
  // The same user may replace its own registration.
  pid_t same = startServer("default", 1, uid_t(-1), gid_t(-1), "--register-only");
  ASSERT_TRUE(children.wait(same, &es));
  EXPECT_EQ(0, es.code);
}

TEST_F(HidlProcessTest, SocketDirectoryIsPrivateToTheDaemonsUserAndGroup) {
  struct stat st {};
  ASSERT_EQ(0, stat(smDir.c_str(), &st));
  EXPECT_EQ(01770u, st.st_mode & 07777);
}

}  // namespace

namespace {

// Identity: a transaction that starts at a process is that process's own;
// a peer cannot have it passed on under the receiver's identity.
TEST_F(HidlProcessTest, RelayedRegistrationIsRefusedAndTheLiveOneStays) {
  pid_t server = startServer("default", 1);
  std::string socket = onlyPeerSocket();
  ASSERT_FALSE(socket.empty());

  // addWithChain for the server's own name sent to the server, owner naming
  // the service manager: refused, and the live registration stays.
  st::ChildOptions relay = rawPeer({"relay", socket, "default"}, "relay");
  relay.stdoutPath = relay.stderrPath = "";
  st::RunResult relayed = st::run(HELPER_HIDL_RAW_PEER_PATH, relay);
  ASSERT_TRUE(relayed.status.exited && relayed.status.code == 0) << relayed.out << relayed.err;
  EXPECT_EQ(std::string::npos, relayed.out.find("parcel 1")) << relayed.out;
  sp<ITestService> s = ITestService::getService("default", false);
  ASSERT_NE(nullptr, s);
  Return<int32_t> pid = s->getPid();
  ASSERT_TRUE(pid.isOk()) << pid.description();
  EXPECT_EQ(server, pid);
}

// Owner = the sender's own token: the server's one thread is not sent to
// wait for the sender.
TEST_F(HidlProcessTest, TransactionOwnedByItsSenderDoesNotHoldTheReceiver) {
  startServer("default", 1);
  std::string socket = onlyPeerSocket();
  ASSERT_FALSE(socket.empty());
  sp<ITestService> s = ITestService::getService("default", false);
  ASSERT_NE(nullptr, s);
  st::ChildOptions o = rawPeer({"self-owner", socket}, "self");
  children.start(HELPER_HIDL_RAW_PEER_PATH, o);
  ASSERT_TRUE(st::waitForText(o.stdoutPath, "sent")) << st::readFile(o.stderrPath);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto call = std::async(std::launch::async, [&] { return echo(s, "after"); });
  bool answered = call.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(answered) << "the server's binder thread waits for the sender";
  if (!answered) children.killAll();  // frees the waiting call
  EXPECT_EQ(answered ? "after" : "", answered ? call.get() : "");
}

}  // namespace

namespace {

// A dead proxy found while looking up the same remote object again: its last
// reference goes once the proxy table is unlocked (onLastStrongRef locks it).
// Here the context object: the lookup after the daemon died finds the old
// proxy dead, and the hook drops the only other reference to it.
TEST_F(HidlProcessTest, DeadProxyFoundAgainIsReleasedOutsideTheProxyTable) {
  if (!inOwnProcess()) return;
  sp<::android::hidl::manager::V1_0::IServiceManager> sm = defaultServiceManager();
  ASSERT_NE(nullptr, sm);
  children.kill(daemon, SIGKILL);
  st::ExitStatus es;
  ASSERT_TRUE(children.wait(daemon, &es));
  std::atomic<int> found{0};
  android::hardware::testing::setDeadProxyFoundHook([&] {
    if (found++ == 0) sm.clear();
  });
  EXPECT_EQ(nullptr, defaultServiceManager());  // no daemon now
  android::hardware::testing::setDeadProxyFoundHook(nullptr);
  EXPECT_EQ(1, found.load());
  EXPECT_EQ(nullptr, sm);
}

}  // namespace

namespace {

// Reference messages naming made-up peers leave nothing once the connection
// that sent them closes (here this process is the owner they aim at).
TEST_F(HidlProcessTest, ReferenceFloodLeavesNothingAfterItsConnection) {
  startServer("default", 1);
  std::string serverSocket = onlyPeerSocket();
  sp<ITestService> s = ITestService::getService("default");
  ASSERT_NE(nullptr, s);
  sp<Callback> cb = new Callback();
  ASSERT_TRUE(s->setCallback(cb).isOk());  // exports it: this process listens
  uint64_t node = getOrCreateCachedBinder(cb.get())->localBinder()->nodeId();
  ASSERT_NE(0u, node);
  const std::string mine = peerSocketOtherThan(serverSocket);
  ASSERT_FALSE(mine.empty());
  // Start from a settled count.
  const size_t baseline = settledReferenceEntries();

  char hex[32];
  snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(node));
  st::ChildOptions o = rawPeer({"ref-flood", mine, hex, "20000"}, "flood");
  o.stdoutPath = o.stderrPath = "";
  st::RunResult r = st::run(HELPER_HIDL_RAW_PEER_PATH, o, std::chrono::seconds(60));
  ASSERT_TRUE(r.status.exited && r.status.code == 0) << r.out << r.err;
  EXPECT_TRUE(waitUntil([&] { return android::hardware::testing::referenceEntries() <= baseline; }));
  EXPECT_EQ(baseline, settledReferenceEntries());
  // The server's real reference still works.
  std::string out;
  ASSERT_TRUE(s->callBack("still", [&](const hidl_string& o2) { out = o2; }).isOk());
  EXPECT_EQ("cb:still", out);
}

}  // namespace

namespace {

size_t openDescriptors(pid_t pid) {
  size_t n = 0;
  DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (d == nullptr) return 0;
  while (struct dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

size_t directoryEntries(const std::string& path) {
  size_t n = 0;
  DIR* d = opendir(path.c_str());
  if (d == nullptr) return 0;
  while (struct dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

// Clients that each got a callback from the service's binder thread and
// ended: the service keeps no connection to them and their socket files go.
TEST_F(HidlProcessTest, ClientsThatGotACallbackLeaveNothingBehind) {
  // One service per parallel client (a service keeps one callback).
  constexpr int kRuns = 200, kParallel = 8;
  std::vector<pid_t> servers;
  for (int i = 0; i < kParallel; ++i) servers.push_back(startServer("s" + std::to_string(i), 1));
  auto runBatch = [&] {
    std::vector<std::pair<pid_t, std::string>> batch;
    for (int i = 0; i < kParallel; ++i) {
      st::ChildOptions c = rawPeer({"callback-client", "s" + std::to_string(i)}, "client" + std::to_string(i));
      batch.emplace_back(children.start(HELPER_HIDL_RAW_PEER_PATH, c), c.stdoutPath);
    }
    int failed = 0;
    for (auto& run : batch) {
      st::ExitStatus es;
      bool ok = children.wait(run.first, &es, std::chrono::seconds(60)) && es.exited && es.code == 0;
      failed += !ok;
      if (!ok) ADD_FAILURE() << "client: " << es.code << " " << st::readFile(run.second);
    }
    return failed;
  };
  // The services' own first-use descriptors, then the baseline.
  ASSERT_EQ(0, runBatch());
  const size_t files = 1 + kParallel;  // the daemon's and the services' sockets
  ASSERT_TRUE(waitUntil([&] { return directoryEntries(smDir) == files; })) << directoryEntries(smDir);
  std::vector<size_t> fds;
  for (pid_t s : servers) fds.push_back(openDescriptors(s));
  for (int started = kParallel; started < kRuns; started += kParallel) ASSERT_EQ(0, runBatch());
  EXPECT_TRUE(waitUntil([&] { return directoryEntries(smDir) == files; })) << directoryEntries(smDir);
  for (size_t i = 0; i < servers.size(); ++i) {
    EXPECT_TRUE(waitUntil([&] { return openDescriptors(servers[i]) <= fds[i]; }))
        << "service " << i << ": " << openDescriptors(servers[i]) << " descriptors open, " << fds[i]
        << " before";
  }
}

}  // namespace

namespace {

// A process killed before it could remove its socket file: the daemon
// removes the file once it refuses connection.
TEST_F(HidlProcessTest, DaemonRemovesSocketFilesOfKilledProcesses) {
  pid_t server = startServer("default", 1);
  std::string socket = onlyPeerSocket();
  ASSERT_FALSE(socket.empty());
  children.kill(server, SIGKILL);
  st::ExitStatus es;
  ASSERT_TRUE(children.wait(server, &es));
  struct stat st {};
  ASSERT_EQ(0, lstat(socket.c_str(), &st));  // left behind by the killed process
  bool gone = false;
  for (int i = 0; i < 600 && !gone; ++i) {
    gone = lstat(socket.c_str(), &st) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(gone) << socket;
  // The daemon's own socket stays.
  EXPECT_EQ(0, lstat((smDir + "/hwservicemanager").c_str(), &st));
}

}  // namespace

namespace {

// At the descriptor limit this process refuses new connections without
// spinning on its listening socket, and serves again once some close.
TEST_F(HidlProcessTest, DescriptorLimitRefusesWithoutABusyLoopAndRecovers) {
  if (!inOwnProcess()) return;
  startServer("default", 1);
  std::string serverSocket = onlyPeerSocket();
  sp<ITestService> s = ITestService::getService("default");
  ASSERT_NE(nullptr, s);
  sp<Callback> cb = new Callback();
  ASSERT_TRUE(s->setCallback(cb).isOk());  // this process listens now
  const std::string mine = peerSocketOtherThan(serverSocket);
  ASSERT_FALSE(mine.empty());

  struct rlimit old {};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &old));
  struct rlimit low = old;
  low.rlim_cur = openDescriptors(getpid()) + 16;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
  const uint64_t before = android::hardware::testing::failedAccepts();
  // 64 connections held for 2 s: most of them hit the limit here.
  st::ChildOptions o = rawPeer({"connect-many", mine, "64", "2000"}, "many");
  pid_t many = children.start(HELPER_HIDL_RAW_PEER_PATH, o);
  st::ExitStatus es;
  ASSERT_TRUE(children.wait(many, &es, std::chrono::seconds(60)));
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &old));
  const uint64_t failed = android::hardware::testing::failedAccepts() - before;
  EXPECT_GT(failed, 0u) << "the limit was never reached";
  // One failure per refused client, not a loop on the listening socket.
  EXPECT_LE(failed, 64u);

  // A new connection from the server (its binder thread's oneway) is served.
  ASSERT_TRUE(s->notifyAndDrop("again").isOk());
  EXPECT_TRUE(cb->waitNotes(1));
}

}  // namespace

namespace {

// Who answers: a directory of another owner and a service manager socket
// served by another user are refused; the sticky directory keeps a group
// member from removing another's socket.
TEST_F(HidlProcessTest, OnlyTheDirectorysOwnerServesAndSocketsStayTheirOwners) {
  std::string peer, why;
  std::map<std::string, std::string> env;
  if (!rawPeerForOtherUser(&peer, &env, &why)) GTEST_SKIP() << why;
  auto asOther = [&](const std::vector<std::string>& args, const std::string& name) {
    st::ChildOptions o = rawPeer(args, name);
    for (auto& kv : env) o.env[kv.first] = kv.second;
    o.uid = kOtherUid;
    o.gid = getegid();  // a member of the daemon's group
    return o;
  };
  const std::string smSocket = smDir + "/hwservicemanager";

  // The sticky directory: the group member cannot remove the daemon's socket.
  st::ChildOptions rm = asOther({"unlink", smSocket}, "unlink");
  rm.stdoutPath = rm.stderrPath = "";
  st::RunResult removed = st::run(peer, rm);
  EXPECT_EQ("refused\n", removed.out) << removed.err;
  ASSERT_NE(nullptr, defaultServiceManager());

  // Another user serving the service manager's socket is not believed.
  children.kill(daemon, SIGKILL);
  st::ExitStatus es;
  ASSERT_TRUE(children.wait(daemon, &es));
  ASSERT_EQ(0, unlink(smSocket.c_str()));
  st::ChildOptions fake = asOther({"listen", smSocket}, "fake");
  children.start(peer, fake);
  ASSERT_TRUE(st::waitForText(fake.stdoutPath, "listening")) << st::readFile(fake.stdoutPath);
  EXPECT_EQ(nullptr, defaultServiceManager());

  // A directory another user owns is refused before anything is sent.
  std::string foreign = dir.file("foreign");
  ASSERT_EQ(0, mkdir(foreign.c_str(), 01770));
  ASSERT_EQ(0, chown(foreign.c_str(), kOtherUid, getegid()));
  st::ChildOptions fake2 = asOther({"listen", foreign + "/hwservicemanager"}, "fake2");
  children.start(peer, fake2);
  ASSERT_TRUE(st::waitForText(fake2.stdoutPath, "listening")) << st::readFile(fake2.stdoutPath);
  setenv("STB_HWSM_DIR", foreign.c_str(), 1);
  EXPECT_EQ(nullptr, defaultServiceManager());
}

}  // namespace

namespace {

TEST_F(ServiceManagerRestartTest, ServiceIsListedAndReachedAgain) {
  const std::string entry = std::string(ITestService::descriptor) + "/default";
  startServer("default", 1);
  // A server that dies while the service manager is down leaves its socket.
  std::set<std::string> before = peerSockets();
  pid_t gone = startServer("gone", 1);
  std::string goneSocket;
  for (const auto& path : peerSockets()) {
    if (!before.count(path)) goneSocket = path;
  }
  ASSERT_FALSE(goneSocket.empty());
  // A lookup that waits for a service registered only after the restart.
  setenv("STB_HIDL_LOOKUP_CAP", "600", 1);  // 60 s, then null
  std::future<sp<ITestService>> waiting =
      std::async(std::launch::async, [] { return ITestService::getService("late", true); });
  std::string out;
  ASSERT_TRUE(listedByLshal(entry, &out)) << out;

  ASSERT_NO_FATAL_FAILURE(killDaemon());
  children.kill(gone, SIGKILL);
  st::ExitStatus es;
  ASSERT_TRUE(children.wait(gone, &es));
  ASSERT_NO_FATAL_FAILURE(startDaemon("hwsm-again"));
  ASSERT_TRUE(listedByLshal(entry, &out)) << out;
  EXPECT_TRUE(listedByLshal("android.hidl.base@1.0::IBase/default", &out)) << out;
  // The restarted service manager removes the dead server's socket file.
  struct stat st {};
  EXPECT_TRUE(waitUntil([&] { return lstat(goneSocket.c_str(), &st) != 0; })) << goneSocket;

  // A new client reaches it (and is called back by it).
  st::ChildOptions client = rawPeer({"callback-client", "default"}, "client");
  client.stdoutPath = client.stderrPath = "";
  st::RunResult r = st::run(HELPER_HIDL_RAW_PEER_PATH, client, std::chrono::seconds(60));
  EXPECT_TRUE(r.status.exited && r.status.code == 0) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("notified")) << r.out << r.err;

  pid_t late = startServer("late", 1);
  sp<ITestService> found = waiting.get();
  unsetenv("STB_HIDL_LOOKUP_CAP");
  ASSERT_NE(nullptr, found);
  Return<int32_t> pid = found->getPid();
  ASSERT_TRUE(pid.isOk()) << pid.description();
  EXPECT_EQ(late, pid);
}

TEST_F(ServiceManagerRestartTest, NotificationRequestedBeforeFiresForARegistrationAfter) {
  sp<::android::hidl::manager::V1_0::IServiceManager> sm = defaultServiceManager();
  ASSERT_NE(nullptr, sm);
  sp<Notification> n = new Notification();
  Return<bool> ok = sm->registerForNotifications(ITestService::descriptor, "", n);
  ASSERT_TRUE(ok.isOk());
  ASSERT_TRUE(ok);
  sm = nullptr;

  ASSERT_NO_FATAL_FAILURE(restartDaemon());
  startServer("after", 1);
  const std::string prefix = std::string(ITestService::descriptor) + "/after ";
  auto seen = [&] {
    std::lock_guard<std::mutex> lock(n->m);
    for (const auto& s : n->seen) {
      if (s.rfind(prefix, 0) == 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(waitUntil(seen));
}

// A name the registrant file gives to two users: the one that registers
// first after a restart holds it; the other's refusal is logged with the
// holder's uid, and it registers again once the holder has gone.
TEST_F(ServiceManagerRestartTest, RefusedReRegistrationIsLoggedAndMadeAgainWhenTheHolderDies) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a server as another user";
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
  allowRegistrants(std::string(ITestService::descriptor) + " 0 " + std::to_string(kOtherUid) + "\n");
  pid_t mine = startServer("default", 1);
  const std::string mineErr = lastErr;
  std::string why;
  if (!copyForOtherUser(HELPER_HIDL_TEST_SERVER_PATH, dir.file("other-user"), &serverProgram,
                        &serverEnv, &why)) {
    GTEST_SKIP() << why;
  }
  // Held still while the new service manager starts and another user takes
  // the name, so that its own registration comes second.
  ASSERT_NO_FATAL_FAILURE(killDaemon());
  ASSERT_EQ(0, kill(mine, SIGSTOP));
  ASSERT_NO_FATAL_FAILURE(startDaemon("hwsm-again"));
  pid_t other = startServer("default", 1, kOtherUid, getegid());
  serverProgram = HELPER_HIDL_TEST_SERVER_PATH;
  serverEnv.clear();
  ASSERT_EQ(0, kill(mine, SIGCONT));

  // An error line of the runtime naming the service and the holder's uid.
  const std::string line = std::string("\tE\tHidlServiceManagement\tregistering ") +
                           ITestService::descriptor +
                           "/default again after the service manager restarted: refused, uid " +
                           std::to_string(kOtherUid) + " holds it";
  EXPECT_TRUE(waitUntil([&] { return st::readFile(mineErr).find(line) != std::string::npos; }))
      << st::readFile(mineErr);
  // The other user's registration stays, and this user's server still runs.
  sp<ITestService> s = ITestService::getService("default", false);
  ASSERT_NE(nullptr, s);
  Return<int32_t> pid = s->getPid();
  ASSERT_TRUE(pid.isOk()) << pid.description();
  EXPECT_EQ(other, pid);
  EXPECT_EQ(0, kill(mine, 0));

  children.kill(other, SIGKILL);
  st::ExitStatus es;
  ASSERT_TRUE(children.wait(other, &es));
  EXPECT_TRUE(st::waitForText(mineErr, "registered " + std::string(ITestService::descriptor) +
                                           "/default again: the process that held it is gone"))
      << st::readFile(mineErr);
  setenv("STB_HIDL_LOOKUP_CAP", "100", 1);  // about 17 s, then null
  sp<ITestService> again = ITestService::getService("default");
  unsetenv("STB_HIDL_LOOKUP_CAP");
  ASSERT_NE(nullptr, again);
  pid = again->getPid();
  ASSERT_TRUE(pid.isOk()) << pid.description();
  EXPECT_EQ(mine, pid);
}

}  // namespace


namespace {

// Slow peers: one that stops in the middle of a request, one that sends a
// byte at a time, one that sends requests and never reads the replies, and
// one that stops in the middle of a request queued behind a oneway whose
// handler never returns (its connection stays with that binder thread).
// Four at once, at the test service (one binder thread, or one more than
// the peers hold) or at the service manager (four).
struct SlowPeer {
  const char* how;
  const char* ready;  // what it prints once it is at work
  bool atManager;
  int serverThreads = 1;
};
void PrintTo(const SlowPeer& p, std::ostream* os) { *os << p.how << (p.atManager ? " at the manager" : ""); }

class HidlSlowPeerTest : public HidlProcessTest, public ::testing::WithParamInterface<SlowPeer> {
 protected:
  void SetUp() override {
    smDir = dir.file("hwsm");
    setenv("STB_HWSM_DIR", smDir.c_str(), 1);
  }

  // The daemon and the test service, with `deadlineMs` for their peers.
  void startWithDeadline(const std::string& deadlineMs) {
    daemonEnv["STB_HIDL_PEER_DEADLINE_MS"] = deadlineMs;
    serverEnv["STB_HIDL_PEER_DEADLINE_MS"] = deadlineMs;
    startDaemon();
    startServer("default", GetParam().serverThreads);
  }

  pid_t startSlowPeer(int i, std::string* out) {
    st::ChildOptions o = rawPeer({"stall", GetParam().how, GetParam().atManager ? "-" : "default"},
                                 "slow" + std::to_string(i));
    *out = o.stdoutPath;
    return children.start(HELPER_HIDL_RAW_PEER_PATH, o);
  }

  // The log of the process the slow peers talk to.
  std::string targetLog() {
    return st::readFile(GetParam().atManager ? dir.file("hwsm.err") : dir.file("server-default0.err"));
  }
};

// Deadlines raised so the slow peers stay connected throughout: another
// client's calls to the service and its lookups at the service manager
// are served meanwhile.
TEST_P(HidlSlowPeerTest, OtherClientsAreServedWhileItStaysConnected) {
  startWithDeadline("600000");
  sp<ITestService> s = ITestService::getService("default");
  ASSERT_NE(nullptr, s);
  ASSERT_EQ("before", echo(s, "before"));
  std::vector<std::string> outs(4);
  for (int i = 0; i < 4; ++i) startSlowPeer(i, &outs[i]);
  for (const auto& out : outs) {
    ASSERT_TRUE(st::waitForText(out, GetParam().ready, std::chrono::seconds(60))) << st::readFile(out);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ("served found", otherClientServed(s)) << "a slow peer holds the receiver";
  for (const auto& out : outs) EXPECT_EQ(std::string::npos, st::readFile(out).find("dropped")) << out;
}

// A deadline lowered: the slow peer is dropped, logged once (also while a
// thread holds its connection and the deadline checks see it again), and
// the receiver serves on.
TEST_P(HidlSlowPeerTest, DroppedOnceWhenItLetsTheDeadlinePass) {
  startWithDeadline("300");
  std::string out;
  pid_t slow = startSlowPeer(0, &out);
  ASSERT_TRUE(st::waitForText(out, "dropped", std::chrono::seconds(60))) << st::readFile(out);
  const std::string line = "peer " + std::to_string(slow) + " let a deadline pass";
  // The deadlines are checked every 75 ms: a dozen times at least.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::string log = targetLog();
  size_t first = log.find(line);
  EXPECT_NE(std::string::npos, first) << log;
  if (first != std::string::npos) {
    EXPECT_EQ(std::string::npos, log.find(line, first + 1)) << log;
  }
  sp<ITestService> s = ITestService::getService("default");
  ASSERT_NE(nullptr, s);
  EXPECT_EQ("after", echo(s, "after"));
}

INSTANTIATE_TEST_SUITE_P(
    Peers, HidlSlowPeerTest,
    ::testing::Values(SlowPeer{"half", "holding", false}, SlowPeer{"drip", "dripping", false},
                      SlowPeer{"flood", "blocked", false}, SlowPeer{"stuck", "holding", false, 5},
                      SlowPeer{"half", "holding", true}, SlowPeer{"drip", "dripping", true},
                      SlowPeer{"flood", "blocked", true}),
    [](const ::testing::TestParamInfo<SlowPeer>& info) {
      return std::string(info.param.how) + (info.param.atManager ? "AtTheServiceManager" : "AtAService");
    });

// One peer process may have so many connections open here; more are
// closed at once and logged once for that process. Its connections count
// down as they close: the next process gets as many, and so does the same
// process once it closed its own.
TEST_F(HidlProcessTest, ConnectionsPerPeerProcessAreCapped) {
  TransportLimits limits;
  limits.maxConnectionsPerProcess = 4;
  android::hardware::testing::setTransportLimits(limits);
  startServer("default", 1);
  std::string serverSocket = onlyPeerSocket();
  sp<ITestService> s = ITestService::getService("default");
  ASSERT_NE(nullptr, s);
  sp<Callback> cb = new Callback();
  ASSERT_TRUE(s->setCallback(cb).isOk());  // this process listens now
  const std::string mine = peerSocketOtherThan(serverSocket);
  ASSERT_FALSE(mine.empty());

  // This process's log goes to a file meanwhile.
  const std::string logPath = dir.file("own.log");
  int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(logFd, 0);
  int savedErr = dup(2);
  ASSERT_GE(savedErr, 0);
  dup2(logFd, 2);
  close(logFd);
  std::vector<std::pair<pid_t, std::string>> runs;
  for (int i = 0; i < 2; ++i) {
    st::ChildOptions o = rawPeer({"connect-held", mine, "12", "1000"}, "held" + std::to_string(i));
    pid_t pid = children.start(HELPER_HIDL_RAW_PEER_PATH, o);
    st::ExitStatus es;
    bool ended = children.wait(pid, &es, std::chrono::seconds(60));
    runs.emplace_back(pid, o.stdoutPath);
    if (!ended) break;
  }
  st::ChildOptions again = rawPeer({"connect-held", mine, "12", "300", "2"}, "held-again");
  pid_t twice = children.start(HELPER_HIDL_RAW_PEER_PATH, again);
  st::ExitStatus es;
  EXPECT_TRUE(children.wait(twice, &es, std::chrono::seconds(60)));
  dup2(savedErr, 2);
  close(savedErr);
  EXPECT_EQ("open 4\nopen 4\n", st::readFile(again.stdoutPath));
  const std::string log = st::readFile(logPath);
  for (const auto& run : runs) {
    EXPECT_NE(std::string::npos, st::readFile(run.second).find("open 4")) << st::readFile(run.second);
    const std::string line = "pid " + std::to_string(run.first) + " has 4 connections open here";
    size_t first = log.find(line);
    EXPECT_NE(std::string::npos, first) << log;
    if (first != std::string::npos) {
      EXPECT_EQ(std::string::npos, log.find(line, first + 1)) << log;
    }
  }
  // The service's own connections here are still served.
  ASSERT_TRUE(s->notifyAndDrop("capped").isOk());
  EXPECT_TRUE(cb->waitNotes(1));
}

}  // namespace

namespace {

// The binder threads a service configures are all there, whether it starts
// them (startThreadPool) and joins, or only joins.
class HidlPoolSizeTest : public HidlProcessTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HidlPoolSizeTest, AsManyCallsAsConfiguredThreadsAreServedAtOnceAndNoMore) {
  constexpr int kThreads = 4;
  st::ChildOptions o;
  o.args = {"default", std::to_string(kThreads)};
  if (*GetParam() != '\0') o.args.push_back(GetParam());
  o.env["STB_HWSM_DIR"] = smDir;
  o.stdoutPath = dir.file("server.out");
  o.stderrPath = dir.file("server.err");
  children.start(serverProgram, o);
  ASSERT_TRUE(st::waitForText(o.stdoutPath, "ready")) << st::readFile(o.stderrPath);
  sp<ITestService> s = ITestService::getService("default");
  ASSERT_NE(nullptr, s);
  // Calls from as many threads here, each on a connection of its own; each
  // answers the most calls the service held at once.
  auto parkFrom = [&](int callers, int32_t count, int32_t waitMs) {
    std::vector<std::future<int32_t>> calls;
    for (int i = 0; i < callers; ++i) {
      calls.push_back(std::async(std::launch::async, [&] {
        Return<int32_t> most = s->park(count, waitMs);
        return most.isOk() ? static_cast<int32_t>(most) : -1;
      }));
    }
    std::vector<int32_t> answers;
    for (auto& c : calls) answers.push_back(c.get());
    return answers;
  };
  EXPECT_EQ(std::vector<int32_t>(kThreads, kThreads), parkFrom(kThreads, kThreads, 20000));
  // One call more than threads: it waits in the socket until a thread is free.
  EXPECT_EQ(std::vector<int32_t>(kThreads + 1, kThreads), parkFrom(kThreads + 1, kThreads + 1, 500));
}

INSTANTIATE_TEST_SUITE_P(Start, HidlPoolSizeTest, ::testing::Values("", "--join-only"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(*info.param ? "JoinOnly" : "StartThenJoin");
                         });

}  // namespace
