#include <cutils/trace.h>
#include <cutils/trace_testing.h>

#include <gtest/gtest.h>

TEST(Trace, DiscardedUnlessRecorderEnablesTheTag) {
  EXPECT_FALSE(atrace_is_tag_enabled(ATRACE_TAG_HAL));
  atrace_begin(ATRACE_TAG_HAL, "lost");
  atrace_end(ATRACE_TAG_HAL);
  android::tracetest::TraceRecorder rec(ATRACE_TAG_HAL);
  EXPECT_EQ(ATRACE_TAG_HAL, 0x800);
  EXPECT_TRUE(atrace_is_tag_enabled(ATRACE_TAG_HAL));
  EXPECT_FALSE(atrace_is_tag_enabled(ATRACE_TAG_ALWAYS));
  atrace_begin(ATRACE_TAG_HAL, "HIDL::IFoo::bar::client");
  atrace_begin(ATRACE_TAG_ALWAYS, "other");
  atrace_end(ATRACE_TAG_HAL);
  auto ev = rec.events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_TRUE(ev[0].begin);
  EXPECT_EQ(ev[0].name, "HIDL::IFoo::bar::client");
  EXPECT_FALSE(ev[1].begin);
  EXPECT_EQ(rec.begun(), std::vector<std::string>{"HIDL::IFoo::bar::client"});
}
