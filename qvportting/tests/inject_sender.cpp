// Test sender of the injector's network tests (run inside the test's private
// network): sends datagrams of seven sequence-numbered 188-byte packets to a
// multicast group, as plain UDP or as RTP built by hand.
//
//   inject_sender <udp|rtp> <group> <port> <datagrams> <first sequence>
//                 <gap in microseconds> [extras] [order=I,J,...]
//
// Datagram i carries the packets from <first sequence> + 7 i on and, as RTP,
// the sequence number <first sequence> + i (and a timestamp and source that
// follow from them). They go out as 0, 1, ... <datagrams> - 1, or with
// "order=" as the listed indexes in that order (repeats allowed).
// "extras" (RTP only): every packet carries two CSRC entries, a one-word
// header extension and five bytes of padding.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

constexpr size_t kPacket = 188;
constexpr size_t kPerDatagram = 7;

void putPacket(std::vector<uint8_t>* out, uint32_t sequence) {
  uint8_t p[kPacket];
  memset(p, 0xFF, sizeof p);
  p[0] = 0x47;
  p[1] = 0x1F;
  p[2] = 0xFF;
  p[3] = 0x10;
  for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(sequence >> (8 * i));
  out->insert(out->end(), p, p + sizeof p);
}

void put16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}
void put32(std::vector<uint8_t>* out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v >> 16));
  put16(out, static_cast<uint16_t>(v));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    fprintf(stderr, "usage: %s udp|rtp group port datagrams first gap_us [extras]\n", argv[0]);
    return 2;
  }
  const bool rtp = strcmp(argv[1], "rtp") == 0;
  const char* group = argv[2];
  const int port = atoi(argv[3]);
  const long datagrams = atol(argv[4]);
  const uint32_t first = static_cast<uint32_t>(strtoul(argv[5], nullptr, 0));
  const long gap_us = atol(argv[6]);
  bool extras = false;
  std::vector<long> order;
  for (int i = 7; i < argc; ++i) {
    if (strcmp(argv[i], "extras") == 0) {
      extras = true;
    } else if (strncmp(argv[i], "order=", 6) == 0) {
      for (char* p = argv[i] + 6; *p != '\0';) {
        char* end = nullptr;
        order.push_back(strtol(p, &end, 10));
        if (end == p || order.back() < 0) return 2;
        p = *end == ',' ? end + 1 : end;
      }
    } else {
      return 2;
    }
  }
  if (order.empty()) {
    for (long d = 0; d < datagrams; ++d) order.push_back(d);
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

  for (const long d : order) {
    uint32_t sequence = first + static_cast<uint32_t>(d) * kPerDatagram;
    std::vector<uint8_t> dg;
    if (rtp) {
      const uint16_t rtp_seq = static_cast<uint16_t>(first + d);
      uint8_t b0 = 0x80;  // version 2
      if (extras) b0 |= 0x20 | 0x10 | 2;  // padding, extension, two CSRCs
      dg.push_back(b0);
      dg.push_back(33);  // MPEG transport stream
      put16(&dg, rtp_seq);
      put32(&dg, (first + static_cast<uint32_t>(d)) * 90u);
      put32(&dg, 0x5EED0000u ^ first);  // a sender that starts again is a new source
      if (extras) {
        put32(&dg, 0x11111111u);
        put32(&dg, 0x22222222u);
        put16(&dg, 0xBEDE);
        put16(&dg, 1);
        put32(&dg, 0x33333333u);
      }
    }
    for (size_t i = 0; i < kPerDatagram; ++i) putPacket(&dg, sequence++);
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
