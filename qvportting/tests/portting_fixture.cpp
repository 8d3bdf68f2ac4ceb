// The porting layer's shared test fixture.
#include "portting_fixture.h"

#include <string.h>

#include <android/log.h>
#include <utils/String16.h>

namespace porttingtest {

Request& Request::text(const std::string& utf8) {
  p_.writeString16(android::String16(utf8.data(), utf8.size()));
  return *this;
}

Request& Request::raw(const std::vector<uint8_t>& bytes) {
  p_.writeInt32(static_cast<int32_t>(bytes.size()));
  if (!bytes.empty()) p_.write(bytes.data(), bytes.size());
  return *this;
}

std::vector<uint32_t> words(const android::Parcel& p) {
  std::vector<uint32_t> out(p.dataSize() / 4);
  if (!out.empty()) memcpy(out.data(), p.data(), out.size() * 4);
  return out;
}

std::vector<uint32_t> recordWords(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> out(bytes.size() / 4);
  if (!out.empty()) memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

std::vector<std::string> names(const std::vector<qvhdi::sim::CallRecord>& calls) {
  std::vector<std::string> out;
  for (const auto& c : calls) out.push_back(qvhdi::sim::fnName(c.fn));
  return out;
}

std::vector<qvhdi::sim::CallRecord> callsNamed(const std::vector<qvhdi::sim::CallRecord>& calls,
                                               const std::string& fn) {
  std::vector<qvhdi::sim::CallRecord> out;
  for (const auto& c : calls) {
    if (fn == qvhdi::sim::fnName(c.fn)) out.push_back(c);
  }
  return out;
}

void PorttingTest::SetUp() {
  android::logtest::setDefaultSinkEnabled(false);
  portting::testing::reset();
  qvhdi::sim::reset();
  FakeDmd::get().reset();
  log_.clear();
  client_ = portting_open();
  ASSERT_NE(client_, 0);
}

void PorttingTest::TearDown() {
  portting::testing::reset();
  qvhdi::sim::reset();
  FakeDmd::get().reset();
  android::logtest::setDefaultSinkEnabled(true);
}

void PorttingTest::start() {
  portting_init();
  qvhdi::sim::clearLog();
  FakeDmd::get().clearCalls();
  log_.clear();
}

Outcome PorttingTest::run(const Request& req, const std::function<void()>& script) {
  return run(client_, req, script);
}

Outcome PorttingTest::run(int64_t client, const Request& req, const std::function<void()>& script) {
  if (script) script();
  qvhdi::sim::clearLog();
  FakeDmd::get().clearCalls();
  log_.clear();
  android::Parcel reply;
  portting_invoke(client, req.parcel(), &reply);
  Outcome o;
  o.hdi = qvhdi::sim::callLog();
  o.dmd = FakeDmd::get().calls();
  o.replyEmpty = reply.dataSize() == 0;
  o.reply = words(reply);
  o.ledger = portting::getClientCmdHandle(client);
  o.log = logTexts();
  return o;
}

std::vector<std::string> PorttingTest::logTexts() const {
  std::vector<std::string> out;
  for (const auto& r : log_.withTag("PORTTING")) out.push_back(r.text);
  return out;
}

size_t PorttingTest::countLines(const std::string& prefix, const std::string& suffix) const {
  size_t n = 0;
  for (const std::string& t : logTexts()) {
    if (t.size() >= prefix.size() + suffix.size() && t.compare(0, prefix.size(), prefix) == 0 &&
        t.compare(t.size() - suffix.size(), suffix.size(), suffix) == 0) {
      ++n;
    }
  }
  return n;
}

size_t PorttingTest::countErrorLines(const std::string& part) const {
  return log_.countContaining(ANDROID_LOG_ERROR, "PORTTING", part);
}

}  // namespace porttingtest
