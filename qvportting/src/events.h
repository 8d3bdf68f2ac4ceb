#pragma once
// Event subscriptions and the driver callbacks that turn driver reports into
// client events.
//
// Lock: the subscription lock serialises every change of a subscription with
// the driver switch it implies (a subscribe and an unsubscribe of two
// clients must not reorder their driver calls). It is taken before the
// registry mutex and never by a driver callback; driver switch calls are made
// under it, so a driver must not call back into the layer from inside a
// switch call (drivers call back from their own threads).
#include <stdint.h>

#include <vector>

#include "client_registry.h"

namespace portting {

// The first word of every event: the notification command.
constexpr uint32_t kVideoStatusWords = 13;
constexpr uint32_t kAudioStatusWords = 15;

// Forgets the subscriptions of a client that portting_close has unlinked,
// turning off each driver switch that no remaining client needs.
void dropSubscriptions(const std::vector<CmdHandles>& lists);

}  // namespace portting
