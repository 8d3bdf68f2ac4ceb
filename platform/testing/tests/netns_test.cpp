// The private network: entered in a forked child so that the test process
// keeps its own network, and checked from inside that child.
#include "stbtest/netns.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <grp.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace stb::testing {
namespace {

constexpr char kSkip[] = "skip: ";
constexpr uid_t kNobody = 65534;

// Runs `body` in a forked child and returns what it reports: "" when every
// check held, "skip: <why>" when the system refuses, otherwise the failure.
std::string inChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::string("pipe: ") + strerror(errno);
  pid_t pid = fork();
  if (pid < 0) return std::string("fork: ") + strerror(errno);
  if (pid == 0) {
    close(fds[0]);
    std::string report = body();
    if (!report.empty() && write(fds[1], report.data(), report.size()) < 0) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  std::string report;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) report.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " (child ended abnormally)";
  return report;
}

std::string netNamespace() {
  char link[128] = {};
  ssize_t n = readlink("/proc/self/ns/net", link, sizeof link - 1);
  return n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
}

std::string dropToNobody() {
  if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
      setresuid(kNobody, kNobody, kNobody) != 0) {
    return std::string("dropping to uid 65534: ") + strerror(errno);
  }
  // A changed identity leaves the process undumpable, which closes its own
  // /proc files to it; a program started as that user is dumpable.
  if (prctl(PR_SET_DUMPABLE, 1) != 0) return std::string("PR_SET_DUMPABLE: ") + strerror(errno);
  return "";
}

std::string onlyLoopbackWithMulticast() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::string("getifaddrs: ") + strerror(errno);
  std::set<std::string> names;
  unsigned loFlags = 0;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    names.insert(a->ifa_name);
    if (std::string(a->ifa_name) == "lo") loFlags = a->ifa_flags;
  }
  freeifaddrs(list);
  if (names != std::set<std::string>{"lo"}) {
    std::string all;
    for (const auto& n : names) all += " " + n;
    return "interfaces other than lo:" + all;
  }
  if (!(loFlags & IFF_UP) || !(loFlags & IFF_MULTICAST)) return "lo is not up with multicast";
  return "";
}

// One datagram sent to `group`:`port` reaches a socket that joined the group
// on any interface.
std::string multicastLoopsBack(const char* group, uint16_t port) {
  int rx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int tx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (rx < 0 || tx < 0) return std::string("socket: ") + strerror(errno);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  inet_pton(AF_INET, group, &addr.sin_addr);
  ip_mreq mreq{};
  mreq.imr_multiaddr = addr.sin_addr;
  mreq.imr_interface.s_addr = htonl(INADDR_ANY);
  if (bind(rx, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return std::string("bind: ") + strerror(errno);
  }
  if (setsockopt(rx, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0) {
    return std::string("IP_ADD_MEMBERSHIP: ") + strerror(errno);
  }
  const char msg[] = "in the private network";
  if (sendto(tx, msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) !=
      static_cast<ssize_t>(sizeof msg)) {
    return std::string("sendto: ") + strerror(errno);
  }
  pollfd p{rx, POLLIN, 0};
  if (poll(&p, 1, 10000) != 1) return "no datagram within 10 s";
  char got[64] = {};
  ssize_t n = recv(rx, got, sizeof got, 0);
  close(rx);
  close(tx);
  if (n != static_cast<ssize_t>(sizeof msg) || memcmp(got, msg, sizeof msg) != 0) {
    return "wrong datagram received";
  }
  return "";
}

struct Who {
  const char* name;
  bool asNobody;  // drop to uid 65534 first: the user-namespace path
};

class PrivateNetworkTest : public ::testing::TestWithParam<Who> {};

TEST_P(PrivateNetworkTest, OnlyLoopbackCarriesMulticastAndTheCallerStaysOut) {
  if (GetParam().asNobody && geteuid() != 0) GTEST_SKIP() << "dropping to another user needs root";
  const std::string before = netNamespace();
  const bool asNobody = GetParam().asNobody;
  std::string report = inChild([&]() -> std::string {
    if (asNobody) {
      std::string err = dropToNobody();
      if (!err.empty()) return err;
    }
    const uid_t uid = geteuid();
    std::string why;
    if (!enterPrivateNetwork(&why)) return kSkip + why;
    if (netNamespace() == before) return "still in the caller's network namespace";
    if (geteuid() != uid) return "uid changed to " + std::to_string(geteuid());
    std::string err = onlyLoopbackWithMulticast();
    if (err.empty()) err = multicastLoopsBack("239.1.2.3", 5004);
    if (err.empty()) err = multicastLoopsBack("224.0.1.42", 6000);
    return err;
  });
  if (report.rfind(kSkip, 0) == 0) GTEST_SKIP() << report;
  EXPECT_EQ(report, "");
  EXPECT_EQ(netNamespace(), before);
}

INSTANTIATE_TEST_SUITE_P(Callers, PrivateNetworkTest,
                         ::testing::Values(Who{"Caller", false}, Who{"OtherUser", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without root, a process that already runs a second thread is refused with
// a reason, and stays where it was.
TEST(PrivateNetwork, RefusedWithAReasonOnceASecondThreadRuns) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the case as another user";
  std::string report = inChild([]() -> std::string {
    std::string err = dropToNobody();
    if (!err.empty()) return err;
    const std::string before = netNamespace();
    int gate[2];
    if (pipe(gate) != 0) return "pipe";
    std::thread second([&] {
      char c;
      while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
      }
    });
    std::string why;
    bool entered = enterPrivateNetwork(&why);
    close(gate[1]);
    second.join();
    if (entered) return "entered despite a second thread";
    if (why.find("thread") == std::string::npos) return "reason does not name the cause: " + why;
    if (netNamespace() != before) return "moved although refused";
    return "";
  });
  EXPECT_EQ(report, "");
}

}  // namespace
}  // namespace stb::testing
