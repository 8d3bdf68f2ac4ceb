#pragma once
// One socket of the hwbinder transport: its messages framed and read without
// blocking straight into their final storage, and a bounded queue of what
// could not be written at once. Not a public header; see
// platform/hidl/DESIGN.md ("Connections").
#include <stdint.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <android-base/thread_annotations.h>
#include <hwbinder/Parcel.h>

#include "Wire.h"

namespace android {
namespace hardware {
namespace transport {

// Monotonic milliseconds (the clock of every transport deadline).
int64_t monotonicMs();

// A message as it arrived: the header, and for transactions and replies with
// a parcel the parcel (binders not resolved yet) and the call chain.
struct InMessage {
  MsgHeader header{};
  std::shared_ptr<Parcel> parcel;
  Chain chain;
};

struct Connection {
  Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();
  // Connection objects of this process that exist now.
  static size_t live();

  // --- reading (never blocks)
  // OK: `out` holds a whole message. WOULD_BLOCK: nothing more to read now
  // (a message may be partly read; it goes on at the next call). BAD_VALUE:
  // a malformed or oversized message. DEAD_OBJECT: the connection ended.
  status_t readMessage(InMessage* out);
  // Waits for a whole message: without limit for its first byte, then
  // `completeMs` at most for the rest (TIMED_OUT). Writes what is queued
  // while it waits.
  status_t readMessageWaiting(InMessage* out, int64_t completeMs);
  // Whether a whole header was read ahead (with the body before it) and
  // waits: the socket may hold nothing more to wake a reader.
  bool headerWaiting() const;
  // Since when a message has been partly read (0: none).
  int64_t readingSince() const { return mReadSince.load(std::memory_order_relaxed); }

  // --- writing
  // Writes `iov` as far as the socket takes it now and queues the rest (a
  // copy). Messages leave whole and in order. Never blocks.
  status_t queueMessage(const struct iovec* iov, int count);
  // Like queueMessage, then waits until the message has left; when the
  // peer takes nothing for `deadlineMs`, the connection is broken
  // (DEAD_OBJECT). With
  // `failIfBusy`, a message that cannot start at once is not sent
  // (WOULD_BLOCK).
  status_t sendMessage(const struct iovec* iov, int count, int64_t deadlineMs,
                       bool failIfBusy = false);
  // Writes what is queued as far as the socket takes it (never blocks).
  // Returns DEAD_OBJECT when the connection broke.
  status_t flush();
  size_t queuedBytes() const;
  // The same without the lock (it may be a moment old).
  size_t queuedNow() const { return mQueuedNow.load(std::memory_order_relaxed); }
  // Drops what is queued (a connection broken off for holding too much);
  // returns how many bytes went.
  size_t discardQueue();
  // Bytes queued on every connection of this process.
  static size_t queuedTotal();
  // Since when the oldest queued message has waited (0: queue empty).
  int64_t writingSince() const { return mWriteSince.load(std::memory_order_relaxed); }

  // Ends the connection now (both directions); readers and writers get
  // DEAD_OBJECT.
  void breakOff();

  // --- fork()
  // Every connection of the process, for the fork handlers: held from
  // before a fork until after it (ForkLock), then in a child every
  // connection the parent had is ended for this process only
  // (abandonAllInChild): marked broken, its descriptor pointed at
  // /dev/null, so the parent's socket is neither shut down nor kept open.
  static void lockAllForFork();
  static void unlockAllAfterFork();
  static void abandonAllInChild();

  // --- connecting (outgoing)
  // Until connected() is called on a connection made `connecting`, what is
  // sent on it is queued (never waited for) and leaves, in order, then.
  void startConnecting() { connecting.store(true); }
  status_t connected();

  const uint64_t serial = ++sSerial;
  int fd = -1;  // non-blocking; closed with the connection
  bool incoming = false;
  uint32_t kind = CONN_THREAD;
  uint64_t peerToken = 0;
  // Socket directory generation the connection was made in (outgoing).
  uint32_t generation = 0;
  // Set once the peer's hello was read; the fields above are written before
  // it (release) and read after it (acquire) by whichever pool thread reads next.
  std::atomic<bool> helloSeen{false};
  pid_t peerPid = -1;
  uint64_t peerStart = 0;  // incoming: the peer process's start time (CallerTable.h)
  // Incoming, once greeted: the caller's id in the transport's CallerTable
  // (taken back to 0 when the connection ends).
  std::atomic<uint64_t> callerId{0};
  uid_t peerUid = static_cast<uid_t>(-1);
  gid_t peerGid = static_cast<gid_t>(-1);
  std::atomic<bool> broken{false};
  // Outgoing: its connect has not completed yet (the peer's listening
  // backlog was full); changed under mLock.
  std::atomic<bool> connecting{false};
  // Incoming: whether the peer is the process its hello token names (it
  // listens on that token's socket): 0 not known yet, 1 yes, 2 no.
  std::atomic<int> tokenOwned{0};
  // A refused transaction, or the drop of a slow peer, of this connection
  // was logged (once per connection).
  std::atomic<bool> refusalLogged{false};
  std::atomic<bool> dropLogged{false};
  // Receiver side: oneway transactions read but not yet finished.
  std::atomic<size_t> pendingBytes{0};
  std::atomic<size_t> pendingCount{0};
  // Receiver side: oneway transactions finished but not yet acknowledged.
  // Guards the two counts below. Taken alone (never with another lock).
  base::Mutex ackLock;
  size_t ackBytes GUARDED_BY(ackLock) = 0;
  size_t ackCount GUARDED_BY(ackLock) = 0;
  // Sender side (outgoing thread connection, owning thread only).
  size_t sentBytes = 0;
  size_t sentCount = 0;
  std::deque<size_t> sentSizes;

 private:
  struct Queued {
    std::vector<uint8_t> bytes;
    size_t done = 0;
    int64_t since = 0;
  };
  status_t readHeaderLocked(InMessage* out, bool* whole) REQUIRES(mLock);
  status_t startBodyLocked(bool* whole) REQUIRES(mLock);
  status_t flushLocked() REQUIRES(mLock);
  void unqueueLocked(size_t n) REQUIRES(mLock);
  status_t fail();  // breaks the connection off: DEAD_OBJECT
  void finishLocked(InMessage* out) REQUIRES(mLock);

  static std::atomic<uint64_t> sSerial;

  // Guards the read state and the write queue. Taken alone, after any
  // transport lock; only non-blocking socket calls are made under it.
  mutable base::Mutex mLock;
  // Read state: the header so far, then the body's parts (the parcel's
  // vectors and the chain, sized from the header).
  MsgHeader mHeader GUARDED_BY(mLock){};
  size_t mHeaderGot GUARDED_BY(mLock) = 0;
  MsgHeader mAhead GUARDED_BY(mLock){};  // the next header, read with a oneway's body
  bool mInBody GUARDED_BY(mLock) = false;
  std::shared_ptr<Parcel> mParcel GUARDED_BY(mLock);
  Chain mChain GUARDED_BY(mLock);
  struct iovec mParts[4] GUARDED_BY(mLock);
  int mPartIndex GUARDED_BY(mLock) = 0;
  int mPartCount GUARDED_BY(mLock) = 0;
  std::atomic<int64_t> mReadSince{0};
  // Write queue: messages (or their unwritten tails) in order.
  std::deque<Queued> mQueue GUARDED_BY(mLock);
  size_t mQueuedBytes GUARDED_BY(mLock) = 0;
  std::atomic<size_t> mQueuedNow{0};  // mQueuedBytes, read without the lock
  // Bytes of messages accepted so far, and of those written: a message
  // has left when mWritten reaches the total at its end.
  uint64_t mAccepted GUARDED_BY(mLock) = 0;
  uint64_t mWritten GUARDED_BY(mLock) = 0;
  std::atomic<int64_t> mWriteSince{0};
};
using ConnPtr = std::shared_ptr<Connection>;

}  // namespace transport
}  // namespace hardware
}  // namespace android
