// The transport's table of calling processes: one id per process while it
// has connections here, and the notice when its last one ends.
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>
#include <hwbinder/IPCThreadState.h>

#include "../src/CallerTable.h"

namespace {

using android::sp;
using android::hardware::PeerGoneRecipient;
using android::hardware::transport::CallerKey;
using android::hardware::transport::CallerTable;
using android::hardware::transport::processStartTime;

struct Recorder : public PeerGoneRecipient {
  void peerGone(uint64_t peer) override { gone.push_back(peer); }
  std::vector<uint64_t> gone;
};

// Tells what `disconnected` hands back.
void close(CallerTable& t, uint64_t id) {
  std::vector<sp<PeerGoneRecipient>> notify;
  t.disconnected(id, &notify);
  for (auto& r : notify) r->peerGone(id);
}

TEST(CallerTable, OneIdPerProcessWhileItHasConnectionsAndOneNoticeAfterTheLast) {
  CallerTable t;
  const CallerKey a{0x11, 100, 5000}, b{0x22, 101, 5001};
  const uint64_t a1 = t.connected(a), a2 = t.connected(a), b1 = t.connected(b);
  EXPECT_EQ(a1, a2);
  EXPECT_NE(a1, b1);
  EXPECT_NE(0u, a1);
  // The same pid and token, another start time: another process.
  const uint64_t reused = t.connected(CallerKey{0x11, 100, 5002});
  EXPECT_NE(a1, reused);
  EXPECT_EQ(3u, t.size());

  sp<Recorder> r = new Recorder();
  EXPECT_EQ(android::OK, t.link(a1, r));
  EXPECT_EQ(android::OK, t.link(a1, r));  // once is enough
  EXPECT_EQ(android::OK, t.link(b1, r));
  close(t, a1);
  EXPECT_TRUE(r->gone.empty());  // one connection of it is left
  close(t, a1);
  EXPECT_EQ(std::vector<uint64_t>{a1}, r->gone);
  close(t, a1);  // nothing left of it
  EXPECT_EQ(android::DEAD_OBJECT, t.link(a1, r));

  // Unlinked: not told.
  EXPECT_EQ(android::OK, t.unlink(b1, r));
  EXPECT_EQ(android::NAME_NOT_FOUND, t.unlink(b1, r));
  close(t, b1);
  EXPECT_EQ(std::vector<uint64_t>{a1}, r->gone);
  EXPECT_EQ(android::BAD_VALUE, t.link(reused, nullptr));

  // The process connects again: a new id, never one used before.
  const uint64_t again = t.connected(a);
  EXPECT_NE(a1, again);
  EXPECT_NE(b1, again);
  EXPECT_NE(reused, again);
  close(t, again);
  close(t, reused);
  EXPECT_EQ(0u, t.size());
}

TEST(CallerTable, StartTimeIsThatOfTheProcess) {
  const uint64_t mine = processStartTime(getpid());
  EXPECT_NE(0u, mine);
  EXPECT_EQ(mine, processStartTime(getpid()));
  pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  EXPECT_GE(processStartTime(child), mine);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(0u, processStartTime(child));  // gone
}

}  // namespace
