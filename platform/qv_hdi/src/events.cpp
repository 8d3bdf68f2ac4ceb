// Callbacks of the libqv_hdi stand-in: raised by tests, run one at a time on
// the stand-in's event thread, never while Sim::mu is held.
#include "core.h"

namespace qvhdi::sim {

using detail::currentTid;
using detail::Sim;

struct Event::Shared {
  std::mutex mu;  // guards the fields below
  std::condition_variable cv;
  State state = State::Pending;
  int64_t result = 0;
  uint64_t tid = 0;
  size_t calls = 0;
  void finish(State st, int64_t r, size_t n) {
    std::lock_guard<std::mutex> lk(mu);
    state = st;
    result = r;
    calls = n;
    tid = currentTid();
    cv.notify_all();
  }
};

Event::State Event::wait(milliseconds timeout) const {
  std::unique_lock<std::mutex> lk(s_->mu);
  s_->cv.wait_for(lk, timeout, [&] { return s_->state != State::Pending; });
  return s_->state;
}
int64_t Event::result() const {
  std::lock_guard<std::mutex> lk(s_->mu);
  return s_->result;
}
uint64_t Event::threadId() const {
  std::lock_guard<std::mutex> lk(s_->mu);
  return s_->tid;
}
size_t Event::calls() const {
  std::lock_guard<std::mutex> lk(s_->mu);
  return s_->calls;
}

namespace detail {

void Worker::post(std::function<void()> task) {
  std::lock_guard<std::mutex> lk(mu_);
  q_.push_back(std::move(task));
  if (!started_) {
    started_ = true;
    // Runs for the life of the process, like the driver's own threads.
    std::thread([this] { loop(); }).detach();
  }
  cv_.notify_all();
}

void Worker::waitIdle() {
  std::unique_lock<std::mutex> lk(mu_);
  cv_.wait(lk, [&] { return q_.empty() && !busy_; });
}

void Worker::loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lk(mu_);
      cv_.wait(lk, [&] { return !q_.empty(); });
      task = std::move(q_.front());
      q_.pop_front();
      busy_ = true;
    }
    task();
    std::lock_guard<std::mutex> lk(mu_);
    busy_ = false;
    cv_.notify_all();
  }
}

}  // namespace detail

namespace {

// Posts `deliver`, which answers the outcome; the event records it.
Event post(std::function<void(Event::Shared&)> deliver) {
  auto shared = std::make_shared<Event::Shared>();
  Sim::get().events.post([shared, deliver = std::move(deliver)] { deliver(*shared); });
  return Event(shared);
}

}  // namespace

Event raiseDmxChannelData(uint32_t channel_id, const std::vector<uint8_t>& data, uint32_t word2, uint32_t word3,
                          uint32_t word4, bool nullBlock) {
  return post([=](Event::Shared& ev) {
    qv_hdi_dmx_channel_callback_t cb = nullptr;
    {
      Sim& s = Sim::get();
      std::lock_guard<std::mutex> lk(s.mu);
      auto it = s.dmx.find(channel_id);
      if (it != s.dmx.end() && !it->second.heldBack) cb = it->second.cb;
    }
    if (cb == nullptr) return ev.finish(Event::State::Dropped, 0, 0);
    std::vector<uint8_t> bytes = data;  // the driver's buffer for the time of the call
    qv_hdi_dmx_data_block_s block{uint32_t(bytes.size()), bytes.empty() ? nullptr : bytes.data()};
    qv_hdi_dmx_callback_data_s record{nullBlock ? nullptr : &block, channel_id, word2, word3, word4};
    int r = cb(&record);
    ev.finish(Event::State::Delivered, r, 1);
  });
}

Event raiseAvEvent(uint32_t av_handle, uint32_t event, const std::vector<uint8_t>& record, bool null) {
  return post([=](Event::Shared& ev) {
    qv_hdi_av_evt_callback_t cb = nullptr;
    {
      Sim& s = Sim::get();
      std::lock_guard<std::mutex> lk(s.mu);
      auto it = s.avEvents.find({av_handle, event});
      if (it != s.avEvents.end() && it->second.enabled) cb = it->second.cb;
    }
    if (cb == nullptr) return ev.finish(Event::State::Dropped, 0, 0);
    std::vector<uint8_t> bytes = record;
    bytes.resize(std::max<size_t>(bytes.size(), sizeof(qv_hdi_av_status_s)));  // room for the larger block
    cb(av_handle, event, null ? nullptr : bytes.data());
    ev.finish(Event::State::Delivered, 0, 1);
  });
}

Event raisePvrEvent(uint32_t handle, uint32_t event) {
  return post([=](Event::Shared& ev) {
    std::vector<std::pair<qv_hdi_pvr_callback_t, uint32_t>> regs;
    {
      Sim& s = Sim::get();
      std::lock_guard<std::mutex> lk(s.mu);
      auto it = s.pvr.find(event);
      if (it != s.pvr.end()) regs = it->second;
    }
    if (regs.empty()) return ev.finish(Event::State::Dropped, 0, 0);
    for (const auto& [cb, user] : regs) cb(handle, event, user, nullptr);
    ev.finish(Event::State::Delivered, 0, regs.size());
  });
}

Event raiseSmcStatus(uint32_t handle, uint32_t status) {
  return post([=](Event::Shared& ev) {
    qv_hdi_smc_callback_t cb = nullptr;
    {
      Sim& s = Sim::get();
      std::lock_guard<std::mutex> lk(s.mu);
      auto it = s.smc.find(handle);
      if (it != s.smc.end()) cb = it->second;
    }
    if (cb == nullptr) return ev.finish(Event::State::Dropped, 0, 0);
    cb(handle, status);
    ev.finish(Event::State::Delivered, 0, 1);
  });
}

CallbackState dmxCallbackState(uint32_t channel_id) {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> lk(s.mu);
  auto it = s.dmx.find(channel_id);
  if (it == s.dmx.end()) return CallbackState::None;
  return it->second.heldBack ? CallbackState::HeldBack : CallbackState::Deliver;
}

CallbackState avEventState(uint32_t av_handle, uint32_t event) {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> lk(s.mu);
  auto it = s.avEvents.find({av_handle, event});
  if (it == s.avEvents.end()) return CallbackState::None;
  return it->second.enabled ? CallbackState::Deliver : CallbackState::HeldBack;
}

size_t pvrRegistrations(uint32_t event) {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> lk(s.mu);
  auto it = s.pvr.find(event);
  return it == s.pvr.end() ? 0 : it->second.size();
}

bool smcCallbackSet(uint32_t handle) {
  Sim& s = Sim::get();
  std::lock_guard<std::mutex> lk(s.mu);
  return s.smc.count(handle) != 0;
}

}  // namespace qvhdi::sim
