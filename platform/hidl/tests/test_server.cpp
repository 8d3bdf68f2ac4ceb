// Helper program for the transport tests: serves ITestService.
// Usage: hidl_test_server <instance> <threads>
//                         [--register-only | --join-only | --fork=<child>]
// Prints "ready" once registered (exit 3 when the registration is refused).
// The binder threads are configured (the main thread joining) and started
// with startThreadPool() and joinRpcThreadpool(), or with --join-only by
// joinRpcThreadpool() alone.
// --fork=<child>: once it has served an echo, forks while another thread
// holds the runtime's registrations locked; the child registers and serves
// ITestService/<child> (printing "child ready <pid>") and dies with the
// parent, which keeps serving.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <hidl/HidlTransportSupport.h>
#include <hidl/hidl_testing.h>

#include "test_iface.h"

using namespace stbtest;
using ::android::hardware::Void;

namespace {

std::atomic<int> gEchoes{0};

class TestService : public ITestService {
 public:
  Return<void> echo(const hidl_string& in, str_cb cb) override {
    cb(in);
    ++gEchoes;
    return Void();
  }
  Return<void> sendOneway(const hidl_string& in) override {
    std::lock_guard<std::mutex> lock(mLock);
    mLog.push_back(in);
    return Void();
  }
  Return<void> onewayLog(std::function<void(const hidl_vec<hidl_string>&)> cb) override {
    std::vector<hidl_string> copy;
    {
      std::lock_guard<std::mutex> lock(mLock);
      copy = mLog;
    }
    cb(hidl_vec<hidl_string>(copy));
    return Void();
  }
  Return<void> setCallback(const sp<ITestCallback>& cb) override {
    std::lock_guard<std::mutex> lock(mLock);
    mCallback = cb;
    return Void();
  }
  Return<void> callBack(const hidl_string& in, str_cb cb) override {
    sp<ITestCallback> target;
    {
      std::lock_guard<std::mutex> lock(mLock);
      target = mCallback;
    }
    std::string answer = "no callback";
    if (target != nullptr) {
      Return<void> r = target->onEvent(in, [&](const hidl_string& out) { answer = out; });
      if (!r.isOk()) answer = "failed: " + r.description();
    }
    cb(answer);
    return Void();
  }
  Return<void> blockOneway() override {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
  }
  Return<int32_t> getPid() override { return static_cast<int32_t>(::getpid()); }
  Return<void> relayEcho(const sp<ITestService>& other, const hidl_string& in, str_cb cb) override {
    std::string answer = "no service";
    if (other != nullptr) {
      Return<void> r = other->echo(in, [&](const hidl_string& out) { answer = "relayed " + std::string(out); });
      if (!r.isOk()) answer = "failed: " + r.description();
    }
    cb(answer);
    return Void();
  }
  Return<void> relayCallBack(const sp<ITestService>& other, const hidl_string& in, str_cb cb) override {
    std::string answer = "no service";
    if (other != nullptr) {
      Return<void> r = other->callBack(in, [&](const hidl_string& out) { answer = "relayed " + std::string(out); });
      if (!r.isOk()) answer = "failed: " + r.description();
    }
    cb(answer);
    return Void();
  }
  Return<void> notifyAndDrop(const hidl_string& in) override {
    sp<ITestCallback> target;
    {
      std::lock_guard<std::mutex> lock(mLock);
      target = std::move(mCallback);
    }
    if (target != nullptr) target->onNotify(in).isOk();
    return Void();  // `target`, the last reference here, goes now
  }
  Return<void> replyThenWait(const hidl_string& in, str_cb cb) override {
    cb(in);
    std::unique_lock<std::mutex> lock(mLock);
    mReleaseCv.wait_for(lock, std::chrono::seconds(30), [&] { return mReleased; });
    mReleased = false;
    return Void();
  }
  Return<int32_t> park(int32_t count, int32_t waitMs) override {
    std::unique_lock<std::mutex> lock(mLock);
    ++mParked;
    mMostParked = std::max(mMostParked, mParked);
    mParkCv.notify_all();
    mParkCv.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return mMostParked >= count; });
    --mParked;
    return mMostParked;
  }
  Return<void> release() override {
    std::lock_guard<std::mutex> lock(mLock);
    mReleased = true;
    mReleaseCv.notify_all();
    return Void();
  }

 private:
  std::mutex mLock;
  std::vector<hidl_string> mLog;
  sp<ITestCallback> mCallback;
  std::condition_variable mReleaseCv;
  bool mReleased = false;
  std::condition_variable mParkCv;
  int32_t mParked = 0;
  int32_t mMostParked = 0;
};

// Forks once an echo was served, while another thread holds the
// registrations kept for a restarted service manager locked (as the
// runtime's thread may). The child serves `child` until the parent dies.
void forkAfterACall(const std::string& child) {
  while (gEchoes.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::atomic<bool> held{false};
  std::thread holder([&] {
    ::android::hardware::testing::runWithRegistrationsLocked([&] {
      held = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
  });
  while (!held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  pid_t pid = fork();
  if (pid != 0) {
    holder.join();
    return;
  }
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  sp<TestService> service = new TestService();
  ::android::status_t err = service->registerAsService(child);
  if (err != ::android::OK) {
    printf("child register failed %d\n", err);
    fflush(stdout);
    _exit(3);
  }
  printf("child ready %d\n", getpid());
  fflush(stdout);
  ::android::hardware::ProcessState::self()->startThreadPool();
  ::android::hardware::joinRpcThreadpool();
  _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s <instance> <threads> [--register-only]\n", argv[0]);
    return 2;
  }
  bool registerOnly = argc > 3 && strcmp(argv[3], "--register-only") == 0;
  bool joinOnly = argc > 3 && strcmp(argv[3], "--join-only") == 0;
  std::string forkChild = argc > 3 && strncmp(argv[3], "--fork=", 7) == 0 ? argv[3] + 7 : "";
  ::android::hardware::configureRpcThreadpool(static_cast<size_t>(atoi(argv[2])), true);
  sp<TestService> service = new TestService();
  ::android::status_t err = service->registerAsService(argv[1]);
  if (err != ::android::OK) {
    printf("register failed %d\n", err);
    fflush(stdout);
    return 3;
  }
  printf("ready %d\n", getpid());
  fflush(stdout);
  if (registerOnly) return 0;
  if (!joinOnly) ::android::hardware::ProcessState::self()->startThreadPool();
  if (!forkChild.empty()) forkAfterACall(forkChild);
  ::android::hardware::joinRpcThreadpool();
  return 1;
}
