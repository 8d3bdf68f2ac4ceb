// Framing and non-blocking I/O of one transport connection. See Connection.h.
#include "Connection.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include <hwbinder/IBinder.h>

#include <hwbinder/TransportLimits.h>

#include "ParcelWire.h"

namespace android {
namespace hardware {
namespace transport {

std::atomic<uint64_t> Connection::sSerial{0};

namespace {
// Bytes queued on every connection of this process.
std::atomic<size_t> gQueuedTotal{0};
// Small messages queued one after another share blocks of up to this size.
constexpr size_t kQueueBlock = 64 * 1024;
}  // namespace

namespace {
// Every live connection (for the fork handlers). Its lock is taken last: a
// connection may end while another lock is held.
struct AllConnections {
  base::Mutex lock;
  std::set<Connection*> all GUARDED_BY(lock);
};
AllConnections& allConnections() {
  static AllConnections* all = new AllConnections();  // never destroyed
  return *all;
}
}  // namespace

Connection::Connection() {
  AllConnections& a = allConnections();
  base::MutexLock lock(a.lock);
  a.all.insert(this);
}

size_t Connection::live() {
  AllConnections& a = allConnections();
  base::MutexLock lock(a.lock);
  return a.all.size();
}

void Connection::lockAllForFork() NO_THREAD_SAFETY_ANALYSIS { allConnections().lock.lock(); }

void Connection::unlockAllAfterFork() NO_THREAD_SAFETY_ANALYSIS { allConnections().lock.unlock(); }

void Connection::abandonAllInChild() NO_THREAD_SAFETY_ANALYSIS {
  // Called with the lock held (lockAllForFork, before the fork).
  int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  for (Connection* c : allConnections().all) {
    c->broken.store(true);
    if (c->fd >= 0 && devNull >= 0) dup3(devNull, c->fd, O_CLOEXEC);
  }
  if (devNull >= 0) close(devNull);
}

int64_t monotonicMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Never 0: 0 stands for "not waiting" in the deadline fields.
  return std::max<int64_t>(1, int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

namespace {

// Moves past `done` bytes of the iovec array iov[*index, count).
void advance(struct iovec* iov, int* index, int count, size_t done) {
  while (*index < count && done >= iov[*index].iov_len) {
    done -= iov[*index].iov_len;
    ++*index;
  }
  if (*index < count) {
    iov[*index].iov_base = static_cast<uint8_t*>(iov[*index].iov_base) + done;
    iov[*index].iov_len -= done;
  }
}

bool wouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

}  // namespace

Connection::~Connection() {
  gQueuedTotal.fetch_sub(mQueuedNow.load(std::memory_order_relaxed), std::memory_order_relaxed);
  {
    AllConnections& a = allConnections();
    base::MutexLock lock(a.lock);
    a.all.erase(this);
  }
  if (fd >= 0) close(fd);
}

void Connection::unqueueLocked(size_t n) {
  mQueuedBytes -= n;
  mQueuedNow.store(mQueuedBytes, std::memory_order_relaxed);
  gQueuedTotal.fetch_sub(n, std::memory_order_relaxed);
}

size_t Connection::queuedTotal() { return gQueuedTotal.load(std::memory_order_relaxed); }

size_t Connection::discardQueue() {
  std::deque<Queued> dropped;
  size_t bytes;
  {
    base::MutexLock lock(mLock);
    bytes = mQueuedBytes;
    unqueueLocked(bytes);
    dropped.swap(mQueue);
    mWriteSince.store(0, std::memory_order_relaxed);
  }
  return bytes;  // `dropped` is freed here, after the lock
}

void Connection::breakOff() {
  broken.store(true);
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

status_t Connection::fail() {
  breakOff();
  return DEAD_OBJECT;
}

status_t Connection::connected() {
  base::MutexLock lock(mLock);
  connecting.store(false);
  if (broken.load()) return DEAD_OBJECT;
  return flushLocked();
}

// ---- reading

status_t Connection::readMessage(InMessage* out) {
  if (broken.load()) return DEAD_OBJECT;  // (a forked child never locks what it abandoned)
  base::MutexLock lock(mLock);
  if (broken.load()) return DEAD_OBJECT;
  for (;;) {
    if (!mInBody) {
      bool whole = false;
      status_t err = readHeaderLocked(out, &whole);
      if (err != OK || whole) return err;
      if (!mInBody) continue;
    }
    // A oneway transaction is often followed by more: the next header is
    // read with its body, in the same call.
    struct iovec iov[5];
    int count = 0;
    size_t rest = 0;
    for (int i = mPartIndex; i < mPartCount; ++i) {
      iov[count++] = mParts[i];
      rest += mParts[i].iov_len;
    }
    if (incoming && mHeader.type == MSG_TRANSACTION && (mHeader.flags & IBinder::FLAG_ONEWAY)) {
      iov[count++] = {&mAhead, sizeof mAhead};
    }
    struct msghdr msg {};
    msg.msg_iov = iov;
    msg.msg_iovlen = static_cast<size_t>(count);
    ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (wouldBlock(errno)) return WOULD_BLOCK;
      return fail();
    }
    if (n == 0) return fail();
    size_t got = static_cast<size_t>(n);
    advance(mParts, &mPartIndex, mPartCount, std::min(got, rest));
    if (mPartIndex == mPartCount) {
      finishLocked(out);
      if (got > rest) {
        memcpy(&mHeader, &mAhead, got - rest);
        mHeaderGot = got - rest;
        mReadSince.store(monotonicMs(), std::memory_order_relaxed);
      }
      return OK;
    }
  }
}

status_t Connection::readHeaderLocked(InMessage* out, bool* whole) {
  if (mHeaderGot < sizeof mHeader) {
    uint8_t* at = reinterpret_cast<uint8_t*>(&mHeader) + mHeaderGot;
    ssize_t n = recv(fd, at, sizeof mHeader - mHeaderGot, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) return OK;
      if (wouldBlock(errno)) return WOULD_BLOCK;
      return fail();
    }
    if (n == 0) return fail();
    if (mHeaderGot == 0) mReadSince.store(monotonicMs(), std::memory_order_relaxed);
    mHeaderGot += static_cast<size_t>(n);
    if (mHeaderGot < sizeof mHeader) return OK;
  }
  status_t err = startBodyLocked(whole);
  if (err != OK) return err;
  if (*whole) finishLocked(out);
  return OK;
}

status_t Connection::startBodyLocked(bool* whole) {
  const MsgHeader& h = mHeader;
  if (h.magic != kMagic) return BAD_VALUE;
  if ((h.type != MSG_TRANSACTION && h.type != MSG_REPLY) || h.kind == 0) {
    *whole = true;  // a message without parcel
    return OK;
  }
  const uint64_t total =
      pad8(h.parcel.dataSize) + uint64_t(h.parcel.objectCount) * 8 + h.parcel.areaSize;
  if (h.parcel.reserved != 0 ||
      total > transportLimits().maxTransactionSize + sizeof(ParcelWireHeader) ||
      h.chainLen > kMaxChain) {
    return BAD_VALUE;
  }
  // The body goes straight into the parcel's own storage, sized once.
  mParcel = std::make_shared<Parcel>();
  std::vector<uint8_t>& data = ParcelAccess::data(*mParcel);
  std::vector<uint64_t>& objects = ParcelAccess::objects(*mParcel);
  std::vector<uint8_t>& area = ParcelAccess::area(*mParcel);
  data.resize(pad8(h.parcel.dataSize));
  objects.resize(h.parcel.objectCount);
  ParcelAccess::sizeArea(*mParcel, h.parcel.areaSize);
  mChain.assign(h.chainLen, 0);
  mPartIndex = 0;
  mPartCount = 0;
  const struct iovec parts[4] = {{data.data(), data.size()},
                                 {objects.data(), objects.size() * 8},
                                 {area.data(), area.size()},
                                 {mChain.data(), mChain.size() * 8}};
  for (const struct iovec& part : parts) {
    if (part.iov_len) mParts[mPartCount++] = part;
  }
  mInBody = true;
  *whole = mPartCount == 0;
  return OK;
}

void Connection::finishLocked(InMessage* out) {
  out->header = mHeader;
  if (mParcel) ParcelAccess::data(*mParcel).resize(mHeader.parcel.dataSize);
  out->parcel = std::move(mParcel);
  out->chain = std::move(mChain);
  mParcel.reset();
  mChain.clear();
  mHeaderGot = 0;
  mInBody = false;
  mPartIndex = mPartCount = 0;
  mReadSince.store(0, std::memory_order_relaxed);
}

status_t Connection::readMessageWaiting(InMessage* out, int64_t completeMs) {
  for (;;) {
    status_t err = readMessage(out);
    if (err != WOULD_BLOCK) return err;
    bool queued = queuedBytes() > 0;
    if (queued && flush() != OK) return DEAD_OBJECT;
    int timeout = -1;
    int64_t since = readingSince();
    if (since != 0) {
      int64_t left = since + completeMs - monotonicMs();
      if (left <= 0) return TIMED_OUT;
      timeout = static_cast<int>(std::min<int64_t>(left, 60 * 1000));
    }
    if (queued && queuedBytes() > 0) {
      // Replies of nested calls still on their way: look again soon.
      timeout = timeout < 0 ? 50 : std::min(timeout, 50);
    }
    struct pollfd pfd = {fd, static_cast<short>(POLLIN | (queuedBytes() > 0 ? POLLOUT : 0)), 0};
    if (poll(&pfd, 1, timeout) < 0 && errno != EINTR) return fail();
  }
}

// ---- writing

status_t Connection::flushLocked() {
  if (connecting.load()) return OK;  // nothing leaves before the connect completed
  while (!mQueue.empty()) {
    Queued& q = mQueue.front();
    ssize_t n = send(fd, q.bytes.data() + q.done, q.bytes.size() - q.done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (wouldBlock(errno)) break;
      return fail();
    }
    q.done += static_cast<size_t>(n);
    mWritten += static_cast<uint64_t>(n);
    unqueueLocked(static_cast<size_t>(n));
    if (q.done == q.bytes.size()) mQueue.pop_front();
  }
  mWriteSince.store(mQueue.empty() ? 0 : mQueue.front().since, std::memory_order_relaxed);
  return OK;
}

status_t Connection::flush() {
  if (broken.load()) return DEAD_OBJECT;
  base::MutexLock lock(mLock);
  if (broken.load()) return DEAD_OBJECT;
  return flushLocked();
}

bool Connection::headerWaiting() const {
  base::MutexLock lock(mLock);
  return !mInBody && mHeaderGot == sizeof mHeader;
}

size_t Connection::queuedBytes() const {
  base::MutexLock lock(mLock);
  return mQueuedBytes;
}

status_t Connection::queueMessage(const struct iovec* iov, int count) {
  return sendMessage(iov, count, -1);
}

status_t Connection::sendMessage(const struct iovec* in, int count, int64_t deadlineMs,
                                 bool failIfBusy) {
  struct iovec iov[8];
  if (count > 8) return BAD_VALUE;
  size_t total = 0;
  for (int i = 0; i < count; ++i) {
    iov[i] = in[i];
    total += in[i].iov_len;
  }
  uint64_t end;
  if (broken.load()) return DEAD_OBJECT;
  {
    base::MutexLock lock(mLock);
    if (broken.load()) return DEAD_OBJECT;
    if (flushLocked() != OK) return DEAD_OBJECT;
    int index = 0;
    size_t written = 0;
    // Still connecting: the message waits in the queue, the caller does not.
    if (connecting.load()) deadlineMs = -1;
    if (mQueue.empty() && !connecting.load()) {
      // Straight from the caller's buffers, as far as the socket takes it.
      while (index < count) {
        struct msghdr msg {};
        msg.msg_iov = iov + index;
        msg.msg_iovlen = static_cast<size_t>(count - index);
        ssize_t n = sendmsg(fd, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
          if (errno == EINTR) continue;
          if (wouldBlock(errno)) break;
          return fail();
        }
        written += static_cast<size_t>(n);
        advance(iov, &index, count, static_cast<size_t>(n));
      }
    }
    if (failIfBusy && written == 0 && total > 0 && !connecting.load()) return WOULD_BLOCK;
    mAccepted += total;
    mWritten += written;
    end = mAccepted;
    if (index < count) {
      // Small messages join the last block of the queue (one allocation
      // for many replies); the block keeps the time of its first.
      const size_t rest = total - written;
      if (mQueue.empty() || mQueue.back().bytes.size() + rest > mQueue.back().bytes.capacity()) {
        // A block of its own for a message of some size; small ones share
        // blocks that grow to kQueueBlock.
        const size_t last = mQueue.empty() ? 0 : mQueue.back().bytes.capacity();
        Queued q;
        q.bytes.reserve(rest >= 4096 ? rest : std::min(kQueueBlock, std::max<size_t>(4096, 2 * last)));
        q.since = monotonicMs();
        mQueue.push_back(std::move(q));
      }
      std::vector<uint8_t>& block = mQueue.back().bytes;
      for (int i = index; i < count; ++i) {
        const uint8_t* p = static_cast<const uint8_t*>(iov[i].iov_base);
        block.insert(block.end(), p, p + iov[i].iov_len);
      }
      mQueuedBytes += rest;
      mQueuedNow.store(mQueuedBytes, std::memory_order_relaxed);
      gQueuedTotal.fetch_add(rest, std::memory_order_relaxed);
      mWriteSince.store(mQueue.front().since, std::memory_order_relaxed);
    }
    if (deadlineMs < 0 || mWritten >= end) return OK;
  }
  // The peer must keep taking bytes: the deadline counts from the last
  // progress.
  int64_t until = monotonicMs() + deadlineMs;
  for (;;) {
    int64_t left = until - monotonicMs();
    if (left <= 0) return fail();
    struct pollfd pfd = {fd, POLLOUT, 0};
    if (poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left, 60 * 1000))) < 0 && errno != EINTR) {
      return fail();
    }
    base::MutexLock lock(mLock);
    const uint64_t before = mWritten;
    if (broken.load() || flushLocked() != OK) return DEAD_OBJECT;
    if (mWritten >= end) return OK;
    if (mWritten > before) until = monotonicMs() + deadlineMs;
  }
}

}  // namespace transport
}  // namespace hardware
}  // namespace android
