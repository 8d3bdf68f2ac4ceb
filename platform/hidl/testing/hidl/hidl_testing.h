#pragma once
// Test-only controls of the HIDL runtime. Never included by system code.
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include <hidl/HidlInternal.h>
#include <hwbinder/IBinder.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/TransportLimits.h>

namespace android {
namespace hardware {
namespace testing {

// Instrumentation: on/off and the callbacks that objects take up when they
// are built or when configureInstrumentation() runs.
void setInstrumentationForTesting(
    bool enabled, const std::vector<details::HidlInstrumentor::InstrumentationCallback>& callbacks);

// What details::debuggable() answers (false by default).
void setDebuggableForTesting(bool debuggable);

// One object of a parcel, in order.
struct ParcelItem {
  enum Kind { BUFFER, BINDER, HANDLE } kind;
  size_t size = 0;          // buffer length (0 for others)
  bool hasParent = false;   // buffers only
  size_t parent = 0;        // parent handle
  size_t offset = 0;        // offset of the pointer slot in the parent
  bool null = false;        // null buffer or binder
  std::vector<uint8_t> bytes;  // buffer bytes as they travel (pointer slots zero)
};
std::vector<ParcelItem> parcelItems(const Parcel& parcel);

// The wire image of a parcel, and a parcel received from one (binder
// records in an image are refused).
std::vector<uint8_t> parcelToWire(const Parcel& parcel);
status_t parcelFromWire(Parcel* parcel, const uint8_t* bytes, size_t len);

// The next transaction through `binder` (a proxy) fails with `err` unsent.
void failNextTransaction(const sp<IBinder>& binder, status_t err);

// Entries of this process's reference bookkeeping about its peers (what
// each holds, oneways on the way, control connections, per-process counts).
size_t referenceEntries();

// Everything this process keeps about its peers: the reference
// bookkeeping above, the proxy table (proxies, control connections, oneway
// counts) and its connections (live connection objects, those the pool
// reads, counts per peer process, pending connects).
size_t peerStateEntries();

// Accepts of this process's listening socket that failed at the descriptor
// limit so far.
uint64_t failedAccepts();

// Runs `hook` (no hook: null) whenever the transport, looking up the proxy
// of a remote object, finds the existing one dead while it holds a reference
// to it, before it lets that reference go.
void setDeadProxyFoundHook(std::function<void()> hook);

// The time between two "still waiting for <name>/<instance>" lines of a
// waiting lookup (0: the default, 5 s).
void setLookupLogIntervalMs(int64_t ms);

// The service manager's answers that waiting lookups of this process asked
// for so far (a lookup asks once, and again for each registration of its
// name the service manager reports, every "still waiting" line and while
// the service manager is out of reach).
uint64_t waitingLookupQueries();

// Replaces the transport limits of this process (lower them before use).
void setTransportLimits(const TransportLimits& limits);

// Runs `fn` while the runtime's registrations kept for a restarted service
// manager are locked (as its thread locks them).
void runWithRegistrationsLocked(const std::function<void()>& fn);

}  // namespace testing
}  // namespace hardware
}  // namespace android
