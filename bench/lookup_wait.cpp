// How late a waiting lookup gets its service: a lookup waits for a name
// that a process started after it registers; printed per start, the time
// from the registration call's start and from its return (both in the
// registering process, same monotonic clock) to the lookup's answer.
//
//   lookup_wait [starts, default 20]
//
// Starts hwservicemanager in a private directory; every registrant is a
// copy of this program (--serve <instance>).
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>
#include <hwbinder/ProcessState.h>

#include "self_path.h"

using ::android::sp;
using ::android::hidl::base::V1_0::IBase;
using namespace std::chrono_literals;

namespace {

int64_t nowUs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The registrant: prints "<start us> <return us>" of its registration.
int serve(const char* instance) {
  ::android::hardware::configureRpcThreadpool(1, true);
  sp<IBase> object = new IBase();
  const int64_t start = nowUs();
  if (::android::hardware::details::registerAsServiceInternal(object, instance) != ::android::OK) return 1;
  const int64_t done = nowUs();
  printf("%lld %lld\n", static_cast<long long>(start), static_cast<long long>(done));
  fflush(stdout);
  ::android::hardware::joinRpcThreadpool();
  return 0;
}

pid_t spawn(const std::vector<std::string>& args, int* out) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], 1);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(p[1]);
  *out = p[0];
  return pid;
}

std::string readLine(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--serve") == 0) return serve(argv[2]);
  const int starts = argc > 1 ? atoi(argv[1]) : 20;
  char tmpl[] = "/tmp/lookup-wait.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string dir = tmpl;
  setenv("STB_HWSM_DIR", (dir + "/hwsm").c_str(), 1);
  int smOut = -1;
  pid_t sm = spawn({HWSERVICEMANAGER_PATH}, &smOut);
  if (readLine(smOut).find("listening") == std::string::npos) return 1;
  ::android::hardware::configureRpcThreadpool(1, false);
  ::android::hardware::ProcessState::self()->startThreadPool();

  const std::string self = bench::selfPath();
  std::vector<double> fromStart, fromReturn;
  printf("%5s %22s %22s\n", "start", "from call start (ms)", "from call return (ms)");
  for (int i = 0; i < starts; ++i) {
    const std::string instance = "late" + std::to_string(i);
    auto lookup = std::async(std::launch::async, [&] {
      sp<IBase> found = ::android::hardware::details::getRawServiceInternal(IBase::descriptor, instance, true, false);
      return std::make_pair(found != nullptr, nowUs());
    });
    std::this_thread::sleep_for(200ms);  // the lookup waits by now
    int out = -1;
    pid_t server = spawn({self, "--serve", instance}, &out);
    long long start = 0, done = 0;
    if (sscanf(readLine(out).c_str(), "%lld %lld", &start, &done) != 2) return 1;
    auto answer = lookup.get();
    close(out);
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    if (!answer.first) return 1;
    fromStart.push_back((answer.second - start) / 1000.0);
    fromReturn.push_back((answer.second - done) / 1000.0);
    printf("%5d %22.3f %22.3f\n", i + 1, fromStart.back(), fromReturn.back());
    fflush(stdout);
  }
  std::sort(fromStart.begin(), fromStart.end());
  std::sort(fromReturn.begin(), fromReturn.end());
  printf("median %.3f ms, max %.3f ms after the call's start; median %.3f ms, max %.3f ms after "
         "its return\n",
         fromStart[fromStart.size() / 2], fromStart.back(), fromReturn[fromReturn.size() / 2],
         fromReturn.back());
  kill(sm, SIGKILL);
  waitpid(sm, nullptr, 0);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
