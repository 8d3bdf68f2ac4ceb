#pragma once
// The processes that call this one, as the connections they opened here
// show them: an id for each while it has a connection here, and the
// recipients told when its last connection ends. Not a public header; see
// platform/hidl/DESIGN.md ("Callers").
#include <stdint.h>
#include <sys/types.h>

#include <map>
#include <unordered_map>
#include <vector>

#include <android-base/thread_annotations.h>
#include <hwbinder/IPCThreadState.h>

namespace android {
namespace hardware {
namespace transport {

// A calling process: the token its hello gave, its pid (SO_PEERCRED) and
// its start time (so a process that got the pid of one that ended, and
// names its token, is another caller).
struct CallerKey {
  uint64_t token;
  pid_t pid;
  uint64_t start;
  bool operator<(const CallerKey& o) const {
    if (token != o.token) return token < o.token;
    if (pid != o.pid) return pid < o.pid;
    return start < o.start;
  }
};

class CallerTable {
 public:
  // A connection of `key` was greeted: the caller's id, a new one when the
  // process had no connection here (ids start at 1 and are never reused).
  uint64_t connected(const CallerKey& key);
  // A connection of the caller `id` ended. When it was the last, the
  // caller goes and its recipients are added to `notify` (to be told after
  // the lock).
  void disconnected(uint64_t id, std::vector<sp<PeerGoneRecipient>>* notify);
  // DEAD_OBJECT when the caller has no connection here (any more).
  status_t link(uint64_t id, const sp<PeerGoneRecipient>& recipient);
  // NAME_NOT_FOUND when `recipient` is not linked to `id`.
  status_t unlink(uint64_t id, const sp<PeerGoneRecipient>& recipient);
  // Callers with connections here.
  size_t size();

  // fork(): the lock is held across it; a forked child has no caller (the
  // recipients go to `kept`: what the parent keeps alive stays alive there).
  void lockForFork() ACQUIRE(mLock) { mLock.lock(); }
  void unlockAfterFork() RELEASE(mLock) { mLock.unlock(); }
  void resetInChildLocked(std::vector<sp<PeerGoneRecipient>>* kept) REQUIRES(mLock);

 private:
  struct Caller {
    CallerKey key;
    size_t connections = 0;
    std::vector<sp<PeerGoneRecipient>> recipients;  // each once
  };

  // Guards everything below. Taken alone; recipients are told after it.
  base::Mutex mLock;
  std::map<CallerKey, uint64_t> mIds GUARDED_BY(mLock);
  std::unordered_map<uint64_t, Caller> mCallers GUARDED_BY(mLock);
  uint64_t mLastId GUARDED_BY(mLock) = 0;
};

// When the process `pid` started (clock ticks since boot, /proc/<pid>/stat);
// 0 when it cannot be read.
uint64_t processStartTime(pid_t pid);

}  // namespace transport
}  // namespace hardware
}  // namespace android
