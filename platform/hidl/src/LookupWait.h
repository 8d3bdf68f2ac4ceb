#pragma once
// Waiting lookups: a lookup that does not find its service waits for the
// service manager's registration notification instead of asking again after
// fixed pauses. Not a public header; see platform/hidl/DESIGN.md ("Service
// manager").
#include <stdint.h>

#include <string>

#include <android/hidl/manager/1.0/IServiceManager.h>

namespace android {
namespace hardware {
namespace transport {

// Registrations of (descriptor, instance) seen so far in this process (a
// count that moves when the service manager reports one).
class LookupWait {
 public:
  // The current count of (descriptor, instance); makes sure the service
  // manager `sm` (when not null) reports its registrations to this process
  // (asked once per name and socket directory; kept for a restarted service
  // manager).
  static uint64_t watch(const sp<::android::hidl::manager::V1_0::IServiceManager>& sm,
                        const std::string& descriptor, const std::string& instance);
  // Waits until the count of (descriptor, instance) is no longer `seen`, or
  // until `untilMs` (monotonic ms): true when it moved. When no other thread
  // reads this process's incoming work (no pool thread yet), the calling
  // thread serves it meanwhile, so the report reaches it.
  static bool waitPast(const std::string& descriptor, const std::string& instance, uint64_t seen,
                       int64_t untilMs);
};

// The time between two "still waiting" lines of a waiting lookup.
int64_t lookupLogIntervalMs();

}  // namespace transport
}  // namespace hardware
}  // namespace android
