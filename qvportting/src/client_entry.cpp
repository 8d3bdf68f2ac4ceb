// The host's client entry points: open, callback, close.
#define PORTTING_UNIT "Resource.cpp"
#include <memory>

#include "client_registry.h"
#include "event_mailbox.h"
#include "events.h"
#include "portting_log.h"

using namespace portting;

namespace {

// What a close does once no event is being delivered to the client any more:
// releases the handles it left open, in command order and without any lock,
// then drops its subscriptions (turning off the driver switches nobody needs
// any more) and last its callback.
void finishClose(ClientRecordPtr record) {
  std::vector<CmdHandles> lists = recordLists(*record);
  closeClientCmdHandle(lists);
  dropSubscriptions(lists);
  record.reset();
}

}  // namespace

extern "C" int64_t portting_open(void) {
  P_ENTER();
  if (!onDeliveryThread()) reapDeliveryThreads(false);
  return mallocClient();
}

void portting_set_callback(
    int64_t client, const android::sp<vendor::velmorradigital::stbmedia::V1_0::IStbmediaCallback>& callback) {
  P_ENTER();
  setClientCallback(client, callback);
}

// Unlinks the record first: from then on commands and events no longer find
// the client, and its queued events are dropped. Called from outside the
// client's event callbacks, it waits for a delivery in progress to return and
// then finishes the close, so no event reaches the client after it returned.
// Called from inside an event callback (the client's own, or another
// client's), it returns at once and the client's delivery thread finishes the
// close when its delivery in progress returns.
extern "C" void portting_close(int64_t client) {
  P_ENTER();
  const bool on_delivery_thread = onDeliveryThread();
  if (!on_delivery_thread) reapDeliveryThreads(false);
  ClientRecordPtr record = unlinkClient(client);
  if (record == nullptr) return;
  std::shared_ptr<EventMailbox> mailbox = recordMailbox(*record);
  auto rest = std::make_shared<ClientRecordPtr>(std::move(record));
  mailbox->close([rest] { finishClose(std::move(*rest)); });
  P_EXIT();
}
