#pragma once
// The daemon's clean-up of the socket directory: a process killed before it
// could remove its socket file leaves one that refuses connection.
#include <string>

namespace hwsm {

// Removes every process socket file (p<16 hex digits>) in `dir` that is
// older than `minAgeSeconds` and refuses connection. Returns how many went.
int sweepDeadSockets(const std::string& dir, int minAgeSeconds);

// Sweeps `dir` every `periodSeconds` on a thread of its own, for the life of
// the process (the daemon never ends normally).
void startSocketSweep(const std::string& dir, int periodSeconds, int minAgeSeconds);

}  // namespace hwsm
