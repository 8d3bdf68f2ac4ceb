#pragma once
// The release map: for each command that opens a resource a client owns, the
// command that closes it and the function that releases a handle left open
// when the client goes.
#include <stddef.h>
#include <stdint.h>

#include <mutex>

#include <qv_portting/hidl_command.h>

namespace portting {

struct ReleaseRow {
  hidl_command_e open_cmd;
  hidl_command_e close_cmd;
  void (*release)(uint32_t handle);
};

constexpr size_t kReleaseRows = 7;
extern const ReleaseRow arr_release_map[kReleaseRows];

// The first row whose open (close) command is `cmd`, or null.
const ReleaseRow* releaseRowOfOpen(hidl_command_e cmd);
const ReleaseRow* releaseRowOfClose(hidl_command_e cmd);

// Smart cards open in the whole process, counted by the open and close
// commands and by release_smc; the smart-card module is terminated when the
// last one closes.
void smcCardOpened();
// Counts one card closed; true when it was the last.
bool smcCardClosed();
uint32_t smcCardsOpen();
// Held around a card's open or close with its count update and the module's
// bring-up or shut-down (smart-card commands and release_smc), so that the
// module is never shut down under a card being opened. Taken before the
// registry mutex; no callback runs under it.
std::mutex& smcModuleLock();

}  // namespace portting
