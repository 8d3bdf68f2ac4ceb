// The host's client entry points: open, callback, close.
#define PORTTING_UNIT "Resource.cpp"
#include "client_registry.h"
#include "events.h"
#include "portting_log.h"

using namespace portting;

extern "C" int64_t portting_open(void) {
  P_ENTER();
  return mallocClient();
}

void portting_set_callback(
    int64_t client, const android::sp<vendor::velmorradigital::stbmedia::V1_0::IStbmediaCallback>& callback) {
  P_ENTER();
  setClientCallback(client, callback);
}

// Unlinks the record first (from then on commands and events no longer find
// the client, and no event delivery holds its callback), then releases the
// handles it left open, in command order and without any lock, then drops its
// subscriptions (turning off the driver switches nobody needs any more) and
// last its callback.
extern "C" void portting_close(int64_t client) {
  P_ENTER();
  ClientRecordPtr record = unlinkClient(client);
  if (record == nullptr) return;
  std::vector<CmdHandles> lists = recordLists(*record);
  closeClientCmdHandle(lists);
  dropSubscriptions(lists);
  record.reset();
  P_EXIT();
}
