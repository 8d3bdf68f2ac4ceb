// Client event mailboxes and their delivery threads.
#define PORTTING_UNIT "Callback.cpp"
#include "event_mailbox.h"

#include <string>
#include <system_error>
#include <utility>

#include "portting_log.h"

namespace portting {
namespace {

thread_local const EventMailbox* tl_delivering_for = nullptr;

// Delivery threads of mailboxes closed from a delivery thread, with their
// mailboxes (for the done flag), to be joined by a thread that delivers
// nothing. Lock: taken before a mailbox's mutex, held only to look and move.
struct Finished {
  std::mutex mu;
  std::vector<std::pair<std::shared_ptr<EventMailbox>, std::thread>> threads;  // guarded by mu
};

Finished& finished() {
  static Finished* f = new Finished;  // never destroyed: delivery threads may outlive main
  return *f;
}

}  // namespace

bool onDeliveryThread() { return tl_delivering_for != nullptr; }

void EventMailbox::start(const std::shared_ptr<EventMailbox>& self) {
  std::string failure;
  {
    std::lock_guard<std::mutex> l(self->mu_);
    if (self->started_ || self->closing_) return;
    try {
      self->thread_ = std::thread([self] { self->run(); });
      self->started_ = true;
    } catch (const std::system_error& e) {
      failure = e.what();
    }
  }
  if (!failure.empty()) {
    P_LOGE("no event thread for client %lld: %s", static_cast<long long>(self->client_), failure.c_str());
  }
}

bool EventMailbox::post(const EventPtr& event, const CallbackRef& callback) {
  size_t events = 0, bytes_queued = 0;
  {
    std::lock_guard<std::mutex> l(mu_);
    // Queued also before the thread started: it takes them once it runs.
    if (closing_) return false;
    const size_t bytes = event->bytes();
    if (queue_.size() < kMaxQueuedEvents && queued_bytes_ + bytes <= kMaxQueuedBytes) {
      queue_.push_back({event, callback});
      queued_bytes_ += bytes;
      cv_.notify_one();
      return true;
    }
    if (dropped_++ != 0) return false;
    events = queue_.size();
    bytes_queued = queued_bytes_;
  }
  P_LOGE("event queue of client %lld full (%zu events, %zu bytes): events dropped", static_cast<long long>(client_),
         events, bytes_queued);
  return false;
}

void EventMailbox::run() {
  tl_delivering_for = this;
  std::function<void()> finish;
  for (;;) {
    Pending p;  // released at the end of each pass, outside the lock
    uint64_t dropped = 0;
    {
      std::unique_lock<std::mutex> l(mu_);
      cv_.wait(l, [this] { return closing_ || !queue_.empty(); });
      if (closing_) {
        finish = std::move(finish_);
        break;
      }
      p = std::move(queue_.front());
      queue_.pop_front();
      queued_bytes_ -= p.event->bytes();
      delivering_ = true;
      if (queue_.empty()) std::swap(dropped, dropped_);
    }
    if (dropped != 0) {
      P_LOGE("%llu events to client %lld dropped: its event queue was full", static_cast<unsigned long long>(dropped),
             static_cast<long long>(client_));
    }
    deliverEvent(*p.event, p.callback);
    std::lock_guard<std::mutex> l(mu_);
    delivering_ = false;
    if (queue_.empty()) idle_cv_.notify_all();
  }
  if (finish) finish();
  std::lock_guard<std::mutex> l(mu_);
  delivering_ = false;
  done_ = true;
  idle_cv_.notify_all();
}

void EventMailbox::close(std::function<void()> finish) {
  std::deque<Pending> dropped;  // released after the lock
  std::thread thread;
  bool deferred = false;
  {
    std::lock_guard<std::mutex> l(mu_);
    closing_ = true;
    dropped.swap(queue_);
    queued_bytes_ = 0;
    if (thread_.joinable()) {
      thread = std::move(thread_);
      if (onDeliveryThread()) {
        // Waiting here could wait for this very thread, or for a client
        // whose callback waits for ours: the mailbox's thread finishes.
        finish_ = std::move(finish);
        deferred = true;
      }
    }
    cv_.notify_all();
  }
  dropped.clear();
  if (deferred) {
    Finished& f = finished();
    std::lock_guard<std::mutex> l(f.mu);
    f.threads.emplace_back(shared_from_this(), std::move(thread));
    return;
  }
  if (thread.joinable()) thread.join();
  if (finish) finish();
}

bool EventMailbox::waitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> l(mu_);
  return idle_cv_.wait_for(l, timeout, [this] { return done_ || (queue_.empty() && !delivering_); });
}

void reapDeliveryThreads(bool wait_all) {
  Finished& f = finished();
  std::vector<std::thread> joinable;
  {
    std::lock_guard<std::mutex> l(f.mu);
    for (auto it = f.threads.begin(); it != f.threads.end();) {
      bool done = wait_all;
      if (!done) {
        std::lock_guard<std::mutex> ml(it->first->mu_);
        done = it->first->done_;
      }
      if (done) {
        joinable.push_back(std::move(it->second));
        it = f.threads.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (std::thread& t : joinable) t.join();
}

}  // namespace portting
