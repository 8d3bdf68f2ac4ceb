// Test sender of the injector's network tests (run inside the test's private
// network): sends datagrams cut from a stream of sequence-numbered 188-byte
// packets to a multicast group, as plain UDP or as RTP built by hand.
//
//   inject_sender <udp|rtp> <group> <port> <datagrams> <first sequence>
//                 <gap in microseconds> [option...]
//
// The stream is the packets <first sequence>, <first sequence> + 1, ...;
// datagram i carries its bytes [i * size, (i + 1) * size) (size 1316, seven
// packets, unless given) and, as RTP, the sequence number
// <first sequence> + i (and a timestamp and source that follow from them).
// They go out as 0, 1, ... <datagrams> - 1 unless an option says otherwise.
// Options:
//   extras        (RTP) every packet carries two CSRC entries, a one-word
//                 header extension and five bytes of padding;
//   size=N        N stream bytes per datagram (as RTP: the payload);
//   order=I,J,... the listed datagrams in that order (repeats allowed);
//   reorder=K     after the first datagram, blocks of K datagrams, each
//                 sent last to first;
//   tsback=K      (RTP) every K-th datagram is stamped 33 ms before the one
//                 sent before it, as senders of interleaved audio and video
//                 do;
//   badext=I,J,...(RTP) those datagrams claim a header extension longer
//                 than the packet.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr size_t kPacket = 188;
constexpr size_t kDefaultSize = 7 * kPacket;
constexpr uint32_t kStepBackTicks = 33 * 90;  // 33 ms of the 90 kHz clock

// Byte `offset` of the stream that starts with packet `first`.
uint8_t streamByte(uint32_t first, uint64_t offset) {
  const uint32_t sequence = first + static_cast<uint32_t>(offset / kPacket);
  const size_t at = static_cast<size_t>(offset % kPacket);
  switch (at) {
    case 0: return 0x47;
    case 1: return 0x1F;
    case 2: return 0xFF;
    case 3: return 0x10;
    case 4: case 5: case 6: case 7: return static_cast<uint8_t>(sequence >> (8 * (at - 4)));
    default: return 0xFF;
  }
}

void put16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}
void put32(std::vector<uint8_t>* out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v >> 16));
  put16(out, static_cast<uint16_t>(v));
}

bool parseList(const char* text, std::vector<long>* out) {
  for (const char* p = text; *p != '\0';) {
    char* end = nullptr;
    out->push_back(strtol(p, &end, 10));
    if (end == p || out->back() < 0) return false;
    p = *end == ',' ? end + 1 : end;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    fprintf(stderr, "usage: %s udp|rtp group port datagrams first gap_us [option...]\n", argv[0]);
    return 2;
  }
  const bool rtp = strcmp(argv[1], "rtp") == 0;
  const char* group = argv[2];
  const int port = atoi(argv[3]);
  const long datagrams = atol(argv[4]);
  const uint32_t first = static_cast<uint32_t>(strtoul(argv[5], nullptr, 0));
  const long gap_us = atol(argv[6]);
  bool extras = false;
  size_t size = kDefaultSize;
  long reorder = 1, tsback = 0;
  std::vector<long> order, badext;
  for (int i = 7; i < argc; ++i) {
    const char* a = argv[i];
    if (strcmp(a, "extras") == 0) {
      extras = true;
    } else if (strncmp(a, "size=", 5) == 0) {
      size = strtoul(a + 5, nullptr, 10);
    } else if (strncmp(a, "order=", 6) == 0) {
      if (!parseList(a + 6, &order)) return 2;
    } else if (strncmp(a, "reorder=", 8) == 0) {
      reorder = atol(a + 8);
    } else if (strncmp(a, "tsback=", 7) == 0) {
      tsback = atol(a + 7);
    } else if (strncmp(a, "badext=", 7) == 0) {
      if (!parseList(a + 7, &badext)) return 2;
    } else {
      return 2;
    }
  }
  if (order.empty()) {
    for (long d = 0; d < datagrams; ++d) order.push_back(d);
    for (size_t b = 1; reorder > 1 && b < order.size(); b += static_cast<size_t>(reorder)) {
      const size_t e = std::min(order.size(), b + static_cast<size_t>(reorder));
      std::reverse(order.begin() + static_cast<long>(b), order.begin() + static_cast<long>(e));
    }
  }

  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return 1;
  sockaddr_in to;
  memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, group, &to.sin_addr) != 1) return 2;
  const unsigned char ttl = 1;
  setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);

  uint32_t stamp = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    const long d = order[k];
    std::vector<uint8_t> dg;
    if (rtp) {
      const bool bad = std::find(badext.begin(), badext.end(), d) != badext.end();
      const uint16_t rtp_seq = static_cast<uint16_t>(first + d);
      // Rising with the datagram, except every tsback-th one, which steps
      // back behind the one sent before it.
      uint32_t ts = (first + static_cast<uint32_t>(d)) * 90u;
      if (tsback > 0 && k % static_cast<size_t>(tsback) == static_cast<size_t>(tsback) - 1 && k > 0) {
        ts = stamp - kStepBackTicks;
      }
      stamp = ts;
      uint8_t b0 = 0x80;  // version 2
      if (extras) b0 |= 0x20 | 0x10 | 2;  // padding, extension, two CSRCs
      if (bad) b0 |= 0x10;
      dg.push_back(b0);
      dg.push_back(33);  // MPEG transport stream
      put16(&dg, rtp_seq);
      put32(&dg, ts);
      put32(&dg, 0x5EED0000u ^ first);  // a sender that starts again is a new source
      if (extras) {
        put32(&dg, 0x11111111u);
        put32(&dg, 0x22222222u);
      }
      if (extras || bad) {
        put16(&dg, 0xBEDE);
        put16(&dg, bad ? 0x4000 : 1);  // 64 KiB of extension: past the end
        put32(&dg, 0x33333333u);
      }
    }
    const uint64_t from = static_cast<uint64_t>(d) * size;
    for (uint64_t o = from; o < from + size; ++o) dg.push_back(streamByte(first, o));
    if (rtp && extras) {
      for (int i = 0; i < 4; ++i) dg.push_back(0);
      dg.push_back(5);
    }
    if (sendto(fd, dg.data(), dg.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
      perror("sendto");
      return 1;
    }
    if (gap_us > 0) usleep(static_cast<useconds_t>(gap_us));
  }
  close(fd);
  return 0;
}
