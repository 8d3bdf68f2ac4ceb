#pragma once
// RTP over multicast, read by the injector's own socket: the header of each
// datagram (RFC 3550) and the order of the payloads.
//
// parseRtp() takes one datagram apart: version 2, the CSRC list, the header
// extension with its length and the padding with its count; a datagram that
// does not hold what its header claims is malformed.
//
// RtpSequencer hands the payloads on in sequence-number order: packets that
// arrive out of order within a small window are held and sorted, repeats
// and packets older than the last one handed on are dropped, and a gap in
// the numbers is waited for only a short time, then counted as missing and
// logged once per burst. Timestamps are never looked at: senders of
// interleaved audio and video stamp packets with times that step back.
#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace portting {
namespace inject {

struct RtpPacket {
  uint16_t seq = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  uint8_t payload_type = 0;
  const uint8_t* payload = nullptr;  // inside the datagram
  size_t payload_len = 0;            // may be 0
};

// Answers null and fills *out, or answers why the datagram is malformed.
const char* parseRtp(const uint8_t* data, size_t len, RtpPacket* out);

// Where the sequencer's payloads go, in order. A false answer ends the
// stream: nothing more is handed on.
class RtpPayloadSink {
 public:
  virtual bool payload(const uint8_t* data, size_t len) = 0;

 protected:
  ~RtpPayloadSink() = default;
};

struct RtpCounts {
  uint64_t packets = 0;     // well-formed packets received
  uint64_t malformed = 0;   // datagrams dropped by parseRtp
  uint64_t dropped = 0;     // repeats and packets older than the last handed on
  uint64_t missing = 0;     // sequence numbers never received
  uint64_t gaps = 0;        // bursts of missing numbers
};

class RtpSequencer {
 public:
  // Packets that may be held while an earlier one is awaited, the bytes
  // they may hold, and how long the earliest of them waits at most.
  static constexpr uint16_t kWindow = 32;
  static constexpr size_t kMaxHeldBytes = 256 * 1024;
  static constexpr uint32_t kHoldMs = 50;
  // A jump of the sequence number this far ahead, or this far back, is taken
  // as a sender that started again once a second packet confirms it.
  static constexpr uint16_t kMaxDropout = 3000;
  static constexpr uint16_t kMaxMisorder = 100;

  explicit RtpSequencer(RtpPayloadSink* sink) : sink_(sink) {}
  RtpSequencer(const RtpSequencer&) = delete;
  RtpSequencer& operator=(const RtpSequencer&) = delete;

  // One datagram as received at `now_ms` (any steady millisecond clock).
  void push(const uint8_t* data, size_t len, uint64_t now_ms);
  // Gives up the awaited packets once the earliest held one has waited
  // kHoldMs: what is held goes on, the rest counts as missing.
  void expire(uint64_t now_ms);
  // Milliseconds until expire() has work, or -1 while nothing is held.
  int64_t msUntilExpiry(uint64_t now_ms) const;
  // Hands on everything held, as at a time-out.
  void flush();

  const RtpCounts& counts() const { return counts_; }
  // Whether the sink has ended the stream.
  bool ended() const { return ended_; }

 private:
  struct Held {
    bool used = false;
    std::vector<uint8_t> payload;
  };

  void restart(const RtpPacket& pkt);
  void accept(const RtpPacket& pkt);
  void hold(const RtpPacket& pkt, uint64_t now_ms);
  // Moves past the awaited number: hands on its packet if held, else counts
  // it missing.
  void advance();
  void drain();
  void deliver(const uint8_t* data, size_t len);
  void closeBurst();
  void logMalformed(const char* why, uint64_t now_ms);

  RtpPayloadSink* sink_;
  bool ended_ = false;
  bool synced_ = false;
  uint32_t ssrc_ = 0;
  uint16_t next_ = 0;  // the sequence number awaited
  Held held_[kWindow];  // by sequence number modulo kWindow
  size_t held_count_ = 0;
  size_t held_bytes_ = 0;
  uint64_t held_since_ = 0;
  // A packet far from the awaited number, kept until the next one shows
  // whether the sender started again.
  bool probe_used_ = false;
  uint16_t probe_seq_ = 0;
  uint32_t probe_ssrc_ = 0;
  std::vector<uint8_t> probe_payload_;
  // The burst of missing numbers being counted.
  uint16_t burst_first_ = 0;
  uint32_t burst_len_ = 0;
  uint64_t now_ms_ = 0;
  uint64_t last_gap_log_ms_ = 0;
  uint64_t gaps_unlogged_ = 0;
  uint64_t missing_unlogged_ = 0;
  uint64_t last_malformed_log_ms_ = 0;
  uint64_t malformed_unlogged_ = 0;
  bool gap_logged_ = false;
  bool malformed_logged_ = false;
  RtpCounts counts_;
};

}  // namespace inject
}  // namespace portting
