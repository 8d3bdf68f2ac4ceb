// The media DRM stand-in: plug-ins and property answers from the setters and
// from the script, and texts that belong to their DRM object.
#include <media/NdkMediaDrm.h>
#include <mediandk/mediadrm_testing.h>

#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>
#include <stbtest/process.h>

namespace {

const AMediaUUID kSystem = {0x9A, 0x04, 0xF0, 0x79, 0x98, 0x40, 0x42, 0x86,
                            0xAB, 0x92, 0xE6, 0x5B, 0xE0, 0x88, 0x5F, 0x95};
const AMediaUUID kOther = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

class MediaDrm : public ::testing::Test {
 protected:
  void SetUp() override { stb::mediadrm::reset(); }
  void TearDown() override {
    unsetenv("STB_MEDIADRM_SCRIPT");
    stb::mediadrm::reset();
  }
};

TEST_F(MediaDrm, NoPluginWithoutConfiguration) {
  EXPECT_EQ(AMediaDrm_createByUUID(kSystem), nullptr);
  EXPECT_EQ(stb::mediadrm::liveObjects(), 0u);
}

TEST_F(MediaDrm, SetterPluginAndProperties) {
  stb::mediadrm::addScheme(kSystem);
  stb::mediadrm::setProperty("appUsageStatistics", "count=3");
  stb::mediadrm::setPropertyError("securityLevel", AMEDIA_DRM_NOT_PROVISIONED);
  EXPECT_EQ(AMediaDrm_createByUUID(kOther), nullptr);
  AMediaDrm* drm = AMediaDrm_createByUUID(kSystem);
  ASSERT_NE(drm, nullptr);
  EXPECT_EQ(stb::mediadrm::liveObjects(), 1u);
  const char* text = nullptr;
  ASSERT_EQ(AMediaDrm_getPropertyString(drm, "appUsageStatistics", &text), AMEDIA_OK);
  EXPECT_STREQ(text, "count=3");
  EXPECT_EQ(AMediaDrm_getPropertyString(drm, "securityLevel", &text), AMEDIA_DRM_NOT_PROVISIONED);
  EXPECT_EQ(AMediaDrm_getPropertyString(drm, "vendor", &text), AMEDIA_ERROR_UNKNOWN);
  EXPECT_EQ(AMediaDrm_getPropertyString(drm, nullptr, &text), AMEDIA_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(AMediaDrm_getPropertyString(drm, "vendor", nullptr), AMEDIA_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(AMediaDrm_getPropertyString(nullptr, "vendor", &text), AMEDIA_ERROR_INVALID_OBJECT);
  AMediaDrm_release(drm);
  EXPECT_EQ(stb::mediadrm::liveObjects(), 0u);
  AMediaDrm_release(nullptr);
}

TEST_F(MediaDrm, ScriptDirectives) {
  stb::testing::TempDir dir;
  ASSERT_TRUE(stb::testing::writeFile(dir.file("drm"),
                                      "# comment\n"
                                      "\n"
                                      "scheme 9A04F079-9840-4286-AB92-E65BE0885F95\n"
                                      "scheme 12\n"
                                      "frobnicate x\n"
                                      "property appUsageStatistics two words \n"
                                      "property empty\n"
                                      "property-error broken -20001\n"
                                      "property-error ignored zero\n"));
  setenv("STB_MEDIADRM_SCRIPT", dir.file("drm").c_str(), 1);
  stb::mediadrm::reloadScript();
  AMediaDrm* drm = AMediaDrm_createByUUID(kSystem);
  ASSERT_NE(drm, nullptr);
  const char* text = nullptr;
  ASSERT_EQ(AMediaDrm_getPropertyString(drm, "appUsageStatistics", &text), AMEDIA_OK);
  EXPECT_STREQ(text, "two words ");
  ASSERT_EQ(AMediaDrm_getPropertyString(drm, "empty", &text), AMEDIA_OK);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(AMediaDrm_getPropertyString(drm, "broken", &text), AMEDIA_DRM_NOT_PROVISIONED);
  EXPECT_EQ(AMediaDrm_getPropertyString(drm, "ignored", &text), AMEDIA_ERROR_UNKNOWN);
  AMediaDrm_release(drm);
  // A setter replaces what the script said.
  stb::mediadrm::setProperty("appUsageStatistics", "set");
  drm = AMediaDrm_createByUUID(kSystem);
  ASSERT_NE(drm, nullptr);
  ASSERT_EQ(AMediaDrm_getPropertyString(drm, "appUsageStatistics", &text), AMEDIA_OK);
  EXPECT_STREQ(text, "set");
  AMediaDrm_release(drm);
}

}  // namespace
