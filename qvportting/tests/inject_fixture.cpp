#include "inject_fixture.h"

#include <thread>

namespace porttingtest {

void InjectTest::SetUp() {
  PorttingTest::SetUp();
  tasksBefore_ = qv_task_testing_count();
  queuesBefore_ = qv_queue_testing_live_count();
  start();
  cb_ = new RecordingCallback;
  portting_set_callback(client_, cb_);
  run(Request(HIDL_COMMAND_NOTIFY_DMD_LOCK_STATUS).i32(static_cast<int32_t>(handle(103))).i32(1));
}

void InjectTest::TearDown() {
  portting::testing::holdInjectionStarts(false);
  EXPECT_TRUE(portting::testing::stopAllInjections());
  EXPECT_EQ(qv_task_testing_count(), tasksBefore_);
  EXPECT_EQ(qv_queue_testing_live_count(), queuesBefore_);
  PorttingTest::TearDown();
}

std::vector<uint32_t> InjectTest::startScanOn(uint32_t h, int type, const std::vector<std::string>& urls) {
  Request req(HIDL_COMMAND_DMD_START_SCAN);
  req.i32(static_cast<int32_t>(h)).i32(type).i32(0).i32(0).i32(3000);
  for (int i = 0; i < 6; ++i) req.i32(0);
  for (const std::string& u : urls) req.text(u);
  req.text("");
  return run(req).reply;
}

std::vector<uint32_t> InjectTest::startScan(const std::vector<std::string>& urls, int type) {
  return startScanOn(handle(type), type, urls);
}

std::vector<uint32_t> InjectTest::lockStatus(int type) {
  return run(Request(HIDL_COMMAND_DMD_GET_LOCK_STATUS).i32(static_cast<int32_t>(handle(type))).i32(type)).reply;
}

std::vector<std::pair<uint32_t, uint32_t>> InjectTest::lockEvents(uint32_t h) const {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const auto& e : cb_->events()) {
    if (e.size() == 4 && e[0] == HIDL_COMMAND_NOTIFY_DMD_LOCK_STATUS && e[1] == h) out.emplace_back(e[2], e[3]);
  }
  return out;
}

bool InjectTest::waitLockEvents(uint32_t h, size_t n, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (lockEvents(h).size() < n) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::vector<uint8_t> InjectTest::pattern(size_t size) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(i % 251);
  return v;
}

std::string InjectTest::writeFile(const std::string& name, size_t size) {
  const std::vector<uint8_t> v = pattern(size);
  const std::string path = dir_.file(name);
  EXPECT_TRUE(stb::testing::writeFile(path, std::string(v.begin(), v.end())));
  return path;
}

}  // namespace porttingtest
