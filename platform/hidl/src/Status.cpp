#include <hidl/Status.h>

#include <stdarg.h>
#include <stdio.h>

#include <hidl/HidlSupport.h>
#include <log/log.h>

namespace android {
namespace hardware {

void hidlFatal(const char* fmt, ...) {
  char msg[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  __android_log_assert(nullptr, "HidlStatus", "%s", msg);
  abort();  // not reached
}

const char* statusToString(status_t s) {
  switch (s) {
    case OK: return "OK";
    case UNKNOWN_ERROR: return "UNKNOWN_ERROR";
    case NO_MEMORY: return "NO_MEMORY";
    case INVALID_OPERATION: return "INVALID_OPERATION";
    case BAD_VALUE: return "BAD_VALUE";
    case BAD_TYPE: return "BAD_TYPE";
    case NAME_NOT_FOUND: return "NAME_NOT_FOUND";
    case PERMISSION_DENIED: return "PERMISSION_DENIED";
    case NO_INIT: return "NO_INIT";
    case ALREADY_EXISTS: return "ALREADY_EXISTS";
    case DEAD_OBJECT: return "DEAD_OBJECT";
    case FAILED_TRANSACTION: return "FAILED_TRANSACTION";
    case BAD_INDEX: return "BAD_INDEX";
    case NOT_ENOUGH_DATA: return "NOT_ENOUGH_DATA";
    case WOULD_BLOCK: return "WOULD_BLOCK";
    case TIMED_OUT: return "TIMED_OUT";
    case UNKNOWN_TRANSACTION: return "UNKNOWN_TRANSACTION";
    case FDS_NOT_ALLOWED: return "FDS_NOT_ALLOWED";
    case UNEXPECTED_NULL: return "UNEXPECTED_NULL";
    default: return "unknown status";
  }
}

static const char* exceptionToString(int32_t ex) {
  switch (ex) {
    case Status::EX_NONE: return "No error";
    case Status::EX_SECURITY: return "SecurityException";
    case Status::EX_BAD_PARCELABLE: return "BadParcelableException";
    case Status::EX_ILLEGAL_ARGUMENT: return "IllegalArgumentException";
    case Status::EX_NULL_POINTER: return "NullPointerException";
    case Status::EX_ILLEGAL_STATE: return "IllegalStateException";
    case Status::EX_NETWORK_MAIN_THREAD: return "NetworkMainThreadException";
    case Status::EX_UNSUPPORTED_OPERATION: return "UnsupportedOperationException";
    case Status::EX_HAS_REPLY_HEADER: return "HasReplyHeader";
    case Status::EX_TRANSACTION_FAILED: return "TransactionFailed";
    default: return "UnknownException";
  }
}

Status::Status(int32_t exceptionCode, int32_t errorCode, const char* message)
    : mException(exceptionCode), mErrorCode(errorCode), mMessage(message ? message : "") {}

Status Status::fromExceptionCode(int32_t exceptionCode) {
  return Status(exceptionCode, exceptionCode == EX_TRANSACTION_FAILED ? FAILED_TRANSACTION : OK);
}

Status Status::fromExceptionCode(int32_t exceptionCode, const char* message) {
  return Status(exceptionCode, exceptionCode == EX_TRANSACTION_FAILED ? FAILED_TRANSACTION : OK,
                message);
}

Status Status::fromStatusT(status_t status) {
  Status ret;
  ret.setFromStatusT(status);
  return ret;
}

void Status::setException(int32_t ex, const char* message) {
  mException = ex;
  mErrorCode = ex == EX_TRANSACTION_FAILED ? FAILED_TRANSACTION : OK;
  mMessage = message ? message : "";
}

void Status::setFromStatusT(status_t status) {
  mException = status == OK ? EX_NONE : EX_TRANSACTION_FAILED;
  mErrorCode = status;
  mMessage.clear();
}

std::string Status::description() const {
  if (mException == EX_NONE) return "No error";
  std::string ret = "Status(";
  ret += std::to_string(mException);
  ret += ", ";
  ret += exceptionToString(mException);
  ret += "): ";
  if (mException == EX_TRANSACTION_FAILED) {
    ret += std::to_string(mErrorCode);
    ret += " (";
    ret += statusToString(mErrorCode);
    ret += ")";
    if (!mMessage.empty()) ret += ": ";
  }
  ret += mMessage;
  return ret;
}

std::string toString(const Status& s) { return s.description(); }

namespace details {

void returnFatal(const char* what, const Status& status) {
  __android_log_assert(nullptr, "HidlStatus", "%s: %s", what, status.description().c_str());
  abort();  // not reached
}

return_status& return_status::operator=(return_status&& other) noexcept {
  if (this != &other) {
    if (!mCheckedStatus && !mStatus.isOk()) {
      returnFatal("Failed HIDL return status not checked", mStatus);
    }
    mStatus = other.mStatus;
    mCheckedStatus = other.mCheckedStatus;
    other.mCheckedStatus = true;  // the moved-from object no longer owns the check
  }
  return *this;
}

return_status::~return_status() {
  if (!mCheckedStatus && !mStatus.isOk()) {
    returnFatal("Failed HIDL return status not checked. Usually this happens because of a "
                "transport error (error parceling, binder driver, or from unparceling). If you "
                "see this in code calling into \"Bn\" classes in for a HAL server process, then "
                "it is likely that the code there is returning transport errors there (as "
                "opposed to errors defined within its protocol). Error is",
                mStatus);
  }
}

void return_status::assertOk() const {
  mCheckedStatus = true;
  if (!mStatus.isOk()) returnFatal("Attempted to retrieve value from failed HIDL call", mStatus);
}

void return_status::onValueRetrieval() const {
  if (!mStatus.isOk()) returnFatal("Attempted to retrieve value from failed HIDL call", mStatus);
  mCheckedStatus = true;
}

}  // namespace details
}  // namespace hardware
}  // namespace android
