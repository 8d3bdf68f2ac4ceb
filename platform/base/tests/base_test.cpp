#include <android-base/logging.h>
#include <android-base/properties.h>
#include <android/log.h>
#include <cutils/properties_testing.h>
#include <log/log_testing.h>
#include <stbtest/process.h>

#include <cerrno>

#include <gtest/gtest.h>

using android::base::LogMessage;

TEST(BaseLogging, SeverityFilterAndTags) {
  android::logtest::LogCapture cap;
  auto old = android::base::SetMinimumLogSeverity(android::base::WARNING);
  EXPECT_FALSE(android::base::ShouldLog(android::base::INFO, "x"));
  EXPECT_TRUE(android::base::ShouldLog(android::base::ERROR, "x"));
  LOG(INFO) << "hidden";
  LOG(ERROR) << "shown " << 5;
  android::base::SetMinimumLogSeverity(android::base::VERBOSE);
  errno = 33;
  { LogMessage(__FILE__, __LINE__, android::base::DEBUG, "qv_autotest", -1).stream() << "a" << 1u << -2LL; }
  EXPECT_EQ(errno, 33);
  android::base::SetMinimumLogSeverity(old);
  EXPECT_FALSE(cap.hasContaining(0, "", "hidden"));
  EXPECT_TRUE(cap.hasContaining(ANDROID_LOG_ERROR, "", "shown 5"));
  EXPECT_TRUE(cap.has(ANDROID_LOG_DEBUG, "qv_autotest", "a1-2"));
}

TEST(BaseLoggingDeathTest, FatalAborts) {
  EXPECT_DEATH(LOG(FATAL) << "the end", "the end");
}

TEST(BaseProperties, GetSetWithDefaults) {
  stb::testing::TempDir dir;
  property_set_dir_for_testing(dir.path().c_str());
  EXPECT_EQ(android::base::GetProperty("ro.boot.otg_device", "dflt"), "dflt");
  EXPECT_TRUE(android::base::SetProperty("ro.boot.otg_device", "1"));
  EXPECT_FALSE(android::base::SetProperty("ro.boot.otg_device", "0"));
  EXPECT_EQ(android::base::GetProperty("ro.boot.otg_device", ""), "1");
  EXPECT_TRUE(android::base::SetProperty("e.empty", ""));
  EXPECT_EQ(android::base::GetProperty("e.empty", "d"), "");
  property_set_dir_for_testing(nullptr);
}
