#pragma once
// The process-wide front-end table: eight transport-stream injecters, 24
// demodulator front ends and the six AV decoders, each with the handle it got
// when it was opened (-1 until then, or when its open failed).
//
// Handle words are read and written atomically: driver threads look them up
// while the host's command threads open and close decoders. The decoder rows
// change only under the decoder lock of Resource.cpp.
#include <stddef.h>
#include <stdint.h>

namespace portting {

struct FrontendRow {
  int32_t type;     // front-end type, or decoder id for rows 32 to 37
  uint32_t handle;  // -1: not open
};

constexpr size_t kFrontendRows = 38;
constexpr size_t kFirstDmdRow = 8;
constexpr size_t kFirstDecoderRow = 32;
constexpr uint32_t kNoHandle = 0xFFFFFFFFu;

extern FrontendRow arr_frontend_handle[kFrontendRows];

inline uint32_t rowHandle(size_t row) {
  return __atomic_load_n(&arr_frontend_handle[row].handle, __ATOMIC_ACQUIRE);
}

// Opens the 32 front ends once per process and registers the demodulator
// callbacks held back.
void open_frontend();

}  // namespace portting
