#pragma once
// An in-process client callback for the layer's tests: records every event,
// can answer as a dead client does (a failed transport status), and can hold
// a delivery until the test lets it go.
#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include <hidl/Status.h>
#include <vendor/velmorradigital/stbmedia/1.0/IStbmediaCallback.h>

namespace porttingtest {

class RecordingCallback : public vendor::velmorradigital::stbmedia::V1_0::IStbmediaCallback {
 public:
  using Words = std::vector<uint32_t>;

  android::hardware::Return<void> postEvent(const android::hardware::hidl_vec<uint32_t>& event) override {
    std::unique_lock<std::mutex> l(mu_);
    ++entered_;
    cv_.notify_all();
    cv_.wait(l, [this] { return !holding_; });
    events_.emplace_back(event.begin(), event.end());
    cv_.notify_all();
    if (dead_) return android::hardware::Status::fromExceptionCode(android::hardware::Status::EX_TRANSACTION_FAILED);
    return android::hardware::Void();
  }
  android::hardware::Return<void> dmxEvent(const android::hardware::hidl_vec<uint32_t>& header,
                                           const android::hardware::hidl_vec<uint8_t>& data) override {
    std::lock_guard<std::mutex> l(mu_);
    dmx_.push_back({Words(header.begin(), header.end()), std::vector<uint8_t>(data.begin(), data.end())});
    if (dead_) return android::hardware::Status::fromExceptionCode(android::hardware::Status::EX_TRANSACTION_FAILED);
    return android::hardware::Void();
  }

  std::vector<Words> events() const {
    std::lock_guard<std::mutex> l(mu_);
    return events_;
  }
  struct Dmx {
    Words header;
    std::vector<uint8_t> data;
  };
  std::vector<Dmx> dmx() const {
    std::lock_guard<std::mutex> l(mu_);
    return dmx_;
  }
  // Forgets the events received so far.
  void clear() {
    std::lock_guard<std::mutex> l(mu_);
    events_.clear();
    dmx_.clear();
  }
  void setDead(bool dead) {
    std::lock_guard<std::mutex> l(mu_);
    dead_ = dead;
  }
  // While held, postEvent waits inside the call.
  void hold(bool on) {
    std::lock_guard<std::mutex> l(mu_);
    holding_ = on;
    cv_.notify_all();
  }
  bool waitEntered(size_t n) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::seconds(10), [&] { return entered_ >= n; });
  }
  bool waitEvents(size_t n) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::seconds(10), [&] { return events_.size() >= n; });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Words> events_;
  std::vector<Dmx> dmx_;
  size_t entered_ = 0;
  bool dead_ = false;
  bool holding_ = false;
};

}  // namespace porttingtest
