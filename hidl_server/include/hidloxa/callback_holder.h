#pragma once
// A client callback slot: replaced on the binder thread, read on HAL core
// threads. get() hands out the old or the new callback with its own strong
// reference, never a half-replaced one; the reference a replacement drops is
// released outside the lock.
#include <mutex>
#include <utility>

#include <utils/RefBase.h>

namespace hidloxa {

template <typename T>
class CallbackHolder {
 public:
  ::android::sp<T> get() const {
    std::lock_guard<std::mutex> g(lock_);
    return cb_;
  }
  void set(const ::android::sp<T>& cb) {
    ::android::sp<T> old;
    {
      std::lock_guard<std::mutex> g(lock_);
      old = std::move(cb_);
      cb_ = cb;
    }
  }
  void clear() { set(nullptr); }

 private:
  mutable std::mutex lock_;
  ::android::sp<T> cb_;
};

}  // namespace hidloxa
