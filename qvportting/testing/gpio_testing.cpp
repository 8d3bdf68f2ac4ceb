// Test-only control of the GPIO pin allow-list.
#include <qv_portting/gpio_testing.h>

#include "gpio_pins.h"

namespace portting::testing {

ScopedGpioPins::ScopedGpioPins(const std::vector<uint32_t>& pins) { replaceGpioPins(pins); }

ScopedGpioPins::~ScopedGpioPins() { restoreBuiltGpioPins(); }

}  // namespace portting::testing
