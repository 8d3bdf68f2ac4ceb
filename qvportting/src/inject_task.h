#pragma once
// The task of an injection slot: opens its source, reads it in chunks,
// pushes them into the injecter and raises the injecter's lock events.
#include <stdint.h>

#include <atomic>

#include "inject_slot.h"

namespace portting {
namespace inject {

// The task's entry (argument: the slot). It answers the start with
// INJECT_CMD_START_SUCCESS or INJECT_CMD_START_FAILED on `queue.from`, reads
// until told to stop (or until the injection or its source fails), then
// sends INJECT_CMD_STOPED. Its last action is to set the slot's `ended`.
void inject_ts_task(void* arg);

// Test seam: called by every task before it opens its source; null (and
// never set) outside tests.
extern std::atomic<void (*)()> g_task_start_hook;

// The time without data after which a source counts as silent: the lock
// event (3, 1) follows the last data by this much. Test seam: tests change
// it and put it back.
constexpr uint32_t kSilenceMs = 500;
extern std::atomic<uint32_t> g_silence_ms;

}  // namespace inject
}  // namespace portting
