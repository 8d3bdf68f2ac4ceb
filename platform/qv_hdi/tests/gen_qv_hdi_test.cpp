// Tests of the driver interface generator: a table mistake stops the build
// with a message naming it, and a good table gives the header's layout
// checks, native records and the handle checks of the stubs.
#include <gtest/gtest.h>

#include <stbtest/process.h>

namespace {

using stb::testing::readFile;
using stb::testing::run;
using stb::testing::TempDir;
using stb::testing::writeFile;

const char kGood[] =
    "const DEMO_LIMIT 16\n"
    "callback alloc_fn voidptr (size_t size)\n"
    "record inner_s 8\n  u16 a\n  u16 pad\n  u32 b\nend\n"
    "#: Pointer-free: checked.\n"
    "record plain_s 28\n  u32[2] w\n  struct inner_s[2] in\n  u32 tail\nend\n"
    "record block_s 8\n  u32 length\n  lenptr p_data len=length\nend\n"
    "record holder_s 16\n  fn alloc_fn p_alloc\n  ref block_s p_block\n  bytesptr[4] p_four\n  u32 n\nend\n"
    "fn demo_open(out u32* p_id new=channel, in holder_s* p_holder)\n"
    "fn demo_use(u32 id handle=channel, out plain_s* p_plain, out bytes* p_buf len=*p_len, inout u32* p_len)\n"
    "fn demo_push(u32 id, in bytes* p_data sink=1 len=n, u32 n) builtin\n";

struct Result {
  int code;
  std::string err;
};

Result generate(const TempDir& dir, const std::string& name, const std::string& table) {
  EXPECT_TRUE(writeFile(dir.file(name + ".table"), table));
  stb::testing::ChildOptions o;
  o.args = {QVHDI_GENERATOR, dir.file(name + ".table"), dir.file(name + ".out")};
  auto r = run(PYTHON3, o);
  return {r.status.exited ? r.status.code : -1, r.err};
}

TEST(QvHdiGenerator, WritesLayoutChecksNativeRecordsAndHandleChecks) {
  TempDir dir;
  Result r = generate(dir, "good", kGood);
  ASSERT_EQ(r.code, 0) << r.err;
  std::string h = readFile(dir.file("good.out/include/qv_hdi/qv_hdi.h"));
  const char* expected[] = {
      "#include <qv_dmd/qv_hdi_dmd.h>",
      "#include <qv_os/qv_os.h>",
      "#define DEMO_LIMIT 16",
      "typedef void* (*alloc_fn)(size_t size);",
      "// Pointer-free: checked.\n",
      "QV_HDI_STATIC_ASSERT(sizeof(plain_s) == 28, \"plain_s is 28 bytes\");",
      "QV_HDI_STATIC_ASSERT(offsetof(plain_s, in) == 8, \"plain_s.in at 8\");",
      "QV_HDI_STATIC_ASSERT(offsetof(plain_s, tail) == 24, \"plain_s.tail at 24\");",
      "  inner_s in[2];",
      "  block_s* p_block;",
      "  uint8_t* p_four;",
      "int demo_push(uint32_t id, const void* p_data, uint32_t n);",
  };
  for (const char* e : expected) EXPECT_NE(h.find(e), std::string::npos) << e;
  EXPECT_EQ(h.find("sizeof(holder_s)"), std::string::npos) << "records with pointers are native";
  EXPECT_EQ(h.find("typedef uint32_t qv_handle_t"), std::string::npos);
  std::string stubs = readFile(dir.file("good.out/src/qv_hdi_stubs.cpp"));
  EXPECT_NE(stubs.find("r_ = c_.checkHandle(r_, Kind::channel, uint32_t(id));"), std::string::npos);
  EXPECT_NE(stubs.find("*p_id = c_.newHandle(Kind::channel);"), std::string::npos);
  EXPECT_NE(stubs.find("const size_t cap2_ = (p_len ? size_t(*p_len) : 0);"), std::string::npos);
  EXPECT_NE(readFile(dir.file("good.out/src/qv_hdi_builtins.h")).find("builtin_demo_push"), std::string::npos);
}

TEST(QvHdiGenerator, RefusesTableMistakes) {
  struct Case {
    const char* what;
    std::string table;
    const char* message;
  } const cases[] = {
      {"array size", "record r_s 12\n  u32[2] w\nend\n", "record r_s has 8 wire bytes, declared 12"},
      {"embedded size", "record a_s 4\n  u32 x\nend\nrecord b_s 4\n  struct a_s[2] y\nend\n",
       "record b_s has 8 wire bytes, declared 4"},
      {"unknown embedded record", "record b_s 4\n  struct nope_s y\nend\n", "unknown record nope_s"},
      {"unknown referenced record", "record b_s 4\n  ref nope_s y\nend\n", "unknown record nope_s"},
      {"length-less pointer", "record b_s 4\n  lenptr p\nend\n", "lenptr needs len=<field>"},
      {"out record with pointers",
       "callback cb void (void)\nrecord r_s 4\n  fn cb f\nend\nfn f(out r_s* p)\n", "out records must be pointer-free"},
      {"bad const", "\n\nconst lower 1\n", ":3: const needs a NAME and a value"},
      {"line numbers kept", "const A 1\nrecord r_s 6\n  u32 a\nend\n", ".table:4: record r_s has 4 wire bytes"},
  };
  // All at once: each run is a Python start-up.
  TempDir dir;
  stb::testing::ChildProcesses children;
  std::vector<pid_t> pids;
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string n = "bad" + std::to_string(i);
    ASSERT_TRUE(writeFile(dir.file(n + ".table"), cases[i].table));
    stb::testing::ChildOptions o;
    o.args = {QVHDI_GENERATOR, dir.file(n + ".table"), dir.file(n + ".out")};
    o.stderrPath = dir.file(n + ".err");
    pids.push_back(children.start(PYTHON3, o));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    stb::testing::ExitStatus st;
    ASSERT_TRUE(children.wait(pids[i], &st, std::chrono::seconds(60)));
    EXPECT_TRUE(st.exited && st.code == 1);
    std::string err = readFile(dir.file("bad" + std::to_string(i) + ".err"));
    EXPECT_NE(err.find(cases[i].message), std::string::npos) << err;
  }
}

}  // namespace
