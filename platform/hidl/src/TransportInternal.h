#pragma once
// Transport internals shared by the parcel and the service-manager client.
// Not a public header: the names are in android::hardware::transport, which
// the library does not export (the daemon's part is public:
// ProcessState::becomeContextManager, hwsmSocketDir, callingIdentity).
#include <stdint.h>

#include <string>

#include <hwbinder/Binder.h>
#include <hwbinder/IBinder.h>

namespace android {
namespace hardware {
namespace transport {

// Token and node of the service manager's context object.
constexpr uint64_t kContextToken = 0;
constexpr uint64_t kContextNode = 0;

// Fills the wire identity of a binder written into a parcel (exports a
// local node on first use).
status_t flattenBinder(const sp<IBinder>& binder, uint64_t* owner, uint64_t* node);

// Whether the proxy's owner is still there (checked without waiting).
bool probeRemoteAlive(BpHwBinder* proxy);

// The proxy of the service manager's context object, or null when the daemon
// cannot be reached.
sp<IBinder> getContextObject();

// The socket directory the transport uses now. It follows STB_HWSM_DIR
// when a lookup or an export looks again; this reads no environment (a
// runtime thread may call it while the program changes its environment).
std::string currentSocketDir();

// The context object in that directory, without following STB_HWSM_DIR (a
// proxy found dead is replaced by a new connection); null when unreachable.
sp<IBinder> contextObjectInCurrentDir();

// A descriptor of its own (the caller closes it) on this process's control
// connection to the process of `owner`, to watch for the connection's end
// (poll: hang-up); -1 when there is none.
int watchControlConnection(uint64_t owner);

// The uid of the process that serves the proxy `binder`, as the kernel gave
// it for this process's control connection to that process (false: unknown).
bool remoteOwnerUid(IBinder* binder, uid_t* uid);

// Frees the large buffer areas the calling thread kept for its next
// parcels (Parcel.cpp).
void releaseThreadAreas();

}  // namespace transport
}  // namespace hardware
}  // namespace android
