// Test-only controls of the porting layer.
#include <qv_portting/portting_testing.h>

#include <qv_portting/portting.h>

#include "client_registry.h"
#include "client_registry_state.h"
#include "event_mailbox.h"
#include "frontend_table.h"
#include "release_map.h"

namespace portting::testing {

void reset() {
  for (int64_t id : clientIds()) portting_close(id);
  reapDeliveryThreads(true);
  for (FrontendRow& row : arr_frontend_handle) __atomic_store_n(&row.handle, kNoHandle, __ATOMIC_RELEASE);
  __atomic_store_n(&s_info.debug, 1u, __ATOMIC_RELAXED);
  __atomic_store_n(&s_info.initialised, 0u, __ATOMIC_RELEASE);
  __atomic_store_n(&s_info.frontends_opened, 0u, __ATOMIC_RELEASE);
  for (uint32_t& on : arr_cb_enable) __atomic_store_n(&on, 0u, __ATOMIC_RELEASE);
  while (smcCardsOpen() > 0) (void)smcCardClosed();
}

std::vector<int64_t> clients() { return clientIds(); }

int64_t nextClientId() {
  std::lock_guard<std::mutex> lock(registry().mu);
  return registry().next_id;
}

void setNextClientId(int64_t id) {
  std::lock_guard<std::mutex> lock(registry().mu);
  registry().next_id = id;
}

void countSmartCardOpened() { smcCardOpened(); }

bool waitEventsDelivered(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (const std::shared_ptr<EventMailbox>& m : clientMailboxes()) {
    const auto now = std::chrono::steady_clock::now();
    const auto left = until > now ? std::chrono::duration_cast<std::chrono::milliseconds>(until - now)
                                  : std::chrono::milliseconds(0);
    if (!m->waitIdle(left)) return false;
  }
  return true;
}

}  // namespace portting::testing
