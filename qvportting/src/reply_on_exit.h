#pragma once
// The reply of a command that answers its status and values also after a
// failed driver call. A failed CHECK_RET ends the executor early; this object
// still writes the status (0 unless success() was called), then the values
// that `tail` writes from the command's records as they stand.
//
// Declare it after the records that `tail` reads, so that they outlive it.
#include <functional>
#include <utility>

#include "request.h"

namespace portting {

class ReplyOnExit {
 public:
  explicit ReplyOnExit(android::Parcel* reply, std::function<void(ReplyWriter&)> tail = {})
      : out_(reply), tail_(std::move(tail)) {}
  ReplyOnExit(const ReplyOnExit&) = delete;
  ReplyOnExit& operator=(const ReplyOnExit&) = delete;
  ~ReplyOnExit() {
    out_.status(ok_);
    if (tail_) tail_(out_);
  }

  void success() { ok_ = true; }

 private:
  ReplyWriter out_;
  std::function<void(ReplyWriter&)> tail_;
  bool ok_ = false;
};

}  // namespace portting
