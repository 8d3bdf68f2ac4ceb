// The calling processes of this one. See CallerTable.h.
#include "CallerTable.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

namespace android {
namespace hardware {
namespace transport {

uint64_t CallerTable::connected(const CallerKey& key) {
  base::MutexLock lock(mLock);
  auto it = mIds.find(key);
  if (it == mIds.end()) {
    it = mIds.emplace(key, ++mLastId).first;
    mCallers[it->second].key = key;
  }
  ++mCallers[it->second].connections;
  return it->second;
}

void CallerTable::disconnected(uint64_t id, std::vector<sp<PeerGoneRecipient>>* notify) {
  base::MutexLock lock(mLock);
  auto it = mCallers.find(id);
  if (it == mCallers.end() || --it->second.connections > 0) return;
  for (auto& r : it->second.recipients) notify->push_back(std::move(r));
  mIds.erase(it->second.key);
  mCallers.erase(it);
}

status_t CallerTable::link(uint64_t id, const sp<PeerGoneRecipient>& recipient) {
  if (recipient == nullptr) return BAD_VALUE;
  base::MutexLock lock(mLock);
  auto it = mCallers.find(id);
  if (it == mCallers.end()) return DEAD_OBJECT;
  auto& rs = it->second.recipients;
  if (std::find(rs.begin(), rs.end(), recipient) == rs.end()) rs.push_back(recipient);
  return OK;
}

status_t CallerTable::unlink(uint64_t id, const sp<PeerGoneRecipient>& recipient) {
  sp<PeerGoneRecipient> unlinked;  // goes after the lock
  base::MutexLock lock(mLock);
  auto it = mCallers.find(id);
  if (it == mCallers.end()) return NAME_NOT_FOUND;
  auto& rs = it->second.recipients;
  auto r = std::find(rs.begin(), rs.end(), recipient);
  if (r == rs.end()) return NAME_NOT_FOUND;
  unlinked = std::move(*r);
  rs.erase(r);
  return OK;
}

void CallerTable::resetInChildLocked(std::vector<sp<PeerGoneRecipient>>* kept) {
  for (auto& kv : mCallers) {
    for (auto& r : kv.second.recipients) kept->push_back(std::move(r));
  }
  mCallers.clear();
  mIds.clear();
}

size_t CallerTable::size() {
  base::MutexLock lock(mLock);
  return mCallers.size();
}

uint64_t processStartTime(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[1024];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return 0;
  buf[n] = '\0';
  // "pid (comm) state ppid ...": the fields after the last ')', the start
  // time being the 22nd field of the line.
  const char* at = strrchr(buf, ')');
  if (at == nullptr) return 0;
  for (int field = 2; field < 22 && at != nullptr; ++field) at = strchr(at + 1, ' ');
  return at != nullptr ? strtoull(at + 1, nullptr, 10) : 0;
}

}  // namespace transport
}  // namespace hardware
}  // namespace android
