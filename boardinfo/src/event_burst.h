#pragma once
// Delivery of one burst of input-event pieces (what one poll found waiting)
// to the client's callback, over oneway calls.
#include <stddef.h>

#include <chrono>
#include <string>

#include <vendor/velmorra/hardware/boardinfo/1.0/ICallback.h>

namespace vendor::velmorra::hardware::boardinfo::getevent {

// The transport refuses a oneway call while the client has too many of them
// still to run (or its socket is full). A refused piece is offered again,
// with a short back-off, until the client makes room; a client that takes
// nothing for `roomDeadline` is stalled: that piece is dropped, and the rest
// of the burst is offered once each without waiting (a piece that goes
// through ends the stall). The pieces dropped are counted and logged once,
// when the burst ends. A call that fails otherwise (a dead client) drops its
// piece silently.
class EventBurst {
 public:
  EventBurst(::android::sp<V1_0::ICallback> callback, std::chrono::milliseconds roomDeadline);
  // Logs the drops of the burst, if the client was found stalled.
  ~EventBurst();
  EventBurst(const EventBurst&) = delete;
  EventBurst& operator=(const EventBurst&) = delete;

  void deliver(const std::string& piece);

 private:
  const ::android::sp<V1_0::ICallback> callback_;
  const std::chrono::milliseconds roomDeadline_;
  bool stalled_ = false;      // the client took nothing for roomDeadline_
  bool everStalled_ = false;  // some piece of the burst was dropped for want of room
  size_t offered_ = 0;
  size_t dropped_ = 0;        // pieces not delivered, whatever the reason
};

}  // namespace vendor::velmorra::hardware::boardinfo::getevent
