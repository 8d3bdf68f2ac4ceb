// Command-buffer codec: the item images byte for byte, short reads, dki
// headers, reply overflow.
#include <hidloxa/cmdbuf.h>
#include <hidloxa/cmdbuf_testing.h>
#include <hidloxa/command_table.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <android/log.h>
#include <gtest/gtest.h>
#include <log/log_testing.h>

namespace {

using hidloxa::CmdReader;
using hidloxa::CmdWriter;
using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

struct DkiHolder {
  dki_buffer_t b{};
  ~DkiHolder() { free(b.p_data); }
};

TEST(CmdBuf, WorkedExamplesOfTheItemImages) {
  CmdWriter w;
  for (int32_t v : {3, 1, 2, 0, 0}) w.writeInt32(v);
  uint32_t raw = 1;
  w.write(&raw, 4);
  EXPECT_EQ(bytesOf(w.data()), (Bytes{3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));

  CmdWriter u;
  u.writeUint8(7);
  uint16_t v16 = 258;
  u.write(&v16, 2);  // a u16 is two bytes and two zero bytes
  EXPECT_EQ(bytesOf(u.data()), (Bytes{7, 0, 0, 0, 2, 1, 0, 0}));
  CmdReader r(u.data());
  EXPECT_EQ(r.readUint8(), 7);
  EXPECT_EQ(r.readUint16(), 258);
  EXPECT_EQ(r.remaining(), 0u);

  dki_buffer_t d{16, 3, nullptr};
  uint8_t data[3] = {0xAB, 0xCD, 0xEF};
  d.p_data = data;
  CmdWriter dw;
  hidloxa_utils_serializeDKIBuffer(&d, dw);
  EXPECT_EQ(bytesOf(dw.data()), (Bytes{0x10, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD, 0xEF, 0}));
  CmdWriter tail;
  hidloxa_utils_finishSerializeDKIBuffer(&d, tail);
  EXPECT_EQ(bytesOf(tail.data()), (Bytes{0xAB, 0xCD, 0xEF, 0}));
}

TEST(CmdBuf, TextsArePaddedAndNullStrIsOneWord) {
  const std::pair<const char*, Bytes> cstrs[] = {
      {"abcde", {'a', 'b', 'c', 'd', 'e', 0, 0, 0}},
      {"abc", {'a', 'b', 'c', 0}},
      {"", {0, 0, 0, 0}},
      {nullptr, {0, 0, 0, 0}},
  };
  for (const auto& [text, want] : cstrs) {
    CmdWriter w;
    w.writeCString(text);
    EXPECT_EQ(bytesOf(w.data()), want) << (text ? text : "null");
  }
  CmdWriter s;
  s.writeStr(nullptr);
  EXPECT_EQ(bytesOf(s.data()), (Bytes{0, 0, 0, 0}));
  CmdWriter s2;
  s2.writeStr("ab");
  EXPECT_EQ(bytesOf(s2.data()), (Bytes{2, 0, 0, 0, 'a', 'b', 0, 0}));
}

TEST(CmdBuf, ShortReadsGiveZerosAndKeepThePosition) {
  CmdReader empty("", 0);
  EXPECT_EQ(empty.readInt32(), 0);  // an empty input is command 0
  EXPECT_EQ(empty.readUint32(), 0u);
  EXPECT_FALSE(empty.readBool());

  std::string minusOne("\xFF\xFF\xFF\xFF", 4);
  CmdReader neg(minusOne);
  EXPECT_EQ(neg.readInt32(), -1);

  std::string three("\x01\x02\x03", 3);
  CmdReader partial(three);
  EXPECT_EQ(partial.readInt32(), 0);
  EXPECT_EQ(partial.position(), 0u);

  // A raw[8] that does not fit: target untouched, position unchanged; the
  // next item reads the bytes that are there.
  std::string req = str({5, 0, 0, 0, 9, 0, 0, 0});
  CmdReader r(req);
  EXPECT_EQ(r.readInt32(), 5);
  uint8_t target[8] = {};
  EXPECT_FALSE(r.read(target, 8));
  EXPECT_EQ(Bytes(target, target + 8), Bytes(8, 0));
  EXPECT_EQ(r.position(), 4u);
  EXPECT_EQ(r.readUint32(), 9u);

  // raw[5] needs its padding: 5 bytes left are not enough.
  std::string five = str({1, 2, 3, 4, 5});
  CmdReader p5(five);
  uint8_t t5[5] = {};
  EXPECT_FALSE(p5.read(t5, 5));
  EXPECT_EQ(p5.position(), 0u);

  // opt raw[8] with flag 0 occupies 4 bytes; the next item follows it.
  std::string opt = str({0, 0, 0, 0, 0x2A, 0, 0, 0});
  CmdReader o(opt);
  EXPECT_EQ(o.readInt8(), 0);
  EXPECT_EQ(o.readUint32(), 42u);

  // bool: any non-zero word.
  std::string b = str({0, 1, 0, 0});
  CmdReader br(b);
  EXPECT_TRUE(br.readBool());
}

struct DkiCase {
  const char* name;
  Bytes wire;
  int result;
  uint32_t size, dataLen;
  bool hasData;
  Bytes data;  // first bytes of the allocated buffer (the rest zero)
  size_t consumed;
};

TEST(CmdBuf, DkiHeadersAsTheReceiverTakesThem) {
  const DkiCase cases[] = {
      {"empty", {0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 9, 9, 9, 9}, 0, 0, 0, false, {}, 12},
      {"data_len above size", {8, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, 1, 0, 0, false, {}, 12},
      {"capacity 64, 5 bytes",
       {64, 0, 0, 0, 5, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4, 5, 0, 0, 0, 0x77, 0, 0, 0},
       0, 64, 5, true, {1, 2, 3, 4, 5}, 20},
      {"data part missing", {16, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, 0, 16, 8, true, {}, 12},
      {"header cut short", {16, 0, 0, 0, 8, 0}, 0, 0, 0, false, {}, 0},
  };
  for (const DkiCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string wire = str(c.wire);
    CmdReader r(wire);
    DkiHolder h;
    h.b.p_data = reinterpret_cast<decltype(h.b.p_data)>(0x1);  // must be overwritten, never kept
    ASSERT_EQ(hidloxa_utils_deserializeDKIBuffer(r, &h.b), c.result);
    EXPECT_EQ(h.b.size, c.size);
    EXPECT_EQ(h.b.data_len, c.dataLen);
    EXPECT_EQ(r.position(), c.consumed);
    if (!c.hasData) {
      EXPECT_EQ(h.b.p_data, nullptr);
      continue;
    }
    ASSERT_NE(h.b.p_data, nullptr);
    Bytes got(static_cast<uint8_t*>(h.b.p_data), static_cast<uint8_t*>(h.b.p_data) + h.b.size);
    Bytes want = c.data;
    want.resize(c.size, 0);
    EXPECT_EQ(got, want);
  }
  CmdReader none("", 0);
  EXPECT_EQ(hidloxa_utils_deserializeDKIBuffer(none, nullptr), 1);
}

TEST(CmdBuf, ClientSizesAreBounded) {
  // A capacity above the limit takes the allocation-failure road.
  hidloxa::setOutputCapacityLimitForTesting(32);
  std::string big = str({64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  CmdReader r(big);
  DkiHolder h;
  EXPECT_EQ(hidloxa_utils_deserializeDKIBuffer(r, &h.b), 1);
  EXPECT_EQ(h.b.size, 0u);
  EXPECT_EQ(h.b.p_data, nullptr);
  std::string fits = str({32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  CmdReader r2(fits);
  DkiHolder h2;
  EXPECT_EQ(hidloxa_utils_deserializeDKIBuffer(r2, &h2.b), 0);
  EXPECT_EQ(h2.b.size, 32u);
  hidloxa::setOutputCapacityLimitForTesting(0);

  // blob: a length beyond the request is refused, nothing allocated.
  std::string blob = str({0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4});
  CmdReader br(blob);
  uint8_t* data = reinterpret_cast<uint8_t*>(0x1);
  uint32_t len = 7;
  EXPECT_EQ(hidloxa::readBlob(br, &data, &len), 1);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(len, 0u);
  std::string ok = str({3, 0, 0, 0, 1, 2, 3, 0});
  CmdReader okr(ok);
  ASSERT_EQ(hidloxa::readBlob(okr, &data, &len), 0);
  EXPECT_EQ(Bytes(data, data + len), (Bytes{1, 2, 3}));
  free(data);
  std::string zero = str({0, 0, 0, 0});
  CmdReader zr(zero);
  EXPECT_EQ(hidloxa::readBlob(zr, &data, &len), 0);
  EXPECT_EQ(data, nullptr);

  // loc: at most 256 bytes.
  uint8_t loc[hidloxa::kLocSize];
  std::string longLoc = str({1, 1, 0, 0});
  CmdReader lr(longLoc);
  EXPECT_EQ(hidloxa::readLoc(lr, loc), 1);
  std::string shortLoc = str({2, 0, 0, 0, 'a', 'b', 0, 0});
  CmdReader sr(shortLoc);
  EXPECT_EQ(hidloxa::readLoc(sr, loc), 0);
  EXPECT_EQ(loc[0], 'a');
  EXPECT_EQ(loc[2], 0);
}

TEST(CmdBuf, SanityOfDkiRecords) {
  uint8_t data[4];
  const std::pair<dki_buffer_t, int> rows[] = {
      {{4, 0, nullptr}, 1}, {{0, 0, nullptr}, 0}, {{2, 3, data}, 1},
      {{0, 1, nullptr}, 1}, {{4, 4, data}, 0},    {{8, 0, data}, 0},
  };
  EXPECT_EQ(hidloxa_utils_checkDKIBufferSanity(nullptr), 0);
  for (const auto& [b, want] : rows)
    EXPECT_EQ(hidloxa_utils_checkDKIBufferSanity(&b), want) << b.size << "/" << b.data_len;
}

TEST(CmdBuf, ReplyOverflowSendsAnEmptyHeader) {
  android::logtest::LogCapture log;
  uint8_t data[20] = {1};
  dki_buffer_t b{16, 20, data};
  CmdReader in("", 0);
  CmdWriter out;
  hidloxa::CommandContext c{in, out, TRACES_LAYER_ZCA, "zca_process"};
  EXPECT_EQ(hidloxa::writeReplyDki(c, &b), 1u);
  EXPECT_EQ(bytesOf(out.data()), (Bytes{16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(log.hasContaining(ANDROID_LOG_ERROR, "hidloxa_serverfe_zca",
                                "zca_process()] Buffer overflow! input buffer max size (16) is smaller than "
                                "output data size (20)!"));
  dki_buffer_t fine{8, 2, data};
  CmdWriter out2;
  hidloxa::CommandContext c2{in, out2, TRACES_LAYER_ZCA, "zca_process"};
  EXPECT_EQ(hidloxa::writeReplyDki(c2, &fine), 0u);
  EXPECT_EQ(bytesOf(out2.data()), (Bytes{8, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
}

TEST(CmdBuf, WireHeaderCodecNeverCarriesPointers) {
  uint8_t wire[12] = {1, 0, 0, 0, 2, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD};
  dki_buffer_t d;
  d.p_data = reinterpret_cast<decltype(d.p_data)>(&d);
  hidloxa::decodeDkiHeader(wire, &d);
  EXPECT_EQ(d.size, 1u);
  EXPECT_EQ(d.data_len, 2u);
  EXPECT_EQ(d.p_data, nullptr);
  d.p_data = reinterpret_cast<decltype(d.p_data)>(&d);
  uint8_t back[12];
  hidloxa::encodeDkiHeader(d, back);
  EXPECT_EQ(Bytes(back, back + 12), (Bytes{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
