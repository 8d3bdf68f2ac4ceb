// A client of the stbmedia host for its tests.
//
//   stbmedia_host_probe <client id>
//       connects as a client of its own, then sends the same command (open
//       injecter 100) for the client id given and for its own, and prints
//       the transport result and reply words of each:
//         other <result> [<words>]
//         own <result> [<words>]
//   stbmedia_host_probe open <count>
//       connects <count> clients (no callback), prints "opened <n> zero <z>"
//       (the clients it got and the connects answered 0) and the ids, one a
//       line, and exits.
//   stbmedia_host_probe open-held
//       connects one client (no callback), then leaves a process of its own
//       holding its connections (the host sees them open) and exits; prints
//       "client <id> holder <pid>".
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <binder/Parcel.h>
#include <hidl/HidlTransportSupport.h>
#include <qv_portting/hidl_command.h>
#include <vendor/velmorradigital/stbmedia/1.0/IStbmedia.h>

using android::hardware::hidl_vec;
using vendor::velmorradigital::stbmedia::V1_0::IStbmedia;

namespace {

void probe(const android::sp<IStbmedia>& svc, const char* label, int64_t client) {
  android::Parcel p;
  p.writeInt32(HIDL_COMMAND_DMD_CONSTRUCTOR);
  p.writeInt32(0);
  p.writeInt32(100);
  std::string line = label;
  auto r = svc->invoke(client, hidl_vec<uint8_t>(std::vector<uint8_t>(p.data(), p.data() + p.dataSize())),
                       [&](int32_t result, const hidl_vec<uint8_t>& reply) {
                         line += " " + std::to_string(result) + " [";
                         for (size_t i = 0; i + 4 <= reply.size(); i += 4) {
                           uint32_t w = uint32_t(reply[i]) | uint32_t(reply[i + 1]) << 8 |
                                        uint32_t(reply[i + 2]) << 16 | uint32_t(reply[i + 3]) << 24;
                           line += (i ? "," : "") + std::to_string(w);
                         }
                         line += "]";
                       });
  if (!r.isOk()) line += " transport error";
  printf("%s\n", line.c_str());
}

int openMany(const android::sp<IStbmedia>& svc, long count) {
  std::vector<int64_t> ids;
  long zero = 0;
  for (long i = 0; i < count; ++i) {
    android::hardware::Return<int64_t> id = svc->connect(0);
    if (!id.isOk()) return 1;
    if (id == 0) ++zero;
    else ids.push_back(id);
  }
  printf("opened %zu zero %ld\n", ids.size(), zero);
  for (int64_t id : ids) printf("%lld\n", static_cast<long long>(id));
  return 0;
}

int openHeld(const android::sp<IStbmedia>& svc) {
  android::hardware::Return<int64_t> id = svc->connect(0);
  if (!id.isOk() || id == 0) return 1;
  fflush(stdout);
  // A bare clone: the runtime's fork handlers (which point a child's copies
  // of the connections elsewhere) do not run, so the holder keeps every
  // descriptor of this process, its connections among them.
  // It leaves this process's group, so that once this process has ended
  // its pid is free (a group keeps the pid of its leader).
  int ready[2];
  if (pipe(ready) != 0) return 1;
  pid_t holder = static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr));
  if (holder < 0) return 1;
  if (holder == 0) {
    setsid();
    char one = 1;
    if (write(ready[1], &one, 1) != 1) _exit(1);
    for (;;) pause();
  }
  char one;
  if (read(ready[0], &one, 1) != 1) return 1;
  printf("client %lld holder %d\n", static_cast<long long>(static_cast<int64_t>(id)), holder);
  fflush(stdout);
  _exit(0);  // nothing closes on the way out: the holder has the connections
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  android::hardware::configureRpcThreadpool(1, false);
  android::sp<IStbmedia> svc = IStbmedia::getService("default");
  if (svc == nullptr) return 1;
  if (argc == 3 && strcmp(argv[1], "open") == 0) return openMany(svc, atol(argv[2]));
  if (argc == 2 && strcmp(argv[1], "open-held") == 0) return openHeld(svc);
  if (argc != 2) return 2;
  android::hardware::Return<int64_t> own = svc->connect(0);
  if (!own.isOk()) return 1;
  probe(svc, "other", strtoll(argv[1], nullptr, 10));
  probe(svc, "own", own);
  return 0;
}
