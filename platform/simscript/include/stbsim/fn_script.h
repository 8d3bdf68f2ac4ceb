#pragma once
// The script of one simulated driver function, and the calls that park a
// function's callers and let them go. A simulator keeps an array of scripts,
// one per function, under its own mutex `mu` with its condition variable `cv`
// (both members of the simulator); every function here expects that layout
// and takes `mu` itself unless it says it must be held.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace stb::sim {

template <class Result, class Output>
struct FnScript {
  Result defaultResult{};
  std::deque<Result> queue;                           // answered first, in order
  std::shared_ptr<const std::map<int, Output>> outputs;  // by argument index
  bool hang = false;                                  // new calls park
  size_t parked = 0;                                  // calls parked now
  uint64_t releaseGeneration = 0;                     // bumped to let parked calls go

  // The next answer: a queued one, else the default. mu held.
  Result takeResult() {
    if (queue.empty()) return defaultResult;
    Result r = queue.front();
    queue.pop_front();
    return r;
  }

  // Parks the caller while the function hangs, until the next release. `lk`
  // holds the simulator's mu.
  void parkIfHung(std::unique_lock<std::mutex>& lk, std::condition_variable& cv) {
    if (!hang) return;
    uint64_t gen = releaseGeneration;
    ++parked;
    cv.notify_all();
    cv.wait(lk, [&] { return releaseGeneration != gen; });
    --parked;
    cv.notify_all();
  }

  // Back to a fresh script; callers still parked are let go and count
  // themselves out. mu held.
  void reset() {
    uint64_t gen = releaseGeneration + 1;
    size_t stillParked = parked;
    *this = FnScript();
    releaseGeneration = gen;
    parked = stillParked;
  }
};

template <class Sim, class Fn>
void hang(Sim& s, Fn fn) {
  std::lock_guard<std::mutex> lk(s.mu);
  s.scripts[int(fn)].hang = true;
}

template <class Sim, class Fn>
void release(Sim& s, Fn fn) {
  std::lock_guard<std::mutex> lk(s.mu);
  auto& sc = s.scripts[int(fn)];
  sc.hang = false;
  ++sc.releaseGeneration;
  s.cv.notify_all();
}

template <class Sim, class Fn>
size_t hungCount(Sim& s, Fn fn) {
  std::lock_guard<std::mutex> lk(s.mu);
  return s.scripts[int(fn)].parked;
}

template <class Sim, class Fn>
bool waitHung(Sim& s, Fn fn, size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lk(s.mu);
  return s.cv.wait_for(lk, timeout, [&] { return s.scripts[int(fn)].parked >= count; });
}

template <class Sim, class Fn, class Result>
void setResult(Sim& s, Fn fn, Result result) {
  std::lock_guard<std::mutex> lk(s.mu);
  s.scripts[int(fn)].defaultResult = result;
}

template <class Sim, class Fn, class Results>
void queueResults(Sim& s, Fn fn, const Results& results) {
  std::lock_guard<std::mutex> lk(s.mu);
  auto& q = s.scripts[int(fn)].queue;
  q.insert(q.end(), results.begin(), results.end());
}

template <class Sim, class Fn>
void clearOutputs(Sim& s, Fn fn) {
  std::lock_guard<std::mutex> lk(s.mu);
  s.scripts[int(fn)].outputs.reset();
}

}  // namespace stb::sim
