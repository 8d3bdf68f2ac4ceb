#include <cutils/properties.h>
#include <cutils/properties_testing.h>
#include <android/log.h>
#include <log/log_testing.h>
#include <stbtest/other_user.h>
#include <stbtest/process.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

using stb::testing::ChildOptions;
using android::logtest::LogCapture;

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

// A store that exists but cannot be read is never taken for an empty one:
// readers answer their defaults and log the failure once, writers refuse with
// the error and leave the store as it was.
class UnreadableStore : public Properties {
 protected:
  std::string props() const { return dir.file("props"); }
  std::string store() const { return dir.file("props/properties"); }

  // A store of five properties, written the normal way.
  void writeFive() {
    for (int i = 1; i <= 5; ++i) {
      ASSERT_EQ(property_set(("p." + std::to_string(i)).c_str(), ("v" + std::to_string(i)).c_str()), 0);
    }
    five_ = stb::testing::readFile(store());
    ASSERT_NE(five_, "");
  }

  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(props())) names.insert(e.path().filename());
    return names;
  }

  ChildOptions toolOptions() const {
    ChildOptions o;
    o.env["STB_PROPERTY_DIR"] = props();
    return o;
  }

  std::string five_;
};

struct BrokenStoreCase {
  const char* what;
  std::function<void(const std::string& store)> breakIt;
  int error;
};

TEST_F(UnreadableStore, ReadersAnswerDefaultsAndWritersRefuse) {
  const BrokenStoreCase cases[] = {
      {"a directory in place of the store",
       [](const std::string& st) { ASSERT_EQ(mkdir(st.c_str(), 0755), 0); }, EISDIR},
      // Unreadable even for root.
      {"a symbolic-link loop at the store path",
       [](const std::string& st) { ASSERT_EQ(symlink("properties", st.c_str()), 0); }, ELOOP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(props());
    writeFive();
    ASSERT_EQ(rename(store().c_str(), dir.file("saved").c_str()), 0);
    c.breakIt(store());
    const std::set<std::string> before = entries();
    const std::string reason = strerror(c.error);

    LogCapture log;
    android::logtest::setDefaultSinkEnabled(false);
    EXPECT_EQ(get("p.1", "dflt"), "dflt");
    EXPECT_EQ(property_get_int32("p.2", 7), 7);
    EXPECT_EQ(property_get_bool("p.3", 1), 1);
    EXPECT_EQ(property_list([](const char*, const char*, void*) { ADD_FAILURE(); }, nullptr), -c.error);
    android::logtest::setDefaultSinkEnabled(true);
    EXPECT_EQ(log.countContaining(ANDROID_LOG_ERROR, "properties", reason), 1u);

    EXPECT_EQ(property_set("p.6", "v6"), -c.error);
    auto r = stb::testing::run(HELPER_SETPROP_PATH, [&] {
      ChildOptions o = toolOptions();
      o.args = {"p.6", "v6"};
      return o;
    }());
    EXPECT_EQ(r.status.code, 1);
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    EXPECT_EQ(entries(), before);

    // Once the store can be read again, nothing was lost.
    std::filesystem::remove_all(store());
    ASSERT_EQ(rename(dir.file("saved").c_str(), store().c_str()), 0);
    EXPECT_EQ(stb::testing::readFile(store()), five_);
    EXPECT_EQ(get("p.5"), "v5");
  }
}

// A store that its reader may not read, read and written as another user.
TEST_F(UnreadableStore, StoreUnreadableForTheCaller) {
  const std::string why = stb::testing::cannotSwitchUser();
  if (!why.empty()) GTEST_SKIP() << why;
  writeFive();
  ASSERT_EQ(chmod(props().c_str(), 0777), 0);
  ASSERT_EQ(chmod(store().c_str(), 0), 0);
  stb::testing::UserCopies copies({HELPER_SETPROP_PATH, HELPER_GETPROP_PATH},
                                  {CUTILS_LIBRARY_PATH, LOG_LIBRARY_PATH});
  const std::string reason = strerror(EACCES);
  ChildOptions o = copies.options();
  o.env["STB_PROPERTY_DIR"] = props();

  o.args = {"p.1", "dflt"};
  auto got = stb::testing::run(copies.program(HELPER_GETPROP_PATH), o);
  EXPECT_EQ(got.status.code, 0) << got.err;
  EXPECT_EQ(got.out, "dflt\n");
  EXPECT_NE(got.err.find(reason), std::string::npos) << got.err;

  o.args = {};
  auto listed = stb::testing::run(copies.program(HELPER_GETPROP_PATH), o);
  EXPECT_EQ(listed.status.code, 1);
  EXPECT_EQ(listed.out, "");

  o.args = {"p.6", "v6"};
  auto set = stb::testing::run(copies.program(HELPER_SETPROP_PATH), o);
  EXPECT_EQ(set.status.code, 1);
  EXPECT_NE(set.err.find(reason), std::string::npos) << set.err;
  EXPECT_EQ(stb::testing::readFile(store()), five_);
  EXPECT_EQ(entries(), (std::set<std::string>{".lock", "properties"}));
}

// A write that fails (here the file-size limit, as a full disk would) fails
// the set naming the error and leaves the store and no temporary file.
TEST_F(UnreadableStore, FailedWriteLeavesTheStore) {
  writeFive();
  ChildOptions o = toolOptions();
  // The limit holds for setprop alone; its messages and status reach the
  // test through a pipe, which the limit does not touch.
  o.args = {"-c", "(trap '' XFSZ; ulimit -f 0; \"$0\" \"$@\"; echo \"status $?\") 2>&1 | cat",
            HELPER_SETPROP_PATH, "p.6", "v6"};
  auto r = stb::testing::run("/bin/sh", o);
  EXPECT_EQ(r.status.code, 0) << r.err;
  EXPECT_NE(r.out.find(std::string(strerror(EFBIG)) + "\nstatus 1\n"), std::string::npos) << r.out;
  EXPECT_EQ(stb::testing::readFile(store()), five_);
  EXPECT_EQ(entries(), (std::set<std::string>{".lock", "properties"}));
}

}  // namespace
