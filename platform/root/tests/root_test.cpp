#include <stbroot/root.h>
#include <stbroot/root_testing.h>
#include <stbtest/process.h>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

TEST(Root, PathsAreJoinedUnderTheRoot) {
  struct Case {
    const char* root;
    const char* path;
    const char* expect;
  } cases[] = {
      {nullptr, "/dev/misc", "/dev/misc"},
      {"/tmp/r", "/dev/misc", "/tmp/r/dev/misc"},
      {"/tmp/r/", "/proc/1/status", "/tmp/r/proc/1/status"},
      {"/tmp/r", "sys/x", "/tmp/r/sys/x"},
  };
  for (const auto& c : cases) {
    stb_root_set_for_testing(c.root);
    EXPECT_EQ(stb::rootedPath(c.path), c.expect);
  }
  stb_root_set_for_testing("/tmp/r");
  char small[8];
  EXPECT_EQ(stb_root_path("/dev/misc", small, sizeof small), nullptr);
  char buf[64];
  EXPECT_STREQ(stb_root_path("/dev/misc", buf, sizeof buf), "/tmp/r/dev/misc");
  stb_root_set_for_testing(nullptr);
}

TEST(Root, OpensFilesUnderTheRoot) {
  stb::testing::TempDir dir;
  ASSERT_TRUE(stb::testing::writeFile(dir.file("vendor/etc/x.conf"), "hello"));
  stb_root_set_for_testing(dir.path().c_str());
  FILE* f = stb_root_fopen("/vendor/etc/x.conf", "r");
  ASSERT_NE(f, nullptr);
  char buf[16] = {};
  EXPECT_EQ(fread(buf, 1, sizeof buf, f), 5u);
  fclose(f);
  int fd = stb_root_open("/new.bin", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(access(dir.file("new.bin").c_str(), F_OK), 0);
  EXPECT_EQ(stb_root_fopen("/missing", "r"), nullptr);
  stb_root_set_for_testing(nullptr);
}
