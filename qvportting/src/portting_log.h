#pragma once
// The one form of the layer's log lines: tag "PORTTING", every text starting
// "D[<unit>,<function>,<line>]:". Info lines (and the entry and exit traces)
// are written only while the trace switch is on; error lines always.
//
// Each source file names its unit before including this header:
//   #define PORTTING_UNIT "Resource.cpp"
// so that the lines name the layer's units whatever file holds the code.
//
// The CHECK_* forms log the condition exactly as written at the call site.
#include <android/log.h>
#include <qv_portting/portting.h>

#ifndef PORTTING_UNIT
#error "define PORTTING_UNIT before including portting_log.h"
#endif

#define PORTTING_LOG_TAG "PORTTING"

#define P_LOGE(fmt, ...)                                                                    \
  __android_log_print(ANDROID_LOG_ERROR, PORTTING_LOG_TAG, "D[%s,%s,%d]:" fmt, PORTTING_UNIT, \
                      __func__, __LINE__, ##__VA_ARGS__)
#define P_LOGI(fmt, ...)                                                                      \
  do {                                                                                        \
    if (is_debug_on())                                                                        \
      __android_log_print(ANDROID_LOG_INFO, PORTTING_LOG_TAG, "D[%s,%s,%d]:" fmt, PORTTING_UNIT, \
                          __func__, __LINE__, ##__VA_ARGS__);                                 \
  } while (0)
#define P_ENTER() P_LOGI("==>")
#define P_EXIT() P_LOGI("<==")

// A failed condition ends the function (with the value given, if any).
#define CHECK_RET(cond, ...)                  \
  do {                                        \
    if (!(cond)) {                            \
      P_LOGE("CHECK_RET(%s)", #cond);         \
      return __VA_ARGS__;                     \
    }                                         \
  } while (0)
// A failed condition leaves the enclosing loop (usually a do { } while (0)
// of steps); it must not be wrapped in a loop of its own.
#define CHECK_BREAK(cond)                     \
  if (!(cond)) {                              \
    P_LOGE("CHECK_BREAK(%s)", #cond);         \
    break;                                    \
  } else                                      \
    (void)0
// A failed condition is only reported.
#define CHECK_PRINT(cond)                     \
  do {                                        \
    if (!(cond)) P_LOGE("CHECK_PRINT(%s)", #cond); \
  } while (0)
