#pragma once
// The misc partition's block device and the places of its records.
#include <sys/types.h>

#include <string>

namespace velmorra::misc {

constexpr off_t kBootloaderKeyMagicOffset = 0x101000;
constexpr off_t kBootloaderKeyOffset = 0x101200;
constexpr off_t kAdbKeyImageOffset = 0x102000;
constexpr size_t kAdbKeyImageArea = 4096;

// The rooted path of "/dev/block/misc", else of "/dev/block/by-name/misc",
// whichever exists first; empty when neither does.
std::string devicePath();

}  // namespace velmorra::misc
