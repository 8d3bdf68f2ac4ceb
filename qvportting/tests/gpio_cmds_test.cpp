// The GPIO commands, one table row per case: the request and the driver
// script, then the driver calls with their records, the reply words, the
// ledger and the log lines. Pins 12 and 40 are the allowed ones.
#include <functional>
#include <string>
#include <vector>

#include <qv_portting/gpio_testing.h>

#include "portting_fixture.h"

namespace porttingtest {
namespace {

namespace sim = qvhdi::sim;
using sim::Fn;

constexpr const char* kPrefix = "D[Gpio.cpp,GpioExcelCmd,";

struct Row {
  const char* name;
  int32_t cmd;
  std::vector<int32_t> items;
  std::function<void()> script;
  // Driver calls in order: the open's record {0, pin, direction}, then the
  // value written (write) and the close.
  std::vector<std::string> calls;
  std::vector<uint32_t> openRecord;
  int64_t written;  // -1: no write
  bool emptyReply;
  std::vector<uint32_t> reply;
  std::string errorLine;  // the CHECK_BREAK condition, or empty
};

class GpioCommandsTest : public PorttingTest {
 protected:
  void check(const Row& r) {
    SCOPED_TRACE(r.name);
    Request req(r.cmd);
    for (int32_t v : r.items) req.i32(v);
    const size_t open_before = sim::openHandleCount();
    const Outcome o = run(req, [&] {
      if (r.script) r.script();
    });
    // Every pin opened is closed again, whatever failed after the open (a
    // close the driver refuses leaves its handle open).
    const bool close_refused = !callsNamed(o.hdi, "qv_hdi_pio_bit_close").empty() &&
                               callsNamed(o.hdi, "qv_hdi_pio_bit_close")[0].result != 0;
    EXPECT_EQ(sim::openHandleCount(), open_before + (close_refused ? 1 : 0));

    EXPECT_EQ(names(o.hdi), r.calls);
    EXPECT_TRUE(o.dmd.empty());
    if (!r.openRecord.empty()) {
      const auto opens = callsNamed(o.hdi, "qv_hdi_pio_bit_open");
      ASSERT_EQ(opens.size(), 1u);
      EXPECT_EQ(recordWords(opens[0].arg("p_open_param").bytes), r.openRecord);
    }
    const auto writes = callsNamed(o.hdi, "qv_hdi_pio_write_bit");
    if (r.written >= 0) {
      ASSERT_EQ(writes.size(), 1u);
      EXPECT_EQ(writes[0].arg("val").value, static_cast<uint64_t>(r.written));
    }
    for (const auto& c : callsNamed(o.hdi, "qv_hdi_pio_bit_close")) {
      EXPECT_EQ(c.arg("p_close_param").bytes, std::vector<uint8_t>{0});
    }
    EXPECT_EQ(o.replyEmpty, r.emptyReply);
    EXPECT_EQ(o.reply, r.reply);
    for (const auto& e : o.ledger) EXPECT_TRUE(e.handles.empty()) << "command " << e.cmd;
    size_t checks = 0;
    for (const std::string& t : o.log) checks += t.find("]:CHECK_") != std::string::npos ? 1 : 0;
    EXPECT_EQ(checks, r.errorLine.empty() ? 0u : 1u);
    if (!r.errorLine.empty()) {
      EXPECT_EQ(countLines(kPrefix, "]:CHECK_BREAK(" + r.errorLine + ")"), 1u);
    }
  }
};

const std::vector<std::string> kSet = {"qv_hdi_pio_bit_open", "qv_hdi_pio_write_bit", "qv_hdi_pio_bit_close"};
const std::vector<std::string> kGet = {"qv_hdi_pio_bit_open", "qv_hdi_pio_read_bit", "qv_hdi_pio_bit_close"};

TEST_F(GpioCommandsTest, EveryCommandOfTheRange) {
  const portting::testing::ScopedGpioPins pins({12, 40});
  const Row rows[] = {
      {"117 no case", 117, {12, 1}, {}, {}, {}, -1, true, {}, ""},
      {"118 allowed pin set", 118, {12, 1}, {}, kSet, {0, 12, 1}, 1, false, {1}, ""},
      {"118 level passed as given", 118, {40, 7}, {}, kSet, {0, 40, 1}, 7, false, {1}, ""},
      {"118 other pin refused", 118, {13, 1}, {}, {}, {}, -1, false, {0}, "gpio_pin_allowed(pin)"},
      {"118 open fails", 118, {12, 0}, [] { sim::setResult(Fn::qv_hdi_pio_bit_open, QV_FAILED); },
       {"qv_hdi_pio_bit_open"}, {0, 12, 1}, -1, false, {0},
       "QV_SUCCESS == qv_hdi_pio_bit_open(&pio_handle, &pio_open_param)"},
      {"118 write fails", 118, {12, 0}, [] { sim::setResult(Fn::qv_hdi_pio_write_bit, QV_FAILED); }, kSet,
       {0, 12, 1}, 0, false, {0},
       "QV_SUCCESS == qv_hdi_pio_write_bit(pio_handle, (qv_hdi_pio_level_t)val)"},
      {"118 close fails", 118, {12, 1}, [] { sim::setResult(Fn::qv_hdi_pio_bit_close, QV_FAILED); }, kSet,
       {0, 12, 1}, 1, false, {0}, "QV_SUCCESS == qv_hdi_pio_bit_close(pio_handle, &pio_close_param)"},
      {"119 allowed pin read", 119, {40}, [] { sim::setOutput(Fn::qv_hdi_pio_read_bit, "p_val", sim::le32(0)); },
       kGet, {0, 40, 2}, -1, false, {1, 0}, ""},
      {"119 other pin refused", 119, {41}, {}, {}, {}, -1, false, {0, 1}, "gpio_pin_allowed(pin)"},
      {"119 open fails", 119, {40}, [] { sim::setResult(Fn::qv_hdi_pio_bit_open, QV_FAILED); },
       {"qv_hdi_pio_bit_open"}, {0, 40, 2}, -1, false, {0, 1},
       "QV_SUCCESS == qv_hdi_pio_bit_open(&pio_handle, &pio_open_param)"},
      {"119 read fails", 119, {40}, [] { sim::setResult(Fn::qv_hdi_pio_read_bit, QV_FAILED); }, kGet, {0, 40, 2},
       -1, false, {0, 1},
       "QV_SUCCESS == qv_hdi_pio_read_bit(pio_handle, &val)"},
      {"120 no case", 120, {12}, {}, {}, {}, -1, true, {}, ""},
  };
  for (const Row& r : rows) {
    check(r);
    sim::reset();
  }
}

// The write and the close name the handle the open gave (the stand-in
// answers an unknown handle with an error), and the pin is closed after.
TEST_F(GpioCommandsTest, AnAllowedPinIsSetAndReadThroughTheOpenedHandle) {
  const portting::testing::ScopedGpioPins pins({5});
  const Outcome set = run(Request(118).i32(5).i32(1));
  ASSERT_EQ(set.hdi.size(), 3u);
  const uint64_t handle = set.hdi[1].arg("pio_handle").value;
  EXPECT_EQ(set.hdi[2].arg("pio_handle").value, handle);
  for (const auto& c : set.hdi) EXPECT_EQ(c.result, 0) << sim::fnName(c.fn);
  EXPECT_FALSE(sim::isOpen(static_cast<uint32_t>(handle)));
  EXPECT_EQ(sim::openHandleCount(), 0u);
  EXPECT_EQ(set.reply, (std::vector<uint32_t>{1}));

  sim::setOutput(Fn::qv_hdi_pio_read_bit, "p_val", sim::le32(1));
  const Outcome get = run(Request(119).i32(5));
  EXPECT_EQ(get.reply, (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(names(get.hdi), kGet);
}

// With an empty list (the build's default) no pin is opened, for reading
// either.
TEST_F(GpioCommandsTest, AnEmptyListRefusesEveryPin) {
  const portting::testing::ScopedGpioPins pins({});
  for (int32_t pin : {0, 12, 40}) {
    const Outcome set = run(Request(118).i32(pin).i32(1));
    EXPECT_TRUE(set.hdi.empty());
    EXPECT_EQ(set.reply, (std::vector<uint32_t>{0}));
    const Outcome get = run(Request(119).i32(pin));
    EXPECT_TRUE(get.hdi.empty());
    EXPECT_EQ(get.reply, (std::vector<uint32_t>{0, 1}));
  }
}

}  // namespace
}  // namespace porttingtest
