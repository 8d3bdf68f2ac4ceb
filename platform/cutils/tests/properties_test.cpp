#include <cutils/properties.h>
#include <cutils/properties_testing.h>
#include <stbtest/process.h>

#include <gtest/gtest.h>

#include <string>

using stb::testing::ChildOptions;

namespace {

class Properties : public stb::testing::ProcessTest {
 protected:
  void SetUp() override { property_set_dir_for_testing(dir.file("props").c_str()); }
  void TearDown() override {
    property_set_dir_for_testing(nullptr);
    ProcessTest::TearDown();
  }
  std::string get(const char* k, const char* def = "") {
    char v[PROP_VALUE_MAX];
    property_get(k, v, def);
    return v;
  }
};

TEST_F(Properties, DefaultsThenValuesAndTypedReads) {
  char v[PROP_VALUE_MAX];
  EXPECT_EQ(property_get("a.b", v, "dflt"), 4);
  EXPECT_STREQ(v, "dflt");
  EXPECT_EQ(property_get("a.b", v, nullptr), 0);
  EXPECT_EQ(property_set("a.b", "line1\nline2 \\ x=y"), 0);
  EXPECT_EQ(get("a.b"), "line1\nline2 \\ x=y");
  EXPECT_EQ(property_set("n.i", "-42"), 0);
  EXPECT_EQ(property_get_int32("n.i", 0), -42);
  EXPECT_EQ(property_get_int32("n.missing", 7), 7);
  EXPECT_EQ(property_set("n.b", "true"), 0);
  EXPECT_EQ(property_get_bool("n.b", 0), 1);
  EXPECT_EQ(property_set("n.b", "junk"), 0);
  EXPECT_EQ(property_get_bool("n.b", 0), 0);
}

TEST_F(Properties, RefusedNamesAndValues) {
  EXPECT_LT(property_set("", "x"), 0);
  EXPECT_LT(property_set("has space", "x"), 0);
  EXPECT_LT(property_set("a=b", "x"), 0);
  EXPECT_LT(property_set("a.long", std::string(PROP_VALUE_MAX, 'x').c_str()), 0);
  EXPECT_EQ(property_set("a.fits", std::string(PROP_VALUE_MAX - 1, 'x').c_str()), 0);
  EXPECT_EQ(get("a.long", "none"), "none");
}

TEST_F(Properties, ReadOnlyNamesAreWriteOnce) {
  EXPECT_EQ(property_set("ro.vendor.x", "1"), 0);
  EXPECT_LT(property_set("ro.vendor.x", "2"), 0);
  EXPECT_EQ(get("ro.vendor.x"), "1");
  EXPECT_EQ(property_set("persist.x", "1"), 0);
  EXPECT_EQ(property_set("persist.x", "2"), 0);
  EXPECT_EQ(get("persist.x"), "2");
}

// Writers in several processes at once lose no property.
TEST_F(Properties, ConcurrentWritersInSeveralProcessesLoseNothing) {
  std::vector<pid_t> pids;
  for (int i = 0; i < 24; ++i) {
    ChildOptions o;
    o.env["STB_PROPERTY_DIR"] = dir.file("props");
    o.args = {"k." + std::to_string(i), "v" + std::to_string(i)};
    pids.push_back(children.start(HELPER_SETPROP_PATH, o));
  }
  for (pid_t p : pids) {
    stb::testing::ExitStatus st;
    ASSERT_TRUE(children.wait(p, &st));
    EXPECT_TRUE(st.exited && st.code == 0);
  }
  for (int i = 0; i < 24; ++i) EXPECT_EQ(get(("k." + std::to_string(i)).c_str()), "v" + std::to_string(i));
  ChildOptions o;
  o.env["STB_PROPERTY_DIR"] = dir.file("props");
  o.args = {"k.3"};
  EXPECT_EQ(stb::testing::run(HELPER_GETPROP_PATH, o).out, "v3\n");
}

}  // namespace
