#pragma once
// Types of the android.hidl.base@1.0 package.
#include <stddef.h>
#include <stdint.h>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

struct DebugInfo final {
  enum class Architecture : int32_t {
    UNKNOWN = 0,
    IS_64BIT = 1,
    IS_32BIT = 2,
  };
  int32_t pid __attribute__((aligned(4)));
  uint64_t ptr __attribute__((aligned(8)));
  Architecture arch __attribute__((aligned(4)));
};
static_assert(sizeof(DebugInfo) == 24, "DebugInfo wire size");
static_assert(offsetof(DebugInfo, ptr) == 8, "DebugInfo wire layout");
static_assert(offsetof(DebugInfo, arch) == 16, "DebugInfo wire layout");

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android
