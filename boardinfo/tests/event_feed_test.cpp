// The input-event feed in this process: a fake "getevent" first in PATH and a
// recording callback.
#include <boardinfo/Board.h>

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <hidl/hidl_testing.h>
#include <hwbinder/TransportLimits.h>
#include <vendor/velmorra/hardware/boardinfo/1.0/FakeCallback.h>

#include "reader_support.h"

namespace {

using namespace vendor::velmorra::hardware::boardinfo;
using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Status;
using boardinfo_test::BoardRoot;
using implementation::Board;
using V1_0::FakeCallback;
using V1_0::Result;
using Lines = std::vector<std::string>;

// A callback whose first `failures` notifications fail as a dead client's do.
struct FailingCallback : FakeCallback {
  FailingCallback(std::shared_ptr<ifacetest::Recorder> rec, int failures)
      : FakeCallback(std::move(rec)), failuresLeft(failures) {}
  Return<void> notifyEvent(const hidl_string& event) override {
    FakeCallback::notifyEvent(event);
    if (failuresLeft-- > 0) return Status::fromStatusT(::android::DEAD_OBJECT);
    return Return<void>();
  }
  int failuresLeft;  // only the event thread calls
};

// A client with no room for oneway calls while `full` is set: the transport
// refuses them, as it does when the client has too many still to run.
struct FullCallback : FakeCallback {
  using FakeCallback::FakeCallback;
  Return<void> notifyEvent(const hidl_string& event) override {
    if (full) {
      ++refusals;
      return Status::fromStatusT(::android::FAILED_TRANSACTION);
    }
    return FakeCallback::notifyEvent(event);
  }
  std::atomic<bool> full{true};
  std::atomic<int> refusals{0};
};

bool reaped(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Live and not a zombie.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

template <typename F>
bool eventually(F f, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!f()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class BoardFeed : public BoardRoot {
 protected:
  void SetUp() override {
    BoardRoot::SetUp();
    const char* path = getenv("PATH");
    oldPath = path ? path : "";
    bin = dir.file("bin");
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    rec = std::make_shared<ifacetest::Recorder>();
    board = new Board();
  }
  void TearDown() override {
    board.clear();
    ::android::hardware::testing::setTransportLimits(limits);
    setenv("PATH", oldPath.c_str(), 1);
    BoardRoot::TearDown();
  }
  // The fake tool: notes its pid and arguments, then runs `body`.
  void tool(const std::string& body) {
    const std::string script = "#!/bin/sh\necho $$ >> '" + dir.file("pids") + "'\necho \"args $*\"\n" + body + "\n";
    ASSERT_TRUE(stb::testing::writeFile(bin + "/getevent", script));
    ASSERT_EQ(chmod((bin + "/getevent").c_str(), 0700), 0);
  }
  std::vector<pid_t> pids() const {
    std::vector<pid_t> out;
    std::istringstream in(stb::testing::readFile(dir.file("pids")));
    for (pid_t p; in >> p;) out.push_back(p);
    return out;
  }
  Result start() {
    Result result = Result::NO_DATA;
    int calls = 0;
    EXPECT_TRUE(board->getEventInfo([&](Result r, const hidl_string& t) {
                       ++calls;
                       result = r;
                       EXPECT_EQ(t.size(), 0u);
                     }).isOk());
    EXPECT_EQ(calls, 1);
    return result;
  }
  static Lines events(const ifacetest::Recorder& r) {
    Lines out;
    for (const auto& c : r.calls()) {
      EXPECT_EQ(c.method, "notifyEvent");
      out.push_back(c.args.at(0));
    }
    return out;
  }

  const ::android::hardware::TransportLimits limits = ::android::hardware::transportLimits();
  std::string oldPath;
  std::string bin;
  std::shared_ptr<ifacetest::Recorder> rec;
  sp<Board> board;
};

// Lines arrive in order with their newline; the tool that ended is reaped.
TEST_F(BoardFeed, LinesInOrder) {
  tool("printf 'EV_KEY KEY_POWER DOWN\\nEV_KEY KEY_POWER UP\\n\\nlast\\n'");
  board->setCallback(new FakeCallback(rec));
  ASSERT_EQ(start(), Result::SUCCESS);
  ASSERT_TRUE(rec->waitFor(5));
  EXPECT_EQ(events(*rec), (Lines{"args -l\n", "EV_KEY KEY_POWER DOWN\n", "EV_KEY KEY_POWER UP\n", "\n", "last\n"}));
  ASSERT_EQ(pids().size(), 1u);
  EXPECT_TRUE(eventually([&] { return reaped(pids()[0]); }));
}

// A 2500-character line arrives in pieces of at most 1023 characters; text
// without a final newline arrives when the tool ends.
TEST_F(BoardFeed, LongLineInPieces) {
  tool("head -c 2500 /dev/zero | tr '\\0' 'a'; echo; printf 'tail'");
  board->setCallback(new FakeCallback(rec));
  ASSERT_EQ(start(), Result::SUCCESS);
  ASSERT_TRUE(rec->waitFor(5));
  Lines got = events(*rec);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[1], std::string(1023, 'a'));
  EXPECT_EQ(got[2], std::string(1023, 'a'));
  EXPECT_EQ(got[3], std::string(454, 'a') + "\n");
  EXPECT_EQ(got[4], "tail");
}

// A line printed after a poll found the pipe empty still arrives.
TEST_F(BoardFeed, LineAfterIdlePoll) {
  tool("echo first; sleep 0.5; echo second; exec sleep 60");
  board->setCallback(new FakeCallback(rec));
  ASSERT_EQ(start(), Result::SUCCESS);
  ASSERT_TRUE(rec->waitFor(3));
  EXPECT_EQ(events(*rec), (Lines{"args -l\n", "first\n", "second\n"}));
}

TEST_F(BoardFeed, NoCallbackFails) {
  tool("echo never");
  EXPECT_EQ(start(), Result::FAILED);
  EXPECT_EQ(errors(), Lines{"failed to get the callback function"});
  EXPECT_TRUE(pids().empty());
}

// Without the tool the start fails.
TEST_F(BoardFeed, ToolMissingFails) {
  setenv("PATH", bin.c_str(), 1);
  board->setCallback(new FakeCallback(rec));
  EXPECT_EQ(start(), Result::FAILED);
  EXPECT_EQ(errors(), (Lines{"file open error", "execvp getevent: No such file or directory"}));
}

// Events go to the callback stored at the last start.
TEST_F(BoardFeed, CallbackTakesEffectAtNextStart) {
  tool("i=0; while :; do i=$((i+1)); echo \"tick $i\"; sleep 0.1; done");
  auto second = std::make_shared<ifacetest::Recorder>();
  board->setCallback(new FakeCallback(rec));
  ASSERT_EQ(start(), Result::SUCCESS);
  ASSERT_TRUE(rec->waitFor(3));
  board->setCallback(new FakeCallback(second));
  size_t before = rec->count();
  ASSERT_TRUE(rec->waitFor(before + 3));
  EXPECT_EQ(second->count(), 0u);
  ASSERT_EQ(start(), Result::SUCCESS);
  ASSERT_TRUE(second->waitFor(3));
  EXPECT_EQ(events(*second)[0], "args -l\n");
  size_t firstTotal = rec->count();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(rec->count(), firstTotal);
}

// A start after the callback was emptied fails and leaves the running feed
// alone: its tool runs on and its lines still reach the callback it has.
TEST_F(BoardFeed, StartWithoutCallbackKeepsTheFeed) {
  tool("i=0; while :; do i=$((i+1)); echo \"tick $i\"; sleep 0.05; done");
  board->setCallback(new FakeCallback(rec));
  ASSERT_EQ(start(), Result::SUCCESS);
  ASSERT_TRUE(rec->waitFor(3));
  board->setCallback(nullptr);
  EXPECT_EQ(start(), Result::FAILED);
  EXPECT_EQ(errors(), Lines{"failed to get the callback function"});
  ASSERT_EQ(pids().size(), 1u);
  size_t before = rec->count();
  ASSERT_TRUE(rec->waitFor(before + 5));
  EXPECT_TRUE(running(pids()[0]));
}

// Failed notifications (a dead client) do not end the feed, and are not
// offered again.
TEST_F(BoardFeed, FailingCallbackKeepsTheFeed) {
  tool("echo one; echo two; sleep 0.3; echo three; exec sleep 60");
  board->setCallback(new FailingCallback(rec, 2));
  ASSERT_EQ(start(), Result::SUCCESS);
  ASSERT_TRUE(rec->waitFor(4));
  EXPECT_EQ(events(*rec), (Lines{"args -l\n", "one\n", "two\n", "three\n"}));
  EXPECT_EQ(errors(), Lines{});
}

// A refused piece waits for room: once the client takes calls again, every
// piece arrives, in order, and nothing is logged.
TEST_F(BoardFeed, RefusedPiecesWaitForRoom) {
  tool("echo one; echo two; exec sleep 60");
  sp<FullCallback> callback = new FullCallback(rec);
  board->setCallback(callback);
  ASSERT_EQ(start(), Result::SUCCESS);
  ASSERT_TRUE(eventually([&] { return callback->refusals > 3; }));
  callback->full = false;
  ASSERT_TRUE(rec->waitFor(3));
  EXPECT_EQ(events(*rec), (Lines{"args -l\n", "one\n", "two\n"}));
  EXPECT_EQ(errors(), Lines{});
}

// A client that takes nothing for the write deadline loses the burst: each
// burst waits once, counts its drops and logs them in one line. The feed
// goes on, and reaches the client again once it has room.
TEST_F(BoardFeed, StalledClientLosesCountedPieces) {
  auto limits = ::android::hardware::transportLimits();
  limits.writeDeadlineMs = 200;
  ::android::hardware::testing::setTransportLimits(limits);
  const std::string go = dir.file("go");
  tool("seq 1 300; while [ ! -e '" + go + "' ]; do sleep 0.02; done; echo after; exec sleep 60");
  sp<FullCallback> callback = new FullCallback(rec);
  board->setCallback(callback);
  ASSERT_EQ(start(), Result::SUCCESS);
  // 301 pieces: the tool's first line and the 300 numbers, in one or more bursts.
  size_t dropped = 0;
  ASSERT_TRUE(eventually([&] {
    dropped = 0;
    for (const std::string& e : errors()) {
      unsigned long d = 0;
      unsigned long o = 0;
      if (sscanf(e.c_str(), "dropped %lu of %lu events: the client took none for 200 ms", &d, &o) == 2 && d == o)
        dropped += d;
      else
        ADD_FAILURE() << e;
    }
    return dropped >= 301;
  }));
  EXPECT_EQ(dropped, 301u);
  EXPECT_LE(errors().size(), 301u);
  callback->full = false;
  ASSERT_TRUE(stb::testing::writeFile(go, ""));
  ASSERT_TRUE(rec->waitFor(1));
  EXPECT_EQ(events(*rec), Lines{"after\n"});
}

// Each start stops and reaps the previous tool: one live child, no zombie.
TEST_F(BoardFeed, OneToolAtATime) {
  tool("exec sleep 60");
  board->setCallback(new FakeCallback(rec));
  std::vector<pid_t> p;
  for (size_t i = 1; i <= 3; ++i) {
    ASSERT_EQ(start(), Result::SUCCESS);
    ASSERT_TRUE(eventually([&] {
      p = pids();
      return p.size() == i;
    }));
  }
  // A replaced tool that the event thread still holds for its round is reaped
  // when the round ends.
  EXPECT_TRUE(eventually([&] { return reaped(p[0]); }));
  EXPECT_TRUE(eventually([&] { return reaped(p[1]); }));
  EXPECT_TRUE(running(p[2]));
}

// The destructor joins the event thread and ends the feed: no delivery after.
TEST_F(BoardFeed, DestructorStopsTheFeed) {
  tool("while :; do echo tick; sleep 0.05; done");
  board->setCallback(new FakeCallback(rec));
  ASSERT_EQ(start(), Result::SUCCESS);
  ASSERT_TRUE(rec->waitFor(3));
  board.clear();
  size_t total = rec->count();
  ASSERT_EQ(pids().size(), 1u);
  EXPECT_TRUE(reaped(pids()[0]));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(rec->count(), total);
  EXPECT_EQ(Board::getCallback(), nullptr);
}

}  // namespace
