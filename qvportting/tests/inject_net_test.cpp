// The transport-stream injector on multicast UDP and RTP, in a private
// network namespace that the program enters before any thread starts (its
// own main). Senders are separate processes started afterwards; nothing
// leaves the namespace. Where namespaces are refused the cases skip.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <thread>

#include <stbtest/netns.h>

#include "inject_fixture.h"

namespace porttingtest {
namespace {

namespace sim = qvhdi::sim;
using portting::testing::injectSlots;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

bool g_net = false;
std::string g_why;

using Events = std::vector<std::pair<uint32_t, uint32_t>>;

// The UDP sockets of this process bound to `port`: their descriptors. Call
// it only once the threads that made them are known to have done so.
std::vector<int> socketsOnPort(int port) {
  std::vector<int> out;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return out;
  const int self = dirfd(d);
  while (dirent* e = readdir(d)) {
    const int fd = atoi(e->d_name);
    if (e->d_name[0] == '.' || fd == self) continue;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_in a;
    socklen_t len = sizeof a;
    int type = 0;
    socklen_t tl = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &tl) != 0 || type != SOCK_DGRAM) continue;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) continue;
    if (ntohs(a.sin_port) == port) out.push_back(fd);
  }
  closedir(d);
  return out;
}

using stb::testing::udpPortBound;

bool waitSocketOnPort(int port) { return stb::testing::waitUdpPortBound(port); }

// The bytes of datagrams [first, first + n) of the sender.
std::vector<uint8_t> stream(uint32_t first_packet, size_t datagrams) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < datagrams * 7; ++i) {
    const auto p = sim::sequencedPacket(first_packet + static_cast<uint32_t>(i));
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

template <typename Pred>
bool waitUntil(Pred pred) {
  const auto until = steady_clock::now() + seconds(20);
  while (!pred()) {
    if (steady_clock::now() > until) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

// The first `bytes` bytes of the sender's stream that starts at packet
// `first_packet`.
std::vector<uint8_t> streamBytes(uint32_t first_packet, size_t bytes) {
  std::vector<uint8_t> out;
  for (uint32_t i = 0; out.size() < bytes; ++i) {
    const auto p = sim::sequencedPacket(first_packet + i);
    out.insert(out.end(), p.begin(), p.end());
  }
  out.resize(bytes);
  return out;
}

// The bytes injected into `h` after the first `from`.
std::vector<uint8_t> injectedSince(uint32_t h, uint64_t from) {
  const std::vector<uint8_t> all = sim::injected(h);
  return from >= all.size() ? std::vector<uint8_t>() : std::vector<uint8_t>(all.begin() + long(from), all.end());
}

class InjectNetTest : public InjectTest {
 protected:
  void SetUp() override {
    if (!g_net) GTEST_SKIP() << "no private network: " << g_why;
    InjectTest::SetUp();
    sim::setSinkMode(sim::SinkMode::Keep, size_t(16) << 20);
  }
  void TearDown() override {
    if (!g_net) return;
    children_.killAll();
    InjectTest::TearDown();
  }
  // Runs the sender to its end (options as inject_sender takes them).
  void send(const std::string& kind, const std::string& group, int port, long datagrams, uint32_t first,
            long gap_us = 200, const std::vector<std::string>& options = {}) {
    stb::testing::ChildOptions o;
    o.args = {kind, group, std::to_string(port), std::to_string(datagrams), std::to_string(first),
              std::to_string(gap_us)};
    o.args.insert(o.args.end(), options.begin(), options.end());
    const pid_t pid = children_.start(HELPER_QV_PORTTING_INJECT_SENDER_PATH, o);
    stb::testing::ExitStatus st;
    ASSERT_TRUE(children_.wait(pid, &st, seconds(60)));
    ASSERT_TRUE(st.exited && st.code == 0);
  }
  stb::testing::ChildProcesses children_;
};

// Network URLs: what is parsed and whether it starts.
TEST_F(InjectNetTest, UrlTableOnTheNetwork) {
  struct Row {
    const char* name;
    std::string url;
    bool started;
    uint32_t type;
    std::string ip;
    int port;
    int change;
    std::string failure;  // the condition logged when it does not start
  };
  const std::vector<Row> rows = {
      {"udp with group and port", "udp://239.1.2.3:5000", true, 1, "239.1.2.3", 5000, 0, ""},
      {"rtp", "rtp://239.1.2.4:5002", true, 3, "239.1.2.4", 5002, 0, ""},
      {"change=true", "udp://239.1.2.5:5004/?change=true", true, 1, "239.1.2.5", 5004, 1, ""},
      {"a unicast address", "udp://127.0.0.1:5006", false, 1, "127.0.0.1", 5006, 0,
       "]:CHECK_BREAK(!setsockopt(fd_socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, (char*)&group, sizeof(group)))"},
      {"address 0.0.0.0", "udp://0.0.0.0:5008", false, 1, "0.0.0.0", 5008, 0,
       "]:CHECK_BREAK(!setsockopt(fd_socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, (char*)&group, sizeof(group)))"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    log_.clear();
    EXPECT_EQ(startScan({r.url}), (std::vector<uint32_t>{1}));
    const auto slots = injectSlots();
    if (r.started) {
      ASSERT_EQ(slots.size(), 1u);
      EXPECT_EQ(slots[0].url_type, r.type);
      EXPECT_EQ(slots[0].file_name, r.ip);
      EXPECT_EQ(slots[0].port, r.port);
      EXPECT_EQ(slots[0].is_change, r.change);
      EXPECT_EQ(slots[0].state, 2);
    } else {
      EXPECT_TRUE(slots.empty());
      EXPECT_EQ(countErrorLines(r.failure), 1u);
      EXPECT_EQ(countErrorLines("]:start failed"), 1u);
    }
    EXPECT_TRUE(portting::testing::stopAllInjections());
  }
}

// Sequence-numbered packets reach the sink byte-exact and in order; RTP
// packets with CSRC entries, an extension and padding give their payloads;
// RTP packets whose timestamps step back (every fifth, 33 ms) and that come
// reordered in blocks of four all come out, in sequence order.
TEST_F(InjectNetTest, DataArrivesByteExactOverUdpAndRtp) {
  struct Row {
    const char* name;
    const char* kind;
    int port;
    std::vector<std::string> options;
  };
  const std::vector<Row> rows = {
      {"udp", "udp", 7000, {}},
      {"rtp", "rtp", 7002, {}},
      {"rtp with extras", "rtp", 7004, {"extras"}},
      {"rtp, timestamps stepping back, reordered", "rtp", 7006, {"tsback=5", "reorder=4", "extras"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const uint64_t base = sim::sinkCounts(handle()).bytes;
    const std::string url = std::string(r.kind) + "://239.2.0.1:" + std::to_string(r.port);
    ASSERT_EQ(startScan({url}), (std::vector<uint32_t>{1}));
    ASSERT_TRUE(waitSocketOnPort(r.port));
    send(r.kind, "239.2.0.1", r.port, 300, 1000, 200, r.options);
    const std::vector<uint8_t> expected = stream(1000, 300);
    EXPECT_TRUE(sim::waitInjected(handle(), base + expected.size(), seconds(20)));
    EXPECT_EQ(injectedSince(handle(), base), expected);
    if (std::string(r.kind) == "rtp") {
      ASSERT_TRUE(waitUntil([] { return injectSlots().at(0).rtp_packets == 300; }));
      const auto slot = injectSlots().at(0);
      EXPECT_EQ(slot.rtp_dropped + slot.rtp_missing + slot.rtp_malformed, 0u);
    }
    EXPECT_TRUE(portting::testing::stopAllInjections());
  }
}

// Datagrams larger than the chunk, up to the largest UDP payload, arrive
// whole: the sink gets the whole stream, in calls of at most the chunk
// size. Two datagrams at a time, so that the receive buffer holds them
// whatever the load.
TEST_F(InjectNetTest, LargeDatagramsArriveWhole) {
  struct Row {
    const char* kind;
    int port;
    size_t datagram;  // bytes of the UDP payload
    long count;
  };
  const std::vector<Row> rows = {
      {"udp", 7010, 9400, 10}, {"udp", 7012, 65507, 6}, {"rtp", 7014, 9400, 10}, {"rtp", 7016, 65507, 6}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.kind) + " " + std::to_string(r.datagram));
    const bool rtp = std::string(r.kind) == "rtp";
    const size_t payload = r.datagram - (rtp ? 12 : 0);
    const uint64_t base = sim::sinkCounts(handle()).bytes;
    sim::clearLog();
    ASSERT_EQ(startScan({std::string(r.kind) + "://239.2.1.1:" + std::to_string(r.port)}),
              (std::vector<uint32_t>{1}));
    ASSERT_TRUE(waitSocketOnPort(r.port));
    for (long d = 0; d < r.count; d += 2) {
      send(r.kind, "239.2.1.1", r.port, 0, 500, 0,
           {"size=" + std::to_string(payload), "order=" + std::to_string(d) + "," + std::to_string(d + 1)});
      ASSERT_TRUE(sim::waitInjected(handle(), base + (d + 2) * payload, seconds(20)));
    }
    EXPECT_EQ(injectedSince(handle(), base), streamBytes(500, r.count * payload));
    size_t largest = 0;
    for (const auto& c : sim::callsOf(sim::Fn::qv_hdi_av_inject_data)) {
      largest = std::max<size_t>(largest, c.arg("len").value);
    }
    EXPECT_EQ(largest, 4700u);
    EXPECT_TRUE(portting::testing::stopAllInjections());
  }
}

// An RTP packet whose header extension claims more than the packet holds is
// dropped and counted, and its sequence number counts as missing; the
// packets around it go on.
TEST_F(InjectNetTest, MalformedRtpPacketsAreDroppedAndCounted) {
  ASSERT_EQ(startScan({"rtp://239.2.2.1:7020"}), (std::vector<uint32_t>{1}));
  ASSERT_TRUE(waitSocketOnPort(7020));
  const uint64_t base = sim::sinkCounts(handle()).bytes;
  send("rtp", "239.2.2.1", 7020, 20, 0, 200, {"badext=3,7"});
  std::vector<uint8_t> expected;
  for (int d = 0; d < 20; ++d) {
    if (d == 3 || d == 7) continue;
    const auto one = stream(uint32_t(7 * d), 1);
    expected.insert(expected.end(), one.begin(), one.end());
  }
  ASSERT_TRUE(sim::waitInjected(handle(), base + expected.size(), seconds(20)));
  EXPECT_EQ(injectedSince(handle(), base), expected);
  ASSERT_TRUE(waitUntil([] { return injectSlots().at(0).rtp_gaps == 2; }));
  const auto slot = injectSlots().at(0);
  EXPECT_EQ(slot.rtp_malformed, 2u);
  EXPECT_EQ(slot.rtp_packets, 18u);
  EXPECT_EQ(slot.rtp_missing, 2u);
  EXPECT_EQ(countErrorLines("]:rtp: malformed packet dropped (extension longer than the packet)"), 1u);
  EXPECT_EQ(countErrorLines("]:rtp: 1 packets missing before sequence number 4"), 1u);
}

// Waiting tasks sleep: with a silence time far away, a file at its end and
// silent UDP and RTP sources do not wake at all, and each stop is answered
// at once (a task that noticed it only at its next time-out would leave its
// slot stopping after the command's 2 s).
TEST_F(InjectNetTest, IdleSlotsSleepAndAnswerAStopAtOnce) {
  portting::testing::ScopedInjectSilence silence(seconds(60));
  const std::string file = writeFile("a.ts", 10000);
  ASSERT_EQ(startScan({"file://" + file}, 103), (std::vector<uint32_t>{1}));
  ASSERT_EQ(startScan({"udp://239.2.3.1:7030"}, 104), (std::vector<uint32_t>{1}));
  ASSERT_EQ(startScan({"rtp://239.2.3.2:7032"}, 105), (std::vector<uint32_t>{1}));
  ASSERT_TRUE(waitSocketOnPort(7030));
  ASSERT_TRUE(waitSocketOnPort(7032));
  ASSERT_TRUE(sim::waitInjected(handle(103), 10000, seconds(20)));
  std::this_thread::sleep_for(milliseconds(200));
  auto waits = [] {
    std::vector<uint64_t> v;
    for (const auto& s : injectSlots()) v.push_back(s.waits);
    return v;
  };
  const std::vector<uint64_t> before = waits();
  ASSERT_EQ(before.size(), 3u);
  std::this_thread::sleep_for(seconds(1));
  EXPECT_EQ(waits(), before) << "no task woke";
  log_.clear();
  for (int i = 0; i < 3; ++i) {
    qv_inject_url_data_disconnect();
    EXPECT_EQ(injectSlots().size(), size_t(2 - i));
  }
  EXPECT_EQ(countErrorLines("CHECK_BREAK"), 0u);
}

// The datagram indexes (of a sender started at packet `first`) whose
// packets came out of the sink, in the order they came.
std::vector<int> datagramsOf(const std::vector<uint8_t>& bytes, uint32_t first) {
  std::vector<int> out;
  for (size_t at = 0; at + 188 <= bytes.size(); at += 188 * 7) {
    uint32_t seq = 0;
    for (int i = 0; i < 4; ++i) seq |= uint32_t(bytes[at + 4 + i]) << (8 * i);
    out.push_back(int(seq - first) / 7);
  }
  return out;
}

// RTP packets come out by sequence number, each once: those that arrive
// together out of order are sorted and their duplicates dropped; one that
// arrives after a newer or the same packet was handed on is dropped.
TEST_F(InjectNetTest, RtpPacketsComeOutInSequenceOrderEachOnce) {
  const uint32_t first = 2000;
  ASSERT_EQ(startScan({"rtp://239.8.0.1:7600"}), (std::vector<uint32_t>{1}));
  ASSERT_TRUE(waitSocketOnPort(7600));
  const uint64_t base = sim::sinkCounts(handle()).bytes;
  // While the task is held in the injection of datagram 0, the others wait
  // in the socket together.
  sim::hang(sim::Fn::qv_hdi_av_inject_data);
  send("rtp", "239.8.0.1", 7600, 0, first, 0, {"order=0"});
  ASSERT_TRUE(sim::waitHung(sim::Fn::qv_hdi_av_inject_data, 1, seconds(20)));
  send("rtp", "239.8.0.1", 7600, 0, first, 0, {"order=2,1,3,1,5,4"});
  sim::release(sim::Fn::qv_hdi_av_inject_data);
  ASSERT_TRUE(sim::waitInjected(handle(), base + 6 * 1316, seconds(20)));
  EXPECT_EQ(datagramsOf(injectedSince(handle(), base), first), (std::vector<int>{0, 1, 2, 3, 4, 5}));

  // Then one at a time, each after the last one handed on.
  struct Row {
    const char* name;
    const char* sent;
    bool handedOn;
  };
  const std::vector<Row> rows = {
      {"older than the last handed on", "3", false},
      {"newer, after a gap", "7", true},
      {"the one just handed on, again", "7", false},
      {"older, the gap's packet", "6", false},
      {"the next", "8", true},
  };
  std::vector<int> expected = {0, 1, 2, 3, 4, 5};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    send("rtp", "239.8.0.1", 7600, 0, first, 0, {std::string("order=") + r.sent});
    if (r.handedOn) {
      expected.push_back(atoi(r.sent));
      // The socket keeps the sending order: the dropped ones were read
      // before this one.
      ASSERT_TRUE(sim::waitInjected(handle(), base + expected.size() * 1316, seconds(20)));
      EXPECT_EQ(datagramsOf(injectedSince(handle(), base), first), expected);
    }
  }
}

// A task held up for a while finds hundreds of packets waiting; every one
// of them still comes out, in order.
TEST_F(InjectNetTest, RtpPacketsWaitingWhileTheTaskIsHeldAllComeOut) {
  const uint32_t first = 3000;
  const int waiting = 400;
  ASSERT_EQ(startScan({"rtp://239.8.0.2:7700"}), (std::vector<uint32_t>{1}));
  ASSERT_TRUE(waitSocketOnPort(7700));
  const uint64_t base = sim::sinkCounts(handle()).bytes;
  sim::hang(sim::Fn::qv_hdi_av_inject_data);
  send("rtp", "239.8.0.2", 7700, 0, first, 0, {"order=0"});
  ASSERT_TRUE(sim::waitHung(sim::Fn::qv_hdi_av_inject_data, 1, seconds(20)));
  std::string order = "1";
  for (int i = 2; i <= waiting; ++i) order += "," + std::to_string(i);
  send("rtp", "239.8.0.2", 7700, 0, first, 0, {"order=" + order});
  sim::release(sim::Fn::qv_hdi_av_inject_data);
  ASSERT_TRUE(sim::waitInjected(handle(), base + (waiting + 1) * 1316, seconds(20)));
  std::vector<int> expected;
  for (int i = 0; i <= waiting; ++i) expected.push_back(i);
  EXPECT_EQ(datagramsOf(injectedSince(handle(), base), first), expected);
}

// Two slots on one port with two groups: each gets its own group only.
TEST_F(InjectNetTest, TwoSlotsOnOnePortWithTwoGroupsDoNotCrossTalk) {
  for (const char* kind : {"udp", "rtp"}) {
    SCOPED_TRACE(kind);
    const uint64_t base3 = sim::sinkCounts(handle(103)).bytes, base4 = sim::sinkCounts(handle(104)).bytes;
    ASSERT_EQ(startScan({std::string(kind) + "://239.3.0.1:7100"}, 103), (std::vector<uint32_t>{1}));
    ASSERT_EQ(startScan({std::string(kind) + "://239.3.0.2:7100"}, 104), (std::vector<uint32_t>{1}));
    ASSERT_TRUE(waitSocketOnPort(7100));
    send(kind, "239.3.0.1", 7100, 50, 0);
    send(kind, "239.3.0.2", 7100, 60, 5000);
    EXPECT_TRUE(sim::waitInjected(handle(103), base3 + 50 * 1316, seconds(20)));
    EXPECT_TRUE(sim::waitInjected(handle(104), base4 + 60 * 1316, seconds(20)));
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(injectedSince(handle(103), base3), stream(0, 50));
    EXPECT_EQ(injectedSince(handle(104), base4), stream(5000, 60));
    EXPECT_TRUE(portting::testing::stopAllInjections());
  }
}

// The sockets ask for a receive buffer of 1 MiB, which the kernel cuts to
// its maximum (and doubles for its bookkeeping).
TEST_F(InjectNetTest, SocketsAskForAOneMebibyteReceiveBuffer) {
  long rmem_max = 0;
  {
    FILE* f = fopen("/proc/sys/net/core/rmem_max", "r");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fscanf(f, "%ld", &rmem_max), 1);
    fclose(f);
  }
  const int expected = static_cast<int>(2 * std::min<long>(rmem_max, 1 << 20));
  for (const char* kind : {"udp", "rtp"}) {
    SCOPED_TRACE(kind);
    const uint64_t base = sim::sinkCounts(handle()).bytes;
    ASSERT_EQ(startScan({std::string(kind) + "://239.4.0.1:7200"}), (std::vector<uint32_t>{1}));
    ASSERT_TRUE(waitSocketOnPort(7200));
    // Data through the sink orders the socket's creation before the look.
    send(kind, "239.4.0.1", 7200, 1, 0);
    ASSERT_TRUE(sim::waitInjected(handle(), base + 1316, seconds(20)));
    const auto fds = socketsOnPort(7200);
    ASSERT_EQ(fds.size(), 1u);
    int size = 0;
    socklen_t len = sizeof size;
    ASSERT_EQ(getsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &size, &len), 0);
    EXPECT_EQ(size, expected);
    EXPECT_TRUE(portting::testing::stopAllInjections());
  }
}

// A source that stops: the lock status turns to [1, 1] and (3, 1) is raised,
// once for UDP and again after further silence for RTP; a source that
// restarts raises (1, 3). RTP raises (1, 3) once for its first packet.
TEST_F(InjectNetTest, SourceStopsAndRestarts) {
  for (const char* kind : {"udp", "rtp"}) {
    SCOPED_TRACE(kind);
    cb_->clear();
    const bool isRtp = strcmp(kind, "rtp") == 0;
    ASSERT_EQ(startScan({std::string(kind) + "://239.5.0.1:7300"}), (std::vector<uint32_t>{1}));
    ASSERT_TRUE(waitSocketOnPort(7300));
    // UDP reports its silent start once: (3, 1).
    if (!isRtp) {
      ASSERT_TRUE(waitLockEvents(handle(), 1));
      EXPECT_EQ(lockEvents(handle()), (Events{{3, 1}}));
      cb_->clear();
    }
    if (isRtp) {
      // The RTP loop repeats (3, 1) while nothing arrives; start from a quiet point.
      ASSERT_TRUE(waitLockEvents(handle(), 1));
      cb_->clear();
    }
    const uint64_t base = sim::sinkCounts(handle()).bytes;
    send(kind, "239.5.0.1", 7300, 100, 0, 1000);
    ASSERT_TRUE(sim::waitInjected(handle(), base + 100 * 1316, seconds(20)));
    EXPECT_EQ(lockEvents(handle()).front(), (std::pair<uint32_t, uint32_t>{1, 3}));
    // Now silent.
    ASSERT_TRUE(waitLockEvents(handle(), 2));
    EXPECT_EQ(lockEvents(handle()), (Events{{1, 3}, {3, 1}})) << "one (1, 3) for the flow, then (3, 1)";
    EXPECT_EQ(lockStatus(), (std::vector<uint32_t>{1, 1}));
    if (isRtp) {
      ASSERT_TRUE(waitLockEvents(handle(), 3));
      EXPECT_EQ(lockEvents(handle()).back(), (std::pair<uint32_t, uint32_t>{3, 1}));
    } else {
      std::this_thread::sleep_for(milliseconds(1200));
      EXPECT_EQ(lockEvents(handle()).size(), 2u);
    }
    // Restart.
    const size_t before = lockEvents(handle()).size();
    send(kind, "239.5.0.1", 7300, 20, 700, 1000);
    ASSERT_TRUE(sim::waitInjected(handle(), base + 120 * 1316, seconds(20)));
    const Events after = lockEvents(handle());
    ASSERT_GT(after.size(), before);
    EXPECT_EQ(after[before], (std::pair<uint32_t, uint32_t>{1, 3}));
    EXPECT_TRUE(portting::testing::stopAllInjections());
  }
}

// A restart keeps the "change=true" slot and stops the others of its own
// injecter only.
TEST_F(InjectNetTest, RestartKeepsTheChangeSlot) {
  ASSERT_EQ(startScan({"udp://239.6.0.1:7400/change=true", "udp://239.6.0.2:7402"}, 103),
            (std::vector<uint32_t>{1}));
  ASSERT_EQ(startScan({"udp://239.6.0.3:7404"}, 104), (std::vector<uint32_t>{1}));
  ASSERT_EQ(startScan({"udp://239.6.0.4:7406"}, 103), (std::vector<uint32_t>{1}));
  std::vector<std::string> left;
  for (const auto& s : injectSlots()) left.push_back(s.file_name);
  EXPECT_EQ(left, (std::vector<std::string>{"239.6.0.1", "239.6.0.4", "239.6.0.3"}));
}

// Stopping during full flow returns, and leaves no task, queue or socket.
TEST_F(InjectNetTest, StopDuringFullFlow) {
  for (const char* kind : {"udp", "rtp"}) {
    SCOPED_TRACE(kind);
    sim::setSinkMode(sim::SinkMode::Count);
    const uint64_t base = sim::sinkCounts(handle()).bytes;
    // The sender runs before the receiving socket exists.
    stb::testing::ChildOptions o;
    o.args = {kind, "239.7.0.1", "7500", "1000000", "0", "0"};
    const pid_t pid = children_.start(HELPER_QV_PORTTING_INJECT_SENDER_PATH, o);
    ASSERT_EQ(startScan({std::string(kind) + "://239.7.0.1:7500"}), (std::vector<uint32_t>{1}));
    ASSERT_TRUE(waitSocketOnPort(7500));
    ASSERT_TRUE(sim::waitInjected(handle(), base + (1 << 20), seconds(20)));
    qv_inject_url_data_disconnect();
    EXPECT_TRUE(injectSlots().empty());
    EXPECT_FALSE(udpPortBound(7500));
    EXPECT_EQ(qv_task_testing_count(), tasksBefore_);
    EXPECT_EQ(qv_queue_testing_live_count(), queuesBefore_);
    children_.kill(pid, SIGKILL);
    stb::testing::ExitStatus st;
    children_.wait(pid, &st, seconds(20));
  }
}

}  // namespace
}  // namespace porttingtest

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || strstr(argv[i], "gtest_list_tests") != nullptr;
  // Before anything starts a thread.
  if (!listing) porttingtest::g_net = stb::testing::enterPrivateNetwork(&porttingtest::g_why);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
