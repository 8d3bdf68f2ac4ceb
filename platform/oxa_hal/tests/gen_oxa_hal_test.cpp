// Tests of the interface generator: a table mistake stops the build with a
// message naming it, and a good table gives the four files.
#include <gtest/gtest.h>

#include <stbtest/process.h>

namespace {

using stb::testing::readFile;
using stb::testing::run;
using stb::testing::TempDir;
using stb::testing::writeFile;

const char kGood[] =
    "scalar STATUS u32\n"
    "scalar u32_t u32\n"
    "record dki_buffer_t 12\n  u32 size\n  u32 data_len\n  ptr p_data\nend\n"
    "callback ping_cb void (u32_t n)\n"
    "#: A pair of slots.\n"
    "record pair_t 8\n  fn ping_cb a\n  u32 b\nend\n"
    "#: Says hello.\n"
    "fn HELLO_Say(u32_t n, in pair_t* p, out u32_t* r, in bytes* d len=n)\n";

struct Result {
  int code;
  std::string err;
};

Result generate(const TempDir& dir, const std::string& table) {
  EXPECT_TRUE(writeFile(dir.file("t.table"), table));
  stb::testing::ChildOptions o;
  o.args = {OXAHAL_GENERATOR, dir.file("t.table"), dir.file("out")};
  auto r = run(PYTHON3, o);
  return {r.status.exited ? r.status.code : -1, r.err};
}

TEST(OxaHalGenerator, WritesHeaderHooksStubsAndBuiltins) {
  TempDir dir;
  Result r = generate(dir, kGood);
  ASSERT_EQ(r.code, 0) << r.err;
  std::string h = readFile(dir.file("out/include/oxa_hal/oxa_hal.h"));
  EXPECT_NE(h.find("STATUS HELLO_Say(u32_t n, const pair_t* p, u32_t* r, const uint8_t* d);"), std::string::npos);
  EXPECT_NE(h.find("// Says hello.\nSTATUS HELLO_Say"), std::string::npos);
  EXPECT_NE(h.find("enum { OXAHAL_WIRE_SIZE_pair_t = 8 };"), std::string::npos);
  EXPECT_NE(h.find("  ping_cb a;"), std::string::npos);
  std::string fn = readFile(dir.file("out/testing/oxa_hal/oxa_hal_fn.h"));
  EXPECT_NE(fn.find("template <> struct FnTraits<Fn::HELLO_Say> { using Sig = STATUS(u32_t, const pair_t*, u32_t*, const uint8_t*); };"),
            std::string::npos);
  EXPECT_NE(readFile(dir.file("out/src/oxa_hal_stubs.cpp")).find("extern \"C\" STATUS HELLO_Say("), std::string::npos);
  EXPECT_TRUE(readFile(dir.file("out/src/oxa_hal_builtins.h")).find("builtin_HELLO_Say") == std::string::npos);
}

TEST(OxaHalGenerator, RefusesTableMistakes) {
  struct Case {
    const char* what;
    std::string table;
    const char* message;
  } cases[] = {
      {"wire size", "scalar u32_t u32\nrecord r_t 6\n  u32 a\nend\n", "record r_t has 4 wire bytes, declared 6"},
      {"unknown callback", "record r_t 4\n  fn nope_cb a\nend\n", "unknown callback nope_cb"},
      {"length of nothing", "scalar u32_t u32\nfn F(in bytes* d len=n)\n", "d refers to unknown n"},
      {"bytes without length", "fn F(in bytes* d)\n", "bytes need len="},
      {"output as input", "fn F(in text* t)\n", "text is an output kind"},
      {"unknown type", "fn F(in mystery_t* m)\n", "unknown type mystery_t"},
      {"open record", "record r_t 4\n  bytes[4] b\n", "record r_t not ended"},
      {"stray doc", "#: nothing follows\n", "belongs to nothing"},
      {"bad line", "frobnicate\n", "unknown line"},
      {"external without header", "record r_t 4 external ns::R\n", "external needs a C++ type and a <header>"},
  };
  // All at once: each run is a Python start-up.
  TempDir dir;
  stb::testing::ChildProcesses children;
  std::vector<pid_t> pids;
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string n = std::to_string(i);
    ASSERT_TRUE(writeFile(dir.file(n + ".table"), cases[i].table));
    stb::testing::ChildOptions o;
    o.args = {OXAHAL_GENERATOR, dir.file(n + ".table"), dir.file(n + ".out")};
    o.stderrPath = dir.file(n + ".err");
    pids.push_back(children.start(PYTHON3, o));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    stb::testing::ExitStatus st;
    ASSERT_TRUE(children.wait(pids[i], &st, std::chrono::seconds(60)));
    EXPECT_TRUE(st.exited && st.code == 1) << cases[i].what;
    std::string err = readFile(dir.file(std::to_string(i) + ".err"));
    EXPECT_NE(err.find(cases[i].message), std::string::npos) << cases[i].what << ": " << err;
  }
}

}  // namespace
