// Who registers which name with the service manager: its registrant file,
// and a restart of the service manager raced by another user (uid 65534, a
// member of the daemon's group) who polls for the new socket.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "hidl_process_test.h"
#include "other_user.h"
#include "test_iface.h"

using namespace android;
using namespace android::hardware;
using namespace stbtest;
namespace st = stb::testing;

namespace {

class RegistrantsTest : public HidlProcessTest {
 protected:
  void SetUp() override {
    HidlProcessTest::SetUp();
    // The other user reaches the socket directory through the daemon's group.
    std::string why;
    if (!rawPeerForOtherUser(&otherPeer, &otherPeerEnv, &why) ||
        !copyForOtherUser(HELPER_HIDL_TEST_SERVER_PATH, dir.file("other-user"), &otherServer,
                          &otherServerEnv, &why)) {
      GTEST_SKIP() << why;
    }
  }

  void restartDaemon() {
    children.kill(daemon, SIGKILL);
    st::ExitStatus es;
    ASSERT_TRUE(children.wait(daemon, &es));
    ASSERT_NO_FATAL_FAILURE(startDaemon("hwsm-" + std::to_string(++restarts)));
  }

  // Registers ITestService/<instance> (and exits) as `uid`: its exit status,
  // 0 when the service manager accepted it, 3 when it refused.
  int registerAs(uid_t uid, const std::string& instance) {
    st::ChildOptions o;
    o.args = {instance, "1", "--register-only"};
    o.env["STB_HWSM_DIR"] = smDir;
    o.env["STB_HIDL_LOOKUP_CAP"] = "0";
    if (uid != 0) {
      for (auto& kv : otherServerEnv) o.env[kv.first] = kv.second;
      o.uid = uid;
      o.gid = getegid();
    }
    st::RunResult r = st::run(uid != 0 ? otherServer : HELPER_HIDL_TEST_SERVER_PATH, o,
                              std::chrono::seconds(60));
    EXPECT_TRUE(r.status.exited) << r.out << r.err;
    return r.status.exited ? r.status.code : -1;
  }

  // The other user's squatter, polling for a service manager to register
  // ITestService/default with at once.
  pid_t startSquatter(const std::string& name) {
    st::ChildOptions o = rawPeer({"squat", "default"}, name);
    for (auto& kv : otherPeerEnv) o.env[kv.first] = kv.second;
    o.uid = kOtherUid;
    o.gid = getegid();
    return children.start(otherPeer, o);
  }

  // The pid of the process that serves ITestService/default (-1: none).
  pid_t holderOfDefault() {
    setenv("STB_HIDL_LOOKUP_CAP", "100", 1);  // about 17 s, then null
    sp<ITestService> s = ITestService::getService("default");
    unsetenv("STB_HIDL_LOOKUP_CAP");
    if (s == nullptr) return -1;
    Return<int32_t> pid = s->getPid();
    return pid.isOk() ? static_cast<pid_t>(pid) : -1;
  }

  std::string otherServer, otherPeer;
  std::map<std::string, std::string> otherServerEnv, otherPeerEnv;
  int restarts = 0;
};

// Without an entry only root (and the manager's user) registers; an entry
// gives a name, or every name under a prefix, to exactly the users it lists.
TEST_F(RegistrantsTest, TheRegistrantFileDecidesWhoRegistersWhichName) {
  EXPECT_EQ(3, registerAs(kOtherUid, "free"));
  EXPECT_EQ(0, registerAs(0, "free"));
  const std::string uid = std::to_string(kOtherUid);
  allowRegistrants("# the test service's package to the other user\n"
                   "stb.test@1.0::* " + uid + "\n"
                   "stb.test@1.0::ITestCallback 0\n");
  ASSERT_NO_FATAL_FAILURE(restartDaemon());
  EXPECT_EQ(0, registerAs(kOtherUid, "mine"));
  EXPECT_EQ(3, registerAs(0, "roots"));  // root is not on the prefix's line
  std::string log = st::readFile(dir.file("hwsm-1.err"));
  EXPECT_NE(std::string::npos,
            log.find("refusing " + std::string(ITestService::descriptor) + "/roots from uid 0"))
      << log;
}

// kill -9 of the service manager, and another user polling for the new
// socket to take the name of root's running service first: refused every
// time, and root's service is registered again. The last round holds root's
// service still until the other user has tried.
TEST_F(RegistrantsTest, AnotherUserRacingTheRestartIsRefusedEveryTime) {
  pid_t mine = startServer("default", 1);
  ASSERT_EQ(mine, holderOfDefault());
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool held = round == 5;
    children.kill(daemon, SIGKILL);
    st::ExitStatus es;
    ASSERT_TRUE(children.wait(daemon, &es));
    const std::string name = "squat" + std::to_string(round);
    pid_t squatter = startSquatter(name);
    if (held) {
      ASSERT_EQ(0, kill(mine, SIGSTOP));
    }
    ASSERT_NO_FATAL_FAILURE(startDaemon("hwsm-" + std::to_string(++restarts)));
    EXPECT_TRUE(st::waitForText(dir.file(name + ".out"), "\n", std::chrono::seconds(60)))
        << st::readFile(dir.file(name + ".err"));
    if (held) {
      ASSERT_EQ(0, kill(mine, SIGCONT));
    }
    EXPECT_EQ("refused\n", st::readFile(dir.file(name + ".out")));
    EXPECT_EQ(mine, holderOfDefault());
    children.kill(squatter, SIGKILL);
    ASSERT_TRUE(children.wait(squatter, &es));
  }
}

}  // namespace
