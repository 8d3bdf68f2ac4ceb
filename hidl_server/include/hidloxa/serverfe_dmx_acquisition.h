#pragma once
// Subtitle and teletext PES acquisition of the DMX module: two tracking
// tables (DVB subtitles, teletext; two entries each) and one acquisition
// task that pulls whole PES packets from the HAL core while any tracked
// channel is enabled.
//
// Threads: gtrack, guntrack, control, stop, clear and join run on the HIDL
// thread (DMX commands 7, 8 and 10, dmx_init, dmx_term, core term); the task
// runs on its own thread and hands packets to the sink from there. The tables
// are touched only under acquisitionLock().
#include <oxa_hal/oxa_hal.h>

#include <mutex>

namespace hidloxa {

// Where the task delivers a packet (set once by the DMX command module).
using PesSink = void (*)(channel_id ch_id, u8_t* data, u32_t size);
void dmx_acquisition_setSink(PesSink sink);

// The mutex that guards both tables.
std::mutex& acquisitionLock();

// Clears both tables under the mutex and the running flag (dmx_init, dmx_term).
void dmx_acquisition_clear();
// Tells the task to stop and waits until it has ended (core term, before the
// HAL core goes down; its reads return within their time-out).
void dmx_acquisition_join();

// Test views.
bool dmx_acquisition_running();       // the running flag
unsigned dmx_acquisition_generation(); // starts served by the current task
unsigned dmx_acquisition_threads();    // task threads created so far

constexpr u32_t kPesBufferSize = 65541;
constexpr i32_t kStreamTypeTeletext = 4;
constexpr i32_t kStreamTypeDvbSubtitles = 5;
constexpr unsigned kPesBackoffMs = 10;

}  // namespace hidloxa

extern "C" {
int hidloxa_dmx_subs_acquisition_gtrack(channel_id ch_id, i32_t stream_type);
void hidloxa_dmx_subs_acquisition_guntrack(channel_id ch_id);  // caller holds the mutex
bool hidloxa_dmx_subs_acquisition_areAllDisabled(void);         // caller holds the mutex
void hidloxa_dmx_subs_acquisition_stop(void);
void hidloxa_dmx_subs_acquisition_control(channel_id ch_id, DMUX_mode_t mode);
}
