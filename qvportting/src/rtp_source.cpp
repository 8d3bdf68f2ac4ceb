// The RTP receiver over oRTP.
#include "rtp_source.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

#include <mutex>

#include <ortp/ortp.h>

namespace portting {
namespace inject {
namespace {

constexpr int kRecvBufferBytes = 1 << 20;  // the kernel cuts it to its maximum
constexpr int kMpegTsPayloadType = 33;
// Packets oRTP may hold between our reads. It takes everything waiting in the
// socket at each read and drops the oldest beyond this (200 by default), so
// it must hold what the receive buffer can: about 2 MiB of 1316-byte
// datagrams at the kernel's usual limit.
constexpr int kMaxQueuedPackets = 2048;

void initOrtpOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    ortp_set_log_level_mask("ortp", 0);
    ortp_init();
    ortp_set_log_level_mask("ortp", 0);
  });
}

// The payload of a received packet: after the fixed header, the CSRC list
// and the extension (oRTP), less the padding that the last byte counts.
bool payloadOf(mblk_t* mp, const uint8_t** out, size_t* len) {
  unsigned char* start = nullptr;
  const int n = rtp_get_payload(mp, &start);
  if (n <= 0 || start == nullptr) return false;
  size_t size = static_cast<size_t>(n);
  if (rtp_get_padbit(mp) != 0) {
    const size_t pad = mp->b_wptr[-1];
    if (pad == 0 || pad > size) return false;  // malformed: no payload
    size -= pad;
  }
  if (size == 0) return false;
  *out = start;
  *len = size;
  return true;
}

}  // namespace

RtpSource::~RtpSource() { close(); }

bool RtpSource::open(const char* group, int port, std::string* why) {
  initOrtpOnce();
  close();
  RtpSession* s = rtp_session_new(RTP_SESSION_RECVONLY);
  if (s == nullptr) {
    *why = "cannot create an RTP session";
    return false;
  }
  rtp_session_set_scheduling_mode(s, FALSE);
  rtp_session_set_blocking_mode(s, FALSE);
  JBParameters jb;
  rtp_session_get_jitter_buffer_params(s, &jb);
  jb.enabled = FALSE;
  jb.max_packets = kMaxQueuedPackets;
  rtp_session_set_jitter_buffer_params(s, &jb);
  rtp_session_enable_jitter_buffer(s, FALSE);
  rtp_session_enable_rtcp(s, FALSE);
  rtp_session_set_ssrc_changed_threshold(s, 0);
  rtp_session_set_profile(s, &av_profile);
  rtp_session_set_payload_type(s, kMpegTsPayloadType);
  rtp_session_set_reuseaddr(s, TRUE);
  rtp_session_set_rtp_socket_recv_buffer_size(s, kRecvBufferBytes);
  if (rtp_session_set_local_addr(s, group, port, -1) != 0) {
    *why = std::string("cannot receive on ") + group + ":" + std::to_string(port);
    rtp_session_destroy(s);
    return false;
  }
  // Membership of the group on any interface; oRTP joins a group address
  // while binding, so "already a member" is the expected answer.
  const int fd = rtp_session_get_rtp_socket(s);
  ip_mreq mreq;
  memset(&mreq, 0, sizeof mreq);
  const bool parsed = inet_pton(AF_INET, group, &mreq.imr_multiaddr) == 1;
  mreq.imr_interface.s_addr = htonl(INADDR_ANY);
  if (!parsed || (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0 && errno != EADDRINUSE)) {
    *why = std::string("cannot join the multicast group ") + group;
    rtp_session_destroy(s);
    return false;
  }
  const int off = 0;
  (void)setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
  // oRTP opens its sockets without close-on-exec: keep them out of the
  // programs that the host process starts.
  for (const int sock : {fd, static_cast<int>(rtp_session_get_rtcp_socket(s))}) {
    if (sock >= 0) (void)fcntl(sock, F_SETFD, FD_CLOEXEC);
  }
  session_ = s;
  return true;
}

int RtpSource::next(const uint8_t** payload, size_t* len, std::string* why) {
  if (held_ != nullptr) {
    freemsg(held_);
    held_ = nullptr;
  }
  if (session_ == nullptr) {
    *why = "no RTP session";
    return -1;
  }
  // Without the jitter buffer the packet with the lowest sequence number
  // comes first, whatever timestamp is asked for; but oRTP reads the socket
  // only for a timestamp it has not been asked for yet, so every call asks
  // for a new one.
  while (mblk_t* mp = rtp_session_recvm_with_ts(session_, ++user_ts_)) {
    const uint32_t ssrc = rtp_get_ssrc(mp);
    const uint16_t seq = rtp_get_seqnumber(mp);
    // oRTP passes a packet equal to the last one it returned: a duplicate
    // that arrived after its original was handed on.
    const bool repeat = handed_on_ && ssrc == last_ssrc_ && seq == last_seq_;
    if (!repeat && payloadOf(mp, payload, len)) {
      held_ = mp;
      handed_on_ = true;
      last_ssrc_ = ssrc;
      last_seq_ = seq;
      return 1;
    }
    freemsg(mp);
  }
  return 0;
}

void RtpSource::close() {
  if (held_ != nullptr) {
    freemsg(held_);
    held_ = nullptr;
  }
  handed_on_ = false;
  if (session_ == nullptr) return;
  rtp_session_destroy(session_);
  session_ = nullptr;
}

}  // namespace inject
}  // namespace portting
