#pragma once
// Test-only controls of the porting layer (linked by tests and fuzzers only).
#include <stdint.h>

#include <chrono>

#include <vector>

namespace portting::testing {

// Back to the state at load: every client closed (its handles released, its
// subscriptions dropped, its delivery thread joined, also that of a client
// closed from inside an event callback), the front-end table and the decoder
// rows closed, the layer's words {debug 1, not initialised, front ends not
// opened}, every injecter lock-event switch off, no smart card counted open.
// Call it with no command or event running.
void reset();

// Client handles of the registered clients, in registry order.
std::vector<int64_t> clients();

// The id the next portting_open hands out, and a way to move it (to reach
// the end of the id range).
int64_t nextClientId();
void setNextClientId(int64_t id);

// Counts one smart card opened, as the smart-card open command does.
void countSmartCardOpened();

// Waits until every registered client's events handed off so far have been
// delivered (its queue empty, no delivery in progress); false on time-out.
bool waitEventsDelivered(std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace portting::testing
