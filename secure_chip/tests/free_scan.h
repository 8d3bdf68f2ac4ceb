#pragma once
// Looks into every heap block the process frees while armed for byte strings
// that must not be left behind. In sanitized builds the block is seen through
// the sanitizer's free hook; otherwise this test program's own free() sees it
// before passing it to the C library.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvtest::freescan {

// Starts counting freed blocks that hold any of the needles (each 8 to 64
// bytes; at most 8 needles).
void arm(const std::vector<std::vector<uint8_t>>& needles);
// Stops and answers how many freed blocks held a needle since arm().
size_t disarm();

}  // namespace orvtest::freescan
