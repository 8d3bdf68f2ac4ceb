// RTP header parsing and payload ordering of the injector.
#define PORTTING_UNIT "InjectStream.cpp"
#include "rtp_source.h"

#include <string.h>

#include "portting_log.h"

namespace portting {
namespace inject {
namespace {

constexpr size_t kFixedHeader = 12;
constexpr uint8_t kVersion = 2;
constexpr uint8_t kPaddingBit = 0x20;
constexpr uint8_t kExtensionBit = 0x10;
constexpr uint8_t kCsrcCountMask = 0x0F;
// RTCP packet types 192 to 223 in the second byte, where RTP has the marker
// bit and the payload type (RFC 5761).
constexpr uint8_t kFirstRtcpType = 192;
constexpr uint8_t kLastRtcpType = 223;
// A held payload with more room than this gives it back when handed on.
constexpr size_t kKeptCapacity = 8 * 1024;
constexpr uint64_t kLogEveryMs = 1000;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

// Sequence-number distance from `from` to `to`, -32768 to 32767.
int distance(uint16_t from, uint16_t to) { return static_cast<int16_t>(static_cast<uint16_t>(to - from)); }

}  // namespace

const char* parseRtp(const uint8_t* data, size_t len, RtpPacket* out) {
  if (len < kFixedHeader) return "shorter than the fixed header";
  if ((data[0] >> 6) != kVersion) return "not version 2";
  if (data[1] >= kFirstRtcpType && data[1] <= kLastRtcpType) return "an RTCP packet";
  size_t header = kFixedHeader + 4u * (data[0] & kCsrcCountMask);
  if (header > len) return "CSRC list longer than the packet";
  if ((data[0] & kExtensionBit) != 0) {
    if (header + 4 > len) return "extension header longer than the packet";
    header += 4 + 4u * be16(data + header + 2);
    if (header > len) return "extension longer than the packet";
  }
  size_t end = len;
  if ((data[0] & kPaddingBit) != 0) {
    const uint8_t pad = data[len - 1];
    if (pad == 0 || pad > len - header) return "padding count larger than the payload";
    end -= pad;
  }
  out->seq = be16(data + 2);
  out->timestamp = be32(data + 4);
  out->ssrc = be32(data + 8);
  out->payload_type = data[1] & 0x7F;
  out->payload = data + header;
  out->payload_len = end - header;
  return nullptr;
}

void RtpSequencer::push(const uint8_t* data, size_t len, uint64_t now_ms) {
  now_ms_ = now_ms;
  RtpPacket pkt;
  if (const char* why = parseRtp(data, len, &pkt)) {
    ++counts_.malformed;
    logMalformed(why, now_ms);
    return;
  }
  ++counts_.packets;
  if (ended_) return;
  if (!synced_) {
    restart(pkt);
    return;
  }
  if (pkt.ssrc != ssrc_) {
    // Another source: what the old one left goes on first.
    flush();
    restart(pkt);
    return;
  }
  const int d = distance(next_, pkt.seq);
  if (d == 0) {
    accept(pkt);
    drain();
  } else if (d > 0 && d < kWindow) {
    hold(pkt, now_ms);
  } else if (d >= kWindow && d < kMaxDropout) {
    // Too far ahead to wait for everything before it: give up just enough
    // of the awaited numbers for it to fit the window.
    while (distance(next_, pkt.seq) >= kWindow) advance();
    if (next_ == pkt.seq) {
      accept(pkt);
      drain();
    } else {
      hold(pkt, now_ms);
    }
  } else if (d < 0 && d >= -static_cast<int>(kMaxMisorder)) {
    ++counts_.dropped;  // a repeat, or older than the last handed on
  } else if (probe_used_ && probe_ssrc_ == pkt.ssrc && pkt.seq == static_cast<uint16_t>(probe_seq_ + 1)) {
    // Two packets in a row far from the old numbers: the sender started
    // again.
    --counts_.dropped;
    flush();
    RtpPacket first = pkt;
    first.seq = probe_seq_;
    first.payload = probe_payload_.data();
    first.payload_len = probe_payload_.size();
    probe_used_ = false;
    restart(first);
    accept(pkt);
  } else {
    ++counts_.dropped;
    probe_used_ = true;
    probe_seq_ = pkt.seq;
    probe_ssrc_ = pkt.ssrc;
    probe_payload_.assign(pkt.payload, pkt.payload + pkt.payload_len);
  }
}

void RtpSequencer::expire(uint64_t now_ms) {
  now_ms_ = now_ms;
  if (held_count_ > 0 && now_ms - held_since_ >= kHoldMs) flush();
}

int64_t RtpSequencer::msUntilExpiry(uint64_t now_ms) const {
  if (held_count_ == 0) return -1;
  const uint64_t due = held_since_ + kHoldMs;
  return due > now_ms ? static_cast<int64_t>(due - now_ms) : 0;
}

void RtpSequencer::flush() {
  while (held_count_ > 0) advance();
}

void RtpSequencer::restart(const RtpPacket& pkt) {
  synced_ = true;
  ssrc_ = pkt.ssrc;
  next_ = pkt.seq;
  probe_used_ = false;
  accept(pkt);
}

void RtpSequencer::accept(const RtpPacket& pkt) {
  closeBurst();
  deliver(pkt.payload, pkt.payload_len);
  ++next_;
}

void RtpSequencer::hold(const RtpPacket& pkt, uint64_t now_ms) {
  Held& h = held_[pkt.seq % kWindow];
  if (h.used) {
    ++counts_.dropped;  // a repeat of a held packet
    return;
  }
  h.used = true;
  h.payload.assign(pkt.payload, pkt.payload + pkt.payload_len);
  if (held_count_++ == 0) held_since_ = now_ms;
  held_bytes_ += pkt.payload_len;
  while (held_bytes_ > kMaxHeldBytes) advance();
}

void RtpSequencer::advance() {
  Held& h = held_[next_ % kWindow];
  if (h.used) {
    closeBurst();
    deliver(h.payload.data(), h.payload.size());
    h.used = false;
    --held_count_;
    held_bytes_ -= h.payload.size();
    if (h.payload.capacity() > kKeptCapacity) {
      std::vector<uint8_t>().swap(h.payload);
    } else {
      h.payload.clear();
    }
  } else {
    if (burst_len_ == 0) burst_first_ = next_;
    ++burst_len_;
    ++counts_.missing;
  }
  ++next_;
}

void RtpSequencer::drain() {
  const bool waiting = held_count_ > 0;
  while (held_[next_ % kWindow].used) advance();
  // What is still held now waits for the next gap.
  if (waiting && held_count_ > 0) held_since_ = now_ms_;
}

void RtpSequencer::deliver(const uint8_t* data, size_t len) {
  if (ended_ || len == 0) return;
  if (!sink_->payload(data, len)) ended_ = true;
}

void RtpSequencer::closeBurst() {
  if (burst_len_ == 0) return;
  ++counts_.gaps;
  const uint16_t after = static_cast<uint16_t>(burst_first_ + burst_len_);
  if (!gap_logged_ || now_ms_ - last_gap_log_ms_ >= kLogEveryMs) {
    if (gaps_unlogged_ == 0) {
      P_LOGE("rtp: %u packets missing before sequence number %u", burst_len_, after);
    } else {
      P_LOGE("rtp: %u packets missing before sequence number %u (and %llu in %llu gaps since the last line)",
             burst_len_, after, static_cast<unsigned long long>(missing_unlogged_),
             static_cast<unsigned long long>(gaps_unlogged_));
    }
    gap_logged_ = true;
    last_gap_log_ms_ = now_ms_;
    gaps_unlogged_ = 0;
    missing_unlogged_ = 0;
  } else {
    ++gaps_unlogged_;
    missing_unlogged_ += burst_len_;
  }
  burst_len_ = 0;
}

void RtpSequencer::logMalformed(const char* why, uint64_t now_ms) {
  if (malformed_logged_ && now_ms - last_malformed_log_ms_ < kLogEveryMs) {
    ++malformed_unlogged_;
    return;
  }
  if (malformed_unlogged_ == 0) {
    P_LOGE("rtp: malformed packet dropped (%s)", why);
  } else {
    P_LOGE("rtp: malformed packet dropped (%s), and %llu more since the last line", why,
           static_cast<unsigned long long>(malformed_unlogged_));
  }
  malformed_logged_ = true;
  last_malformed_log_ms_ = now_ms;
  malformed_unlogged_ = 0;
}

}  // namespace inject
}  // namespace portting
