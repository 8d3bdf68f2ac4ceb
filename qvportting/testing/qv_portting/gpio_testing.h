#pragma once
// Test-only control of the GPIO pins that the GPIO commands may open (linked
// by tests only, never part of libqv_portting.so).
#include <stdint.h>

#include <vector>

namespace portting::testing {

// Replaces the build's pin list for the life of the object, then restores it.
class ScopedGpioPins {
 public:
  explicit ScopedGpioPins(const std::vector<uint32_t>& pins);
  ~ScopedGpioPins();
  ScopedGpioPins(const ScopedGpioPins&) = delete;
  ScopedGpioPins& operator=(const ScopedGpioPins&) = delete;
};

}  // namespace portting::testing
