#pragma once
// Status codes of the platform stand-ins. Every code has a distinct value.
// Fixed values: OK 0, DEAD_OBJECT -32, UNKNOWN_ERROR 0x80000000,
// BAD_TYPE 0x80000001, UNEXPECTED_NULL 0x80000008; the others are ours.
#include <errno.h>
#include <stdint.h>

namespace android {

typedef int32_t status_t;

enum {
  OK = 0,
  NO_ERROR = OK,
  UNKNOWN_ERROR = static_cast<int32_t>(0x80000000u),
  NO_MEMORY = -ENOMEM,
  INVALID_OPERATION = -ENOSYS,
  BAD_VALUE = -EINVAL,
  BAD_TYPE = static_cast<int32_t>(0x80000001u),
  NAME_NOT_FOUND = -ENOENT,
  PERMISSION_DENIED = -EPERM,
  NO_INIT = -ENODEV,
  ALREADY_EXISTS = -EEXIST,
  DEAD_OBJECT = -EPIPE,
  FAILED_TRANSACTION = static_cast<int32_t>(0x80000002u),
  BAD_INDEX = -EOVERFLOW,
  NOT_ENOUGH_DATA = -ENODATA,
  WOULD_BLOCK = -EWOULDBLOCK,
  TIMED_OUT = -ETIMEDOUT,
  UNKNOWN_TRANSACTION = -EBADMSG,
  FDS_NOT_ALLOWED = static_cast<int32_t>(0x80000007u),
  UNEXPECTED_NULL = static_cast<int32_t>(0x80000008u),
};

static_assert(DEAD_OBJECT == -32, "dead object is -32 on the wire");

}  // namespace android
