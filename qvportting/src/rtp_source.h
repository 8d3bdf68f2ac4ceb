#pragma once
// An RTP multicast receiver over oRTP: one receive-only session on a port,
// joined to a group, polled without blocking. Packets come out ordered by
// sequence number with duplicates dropped, with the RTP padding removed from
// their payloads. oRTP's receive queue sorts the packets that arrive
// together and drops their duplicates and those older than the last one
// handed on; a repeat of the last one handed on is dropped here. Nothing is
// ever sent to the group: RTCP is off.
#include <stddef.h>
#include <stdint.h>

#include <string>

struct _RtpSession;
struct msgb;

namespace portting {
namespace inject {

class RtpSource {
 public:
  RtpSource() = default;
  ~RtpSource();
  RtpSource(const RtpSource&) = delete;
  RtpSource& operator=(const RtpSource&) = delete;

  // Creates the session on `port` and joins `group`. On failure answers
  // false with the reason in *why.
  bool open(const char* group, int port, std::string* why);

  // Takes the next payload that has arrived, without waiting: 1 with the
  // payload (valid until the next call or close()), 0 when none is waiting,
  // -1 with the reason in *why.
  int next(const uint8_t** payload, size_t* len, std::string* why);

  // Ends the session, which also leaves the group.
  void close();

 private:
  _RtpSession* session_ = nullptr;
  msgb* held_ = nullptr;  // the packet whose payload was handed out last
  uint32_t user_ts_ = 0;  // the timestamp asked for last
  bool handed_on_ = false;  // whether a packet was handed on in this session
  uint32_t last_ssrc_ = 0;  // its source and sequence number
  uint16_t last_seq_ = 0;
};

}  // namespace inject
}  // namespace portting
