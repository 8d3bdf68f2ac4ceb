// Delivery of a burst of input-event pieces: waits for room, counts drops.
#define LOG_TAG "BI_SERVER"
#include "event_burst.h"

#include <algorithm>
#include <thread>
#include <utility>

#include <hidl/Status.h>
#include <log/log.h>

namespace vendor::velmorra::hardware::boardinfo::getevent {

namespace {

using ::android::hardware::Return;
using ::android::hardware::Status;

// Back-off between two offers of a refused piece: doubles from the first to
// the last value.
constexpr std::chrono::milliseconds kFirstBackoff(1);
constexpr std::chrono::milliseconds kLastBackoff(16);

// The transport had no room for the call (the client is alive).
bool refusedForRoom(const Status& s) {
  return s.exceptionCode() == Status::EX_TRANSACTION_FAILED &&
         s.transactionError() == ::android::FAILED_TRANSACTION;
}

}  // namespace

EventBurst::EventBurst(::android::sp<V1_0::ICallback> callback, std::chrono::milliseconds roomDeadline)
    : callback_(std::move(callback)), roomDeadline_(roomDeadline) {}

EventBurst::~EventBurst() {
  if (everStalled_) {
    ALOGE("dropped %zu of %zu events: the client took none for %lld ms", dropped_, offered_,
          static_cast<long long>(roomDeadline_.count()));
  }
}

void EventBurst::deliver(const std::string& piece) {
  ++offered_;
  const auto giveUp = std::chrono::steady_clock::now() + roomDeadline_;
  std::chrono::milliseconds backoff = kFirstBackoff;
  for (;;) {
    Return<void> ret = callback_->notifyEvent(piece);
    if (ret.isOk()) {
      stalled_ = false;
      return;
    }
    if (!refusedForRoom(ret.getStatus())) {
      ++dropped_;  // a dead client: the feed carries on
      return;
    }
    if (stalled_ || std::chrono::steady_clock::now() >= giveUp) {
      stalled_ = true;
      everStalled_ = true;
      ++dropped_;
      return;
    }
    std::this_thread::sleep_for(backoff);
    backoff = std::min(backoff * 2, kLastBackoff);
  }
}

}  // namespace vendor::velmorra::hardware::boardinfo::getevent
