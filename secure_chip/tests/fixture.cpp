#include "fixture.h"

#include <provision/provision_testing.h>

#include "command_table.h"

#include <cstdio>

namespace orvtest {

void CaTest::SetUp() {
  android::logtest::setDefaultSinkEnabled(false);
  stb::tee::clearTrustedApps();
  stb::tee::clearFaults();
  stb::tee::clearInvocations();
  stb::tee::setRecording(true);
  ta = std::make_shared<SimCaTa>();
  stb::tee::registerTrustedApp(SimCaTa::kUuid, ta);
  sysinfo = std::make_shared<stb::tee::SimSysInfoTa>();
  stb::tee::registerTrustedApp(stb::tee::SimSysInfoTa::kUuid, sysinfo);
  stb::provision::reset();
}

void CaTest::TearDown() {
  CA_uninit();
  mailbox_release();
  EXPECT_EQ(stb::tee::liveSharedMemory(), 0) << "shared memory left behind";
  EXPECT_EQ(stb::tee::liveSessions(), 0);
  EXPECT_EQ(stb::tee::liveContexts(), 0);
  // Every command sent to the CA application is framed as the index says.
  for (const auto& inv : stb::tee::invocations()) {
    if (stb::tee::uuidText(inv.uuid) != stb::tee::uuidText(SimCaTa::kUuid)) continue;
    const CommandRow* row = nullptr;
    for (const auto& r : kCommandIndex)
      if (r.cmd == inv.cmd) row = &r;
    ASSERT_NE(row, nullptr) << "command " << inv.cmd << " is not in the index";
    EXPECT_EQ(inv.paramTypes, row->types) << "command " << inv.cmd;
    EXPECT_EQ(inv.started, row->started) << "command " << inv.cmd;
  }
  // No secret may appear in the log, neither as dump bytes ("%02x ") nor as
  // contiguous hex, in any window of 4 consecutive bytes.
  for (const auto& s : secrets_) {
    for (size_t i = 0; i + 4 <= s.size(); ++i) {
      char spaced[16], plain[16];
      std::snprintf(spaced, sizeof spaced, "%02x %02x %02x %02x", s[i], s[i + 1], s[i + 2], s[i + 3]);
      std::snprintf(plain, sizeof plain, "%02x%02x%02x%02x", s[i], s[i + 1], s[i + 2], s[i + 3]);
      for (const auto& r : logs.records()) {
        EXPECT_EQ(r.text.find(spaced), std::string::npos) << "secret logged: " << r.text;
        EXPECT_EQ(r.text.find(plain), std::string::npos) << "secret logged: " << r.text;
      }
    }
  }
}

std::vector<Invocation> CaTest::sent(uint32_t cmd) const {
  std::vector<Invocation> out;
  for (auto& i : stb::tee::invocations())
    if (i.cmd == cmd) out.push_back(i);
  return out;
}

Invocation CaTest::one(uint32_t cmd) const {
  auto v = sent(cmd);
  EXPECT_EQ(v.size(), 1u) << "command " << cmd;
  return v.empty() ? Invocation{} : v.front();
}

std::vector<uint32_t> CaTest::commandNumbers() const {
  std::vector<uint32_t> out;
  for (auto& i : stb::tee::invocations()) out.push_back(i.cmd);
  return out;
}

bool CaTest::logged(const std::string& text) const { return logs.has(0, "caclient", text); }
bool CaTest::loggedContaining(const std::string& part) const {
  return logs.hasContaining(0, "caclient", part);
}
size_t CaTest::countLogged(const std::string& text) const { return logs.count(0, "caclient", text); }

std::vector<uint8_t> bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int x : v) out.push_back(static_cast<uint8_t>(x));
  return out;
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> out(n);
  uint32_t x = seed * 2654435761u + 12345;
  for (auto& b : out) {
    x = x * 1103515245u + 12345;
    b = static_cast<uint8_t>(x >> 16);
  }
  return out;
}

uint32_t rd32(const std::vector<uint8_t>& b, size_t at) {
  if (at + 4 > b.size()) {
    ADD_FAILURE() << "read past " << b.size();
    return 0;
  }
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

}  // namespace orvtest
