#pragma once
// What every in-process test of a module's command method needs: request
// bytes, running one command buffer through a module's table, and a fixture
// that gives the test its own root with a chosen configuration file and a
// fresh simulated HAL core script.
#include <hidloxa/command_table.h>
#include <hidloxa/config_testing.h>
#include <oxa_hal/oxa_hal_testing.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <stbroot/root_testing.h>
#include <stbtest/process.h>

namespace modtest {

namespace sim = oxahal::sim;
using Bytes = std::vector<uint8_t>;

// What one command buffer answered (calls: how often the answer came).
struct Reply {
  uint32_t status = 0xFFFFFFFF;
  Bytes output;
  int calls = 0;
};

inline Reply run(const hidloxa::CommandTable& table, const Bytes& input) {
  Reply r;
  hidloxa::runCommandBuffer(table, input.data(), input.size(), [&](uint32_t status, const std::string& out) {
    r.status = status;
    r.output.assign(out.begin(), out.end());
    ++r.calls;
  });
  return r;
}

// Little-endian request words.
inline Bytes w(std::initializer_list<uint32_t> words) {
  Bytes b;
  for (uint32_t v : words)
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  return b;
}
inline Bytes w32(uint32_t v) { return w({v}); }
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
inline Bytes padded(Bytes b) {
  while (b.size() % 4) b.push_back(0);
  return b;
}

// The test's own root holding `conf` as the service's configuration file,
// read before each test; scripts of the simulated HAL core reset around it.
class ConfiguredTest : public ::testing::Test {
 protected:
  explicit ConfiguredTest(std::string conf) : conf_(std::move(conf)) {}
  void SetUp() override {
    stb_root_set_for_testing(root_.path().c_str());
    hidloxa_config_reset_for_testing();
    ASSERT_TRUE(stb::testing::writeFile(root_.file("/vendor/etc/hidloxa.conf"), conf_));
    hidloxa_config_init();
    sim::resetScripts();
  }
  void TearDown() override {
    sim::resetScripts();
    hidloxa_config_reset_for_testing();
    stb_root_set_for_testing(nullptr);
  }
  std::string conf_;
  stb::testing::TempDir root_;
};

}  // namespace modtest
