#pragma once
// A client's event mailbox: the events handed to the client, in the order
// they were handed off, and the one thread that delivers them to the client's
// callback. Driver threads and injection tasks only hand events off (they
// never wait for a client); a client that is slow or never answers holds up
// its own deliveries only.
//
// A mailbox holds at most kMaxQueuedEvents events and kMaxQueuedBytes bytes;
// what does not fit is dropped, counted and logged (once when a burst of
// drops starts, once with the count when the queue has drained).
//
// Lock: each mailbox's mutex guards its queue and state. It is taken alone,
// or after the lock of the list of reapDeliveryThreads; nothing is called
// and nothing is logged under it (no callback, no driver call, no last
// reference to a callback object).
#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <utils/StrongPointer.h>
#include <vendor/velmorradigital/stbmedia/1.0/IStbmediaCallback.h>

namespace portting {

using CallbackRef = android::sp<vendor::velmorradigital::stbmedia::V1_0::IStbmediaCallback>;

constexpr size_t kMaxQueuedEvents = 1024;           // per client
constexpr size_t kMaxQueuedBytes = size_t(8) << 20;  // per client, words and data

// One event, shared by every client it goes to.
struct Event {
  enum class Kind { kPost, kDmx };
  Kind kind = Kind::kPost;
  std::vector<uint32_t> words;  // postEvent words, or the dmxEvent header
  std::vector<uint8_t> data;    // dmxEvent data
  size_t bytes() const { return words.size() * sizeof(uint32_t) + data.size(); }
};
using EventPtr = std::shared_ptr<const Event>;

// Delivers one event to one callback, logging a failed transport status
// (callback_events.cpp).
void deliverEvent(const Event& event, const CallbackRef& callback);

class EventMailbox : public std::enable_shared_from_this<EventMailbox> {
 public:
  explicit EventMailbox(int64_t client) : client_(client) {}
  EventMailbox(const EventMailbox&) = delete;
  EventMailbox& operator=(const EventMailbox&) = delete;

  // Starts the delivery thread, once; a mailbox being closed starts none.
  static void start(const std::shared_ptr<EventMailbox>& self);

  // Queues `event` for `callback` (the client's callback when the event was
  // raised). False when it was dropped: the mailbox is closed or full.
  bool post(const EventPtr& event, const CallbackRef& callback);

  // Stops the deliveries: queued events are dropped and no event is taken
  // any more. `finish` (the rest of the client's close) runs once no
  // delivery to the client is in progress any more:
  //  - on a thread that delivers no events, here, after waiting for a
  //    delivery in progress to return;
  //  - on a delivery thread (from inside a client's event callback, also
  //    this client's own), on this mailbox's thread when its delivery in
  //    progress returns; close returns at once.
  void close(std::function<void()> finish);

  // Waits until the queue is empty and no delivery is in progress; false
  // on time-out.
  bool waitIdle(std::chrono::milliseconds timeout);

 private:
  struct Pending {
    EventPtr event;
    CallbackRef callback;
  };
  void run();

  const int64_t client_;
  std::mutex mu_;
  std::condition_variable cv_;                 // work queued, or closing
  std::condition_variable idle_cv_;            // the queue drained
  std::deque<Pending> queue_;                  // guarded by mu_
  size_t queued_bytes_ = 0;                    // guarded by mu_
  uint64_t dropped_ = 0;                       // guarded by mu_: in the current burst
  bool delivering_ = false;                    // guarded by mu_
  bool started_ = false;                       // guarded by mu_
  bool closing_ = false;                       // guarded by mu_
  bool done_ = false;                          // guarded by mu_: the thread ran its last step
  std::function<void()> finish_;               // guarded by mu_
  std::thread thread_;                         // guarded by mu_; taken by close()

  friend void reapDeliveryThreads(bool wait_all);
};

// Joins the delivery threads of mailboxes closed from a delivery thread:
// those whose thread has finished, or all of them (waiting) when `wait_all`.
// Never called on a delivery thread. Its list's lock is taken before a
// mailbox's mutex.
void reapDeliveryThreads(bool wait_all);

// True on a mailbox's delivery thread.
bool onDeliveryThread();

}  // namespace portting
