#pragma once
// The registry's state, shared by the registry and the layer's test-only
// controls.
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "client_registry.h"

namespace portting {

// Every field of a record is guarded by Registry::mu while the record is
// registered; an unlinked record belongs to the close that unlinked it.
struct ClientRecord {
  CallbackRef callback;
  std::array<std::vector<uint32_t>, kClientLists> lists;
  std::shared_ptr<EventMailbox> mailbox;  // set once, never null
};

struct Registry {
  std::mutex mu;
  // Ids grow, so the map's order is the order of portting_open.
  std::map<int64_t, ClientRecord*> records;  // guarded by mu
  int64_t next_id = 1;                       // guarded by mu
};

// The one registry of the process; never destroyed, since driver threads may
// outlive main.
Registry& registry();

}  // namespace portting
