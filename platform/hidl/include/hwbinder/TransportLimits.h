#pragma once
// Limits of the hwbinder transport, per connection. Tests may lower them
// (see <hidl/hidl_testing.h>).
#include <stddef.h>
#include <stdint.h>

namespace android {
namespace hardware {

// Largest transaction or reply (wire image of the parcel), about 1 MiB.
constexpr size_t kMaxTransactionSize = 1024 * 1024;
// Oneway bytes a sender may have outstanding at one peer (sent, not yet run).
constexpr size_t kMaxPendingOnewayBytes = 512 * 1024;
// Oneway transactions a sender may have outstanding at one peer.
constexpr size_t kMaxPendingOnewayCount = 1024;
// Distinct local nodes one peer process may hold references to.
constexpr size_t kMaxExportedRefsPerPeer = 4096;
// Time a peer has to finish a message it started sending, and to take what
// was queued for it; past it the connection is dropped.
constexpr int64_t kPeerDeadlineMs = 5000;
// Bytes queued for one connection above which it is not read until they
// have left.
constexpr size_t kMaxQueuedBytes = 1024 * 1024;
// Bytes queued on all of a process's connections together above which the
// connection with the most queued is dropped.
constexpr size_t kMaxQueuedBytesTotal = 32 * 1024 * 1024;
// Descriptors below the process's limit that only root and the process's own
// user may take (another user's connections are capped at half the limit).
constexpr size_t kReservedDescriptors = 64;
// Connections one peer process (by its pid, SO_PEERCRED) may have open here.
constexpr size_t kMaxConnectionsPerProcess = 128;
// How long a reference handed to a peer by a third process waits for that
// peer's control connection (while its process lives).
constexpr int64_t kHandOffWaitMs = 30000;

struct TransportLimits {
  size_t maxTransactionSize = kMaxTransactionSize;
  size_t maxPendingOnewayBytes = kMaxPendingOnewayBytes;
  size_t maxPendingOnewayCount = kMaxPendingOnewayCount;
  size_t maxExportedRefsPerPeer = kMaxExportedRefsPerPeer;
  int64_t messageDeadlineMs = kPeerDeadlineMs;
  int64_t writeDeadlineMs = kPeerDeadlineMs;
  size_t maxQueuedBytes = kMaxQueuedBytes;
  size_t maxQueuedBytesTotal = kMaxQueuedBytesTotal;
  size_t maxConnectionsPerProcess = kMaxConnectionsPerProcess;
  int64_t handOffWaitMs = kHandOffWaitMs;
};

// The limits in force in this process. STB_HIDL_PEER_DEADLINE_MS, when set
// at the process's start, replaces both deadlines.
const TransportLimits& transportLimits();

}  // namespace hardware
}  // namespace android
