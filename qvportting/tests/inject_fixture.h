#pragma once
// Shared fixture of the injector's tests: the layer started, a client
// subscribed to the lock events of injecter 103, a private directory, and at
// the end every injection stopped with no task or queue left behind.
#include <stdint.h>

#include <chrono>
#include <string>
#include <vector>

#include <qv_os/qv_os_testing.h>
#include <qv_portting/inject_testing.h>
#include <stbtest/process.h>

#include "portting_fixture.h"
#include "recording_callback.h"

namespace porttingtest {

class InjectTest : public PorttingTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A start-scan of injecter `type` (its own handle unless given) with these
  // URLs; the reply's words.
  std::vector<uint32_t> startScan(const std::vector<std::string>& urls, int type = 103);
  std::vector<uint32_t> startScanOn(uint32_t handle, int type, const std::vector<std::string>& urls);
  // The lock-status reply of injecter 103.
  std::vector<uint32_t> lockStatus(int type = 103);
  // Lock events received so far: {old, new} pairs of `handle`.
  std::vector<std::pair<uint32_t, uint32_t>> lockEvents(uint32_t handle) const;
  // Waits until `n` lock events of `handle` have arrived.
  bool waitLockEvents(uint32_t handle, size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // A file in the private directory with `size` bytes: byte i is i % 251.
  std::string writeFile(const std::string& name, size_t size);
  static std::vector<uint8_t> pattern(size_t size);

  uint32_t handle(int type = 103) const { return qv_frontend_type2handle(type); }

  stb::testing::TempDir dir_;
  android::sp<RecordingCallback> cb_;
  int tasksBefore_ = 0;
  int queuesBefore_ = 0;
};

}  // namespace porttingtest
