// Identity through a call chain: another user's client of a relay service
// (root) cannot have the relay's calls go out for it, nor receive calls the
// relay makes to someone else.
#include <gtest/gtest.h>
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

class ChainAttackTest : public HidlProcessTest {
 protected:
  // The root service whose name the attacker wants, the relay it calls, and
  // a copy of the raw peer that uid 65534 can run.
  void SetUp() override {
    HidlProcessTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
    victim = startServer("default", 1);
    startServer("relay", 1);
    relayLog = lastErr;
    std::string why;
    if (!copyForOtherUser(HELPER_HIDL_RAW_PEER_PATH, dir.file("other-user"), &attacker, &attackerEnv,
                          &why)) {
      GTEST_SKIP() << why;
    }
  }

  st::RunResult attack(const std::string& mode) {
    st::ChildOptions o = rawPeer({"chain-attack", "relay", mode}, "attack-" + mode);
    o.stdoutPath = o.stderrPath = "";
    for (auto& kv : attackerEnv) o.env[kv.first] = kv.second;
    o.uid = kOtherUid;
    o.gid = getegid();  // a member of the daemon's group
    return st::run(attacker, o, std::chrono::seconds(60));
  }

  pid_t victim = -1;
  std::string relayLog;
  std::string attacker;
  std::map<std::string, std::string> attackerEnv;
};

// The relay calls the attacker back while serving it; the attacker answers
// with a nested call for the service manager (registering its own object
// under the victim's name). The relay passes it on nowhere: it arrived on
// the very connection of the only call the relay serves.
TEST_F(ChainAttackTest, NestedCallForAnotherProcessIsNotPassedOnByTheRelay) {
  st::RunResult r = attack("register");
  ASSERT_TRUE(r.status.exited && r.status.code == 0) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("nested reply status -1 parcel 0")) << r.out;  // PERMISSION_DENIED
  EXPECT_NE(std::string::npos, st::readFile(relayLog).find("refusing a transaction from pid"))
      << st::readFile(relayLog);
  sp<ITestService> s = ITestService::getService("default", false);
  ASSERT_NE(nullptr, s);
  Return<int32_t> pid = s->getPid();
  ASSERT_TRUE(pid.isOk()) << pid.description();
  EXPECT_EQ(victim, pid);
}

// The relay, serving the attacker, calls the victim service. The attacker's
// hello names the victim's token, or its chain says the victim waits behind
// it: the relay's call still goes to the victim itself.
class ChainSpoofTest : public ChainAttackTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ChainSpoofTest, RelaysCallReachesTheRealService) {
  st::RunResult r = attack(GetParam());
  ASSERT_TRUE(r.status.exited && r.status.code == 0) << r.out << r.err;
  EXPECT_EQ(std::string::npos, r.out.find("intercepted")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("reply status 0 parcel 1")) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Claims, ChainSpoofTest, ::testing::Values("spoof-token", "spoof-chain"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "spoof-token" ? std::string("TheServicesToken")
                                                                          : std::string("AChainWithTheService");
                         });

}  // namespace
