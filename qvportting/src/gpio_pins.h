#pragma once
// The GPIO pins that the GPIO commands may open. Opening a pin switches its
// direction, so only the pins a product lists (the build setting
// QV_PORTTING_GPIO_PINS, empty by default) are ever opened, for reading too.
#include <stdint.h>

#include <vector>

namespace portting {

bool gpio_pin_allowed(uint32_t pin);

// Replaces the list (the testing object's setter) or goes back to the build's.
void replaceGpioPins(const std::vector<uint32_t>& pins);
void restoreBuiltGpioPins();

}  // namespace portting
