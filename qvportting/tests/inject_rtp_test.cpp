// The injector's RTP header parsing and payload ordering, without a
// network: datagrams built by hand, a clock given by the test.
#include <android/log.h>
#include <gtest/gtest.h>
#include <log/log_testing.h>

#include <string>
#include <vector>

#include "rtp_source.h"

namespace {

using portting::inject::parseRtp;
using portting::inject::RtpCounts;
using portting::inject::RtpPacket;
using portting::inject::RtpPayloadSink;
using portting::inject::RtpSequencer;
using Bytes = std::vector<uint8_t>;

void put16(Bytes* b, uint16_t v) {
  b->push_back(uint8_t(v >> 8));
  b->push_back(uint8_t(v));
}
void put32(Bytes* b, uint32_t v) {
  put16(b, uint16_t(v >> 16));
  put16(b, uint16_t(v));
}

// An RTP datagram: version 2, payload type 33, the given CSRC count, an
// extension of `ext_words` words when `ext`, `pad` bytes of padding.
Bytes rtp(uint16_t seq, const Bytes& payload, uint32_t ssrc = 0x1234, uint32_t ts = 0, int csrcs = 0,
          bool ext = false, uint16_t ext_words = 0, uint8_t pad = 0) {
  Bytes b;
  b.push_back(uint8_t(0x80 | (pad ? 0x20 : 0) | (ext ? 0x10 : 0) | csrcs));
  b.push_back(33);
  put16(&b, seq);
  put32(&b, ts);
  put32(&b, ssrc);
  for (int i = 0; i < csrcs; ++i) put32(&b, 0xC0000000u + uint32_t(i));
  if (ext) {
    put16(&b, 0xBEDE);
    put16(&b, ext_words);
    for (int i = 0; i < ext_words; ++i) put32(&b, 0xE0000000u + uint32_t(i));
  }
  b.insert(b.end(), payload.begin(), payload.end());
  if (pad) {
    b.insert(b.end(), pad - 1, 0);
    b.push_back(pad);
  }
  return b;
}

TEST(RtpParse, WellFormedPacketsGiveTheirPayload) {
  const Bytes payload = {1, 2, 3, 4, 5, 6, 7};
  struct Row {
    const char* name;
    Bytes datagram;
    Bytes expected;
  };
  const std::vector<Row> rows = {
      {"fixed header only", rtp(7, payload), payload},
      {"two CSRCs, a one-word extension, five bytes of padding", rtp(7, payload, 0x1234, 0, 2, true, 1, 5), payload},
      {"fifteen CSRCs", rtp(7, payload, 0x1234, 0, 15), payload},
      {"an empty extension", rtp(7, payload, 0x1234, 0, 0, true, 0), payload},
      {"padding that is the whole rest", rtp(7, {}, 0x1234, 0, 0, false, 0, 9), {}},
      {"no payload at all", rtp(7, {}), {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    RtpPacket p;
    EXPECT_EQ(parseRtp(r.datagram.data(), r.datagram.size(), &p), nullptr);
    EXPECT_EQ(p.seq, 7);
    EXPECT_EQ(p.ssrc, 0x1234u);
    EXPECT_EQ(p.payload_type, 33);
    EXPECT_EQ(Bytes(p.payload, p.payload + p.payload_len), r.expected);
  }
}

TEST(RtpParse, MalformedPacketsAreRefusedWithTheirReason) {
  const Bytes payload(20, 0x47);
  auto with = [](Bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  Bytes extTooLong = rtp(1, payload, 0x1234, 0, 0, true, 1);
  extTooLong[12 + 2] = 0x01;  // 256 more words than the packet has
  const Bytes csrcsNoRoom = with(rtp(1, {1, 2, 3, 4}), 0, 0x80 | 2);  // 8 bytes of CSRC claimed, 4 there
  Bytes extHeaderCut = with(rtp(1, {1, 2}), 0, 0x90);  // extension bit, 2 bytes after the header
  Bytes padTooLong = rtp(1, payload, 0x1234, 0, 0, false, 0, 4);
  padTooLong.back() = 30;
  Bytes padZero = rtp(1, payload, 0x1234, 0, 0, false, 0, 4);
  padZero.back() = 0;
  const Bytes header = rtp(1, {});
  struct Row {
    const char* name;
    Bytes datagram;
    std::string why;
  };
  const std::vector<Row> rows = {
      {"shorter than 12 bytes", Bytes(header.begin(), header.begin() + 11), "shorter than the fixed header"},
      {"version 1", with(rtp(1, payload), 0, 0x40), "not version 2"},
      {"version 0", with(rtp(1, payload), 0, 0x00), "not version 2"},
      {"an RTCP sender report", with(rtp(1, payload), 1, 200), "an RTCP packet"},
      {"CSRC list past the end", csrcsNoRoom, "CSRC list longer than the packet"},
      {"extension header past the end", extHeaderCut, "extension header longer than the packet"},
      {"extension length past the end", extTooLong, "extension longer than the packet"},
      {"padding longer than the payload", padTooLong, "padding count larger than the payload"},
      {"padding count 0", padZero, "padding count larger than the payload"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    RtpPacket p;
    const char* why = parseRtp(r.datagram.data(), r.datagram.size(), &p);
    ASSERT_NE(why, nullptr);
    EXPECT_EQ(std::string(why), r.why);
  }
}

class Collect : public RtpPayloadSink {
 public:
  bool payload(const uint8_t* data, size_t len) override {
    got.emplace_back(data, data + len);
    return --room != 0;
  }
  std::vector<Bytes> got;
  int room = -1;  // payloads taken before the sink ends the stream (-1: no end)
};

// One step of a scenario: a packet received at a time, or an expiry look.
struct Step {
  int seq;  // -1: expire at `at`; -2: a malformed datagram
  uint64_t at = 0;
  uint32_t ssrc = 0x1234;
  size_t size = 3;  // payload bytes, each the low byte of seq
};

Bytes payloadOf(int seq, size_t size) { return Bytes(size, uint8_t(seq)); }

// Packet `seq` with four payload bytes, received at `at`.
void pushSeq(RtpSequencer* seq, int s, uint64_t at) {
  const Bytes d = rtp(uint16_t(s), payloadOf(s, 4));
  seq->push(d.data(), d.size(), at);
}

struct Scenario {
  const char* name;
  std::vector<Step> steps;
  std::vector<int> delivered;  // payloads by their seq's low byte, in order
  RtpCounts counts;
};

void run(const Scenario& s) {
  SCOPED_TRACE(s.name);
  Collect sink;
  RtpSequencer seq(&sink);
  std::vector<int> expectedSizes;
  for (const Step& st : s.steps) {
    if (st.seq == -1) {
      seq.expire(st.at);
    } else if (st.seq == -2) {
      const Bytes bad = {0x40, 33, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 9};
      seq.push(bad.data(), bad.size(), st.at);
    } else {
      // Timestamps that step back and forth never matter.
      const Bytes d = rtp(uint16_t(st.seq), payloadOf(st.seq, st.size), st.ssrc, uint32_t(st.seq % 3) * 90000u);
      seq.push(d.data(), d.size(), st.at);
    }
  }
  std::vector<int> got;
  for (const Bytes& b : sink.got) got.push_back(b.empty() ? -1 : b[0]);
  std::vector<int> want;
  for (int v : s.delivered) want.push_back(v & 0xFF);
  EXPECT_EQ(got, want);
  EXPECT_EQ(seq.counts().packets, s.counts.packets);
  EXPECT_EQ(seq.counts().malformed, s.counts.malformed);
  EXPECT_EQ(seq.counts().dropped, s.counts.dropped);
  EXPECT_EQ(seq.counts().missing, s.counts.missing);
  EXPECT_EQ(seq.counts().gaps, s.counts.gaps);
}

RtpCounts counts(uint64_t packets, uint64_t malformed, uint64_t dropped, uint64_t missing, uint64_t gaps) {
  RtpCounts c;
  c.packets = packets;
  c.malformed = malformed;
  c.dropped = dropped;
  c.missing = missing;
  c.gaps = gaps;
  return c;
}

TEST(RtpSequencer, PayloadsComeOutInSequenceOrder) {
  std::vector<Step> late50;  // 1, then 50 (too far ahead to wait for 2..18)
  const std::vector<Scenario> rows = {
      {"in order, timestamps stepping back", {{1}, {2}, {3}, {4}, {5}}, {1, 2, 3, 4, 5}, counts(5, 0, 0, 0, 0)},
      {"reordered within the window", {{1}, {3}, {2}, {5}, {4}, {7}, {8}, {6}}, {1, 2, 3, 4, 5, 6, 7, 8},
       counts(8, 0, 0, 0, 0)},
      {"reversed blocks of the whole window", [] {
         std::vector<Step> v = {{0}};
         for (int i = 32; i >= 1; --i) v.push_back({i});
         return v;
       }(),
       [] {
         std::vector<int> v;
         for (int i = 0; i <= 32; ++i) v.push_back(i);
         return v;
       }(),
       counts(33, 0, 0, 0, 0)},
      {"repeats, of handed on and of held packets", {{1}, {2}, {2}, {4}, {4}, {3}, {1}}, {1, 2, 3, 4},
       counts(7, 0, 3, 0, 0)},
      {"sequence numbers wrapping", {{65534}, {0}, {65535}, {1}, {2}}, {65534, 65535, 0, 1, 2},
       counts(5, 0, 0, 0, 0)},
      {"a malformed datagram between", {{1}, {-2}, {2}}, {1, 2}, counts(2, 1, 0, 0, 0)},
      {"an empty payload keeps its number", {{1}, {3}, {2, 0, 0x1234, 0}, {4}}, {1, 3, 4}, counts(4, 0, 0, 0, 0)},
      {"a new source starts its own numbering", {{1}, {2}, {900, 0, 0x9999}, {901, 0, 0x9999}}, {1, 2, 900, 901},
       counts(4, 0, 0, 0, 0)},
      {"a new source after a held packet", {{1}, {3}, {900, 0, 0x9999}}, {1, 3, 900}, counts(3, 0, 0, 1, 1)},
      {"a sender that starts again far back", {{5000}, {5001}, {10}, {11}, {12}}, {5000, 5001, 10, 11, 12},
       counts(5, 0, 0, 0, 0)},
      {"one stray packet far away", {{1}, {2}, {40000}, {3}}, {1, 2, 3}, counts(4, 0, 1, 0, 0)},
      {"a gap given up after the hold time, its packet then late",
       {{1, 0}, {3, 10}, {-1, 59}, {-1, 60}, {2, 61}, {4, 62}},
       {1, 3, 4},
       counts(4, 0, 1, 1, 1)},
      {"a gap too wide for the window", {{1}, {50}, {-1, 1000}}, {1, 50}, counts(2, 0, 0, 48, 1)},
  };
  for (const Scenario& s : rows) run(s);
}

// A burst of large packets held behind a missing one is handed on once
// they hold more than the byte bound; the missing one counts.
TEST(RtpSequencer, HeldBytesAreBounded) {
  Collect sink;
  RtpSequencer seq(&sink);
  const size_t big = 60000;
  Bytes d = rtp(1, payloadOf(1, big));
  seq.push(d.data(), d.size(), 0);
  for (int s = 3; s <= 7; ++s) {  // 2 never comes
    d = rtp(uint16_t(s), payloadOf(s, big));
    seq.push(d.data(), d.size(), 0);
  }
  // 3..6 are held (240,000 bytes); 7 goes past 256 KiB: 2 is given up and 3
  // handed on.
  auto firsts = [&] {
    std::vector<int> v;
    for (const Bytes& b : sink.got) v.push_back(b.size() == big ? b[0] : -1);
    return v;
  };
  EXPECT_EQ(firsts(), (std::vector<int>{1, 3}));
  EXPECT_EQ(seq.counts().missing, 1u);
  seq.flush();
  EXPECT_EQ(firsts(), (std::vector<int>{1, 3, 4, 5, 6, 7}));
  EXPECT_EQ(seq.counts().missing, 1u);
}

// The time to the next expiry follows the earliest held packet.
TEST(RtpSequencer, ExpiryFollowsTheHeldPackets) {
  Collect sink;
  RtpSequencer seq(&sink);
  auto push = [&](int s, uint64_t at) { pushSeq(&seq, s, at); };
  push(1, 0);
  EXPECT_EQ(seq.msUntilExpiry(0), -1);
  push(3, 100);
  EXPECT_EQ(seq.msUntilExpiry(100), 50);
  EXPECT_EQ(seq.msUntilExpiry(130), 20);
  push(2, 120);  // fills the gap: nothing held
  EXPECT_EQ(seq.msUntilExpiry(120), -1);
  push(5, 200);
  EXPECT_EQ(seq.msUntilExpiry(260), 0);
  seq.expire(260);
  EXPECT_EQ(seq.msUntilExpiry(260), -1);
  EXPECT_EQ(sink.got.size(), 4u);
}

// A sink that ends the stream gets nothing more.
TEST(RtpSequencer, ASinkThatEndsGetsNothingMore) {
  Collect sink;
  sink.room = 2;
  RtpSequencer seq(&sink);
  for (int s : {1, 3, 4, 2, 5}) pushSeq(&seq, s, 0);
  EXPECT_TRUE(seq.ended());
  EXPECT_EQ(sink.got.size(), 2u);
}

// A gap is logged once per burst, at most one line a second; the next line
// counts what was not logged.
TEST(RtpSequencer, GapsAreLoggedOncePerBurst) {
  android::logtest::LogCapture log;
  Collect sink;
  RtpSequencer seq(&sink);
  auto push = [&](int s, uint64_t at) { pushSeq(&seq, s, at); };
  push(1, 0);
  push(60, 1);  // 2..59 missing: one burst
  seq.flush();
  push(62, 2);  // 61 missing: a second burst within the second
  seq.flush();
  push(65, 1500);  // 63, 64 missing, a second later
  seq.flush();
  const auto lines = log.withTag("PORTTING");
  std::vector<std::string> texts;
  for (const auto& r : lines) {
    if (r.priority == ANDROID_LOG_ERROR) texts.push_back(r.text.substr(r.text.find("]:") + 2));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "rtp: 58 packets missing before sequence number 60",
                       "rtp: 2 packets missing before sequence number 65 (and 1 in 1 gaps since the last line)",
                   }));
  EXPECT_EQ(seq.counts().gaps, 3u);
  EXPECT_EQ(seq.counts().missing, 61u);
}

TEST(RtpSequencer, MalformedPacketsAreLoggedAtMostOnceASecond) {
  android::logtest::LogCapture log;
  Collect sink;
  RtpSequencer seq(&sink);
  Bytes bad = rtp(1, Bytes(20, 1), 0x1234, 0, 0, true, 1);
  bad[12 + 2] = 0x7F;
  for (uint64_t at : {0, 10, 20, 1200}) seq.push(bad.data(), bad.size(), at);
  EXPECT_EQ(seq.counts().malformed, 4u);
  EXPECT_TRUE(sink.got.empty());
  EXPECT_EQ(log.countContaining(ANDROID_LOG_ERROR, "PORTTING",
                                "]:rtp: malformed packet dropped (extension longer than the packet)"),
            2u);
  EXPECT_EQ(log.countContaining(ANDROID_LOG_ERROR, "PORTTING", "and 2 more since the last line"), 1u);
}

}  // namespace
