// The client registry and its handle ledger.
#define PORTTING_UNIT "Resource.cpp"
#include "client_registry.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <new>

#include "client_registry_state.h"
#include "portting_log.h"
#include "release_map.h"

namespace portting {

void ClientRecordDeleter::operator()(ClientRecord* r) const { delete r; }

Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

namespace {

ClientRecord* findLocked(Registry& reg, int64_t client) {
  auto it = reg.records.find(client);
  return it == reg.records.end() ? nullptr : it->second;
}

bool validList(int32_t cmd) { return cmd >= 0 && cmd < kClientLists; }

}  // namespace

int64_t mallocClient() {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  if (reg.next_id > kMaxClientId) {
    P_LOGE("client ids used up");
    return 0;
  }
  const int64_t id = reg.next_id;
  ClientRecord* r = new (std::nothrow) ClientRecord;
  if (r != nullptr) {
    try {
      r->mailbox = std::make_shared<EventMailbox>(id);
    } catch (const std::bad_alloc&) {
      delete r;
      r = nullptr;
    }
  }
  if (r == nullptr) {
    P_LOGE("malloc client failed,size(%d)", static_cast<int>(sizeof(ClientRecord)));
    return 0;
  }
  ++reg.next_id;
  reg.records.emplace(id, r);
  return id;
}

void setClientCallback(int64_t client, const CallbackRef& callback) {
  Registry& reg = registry();
  CallbackRef old;  // released after the lock
  std::shared_ptr<EventMailbox> mailbox;
  {
    std::lock_guard<std::mutex> lock(reg.mu);
    ClientRecord* r = findLocked(reg, client);
    if (r == nullptr) return;
    old = r->callback;
    r->callback = callback;
    if (callback != nullptr) mailbox = r->mailbox;
  }
  if (mailbox != nullptr) EventMailbox::start(mailbox);
}

bool recoderClientSource(int64_t client, hidl_command_e cmd, uint32_t handle) {
  const ReleaseRow* open_row = releaseRowOfOpen(cmd);
  const ReleaseRow* close_row = open_row ? nullptr : releaseRowOfClose(cmd);
  if (open_row == nullptr && close_row == nullptr) return true;
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  ClientRecord* r = findLocked(reg, client);
  if (r == nullptr) return open_row == nullptr;
  if (open_row != nullptr) {
    std::vector<uint32_t>& list = r->lists[open_row->open_cmd];
    if (std::find(list.begin(), list.end(), handle) != list.end()) return true;
    if (list.size() >= kMaxListEntries) {
      P_LOGE("ledger of cmd %d full", static_cast<int>(open_row->open_cmd));
      return false;
    }
    list.push_back(handle);
  } else {
    std::vector<uint32_t>& list = r->lists[close_row->open_cmd];
    auto it = std::find(list.begin(), list.end(), handle);
    if (it != list.end()) list.erase(it);
  }
  return true;
}

bool clientHoldsHandle(int64_t client, hidl_command_e open_cmd, uint32_t handle) {
  if (!validList(open_cmd)) return false;
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  ClientRecord* r = findLocked(reg, client);
  if (r == nullptr) return false;
  const std::vector<uint32_t>& list = r->lists[open_cmd];
  return std::find(list.begin(), list.end(), handle) != list.end();
}

ListChange configClientCallback(int64_t client, int32_t cmd, int32_t data_id, int32_t is_add) {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  ClientRecord* r = findLocked(reg, client);
  if (r == nullptr) return ListChange::kNoClient;
  if (!validList(cmd)) return ListChange::kDone;
  std::vector<uint32_t>& list = r->lists[cmd];
  const uint32_t id = static_cast<uint32_t>(data_id);
  auto it = std::find(list.begin(), list.end(), id);
  if (is_add != 0) {
    if (it != list.end()) return ListChange::kDone;
    if (list.size() >= kMaxListEntries) {
      P_LOGE("subscriptions of cmd %d full", static_cast<int>(cmd));
      return ListChange::kFull;
    }
    list.push_back(id);
  } else if (it != list.end()) {
    list.erase(it);
  }
  return ListChange::kDone;
}

size_t subscriberCount(int32_t cmd, uint32_t data_id) {
  if (!validList(cmd)) return 0;
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  size_t n = 0;
  for (const auto& [id, r] : reg.records) {
    const std::vector<uint32_t>& list = r->lists[cmd];
    if (std::find(list.begin(), list.end(), data_id) != list.end()) ++n;
  }
  return n;
}

size_t commandSubscriberCount(int32_t cmd) {
  if (!validList(cmd)) return 0;
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  size_t n = 0;
  for (const auto& [id, r] : reg.records) {
    if (!r->lists[cmd].empty()) ++n;
  }
  return n;
}

void getClientCallback(Subscribers* out, int32_t cmd, uint32_t data_id) {
  if (!validList(cmd)) return;
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  for (const auto& [id, r] : reg.records) {
    if (r->callback == nullptr) continue;
    const std::vector<uint32_t>& list = r->lists[cmd];
    if (std::find(list.begin(), list.end(), data_id) == list.end()) continue;
    if (out->entries_.size() == kMaxEventClients) {
      P_LOGE("client count too much!");
      break;
    }
    out->entries_.push_back({r->mailbox, r->callback});
  }
}

void Subscribers::handOff(const EventPtr& event) const {
  for (const Entry& e : entries_) (void)e.mailbox->post(event, e.callback);
}

std::vector<CmdHandles> recordLists(const ClientRecord& record) {
  std::vector<CmdHandles> out;
  for (int32_t c = 0; c < kClientLists; ++c) {
    if (!record.lists[c].empty()) out.push_back({c, record.lists[c]});
  }
  return out;
}

std::shared_ptr<EventMailbox> recordMailbox(const ClientRecord& record) { return record.mailbox; }

std::vector<std::shared_ptr<EventMailbox>> clientMailboxes() {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  std::vector<std::shared_ptr<EventMailbox>> out;
  for (const auto& [id, r] : reg.records) out.push_back(r->mailbox);
  return out;
}

std::vector<CmdHandles> getClientCmdHandle(int64_t client) {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  ClientRecord* r = findLocked(reg, client);
  if (r == nullptr) return {};
  return recordLists(*r);
}

void closeClientCmdHandle(std::vector<CmdHandles> entries) {
  for (const CmdHandles& e : entries) {
    const ReleaseRow* row = releaseRowOfOpen(static_cast<hidl_command_e>(e.cmd));
    if (row == nullptr) continue;
    for (uint32_t h : e.handles) row->release(h);
  }
}

std::vector<int64_t> clientIds() {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  std::vector<int64_t> ids;
  for (const auto& [id, r] : reg.records) ids.push_back(id);
  return ids;
}

ClientRecordPtr unlinkClient(int64_t client) {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  auto it = reg.records.find(client);
  if (it == reg.records.end()) return nullptr;
  ClientRecord* r = it->second;
  reg.records.erase(it);
  return ClientRecordPtr(r);
}

}  // namespace portting
