// fork(): a child of a serving process gets a transport of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "hidl_process_test.h"
#include "test_iface.h"

using namespace android;
using namespace android::hardware;
using namespace stbtest;
namespace st = stb::testing;

namespace {

// The server forks after it served a call, while another of its threads
// holds the runtime's registrations locked: the child registers and serves
// a service of its own, and the parent keeps serving its own, to clients
// old and new.
TEST_F(HidlProcessTest, ForkedChildServesItsOwnServiceWhileTheParentServes) {
  const char* tsan = getenv("TSAN_OPTIONS");
  serverEnv["TSAN_OPTIONS"] = std::string(tsan ? tsan : "") + ":die_after_fork=0";
  pid_t parent = startServer("parent", 2, uid_t(-1), gid_t(-1), "--fork=child");
  const std::string out = lastOut;
  ASSERT_TRUE(st::waitForText(out, "ready")) << st::readFile(lastErr);
  sp<ITestService> p = ITestService::getService("parent");
  ASSERT_NE(nullptr, p);
  ASSERT_EQ("first", echo(p, "first"));  // the fork follows

  ASSERT_TRUE(st::waitForText(out, "child ready")) << st::readFile(out) << st::readFile(lastErr);
  const std::string text = st::readFile(out);
  const pid_t child = atoi(text.c_str() + text.find("child ready ") + 12);
  sp<ITestService> c = ITestService::getService("child");
  ASSERT_NE(nullptr, c);
  Return<int32_t> childPid = c->getPid();
  ASSERT_TRUE(childPid.isOk()) << childPid.description();
  EXPECT_EQ(child, childPid);
  EXPECT_EQ("to the child", echo(c, "to the child"));

  // The parent serves on: the proxy from before and a new lookup.
  EXPECT_EQ("to the parent", echo(p, "to the parent"));
  sp<ITestService> again = ITestService::getService("parent");
  ASSERT_NE(nullptr, again);
  Return<int32_t> parentPid = again->getPid();
  ASSERT_TRUE(parentPid.isOk()) << parentPid.description();
  EXPECT_EQ(parent, parentPid);
  // Each one calls back into this process.
  sp<Callback> cb = new Callback();
  ASSERT_TRUE(c->setCallback(cb).isOk());
  ASSERT_TRUE(p->setCallback(cb).isOk());
  std::string fromChild, fromParent;
  ASSERT_TRUE(c->callBack("c", [&](const hidl_string& o) { fromChild = o; }).isOk());
  ASSERT_TRUE(p->callBack("p", [&](const hidl_string& o) { fromParent = o; }).isOk());
  EXPECT_EQ("cb:c", fromChild);
  EXPECT_EQ("cb:p", fromParent);
}

}  // namespace
