#include "socket_sweep.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <log/log.h>

#undef LOG_TAG
#define LOG_TAG "hwservicemanager"

namespace hwsm {

namespace {

bool isProcessSocketName(const char* name) {
  if (name[0] != 'p' || strlen(name) != 17) return false;
  for (const char* c = name + 1; *c; ++c) {
    if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f'))) return false;
  }
  return true;
}

bool refusesConnection(const std::string& path) {
  struct sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  int r = connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr);
  bool refused = r != 0 && errno == ECONNREFUSED;
  close(fd);
  return refused;
}

}  // namespace

int sweepDeadSockets(const std::string& dir, int minAgeSeconds) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return 0;
  int removed = 0;
  time_t now = time(nullptr);
  while (struct dirent* e = readdir(d)) {
    if (!isProcessSocketName(e->d_name)) continue;
    std::string path = dir + "/" + e->d_name;
    struct stat st {};
    // Young files may belong to a process between bind() and listen().
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || now - st.st_mtime < minAgeSeconds) {
      continue;
    }
    if (refusesConnection(path) && unlink(path.c_str()) == 0) ++removed;
  }
  closedir(d);
  if (removed > 0) ALOGI("removed %d socket files of processes that are gone", removed);
  return removed;
}

void startSocketSweep(const std::string& dir, int periodSeconds, int minAgeSeconds) {
  std::thread([dir, periodSeconds, minAgeSeconds] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(periodSeconds));
      sweepDeadSockets(dir, minAgeSeconds);
    }
  }).detach();
}

}  // namespace hwsm
