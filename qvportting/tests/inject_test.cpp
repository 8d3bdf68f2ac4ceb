// The transport-stream injector without a network: URL parsing, file
// sources, lock events, the slot table and stopping.
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include <utils/String16.h>

#include "inject_fixture.h"
#include "inject_slot.h"
#include "inject_task.h"
#include "injector_link.h"

namespace porttingtest {
namespace {

namespace sim = qvhdi::sim;
using portting::testing::injectSlots;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

size_t countContaining(const std::vector<std::string>& lines, const std::string& part) {
  size_t n = 0;
  for (const auto& l : lines) n += l.find(part) != std::string::npos ? 1 : 0;
  return n;
}

// URLs that need no network: what is parsed, logged and started.
TEST_F(InjectTest, UrlTableWithoutNetwork) {
  const std::string path = writeFile("a.ts", 100);
  const std::string fifo = dir_.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string longPath = "/" + std::string(299, 'p');
  std::string longRtsp = "rtsp://10.1.2.3:554/";
  longRtsp += std::string(4096 - longRtsp.size(), 'q');
  struct Row {
    const char* name;
    std::string url;
    bool started;
    std::vector<std::string> lines;  // each logged once
  };
  const std::vector<Row> rows = {
      {"file with the third slash", "file://" + path, true, {"]:type:0", "]:file:" + path}},
      {"file without the third slash", "file://" + path.substr(1), true, {"]:type:0", "]:file:" + path}},
      {"udp without address and port", "udp://", false,
       {"]:type:1",
        "]:CHECK_PRINT(5 == sscanf(p_url, \"%d.%d.%d.%d:%d\", &ip0, &ip1, &ip2, &ip3, &port))",
        "]:ip:0.0.0.0", "]:port:0", "]:change:0", "]:CHECK_BREAK(portInRange(p_inj))", "]:start failed"}},
      {"rtp with a port out of range", "rtp://239.1.1.1:70000", false,
       {"]:type:3", "]:address byte or port out of range, url refused: rtp://239.1.1.1:70000"}},
      {"a port that wraps at 32 bits", "udp://239.1.1.1:4294967297", false,
       {"]:type:1", "]:address byte or port out of range, url refused: udp://239.1.1.1:4294967297"}},
      {"an address byte that wraps at 32 bits", "udp://239.1.1.4294967297:5000", false,
       {"]:address byte or port out of range, url refused: udp://239.1.1.4294967297:5000"}},
      {"an address byte above 255", "udp://239.1.1.256:5000", false,
       {"]:address byte or port out of range, url refused: udp://239.1.1.256:5000"}},
      {"a URL of 4096 bytes", longRtsp, false, {"]:type:5", "]:port:554", "]:start failed"}},
      {"a URL of 4097 bytes", longRtsp + "x", false, {"]:source url of 4097 bytes refused (at most 4096)"}},
      {"no scheme", path, false, {"]:start failed"}},
      {"rtsp", "rtsp://10.1.2.3:554/change=true", false,
       {"]:type:5", "]:ip:10.1.2.3", "]:port:554", "]:change:1", "]:start failed"}},
      {"a path of 300 characters", "file://" + longPath, false, {"]:type:0", "]:CHECK_RET(len <= kMaxName)"}},
      {"a FIFO", "file://" + fifo, false,
       {"]:CHECK_BREAK(0 == fstat(fd, &st) && S_ISREG(st.st_mode))", "]:start failed"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    log_.clear();
    EXPECT_EQ(startScan({r.url}), (std::vector<uint32_t>{1}));
    const std::vector<std::string> lines = logTexts();
    EXPECT_EQ(countContaining(lines, "]:source url:" + r.url), r.url.size() <= 4096 ? 1u : 0u);
    for (const std::string& l : r.lines) EXPECT_EQ(countContaining(lines, l), 1u) << l;
    // A URL refused while it is parsed starts no task at all.
    if (r.lines.back().find("refused") != std::string::npos) {
      EXPECT_EQ(countContaining(lines, "]:prepare to inject ..."), 0u);
    }
    const auto slots = injectSlots();
    if (r.started) {
      ASSERT_EQ(slots.size(), 1u);
      EXPECT_EQ(slots[0].url_type, 0u);
      EXPECT_EQ(slots[0].file_name, path);
      EXPECT_EQ(slots[0].size_earch, 4700u);
      EXPECT_EQ(slots[0].state, 2);
      EXPECT_EQ(countContaining(lines, "]:start failed"), 0u);
    } else {
      EXPECT_TRUE(slots.empty()) << "a failed start frees its slot at once";
    }
    EXPECT_TRUE(portting::testing::stopAllInjections());
    EXPECT_EQ(qv_task_testing_count(), tasksBefore_);
  }
  // The sscanf line names the text after the scheme, and a too long path
  // starts no task at all.
  log_.clear();
  startScan({"file://" + longPath});
  EXPECT_EQ(countContaining(logTexts(), "]:prepare to inject ..."), 0u);
}

// The file case: 10000 bytes in chunks of 4700, 4700 and 600; events only
// when the count changes; after 500 empty reads (3, 1) once; the task keeps
// polling until it is stopped.
TEST_F(InjectTest, TenThousandByteFileRaisesItsEvents) {
  const std::string path = writeFile("ten.ts", 10000);
  EXPECT_EQ(startScan({"file://" + path}), (std::vector<uint32_t>{1}));
  ASSERT_TRUE(waitLockEvents(handle(), 3));
  EXPECT_EQ(countErrorLines("]:reading data error len=0,last=600"), 1u);
  EXPECT_EQ(sim::injected(handle()), pattern(10000));
  const auto calls = sim::callsOf(sim::Fn::qv_hdi_av_inject_data);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].arg("len").value, 4700u);
  EXPECT_EQ(calls[1].arg("len").value, 4700u);
  EXPECT_EQ(calls[2].arg("len").value, 600u);
  EXPECT_EQ(lockEvents(handle()), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 3}, {1, 3}, {3, 1}}));
  EXPECT_EQ(lockStatus(), (std::vector<uint32_t>{1, 1}));
  std::this_thread::sleep_for(seconds(1));
  EXPECT_EQ(lockEvents(handle()).size(), 3u);
  ASSERT_EQ(injectSlots().size(), 1u);
  EXPECT_EQ(injectSlots()[0].ended, 0) << "the task polls on";
}

// A file at its end: after the silence time the task raises (3, 1), then
// sleeps until told to stop, and the stop is answered at once (a task that
// looked only at a time-out would leave its slot stopping after 2 s). The
// unlock comes no sooner than the silence time after the last chunk.
TEST_F(InjectTest, AFileAtItsEndSleepsAndStopsAtOnce) {
  portting::testing::ScopedInjectSilence silence(milliseconds(300));
  const std::string path = writeFile("end.ts", 4700);
  const auto t0 = steady_clock::now();
  startScan({"file://" + path});
  ASSERT_TRUE(waitLockEvents(handle(), 2));
  EXPECT_GE(steady_clock::now() - t0, milliseconds(300));
  EXPECT_EQ(lockEvents(handle()), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 3}, {3, 1}}));
  std::this_thread::sleep_for(milliseconds(100));
  const uint64_t waits = injectSlots().at(0).waits;
  std::this_thread::sleep_for(seconds(1));
  EXPECT_EQ(injectSlots().at(0).waits, waits) << "the task sleeps";
  log_.clear();
  qv_inject_url_data_disconnect();
  EXPECT_TRUE(injectSlots().empty());
  EXPECT_EQ(countErrorLines("CHECK_BREAK"), 0u);
  EXPECT_EQ(lockEvents(handle()).size(), 2u);
}

// Events go out only while the injecter's switch is on, and only for the
// first URL of a request: three URLs, three slots, one set of events.
TEST_F(InjectTest, ThreeUrlsGiveThreeSlotsAndOnlyTheFirstRaisesEvents) {
  const std::string a = writeFile("a.ts", 10000), b = writeFile("b.ts", 10000), c = writeFile("c.ts", 10000);
  EXPECT_EQ(startScan({"file://" + a, "file://" + b, "file://" + c}), (std::vector<uint32_t>{1}));
  const auto slots = injectSlots();
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(slots[0].is_first, 1);
  EXPECT_EQ(slots[1].is_first, 0);
  EXPECT_EQ(slots[2].is_first, 0);
  ASSERT_TRUE(sim::waitInjected(handle(), 30000, seconds(20)));
  ASSERT_TRUE(waitLockEvents(handle(), 3));
  // The others' ends of data would have come within a second.
  std::this_thread::sleep_for(seconds(1));
  EXPECT_EQ(lockEvents(handle()).size(), 3u);

  // Injecter 104's switch is off: nothing.
  EXPECT_TRUE(portting::testing::stopAllInjections());
  EXPECT_EQ(startScan({"file://" + a}, 104), (std::vector<uint32_t>{1}));
  ASSERT_TRUE(sim::waitInjected(handle(104), 10000, seconds(20)));
  std::this_thread::sleep_for(seconds(1));
  EXPECT_TRUE(lockEvents(handle(104)).empty());
}

TEST_F(InjectTest, SixtyFourSlotsThenTheSocketFullLine) {
  const std::string a = writeFile("a.ts", 188);
  std::vector<std::string> urls(65, "file://" + a);
  EXPECT_EQ(startScan(urls), (std::vector<uint32_t>{1}));
  EXPECT_EQ(injectSlots().size(), 64u);
  EXPECT_EQ(countErrorLines("]:socket full(64),please set max or close some one"), 1u);
  EXPECT_EQ(qv_task_testing_count(), tasksBefore_ + 64);
}

// A restart stops the slots of its own injecter only.
TEST_F(InjectTest, RestartStopsOnlyItsOwnInjectersSlots) {
  const std::string a = writeFile("a.ts", 188);
  startScan({"file://" + a, "file://" + a}, 103);
  startScan({"file://" + a}, 104);
  ASSERT_EQ(injectSlots().size(), 3u);
  startScan({"file://" + a}, 103);
  const auto slots = injectSlots();
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[0].handle, handle(103));
  EXPECT_EQ(slots[0].index, 0) << "the new URL took the first slot freed";
  EXPECT_EQ(slots[1].handle, handle(104));
  EXPECT_EQ(slots[1].index, 2);
}

// A slot used before starts with every field at its start value: here the
// long path of its last use leaves nothing behind the new, shorter one.
TEST_F(InjectTest, AReusedSlotStartsClean) {
  const std::string longName = writeFile(std::string(150, 'n') + ".ts", 188);
  const std::string shortName = writeFile("s.ts", 188);
  startScan({"file://" + longName});
  ASSERT_TRUE(sim::waitInjected(handle(), 188, seconds(20)));
  EXPECT_TRUE(portting::testing::stopAllInjections());
  startScan({"file://" + shortName});
  const auto slots = injectSlots();
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0].index, 0);
  EXPECT_EQ(slots[0].ended, 0);
  std::vector<uint8_t> expected(256, 0);
  memcpy(expected.data(), shortName.data(), shortName.size());
  EXPECT_EQ(slots[0].file_name_raw, expected);
}

// A handle that is no injecter's starts nothing, whatever type it claims.
TEST_F(InjectTest, AMismatchedHandleStartsNothing) {
  const std::string a = writeFile("a.ts", 188);
  const uint32_t dmd = qv_frontend_type2handle(1);
  for (uint32_t h : {dmd, 0x7777u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(startScanOn(h, 103, {"file://" + a}), (std::vector<uint32_t>{0}));
    EXPECT_TRUE(injectSlots().empty());
  }
  EXPECT_EQ(qv_task_testing_count(), tasksBefore_);
}

// Stopping: during the flow, after a failed start, after the task ended on a
// failed injection.
TEST_F(InjectTest, StopInEveryState) {
  const std::string big = writeFile("big.ts", 4 << 20);
  sim::setSinkMode(sim::SinkMode::Count);
  startScan({"file://" + big});
  ASSERT_TRUE(sim::waitInjected(handle(), 4700, seconds(20)));
  qv_inject_url_data_disconnect();
  EXPECT_TRUE(injectSlots().empty());
  EXPECT_EQ(qv_task_testing_count(), tasksBefore_);
  EXPECT_EQ(qv_queue_testing_live_count(), queuesBefore_);

  startScan({"nothing"});
  qv_inject_url_data_disconnect();
  EXPECT_TRUE(injectSlots().empty());

  sim::setResult(sim::Fn::qv_hdi_av_inject_data, QV_FAILED);
  log_.clear();
  startScan({"file://" + big});
  ASSERT_TRUE(sim::waitForCalls(sim::Fn::qv_hdi_av_inject_data, 1, seconds(20)));
  const auto until = steady_clock::now() + seconds(20);
  while (injectSlots().at(0).ended == 0 && steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(5));
  EXPECT_EQ(countErrorLines("]:qv_hdi_av_inject_data failed!"), 1u);
  EXPECT_EQ(lockStatus(), (std::vector<uint32_t>{1, 1})) << "a task that ended clears its data status";
  qv_inject_url_data_disconnect();
  EXPECT_TRUE(injectSlots().empty());
  EXPECT_EQ(qv_task_testing_count(), tasksBefore_);
}

// A task that does not end within 2 s leaves its slot stopping: the stop
// returns, the slot is not handed out, and a later command frees it once
// the task has ended.
TEST_F(InjectTest, AStopThatTimesOutLeavesTheSlotStoppingUntilReclaimed) {
  const std::string a = writeFile("a.ts", 10000);
  sim::hang(sim::Fn::qv_hdi_av_inject_data);
  startScan({"file://" + a});
  ASSERT_TRUE(sim::waitHung(sim::Fn::qv_hdi_av_inject_data, 1, seconds(20)));
  const auto t0 = steady_clock::now();
  qv_inject_url_data_disconnect();
  EXPECT_GE(steady_clock::now() - t0, milliseconds(2000));
  auto slots = injectSlots();
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0].state, 3);
  // Not handed out, not stopped again.
  startScan({"file://" + a}, 104);
  slots = injectSlots();
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[1].index, 1);
  sim::release(sim::Fn::qv_hdi_av_inject_data);
  const auto until = steady_clock::now() + seconds(20);
  while (injectSlots().at(0).ended == 0 && steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(5));
  EXPECT_EQ(injectSlots().at(0).ended, 1);
  // The next command reclaims it.
  EXPECT_EQ(lockStatus(104).size(), 2u);
  qv_inject_destroy(0);
  slots = injectSlots();
  for (const auto& s : slots) EXPECT_NE(s.index, 0);
}

// A task that does not answer its start within 5 s: the start-scan returns,
// the slot is left stopping and never handed out, and later commands free
// it once the task has ended.
TEST_F(InjectTest, AStartThatTimesOutLeavesTheSlotStoppingUntilReclaimed) {
  const std::string a = writeFile("a.ts", 188);
  portting::testing::holdInjectionStarts(true);
  const auto t0 = steady_clock::now();
  EXPECT_EQ(startScan({"file://" + a}), (std::vector<uint32_t>{1}));
  EXPECT_GE(steady_clock::now() - t0, milliseconds(5000));
  EXPECT_EQ(countErrorLines(
                "]:CHECK_BREAK(INJECT_CMD_START_SUCCESS == (cmd = queue_read_cmd(p_inj->queue.from, kStartWaitMs)))"),
            1u);
  auto slots = injectSlots();
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0].state, 3);
  portting::testing::holdInjectionStarts(false);
  // A new start-scan neither waits for it nor takes its slot.
  EXPECT_EQ(startScan({"file://" + a}, 104), (std::vector<uint32_t>{1}));
  slots = injectSlots();
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[1].index, 1);
  // The task stops by itself on the stop it was sent; commands free the slot.
  const auto until = steady_clock::now() + seconds(20);
  while (!injectSlots().empty() && injectSlots()[0].index == 0 && steady_clock::now() < until) {
    qv_inject_destroy(0);
    std::this_thread::sleep_for(milliseconds(5));
  }
  for (const auto& s : injectSlots()) EXPECT_NE(s.index, 0);
}

template <typename Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds timeout) {
  const auto until = steady_clock::now() + timeout;
  while (!pred()) {
    if (steady_clock::now() > until) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

// A task's last message waits for room in its answer queue, so it is never
// lost: here the command thread has not yet taken the message before it (a
// start answer left behind by a start that timed out) when the task ends.
// The task runs on a slot set up by hand, as the command thread does.
TEST_F(InjectTest, ATasksLastMessageWaitsForRoom) {
  using namespace portting::inject;
  const std::string a = writeFile("a.ts", 188);
  struct Row {
    const char* name;
    std::string path;     // the file source
    uint32_t untaken;     // queued for the command thread before the task starts (0: none)
    uint32_t waiting;     // the message in the way when the task ends
    uint32_t last;        // the task's last message
    const char* lastLine;  // logged just before the task sends it
  };
  const std::vector<Row> rows = {
      {"stopped after its start", a, 0, INJECT_CMD_START_SUCCESS, INJECT_CMD_STOPED, "]:stoped"},
      {"a failed start", dir_.file("missing.ts"), INJECT_CMD_STOPED, INJECT_CMD_STOPED, INJECT_CMD_START_FAILED,
       "]:start failed"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    log_.clear();
    inject_stream_t* p = claimSlot(handle(), 0);
    ASSERT_NE(p, nullptr);
    p->url_type = URL_FILE;
    snprintf(p->file_name, sizeof p->file_name, "%s", r.path.c_str());
    ASSERT_EQ(qv_queue_create(&p->queue.to, "inject_test_to", 1), QV_SUCCESS);
    ASSERT_EQ(qv_queue_create(&p->queue.from, "inject_test_from", 1), QV_SUCCESS);
    // The stop is already waiting: the task ends at its first chunk.
    ASSERT_EQ(sendToTask(p, INJECT_CMD_TO_STOP), QV_SUCCESS);
    if (r.untaken != 0) {
      ASSERT_EQ(queue_write_cmd(p->queue.from, r.untaken), QV_SUCCESS);
    }
    ASSERT_EQ(qv_task_create(&p->task_id, "inject_test_task", (qv_task_entry_t)inject_ts_task, p, NULL, 128 * 1024,
                             QV_TASK_PRIORITY_NORMAL),
              QV_SUCCESS);
    EXPECT_TRUE(waitUntil([&] { return countContaining(logTexts(), r.lastLine) == 1; }, seconds(20)));
    // The queue is full: the task waits there and does not end.
    EXPECT_FALSE(waitUntil([&] { return p->ended.load() != 0; }, milliseconds(500)));
    EXPECT_EQ(queue_read_cmd(p->queue.from, 0), r.waiting);
    EXPECT_EQ(queue_read_cmd(p->queue.from, 20000), r.last);
    EXPECT_TRUE(waitUntil([&] { return p->ended.load() != 0; }, seconds(20)));
    finishSlot(p);
    EXPECT_TRUE(injectSlots().empty());
  }
}

// Two command threads start and stop at once on two injecters.
TEST_F(InjectTest, TwoCommandThreadsAtOnce) {
  const std::string a = writeFile("a.ts", 50000);
  std::atomic<int> go{0};
  auto worker = [&](int type) {
    while (go.load() == 0) std::this_thread::yield();
    for (int round = 0; round < 3; ++round) {
      android::Parcel urls;
      for (int i = 0; i < 3; ++i) urls.writeString16(android::String16(("file://" + a).c_str()));
      urls.writeString16(android::String16());
      urls.setDataPosition(0);
      EXPECT_EQ(qv_inject_parse_url(handle(type), urls), 1);
    }
    for (int i = 0; i < 4; ++i) qv_inject_url_data_disconnect();
  };
  std::thread t1(worker, 100), t2(worker, 101);
  go.store(1);
  t1.join();
  t2.join();
  EXPECT_TRUE(portting::testing::stopAllInjections());
  EXPECT_EQ(qv_task_testing_count(), tasksBefore_);
  EXPECT_EQ(qv_queue_testing_live_count(), queuesBefore_);
}

}  // namespace
}  // namespace porttingtest
