#pragma once
// Status of a HIDL call (exception code, transaction error, message) and
// Return<T>, a status with a value.
//
// Rules: taking the value of a failed Return ends the process; a failed Return
// destroyed without its status having been looked at (isOk, isDeadObject,
// description, withDefault) also ends the process. Both write a FATAL line.
#include <stdint.h>

#include <string>
#include <utility>

#include <utils/Errors.h>
#include <utils/StrongPointer.h>

namespace android {
namespace hardware {

class Status final {
 public:
  enum Exception : int32_t {
    EX_NONE = 0,
    EX_SECURITY = -1,
    EX_BAD_PARCELABLE = -2,
    EX_ILLEGAL_ARGUMENT = -3,
    EX_NULL_POINTER = -4,
    EX_ILLEGAL_STATE = -5,
    EX_NETWORK_MAIN_THREAD = -6,
    EX_UNSUPPORTED_OPERATION = -7,
    EX_HAS_REPLY_HEADER = -128,
    EX_TRANSACTION_FAILED = -129,
  };

  static Status ok() { return Status(); }
  static Status fromExceptionCode(int32_t exceptionCode);
  static Status fromExceptionCode(int32_t exceptionCode, const char* message);
  // OK gives ok(); any other code a transaction failure carrying it.
  static Status fromStatusT(status_t status);

  Status() = default;
  ~Status() = default;
  Status(const Status&) = default;
  Status(Status&&) = default;
  Status& operator=(const Status&) = default;
  Status& operator=(Status&&) = default;

  void setException(int32_t ex, const char* message);
  void setFromStatusT(status_t status);

  std::string exceptionMessage() const { return mMessage; }
  status_t transactionError() const {
    return mException == EX_TRANSACTION_FAILED ? mErrorCode : OK;
  }
  int32_t exceptionCode() const { return mException; }
  bool isOk() const { return mException == EX_NONE; }
  std::string description() const;

 private:
  Status(int32_t exceptionCode, int32_t errorCode, const char* message = nullptr);

  int32_t mException = EX_NONE;
  int32_t mErrorCode = 0;
  std::string mMessage;
};

std::string toString(const Status& s);
const char* statusToString(status_t s);  // name of a status_t code

namespace details {

// Ends the process with a FATAL line about a failed status.
[[noreturn]] void returnFatal(const char* what, const Status& status);

class return_status {
 public:
  return_status() = default;
  return_status(const Status& s) : mStatus(s) {}  // NOLINT
  return_status(const return_status&) = delete;
  return_status& operator=(const return_status&) = delete;
  return_status(return_status&& other) noexcept { *this = std::move(other); }
  return_status& operator=(return_status&& other) noexcept;
  ~return_status();

  bool isOkUnchecked() const { return mStatus.isOk(); }
  bool isOk() const {
    mCheckedStatus = true;
    return mStatus.isOk();
  }
  // Ends the process when the status is not OK.
  void assertOk() const;
  bool isDeadObject() const {
    mCheckedStatus = true;
    return mStatus.exceptionCode() == Status::EX_TRANSACTION_FAILED &&
           mStatus.transactionError() == DEAD_OBJECT;
  }
  std::string description() const {
    mCheckedStatus = true;
    return mStatus.description();
  }
  const Status& getStatus() const {
    mCheckedStatus = true;
    return mStatus;
  }
  // Called before a value is handed out: a failed call ends the process.
  void onValueRetrieval() const;

 private:
  Status mStatus;
  mutable bool mCheckedStatus = false;
};

}  // namespace details

template <typename T>
class Return : public details::return_status {
 public:
  Return(T v) : details::return_status(), mVal{std::move(v)} {}  // NOLINT
  Return(const Status& s) : details::return_status(s) {}         // NOLINT
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U, T> &&
                                                    !std::is_same_v<std::decay_t<U>, T> &&
                                                    !std::is_same_v<std::decay_t<U>, Status>>>
  Return(U&& v) : details::return_status(), mVal(std::forward<U>(v)) {}  // NOLINT
  Return(Return&& other) = default;
  Return& operator=(Return&& other) = default;
  ~Return() = default;

  T withDefault(T t) { return isOk() ? mVal : t; }
  operator T() const {  // NOLINT
    onValueRetrieval();
    return mVal;
  }

 private:
  T mVal{};
};

template <>
class Return<void> : public details::return_status {
 public:
  Return() : details::return_status() {}
  Return(const Status& s) : details::return_status(s) {}  // NOLINT
  Return(Return&& other) = default;
  Return& operator=(Return&& other) = default;
  ~Return() = default;
};

inline Return<void> Void() { return Return<void>(); }

}  // namespace hardware
}  // namespace android
