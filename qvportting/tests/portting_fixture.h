#pragma once
// The porting layer's shared test fixture:
//
//   {request parcel, driver script}  ->  {call log, reply words, ledger, log lines}
//
// A test builds a Request (command number, then its items in the request
// parcel's forms), scripts the platform driver interface (libqv_hdi stand-in,
// <qv_hdi/qv_hdi_testing.h>) and the demodulator driver (FakeDmd), and runs it
// with run(): the Outcome holds the driver calls the command made (both
// drivers, in order of each), the reply's 32-bit words, the client's ledger
// and subscription lists afterwards, and the PORTTING log lines it wrote.
//
// Every test starts from the layer's load state (no client, front ends not
// opened, tracing on) with fresh driver scripts, and leaves nothing behind.
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <binder/Parcel.h>
#include <log/log_testing.h>
#include <qv_portting/portting.h>
#include <qv_portting/portting_testing.h>
#include <qv_hdi/qv_hdi_testing.h>

#include "client_registry.h"
#include "fake_dmd.h"

namespace porttingtest {

// A request parcel: the command number, the ignored word, then items.
class Request {
 public:
  explicit Request(int32_t cmd) { p_.writeInt32(cmd); p_.writeInt32(0); }
  Request& i32(int32_t v) { p_.writeInt32(v); return *this; }
  Request& i64(int64_t v) {
    p_.writeInt32(static_cast<int32_t>(static_cast<uint64_t>(v) >> 32));
    p_.writeInt32(static_cast<int32_t>(v));
    return *this;
  }
  Request& text(const std::string& utf8);
  Request& raw(const std::vector<uint8_t>& bytes);
  // The parcel, positioned at its start.
  const android::Parcel& parcel() const { p_.setDataPosition(0); return p_; }

 private:
  android::Parcel p_;
};

struct Outcome {
  std::vector<qvhdi::sim::CallRecord> hdi;
  std::vector<DmdCall> dmd;
  bool replyEmpty = true;
  std::vector<uint32_t> reply;  // the reply's words
  std::vector<portting::CmdHandles> ledger;
  std::vector<std::string> log;  // texts of the PORTTING lines
};

// Driver calls by name: "qv_hdi_dmx_init", ...
std::vector<std::string> names(const std::vector<qvhdi::sim::CallRecord>& calls);
std::vector<qvhdi::sim::CallRecord> callsNamed(const std::vector<qvhdi::sim::CallRecord>& calls,
                                               const std::string& fn);

// Words of a parcel's bytes.
std::vector<uint32_t> words(const android::Parcel& p);
// uint32 words of a record image.
std::vector<uint32_t> recordWords(const std::vector<uint8_t>& bytes);

class PorttingTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the request for `client` (default: client_) after `script`.
  Outcome run(const Request& req, const std::function<void()>& script = {});
  Outcome run(int64_t client, const Request& req, const std::function<void()>& script = {});
  // Starts the layer (portting_init) and clears the driver logs.
  void start();
  // PORTTING texts logged so far, and the lines that start with `prefix`
  // and end with `suffix` (the line number between them is not compared).
  std::vector<std::string> logTexts() const;
  size_t countLines(const std::string& prefix, const std::string& suffix) const;
  size_t countErrorLines(const std::string& part) const;
  // Waits until the events handed off so far have reached the clients'
  // callbacks (each client's events go out on a delivery thread of its own).
  static bool eventsDelivered() { return portting::testing::waitEventsDelivered(); }

  android::logtest::LogCapture log_;
  int64_t client_ = 0;
};

}  // namespace porttingtest
