#pragma once
// Shared pieces of the PVR command units (playback, record and chunk
// commands). Runs on the binder thread only.
#include <hidloxa/command_table.h>
#include <hidloxa/key_buffers.h>
#include <hidloxa/serverfe_forwarders.h>
#include <stdlib.h>
#include <string.h>

namespace hidloxa::pvr {

template <typename T>
T fieldAt(const void* record, size_t offset) {
  T v;
  memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
  return v;
}

// The encryption record (algorithm, then the data key's dki header) and
// the data key's bytes that follow it as a dkt. `present` is false when the
// request ends before the record.
struct Encryption {
  pvr_encryption_t record{};
  bool present = false;
  KeyBuffer dataKey;  // the data key's bytes, wiped and freed with the record
  // 1 when the data key cannot be received.
  int read(CmdReader& in);
};

// A location the HAL core reads as a path: one byte longer than the field,
// zero-filled, so the path is terminated whatever the client sent.
struct Location {
  pvr_location_t loc{};
  uint8_t terminator = 0;
};

uint32_t setKeyLadder(CommandContext& c, const CommandRow& row);
uint32_t setPlayEncryption(CommandContext& c, const CommandRow& row);

// Commands 19 to 38.
uint32_t recordOpen(CommandContext& c, const CommandRow& row);
uint32_t recordStartChunk(CommandContext& c, const CommandRow& row);
uint32_t recordNextChunk(CommandContext& c, const CommandRow& row);
uint32_t recordStopChunk(CommandContext& c, const CommandRow& row);
uint32_t recordResumeChunk(CommandContext& c, const CommandRow& row);
uint32_t recordWrite(CommandContext& c, const CommandRow& row);
uint32_t recordFilterOpen(CommandContext& c, const CommandRow& row);
uint32_t recordFilterStart(CommandContext& c, const CommandRow& row);
uint32_t recordSetEncryption(CommandContext& c, const CommandRow& row);
uint32_t chunkDelete(CommandContext& c, const CommandRow& row);
uint32_t chunkGetList(CommandContext& c, const CommandRow& row);
uint32_t chunkGetInfo(CommandContext& c, const CommandRow& row);
uint32_t chunkLink(CommandContext& c, const CommandRow& row);
uint32_t chunkBackgroundDeleteSize(CommandContext& c, const CommandRow& row);

}  // namespace hidloxa::pvr
