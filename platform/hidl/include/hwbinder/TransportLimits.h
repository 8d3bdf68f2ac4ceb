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

struct TransportLimits {
  size_t maxTransactionSize = kMaxTransactionSize;
  size_t maxPendingOnewayBytes = kMaxPendingOnewayBytes;
  size_t maxPendingOnewayCount = kMaxPendingOnewayCount;
  size_t maxExportedRefsPerPeer = kMaxExportedRefsPerPeer;
};

// The limits in force in this process.
const TransportLimits& transportLimits();

}  // namespace hardware
}  // namespace android
