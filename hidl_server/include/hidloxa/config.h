#pragma once
// Configuration file (/vendor/etc/hidloxa.conf) and trace logger of
// hidloxa_service.
//
// hidloxa_config_init() runs once on the main thread before any other thread
// of the service exists; afterwards the settings are only read, from every
// thread, without locks.
#include <stdint.h>

// Trace levels: a greater value is more verbose.
typedef enum {
  TRACES_LEVEL_FATAL = 0,
  TRACES_LEVEL_ERROR = 16,
  TRACES_LEVEL_WARN = 17,
  TRACES_LEVEL_INFO = 32,
  TRACES_LEVEL_DEBUG = 33,
  TRACES_LEVEL_VERBOSE = 34,
} traces_level_t;

// Trace layers; each writes under its own log tag.
typedef enum {
  TRACES_LAYER_ALL = 0x0000,
  TRACES_LAYER_AV = 0x1000,
  TRACES_LAYER_ZCA = 0x1001,
  TRACES_LAYER_CRYPTO = 0x1002,
  TRACES_LAYER_DMD = 0x1003,
  TRACES_LAYER_DMDNET = 0x1004,
  TRACES_LAYER_DMX = 0x1005,
  TRACES_LAYER_DSC = 0x1006,
  TRACES_LAYER_ECP = 0x1007,
  TRACES_LAYER_HDMI = 0x1008,
  TRACES_LAYER_INIT = 0x1009,
  TRACES_LAYER_ORVNE_LD = 0x100A,
  TRACES_LAYER_ORVNE_SECDEV = 0x100B,
  TRACES_LAYER_LED = 0x100C,
  TRACES_LAYER_OTA = 0x100D,
  TRACES_LAYER_PCMCIA = 0x100E,
  TRACES_LAYER_PLTF = 0x100F,
  TRACES_LAYER_PRST = 0x1010,
  TRACES_LAYER_PVR = 0x1011,
  TRACES_LAYER_PWR = 0x1012,
  TRACES_LAYER_SEG = 0x1013,
  TRACES_LAYER_SVCPIPE = 0x1014,
  TRACES_LAYER_TSPIPE = 0x1015,
  TRACES_LAYER_VER = 0x1016,
  TRACES_LAYER_COMMON = 0x2000,
  TRACES_LAYER_WATCHDOG = 0x2001,
  TRACES_LAYER_SETUP = 0x3000,
  TRACES_LAYER_SERVICE = 0x4000,
} traces_layer_t;

// Reads the configuration file through the settable root and applies it.
// Never fails: a missing file leaves every default.
void hidloxa_config_init(void);

// printf-style trace; written when the filter lets it pass, with the Android
// priority of `level` and the tag of `layer`. The logger adds nothing to the
// text: every format begins with "[%d - %s()] " (see HIDLOXA_TRACE).
void hidloxa_traces_log(traces_level_t level, traces_layer_t layer, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The trace filter.
bool _isTracesLayerLevelEnabled(traces_layer_t layer, traces_level_t level);

// The configured watchdog flag; writes the configured time-out (ms) when
// `timeout_ms` is not null.
bool hidloxa_watchdog_isEnabled(uint32_t* timeout_ms);

// A trace line with the source line and the tracing function in front.
#define HIDLOXA_TRACE(level, layer, format, ...) \
  hidloxa_traces_log(level, layer, "[%d - %s()] " format, __LINE__, __func__, ##__VA_ARGS__)
