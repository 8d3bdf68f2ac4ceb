#include <hidloxa/utils.h>
#include <hidloxa/version.h>

#include <chrono>

#include <gtest/gtest.h>
#include <tuoxahal/dki.h>
#include <tuoxahal/tuoxahal_testing.h>

namespace {

struct timespec g_now;
void testClock(struct timespec* now) { *now = g_now; }

TEST(HidloxaUtils, GlobalStatusTexts) {
  const std::pair<uint32_t, const char*> rows[] = {
      {0, "INITIALIZING"}, {1, "READY"}, {2, "ABORTING"}, {3, "RESETING"}, {7, "7"}, {4294967295u, "4294967295"}};
  for (const auto& [status, text] : rows) EXPECT_EQ(hidloxa_utils_convertGlobalStatus2String(status), text);
}

TEST(HidloxaUtils, ChronometerIsTheDkiOneAndWraps) {
  tuoxahal_set_clock_for_testing(testClock);
  g_now = {4294967, 312000000};  // 2^32 + 0x10 milliseconds
  EXPECT_EQ(hidloxa_utils_startChrono(), 0x10u);
  EXPECT_EQ(hidloxa_utils_startChrono(), DKI_StartChrono());
  EXPECT_EQ(hidloxa_utils_readChrono(0xFFFFFFF0u), 0x20u);
  g_now = {1, 5000000};
  EXPECT_EQ(hidloxa_utils_startChrono(), 1005u);
  EXPECT_EQ(hidloxa_utils_readChrono(1000u), 5u);
  tuoxahal_set_clock_for_testing(nullptr);
}

TEST(HidloxaUtils, SleepLastsAtLeastItsTime) {
  auto t0 = std::chrono::steady_clock::now();
  hidloxa_utils_sleep(30);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
}

TEST(HidloxaVersion, Texts) {
  EXPECT_STREQ(hidloxa_version_get(), "HIDLOXA 30.0-5 build 25");
  uint32_t major = 0, minor = 9;
  hidloxa_version_getSupportedHalApi(&major, &minor);
  EXPECT_EQ(major, 30u);
  EXPECT_EQ(minor, 0u);
  major = 0;
  hidloxa_version_getSupportedHalApi(&major, nullptr);
  EXPECT_EQ(major, 30u);
  hidloxa_version_getSupportedHalApi(nullptr, nullptr);
}

}  // namespace
