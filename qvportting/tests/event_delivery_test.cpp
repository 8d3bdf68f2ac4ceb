// Event delivery on each client's own delivery thread: a client that never
// answers holds up neither the driver threads nor injection, its queue is
// bounded, and a client may be closed from inside an event callback.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver_callbacks.h"
#include "inject_fixture.h"
#include "portting_fixture.h"
#include "recording_callback.h"

namespace porttingtest {
namespace {

namespace sim = qvhdi::sim;
using android::sp;
using android::hardware::hidl_vec;
using android::hardware::Return;
using android::hardware::Void;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Words = RecordingCallback::Words;

// A callback that runs a step inside each postEvent, on the delivery thread.
class ScriptedCallback : public vendor::velmorradigital::stbmedia::V1_0::IStbmediaCallback {
 public:
  explicit ScriptedCallback(std::function<void()> step) : step_(std::move(step)) {}
  Return<void> postEvent(const hidl_vec<uint32_t>& event) override {
    {
      std::lock_guard<std::mutex> l(mu_);
      events_.emplace_back(event.begin(), event.end());
    }
    step_();
    return Void();
  }
  Return<void> dmxEvent(const hidl_vec<uint32_t>&, const hidl_vec<uint8_t>&) override { return Void(); }
  size_t count() const {
    std::lock_guard<std::mutex> l(mu_);
    return events_.size();
  }

 private:
  std::function<void()> step_;
  mutable std::mutex mu_;
  std::vector<Words> events_;
};

template <typename Pred>
bool waitUntil(Pred pred, milliseconds timeout = seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return true;
}

bool registered(int64_t client) {
  for (int64_t id : portting::testing::clients()) {
    if (id == client) return true;
  }
  return false;
}

// Lets a held callback go however the test ends.
struct Release {
  sp<RecordingCallback> cb;
  ~Release() { cb->hold(false); }
};

class PorttingEventDeliveryTest : public PorttingTest {
 protected:
  void TearDown() override {
    if (held_ != nullptr) held_->hold(false);
    PorttingTest::TearDown();
  }
  // The fixture's client with a recording callback, subscribed to smart-card
  // status events of data id 7, held inside the first of them (status 0);
  // false when it never got there.
  bool holdInFirstEvent() {
    held_ = new RecordingCallback;
    portting_set_callback(client_, held_);
    portting::configClientCallback(client_, HIDL_COMMAND_NOTIFY_SMCARD, 7, 1);
    held_->hold(true);
    const uint32_t words[3] = {HIDL_COMMAND_NOTIFY_SMCARD, 7, 0};
    portting_notify(words, 3);
    return held_->waitEntered(1);
  }
  // A smart card opened through the command, and the client subscribed to
  // its status events (the driver's callback registered for it).
  uint32_t subscribedCard(int64_t client) {
    const Outcome open = run(client, Request(HIDL_COMMAND_SMC_OPEN).i32(0).i32(1));
    EXPECT_EQ(open.reply.size(), 2u);
    const uint32_t card = open.reply.size() == 2 ? open.reply[1] : 0;
    run(client, Request(HIDL_COMMAND_NOTIFY_SMCARD).i32(static_cast<int32_t>(card)).i32(1));
    EXPECT_TRUE(sim::smcCallbackSet(card));
    return card;
  }

  sp<RecordingCallback> held_;
};

// The client's own callback closes it: the close returns, the driver's event
// thread goes on, and the close is finished once the delivery has returned
// (the client's handles released, the client gone).
TEST_F(PorttingEventDeliveryTest, CloseFromInsideTheClientsOwnCallback) {
  const int64_t c = portting_open();
  const uint32_t desc = run(c, Request(HIDL_COMMAND_DESCRAMBLER_OPEN).i32(0).i32(0)).reply.at(1);
  std::atomic<bool> returned{false};
  std::atomic<bool> open_inside{false};
  sp<ScriptedCallback> cb = new ScriptedCallback([&] {
    if (returned.load()) return;
    portting_close(c);
    open_inside = sim::isOpen(desc);
    returned = true;
  });
  portting_set_callback(c, cb);
  const uint32_t card = subscribedCard(c);

  sim::Event e = sim::raiseSmcStatus(card, 1);
  EXPECT_EQ(e.wait(), sim::Event::State::Delivered) << "the driver's event thread went on";
  ASSERT_TRUE(waitUntil([&] { return returned.load(); })) << "portting_close returned inside the callback";
  EXPECT_TRUE(open_inside.load()) << "nothing is released while the delivery is in progress";
  ASSERT_TRUE(waitUntil([&] { return !sim::isOpen(desc) && !sim::isOpen(card); }));
  EXPECT_FALSE(registered(c));
  EXPECT_TRUE(portting::getClientCmdHandle(c).empty());
  // Later events reach nobody, and the driver thread keeps serving.
  smc_callback(card, 2);
  EXPECT_NE(sim::raiseSmcStatus(card, 3).wait(), sim::Event::State::Pending);
  ASSERT_TRUE(eventsDelivered());
  EXPECT_EQ(cb->count(), 1u);
}

// One client's callback closes another client whose delivery is in progress:
// the close returns at once (waiting could wait for ever on two callbacks
// that close each other), and the other client's close is finished when its
// delivery returns.
TEST_F(PorttingEventDeliveryTest, CloseOfAnotherClientFromInsideACallback) {
  const int64_t b = portting_open();
  sp<RecordingCallback> held = new RecordingCallback;
  portting_set_callback(b, held);
  const uint32_t desc = run(b, Request(HIDL_COMMAND_DESCRAMBLER_OPEN).i32(0).i32(0)).reply.at(1);
  portting::configClientCallback(b, HIDL_COMMAND_NOTIFY_SMCARD, 0x51, 1);
  held->hold(true);
  Release release{held};

  std::atomic<bool> returned{false};
  sp<ScriptedCallback> closer = new ScriptedCallback([&] {
    portting_close(b);
    returned = true;
  });
  portting_set_callback(client_, closer);
  const uint32_t first[3] = {HIDL_COMMAND_NOTIFY_SMCARD, 0x51, 1};
  portting_notify(first, 3);  // b's delivery: held
  ASSERT_TRUE(held->waitEntered(1));
  portting::configClientCallback(client_, HIDL_COMMAND_NOTIFY_SMCARD, 0x52, 1);
  const uint32_t second[3] = {HIDL_COMMAND_NOTIFY_SMCARD, 0x52, 1};
  portting_notify(second, 3);  // the closer's delivery: closes b
  ASSERT_TRUE(waitUntil([&] { return returned.load(); })) << "the close returned while b's delivery is held";
  EXPECT_FALSE(registered(b));
  EXPECT_TRUE(sim::isOpen(desc)) << "b's close waits for b's delivery";

  held->hold(false);
  ASSERT_TRUE(waitUntil([&] { return !sim::isOpen(desc); }));
  EXPECT_EQ(held->events(), (std::vector<Words>{{12, 0x51, 1}}));
}

// A client that never answers: the threads that raise events hand them off
// and go on; its queue keeps at most its bound, the rest is dropped and
// counted, and what was queued reaches it in order once it answers again.
TEST_F(PorttingEventDeliveryTest, AClientThatNeverAnswersHasABoundedQueue) {
  ASSERT_TRUE(holdInFirstEvent());
  const uint32_t kMore = portting::kMaxQueuedEvents + 76;
  std::thread driver([&] {
    for (uint32_t i = 1; i <= kMore; ++i) {
      const uint32_t w[3] = {HIDL_COMMAND_NOTIFY_SMCARD, 7, i};
      portting_notify(w, 3);
    }
  });
  driver.join();  // every event was handed off while the client still holds the first
  EXPECT_EQ(countErrorLines("]:event queue of client "), 1u) << "one line for the burst";

  held_->hold(false);
  ASSERT_TRUE(eventsDelivered());
  const std::vector<Words> got = held_->events();
  ASSERT_EQ(got.size(), portting::kMaxQueuedEvents + 1);
  for (uint32_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], (Words{12, 7, i})) << i;
  EXPECT_EQ(countErrorLines("]:76 events to client " + std::to_string(client_) +
                            " dropped: its event queue was full"),
            1u);
}

// The bound holds for demultiplexer data too, counted in bytes.
TEST_F(PorttingEventDeliveryTest, QueuedDemultiplexerDataIsBoundedInBytes) {
  portting::configClientCallback(client_, HIDL_COMMAND_NOTIFY_DMX_CHANNEL_DATA, 0x31, 1);
  ASSERT_TRUE(holdInFirstEvent());
  std::vector<uint8_t> mib(size_t(1) << 20, 0xA5);
  qv_hdi_dmx_data_block_s block = {static_cast<uint32_t>(mib.size()), mib.data()};
  qv_hdi_dmx_callback_data_s rec = {&block, 0x31, 0, 0, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(dmx_channel_data_callback(&rec), 0);
  mib.assign(mib.size(), 0);  // the driver's memory is its own again: the queue holds copies
  held_->hold(false);
  ASSERT_TRUE(eventsDelivered());
  const auto dmx = held_->dmx();
  EXPECT_EQ(dmx.size(), portting::kMaxQueuedBytes / (mib.size() + 5 * sizeof(uint32_t)));
  for (const auto& d : dmx) EXPECT_EQ(d.data, std::vector<uint8_t>(mib.size(), 0xA5));
}

// Injection with a subscribed client whose callback never answers: the
// injection task hands its lock event off, injects the whole file and
// answers its stop.
class InjectEventHandOffTest : public InjectTest {};

TEST_F(InjectEventHandOffTest, AClientThatNeverAnswersHoldsUpNeitherInjectionNorStop) {
  cb_->hold(true);
  Release release{cb_};
  const size_t size = 100 * 4700;
  const std::string path = writeFile("long.ts", size);
  EXPECT_EQ(startScan({"file://" + path}), (std::vector<uint32_t>{1}));
  ASSERT_TRUE(cb_->waitEntered(1)) << "the first lock event is inside the client's callback";
  ASSERT_TRUE(sim::waitInjected(handle(), size, seconds(20))) << "injection went on";
  EXPECT_EQ(sim::injected(handle()), pattern(size));
  qv_inject_url_data_disconnect();
  EXPECT_TRUE(portting::testing::injectSlots().empty()) << "the stop was answered: no slot left stopping";
  EXPECT_EQ(qv_task_testing_count(), tasksBefore_);
  cb_->hold(false);
  ASSERT_TRUE(eventsDelivered());
  ASSERT_FALSE(lockEvents(handle()).empty());
  EXPECT_EQ(lockEvents(handle())[0], (std::pair<uint32_t, uint32_t>{1, 3}));
}

}  // namespace
}  // namespace porttingtest
