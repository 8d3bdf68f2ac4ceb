// Private network namespace with a multicast-capable loopback.
#include "stbtest/netns.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace stb::testing {
namespace {

// Closes a descriptor on every path.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool fail(std::string* whyNot, const std::string& what, int err) {
  if (whyNot) *whyNot = what + ": " + strerror(err);
  return false;
}

bool writeProcFile(const char* path, const std::string& text, std::string* whyNot) {
  Fd fd(open(path, O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(whyNot, std::string("open ") + path, errno);
  ssize_t n = write(fd.get(), text.data(), text.size());
  if (n != static_cast<ssize_t>(text.size())) {
    return fail(whyNot, std::string("write ") + path, n < 0 ? errno : EIO);
  }
  return true;
}

// A user namespace in which the caller keeps its own uid and gid, together
// with a network namespace it holds every capability in.
bool unshareAsUser(std::string* whyNot) {
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
    return fail(whyNot, "unshare(user+network namespace) (call it before any thread starts)", errno);
  }
  // Writing the gid map needs setgroups denied first.
  if (!writeProcFile("/proc/self/setgroups", "deny", whyNot)) return false;
  if (!writeProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1",
                     whyNot)) {
    return false;
  }
  return writeProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1",
                       whyNot);
}

bool loopbackUpWithMulticast(int sock, std::string* whyNot) {
  ifreq ifr{};
  strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  if (ioctl(sock, SIOCGIFFLAGS, &ifr) != 0) return fail(whyNot, "SIOCGIFFLAGS lo", errno);
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_MULTICAST);
  if (ioctl(sock, SIOCSIFFLAGS, &ifr) != 0) return fail(whyNot, "SIOCSIFFLAGS lo", errno);
  return true;
}

void setIpv4(sockaddr* sa, const char* dotted) {
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  inet_pton(AF_INET, dotted, &sin.sin_addr);
  memcpy(sa, &sin, sizeof sin);
}

bool multicastRouteOnLoopback(int sock, std::string* whyNot) {
  char dev[IFNAMSIZ] = "lo";
  rtentry rt{};
  setIpv4(&rt.rt_dst, "224.0.0.0");
  setIpv4(&rt.rt_genmask, "240.0.0.0");
  setIpv4(&rt.rt_gateway, "0.0.0.0");
  rt.rt_flags = RTF_UP;
  rt.rt_dev = dev;
  if (ioctl(sock, SIOCADDRT, &rt) != 0 && errno != EEXIST) {
    return fail(whyNot, "SIOCADDRT 224.0.0.0/4 dev lo", errno);
  }
  return true;
}

}  // namespace

bool enterPrivateNetwork(std::string* whyNot) {
  bool entered = false;
  if (geteuid() == 0) {
    // Root may still lack the capability (a container); then try as a user.
    entered = unshare(CLONE_NEWNET) == 0;
  }
  if (!entered && !unshareAsUser(whyNot)) return false;

  Fd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (sock.get() < 0) return fail(whyNot, "socket", errno);
  return loopbackUpWithMulticast(sock.get(), whyNot) && multicastRouteOnLoopback(sock.get(), whyNot);
}

bool udpPortBound(int port) {
  FILE* f = fopen("/proc/self/net/udp", "r");
  if (f == nullptr) return false;
  char line[512];
  bool found = false;
  while (!found && fgets(line, sizeof line, f) != nullptr) {
    unsigned slot = 0, addr = 0, local_port = 0;
    if (sscanf(line, " %u: %x:%x", &slot, &addr, &local_port) == 3 && static_cast<int>(local_port) == port) {
      found = true;
    }
  }
  fclose(f);
  return found;
}

bool waitUdpPortBound(int port, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!udpPortBound(port)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace stb::testing
