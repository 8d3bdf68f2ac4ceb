#pragma once
// The client registry: one record per client connection, found by its client
// handle (a counter id from 1 to 2^31-1, never reused in a process). A record
// holds the client's callback object and one list of 32-bit values per
// command number 0 to 120: for an open command of the release map the
// handles the client opened with it (the handle ledger), for a notification
// command 4 to 13 the data ids it subscribed to.
//
// Each record has an event mailbox (event_mailbox.h): events go to a client
// through its mailbox's delivery thread, never on the thread that raised them.
//
// Lock: one registry mutex guards every record and the registry itself. No
// driver call, client callback or last reference to a callback object is made
// while it is held. It is taken after the subscription lock of the event unit
// (see events.h); no mailbox's mutex is taken under it.
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include <qv_portting/portting.h>

#include "event_mailbox.h"

namespace portting {

constexpr int32_t kClientLists = 121;          // commands 0 to 120
constexpr size_t kMaxEventClients = 32;        // clients one event reaches
constexpr size_t kMaxListEntries = 1024;       // values one list may hold
constexpr int64_t kMaxClientId = 0x7FFFFFFF;   // 2^31-1

struct CmdHandles {
  int32_t cmd;
  std::vector<uint32_t> handles;
};

struct ClientRecord;

// A new record; its id, or 0 when none can be made (allocation failure, ids
// used up).
int64_t mallocClient();
// Replaces the client's callback; the first callback starts the client's
// delivery thread.
void setClientCallback(int64_t client, const CallbackRef& callback);

// After a successful open or close command: an open command of the release
// map adds the handle to its list (once), a close command removes it from the
// list of its open command. Other commands change nothing. False when an
// open could not be recorded (the client is not registered, or the list is
// full): the executor then releases the handle itself, since nobody else
// would.
bool recoderClientSource(int64_t client, hidl_command_e cmd, uint32_t handle);
// Is `handle` in the client's list of open command `open_cmd`?
bool clientHoldsHandle(int64_t client, hidl_command_e open_cmd, uint32_t handle);

// Adds (is_add nonzero, once) or removes a data id in the client's list of
// `cmd`.
enum class ListChange { kDone, kFull, kNoClient };
ListChange configClientCallback(int64_t client, int32_t cmd, int32_t data_id, int32_t is_add);
// Registered clients whose list of `cmd` holds `data_id` / is not empty.
size_t subscriberCount(int32_t cmd, uint32_t data_id);
size_t commandSubscriberCount(int32_t cmd);

// The clients collected for one event: each one's mailbox and its callback
// at that moment.
class Subscribers {
 public:
  Subscribers() = default;
  Subscribers(const Subscribers&) = delete;
  Subscribers& operator=(const Subscribers&) = delete;

  size_t size() const { return entries_.size(); }
  // Queues the event in each collected client's mailbox, in collection
  // order, without waiting for any client.
  void handOff(const EventPtr& event) const;

 private:
  friend void getClientCallback(Subscribers* out, int32_t cmd, uint32_t data_id);
  struct Entry {
    std::shared_ptr<EventMailbox> mailbox;
    CallbackRef callback;
  };
  std::vector<Entry> entries_;
};

// In registry order, the callbacks of the clients with a callback whose list
// of `cmd` holds `data_id`; at most kMaxEventClients (one error line when
// more would count).
void getClientCallback(Subscribers* out, int32_t cmd, uint32_t data_id);

// Per non-empty list of a registered client, in command order, its values.
std::vector<CmdHandles> getClientCmdHandle(int64_t client);
// Calls the release function of the release-map row of each entry's command
// for each of its handles; entries of other commands call nothing. Runs
// without any lock.
void closeClientCmdHandle(std::vector<CmdHandles> entries);

// The ids of the registered clients, in registry order.
std::vector<int64_t> clientIds();

// Takes the record out of the registry: later lookups no longer find it, and
// no event is handed to it any more. Null when not registered.
struct ClientRecordDeleter {
  void operator()(ClientRecord* r) const;
};
using ClientRecordPtr = std::unique_ptr<ClientRecord, ClientRecordDeleter>;
ClientRecordPtr unlinkClient(int64_t client);
// The lists of an unlinked record, as getClientCmdHandle gives them.
std::vector<CmdHandles> recordLists(const ClientRecord& record);
// The event mailbox of an unlinked record.
std::shared_ptr<EventMailbox> recordMailbox(const ClientRecord& record);
// The mailboxes of the registered clients, in registry order.
std::vector<std::shared_ptr<EventMailbox>> clientMailboxes();

}  // namespace portting
