#pragma once
// The registry's state, shared by the registry and the layer's test-only
// controls.
#include <array>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "client_registry.h"

namespace portting {

// Every field of a record is guarded by Registry::mu.
struct ClientRecord {
  CallbackRef callback;
  std::array<std::vector<uint32_t>, kClientLists> lists;
  int deliveries = 0;  // event collections holding `callback`
};

struct Registry {
  std::mutex mu;
  std::condition_variable delivered;  // a collection released its records
  // Ids grow, so the map's order is the order of portting_open.
  std::map<int64_t, ClientRecord*> records;  // guarded by mu
  int64_t next_id = 1;                       // guarded by mu
};

// The one registry of the process; never destroyed, since driver threads may
// outlive main.
Registry& registry();

}  // namespace portting
