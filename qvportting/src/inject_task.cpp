// The injection task: file, UDP and RTP sources, the read loops and the
// lock events.
//
// A task never polls: while its source has nothing it sleeps in poll on the
// source's socket (none for a file at its end) and its wake-up descriptor,
// with a real-time limit for the silence accounting.
#define PORTTING_UNIT "InjectStream.cpp"
#include "inject_task.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <qv_hdi/qv_hdi.h>

#include "inject_socket.h"
#include "portting_log.h"
#include "rtp_source.h"

namespace portting {
namespace inject {

std::atomic<void (*)()> g_task_start_hook{nullptr};
std::atomic<uint32_t> g_silence_ms{kSilenceMs};

namespace {

constexpr uint32_t kLocked = 3;
constexpr uint32_t kUnlocked = 1;
constexpr int kForever = -1;

using Clock = std::chrono::steady_clock;

uint64_t nowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// Milliseconds from now to `deadline_ms`, rounded up so that the wait does
// not end before it; 0 once it has passed.
int msUntil(uint64_t deadline_ms) {
  const uint64_t now = nowMs();
  return deadline_ms > now ? static_cast<int>(std::min<uint64_t>(deadline_ms - now, INT32_MAX)) : 0;
}

uint64_t silenceMs() { return g_silence_ms.load(std::memory_order_relaxed); }

// The lock event of the slot's injecter, when its switch is on and the slot
// came from the first URL of its request.
void raiseLockEvent(const inject_stream_t* p_inj, uint32_t old_status, uint32_t new_status) {
  if (p_inj->is_first == 0) return;
  const int type = qv_frontend_handle2type(p_inj->handle);
  if (type < 100 || type > 107) return;
  if (__atomic_load_n(&arr_cb_enable[type - 100], __ATOMIC_ACQUIRE) != 1) return;
  qv_inject_callback_event(p_inj->handle, old_status, new_status);
}

// A look at the task's queue, made only when a command was sent since the
// last look.
bool stopRequested(inject_stream_t* p_inj) {
  if (p_inj->commands.load(std::memory_order_acquire) == 0) return false;
  p_inj->commands.store(0, std::memory_order_relaxed);
  if (queue_read_cmd(p_inj->queue.to, 0) != INJECT_CMD_TO_STOP) return false;
  P_LOGI("to exit inject task");
  return true;
}

enum class Woken { Data, Command, TimeOut };

// Sleeps until `fd` (if any) is readable, a command comes or `timeout_ms`
// (kForever: no limit) has passed.
Woken waitForWork(inject_stream_t* p_inj, int fd, int timeout_ms) {
  pollfd fds[2];
  fds[0].fd = p_inj->wake_fd;
  fds[0].events = POLLIN;
  fds[0].revents = 0;
  fds[1].fd = fd;
  fds[1].events = POLLIN;
  fds[1].revents = 0;
  p_inj->waits.fetch_add(1, std::memory_order_relaxed);
  const int n = poll(fds, fd >= 0 ? 2 : 1, timeout_ms);
  if (n < 0) return errno == EINTR ? Woken::Command : Woken::TimeOut;
  if (fds[0].revents != 0) {
    eventfd_t count = 0;
    (void)eventfd_read(p_inj->wake_fd, &count);
    return Woken::Command;
  }
  if (n > 0) return Woken::Data;
  return Woken::TimeOut;
}

// Answers 0 when the task is to end. `count` is what one read gave: the
// lock events follow its changes; the data goes to the injecter in pieces of
// at most the chunk size.
int inject_data_check(const char* data, inject_stream_t* p_inj, int* p_last, int count) {
  if (count != *p_last) {
    if (count <= 0) {
      P_LOGE("reading data error len=%d,last=%d", count, *p_last);
      raiseLockEvent(p_inj, kLocked, kUnlocked);
    } else {
      P_LOGI("reading data success len=%d,last=%d", count, *p_last);
      raiseLockEvent(p_inj, kUnlocked, kLocked);
    }
    *p_last = count;
  }
  if (count <= 0) {
    p_inj->data_status.store(0, std::memory_order_release);
    return 1;
  }
  p_inj->data_status.store(1, std::memory_order_release);
  if (stopRequested(p_inj)) return 0;
  for (int done = 0; done < count;) {
    const uint32_t piece = std::min<uint32_t>(p_inj->size_earch, static_cast<uint32_t>(count - done));
    if (QV_SUCCESS !=
        qv_hdi_av_inject_data(p_inj->handle, reinterpret_cast<const uint8_t*>(data) + done, piece, -1)) {
      P_LOGE("qv_hdi_av_inject_data failed!");
      return 0;
    }
    done += static_cast<int>(piece);
  }
  return 1;
}

// A regular file, read-only. A FIFO or device is refused before anything
// could block on it.
FILE* openFile(const inject_stream_t* p_inj) {
  FILE* file = nullptr;
  int fd = -1;
  do {
    CHECK_BREAK(-1 != (fd = open(p_inj->file_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC)));
    struct stat st;
    CHECK_BREAK(0 == fstat(fd, &st) && S_ISREG(st.st_mode));
    int flag = 0;
    CHECK_BREAK(-1 != (flag = fcntl(fd, F_GETFL, 0)));
    CHECK_BREAK(-1 != fcntl(fd, F_SETFL, flag & ~O_NONBLOCK));
    CHECK_BREAK(NULL != (file = fdopen(fd, "rb")));
    fd = -1;  // the stream owns it
  } while (0);
  if (fd != -1) close(fd);
  return file;
}

// The file loop: chunk after chunk; at the end of the file the task sleeps
// until the silence time after the last chunk, looks once more, reports
// the silence, then sleeps until it is told to stop.
void file_data(inject_stream_t* p_inj, FILE* file, char* pbuf) {
  int last = 0;
  uint64_t deadline = nowMs() + silenceMs();
  bool silent = false;
  for (;;) {
    if (stopRequested(p_inj)) return;
    const int count = static_cast<int>(fread(pbuf, 1, p_inj->size_earch, file));
    if (count > 0) {
      if (inject_data_check(pbuf, p_inj, &last, count) == 0) return;
      deadline = nowMs() + silenceMs();
      silent = false;
      continue;
    }
    clearerr(file);  // the next look reads again
    if (silent) {
      (void)waitForWork(p_inj, -1, kForever);
      continue;
    }
    if (waitForWork(p_inj, -1, msUntil(deadline)) == Woken::Command) continue;
    if (msUntil(deadline) > 0) continue;
    const int again = static_cast<int>(fread(pbuf, 1, p_inj->size_earch, file));
    if (again > 0) {
      if (inject_data_check(pbuf, p_inj, &last, again) == 0) return;
      deadline = nowMs() + silenceMs();
      continue;
    }
    clearerr(file);
    if (inject_data_check(pbuf, p_inj, &last, again) == 0) return;
    silent = true;
  }
}

// The UDP loop: each datagram is one read. The silence time after the last
// one reports a read of nothing (-1); after that the task sleeps until data
// or a command comes (a further report would change nothing).
void udp_data(inject_stream_t* p_inj, int fd) {
  DatagramReader reader(fd);
  int last = 0;
  uint64_t deadline = nowMs() + silenceMs();
  bool silent = false;
  for (;;) {
    if (stopRequested(p_inj)) return;
    const unsigned n = reader.read();
    bool got = false;
    for (unsigned i = 0; i < n; ++i) {
      if (reader.size(i) == 0) continue;  // an empty datagram carries no data
      const char* data = reinterpret_cast<const char*>(reader.data(i));
      if (inject_data_check(data, p_inj, &last, static_cast<int>(reader.size(i))) == 0) return;
      got = true;
    }
    if (got) {
      deadline = nowMs() + silenceMs();
      silent = false;
    }
    // A batch that was not full emptied the socket: sleep until more comes.
    if (n == DatagramReader::kBatch) continue;
    if (waitForWork(p_inj, fd, silent ? kForever : msUntil(deadline)) != Woken::TimeOut || msUntil(deadline) > 0) {
      continue;
    }
    if (inject_data_check(nullptr, p_inj, &last, -1) == 0) return;
    silent = true;
  }
}

// The payloads of an RTP task, in order, on their way to the injecter.
class RtpFlow : public RtpPayloadSink {
 public:
  explicit RtpFlow(inject_stream_t* p_inj) : p_inj_(p_inj) {}

  bool payload(const uint8_t* data, size_t len) override {
    delivered_ = true;
    if (silent_) {
      P_LOGI("rtp_data INJECT_EVENT_READ_SUCCESS data: len=%u\n", static_cast<unsigned>(len));
      raiseLockEvent(p_inj_, kUnlocked, kLocked);
      silent_ = false;
    }
    // The first payload counts as already seen, so that it raises the
    // locked event once.
    if (first_) {
      last_ = static_cast<int>(len);
      first_ = false;
    }
    if (inject_data_check(reinterpret_cast<const char*>(data), p_inj_, &last_, static_cast<int>(len)) == 0) {
      P_LOGE("inject_data_check error!");
      return false;
    }
    return true;
  }

  // A silence time without a payload: (3, 1), again after each further one.
  void silence() {
    P_LOGI("rtp_data INJECT_EVENT_READ_ERROR\n");
    p_inj_->data_status.store(0, std::memory_order_release);
    raiseLockEvent(p_inj_, kLocked, kUnlocked);
    silent_ = true;
  }

  // Whether a payload went on since the last call.
  bool takeDelivered() {
    const bool d = delivered_;
    delivered_ = false;
    return d;
  }

 private:
  inject_stream_t* p_inj_;
  bool silent_ = true;  // at the start and after (3, 1)
  bool first_ = true;
  bool delivered_ = false;
  int last_ = 0;
};

void publish(inject_stream_t* p_inj, const RtpCounts& c) {
  p_inj->rtp.packets.store(c.packets, std::memory_order_relaxed);
  p_inj->rtp.malformed.store(c.malformed, std::memory_order_relaxed);
  p_inj->rtp.dropped.store(c.dropped, std::memory_order_relaxed);
  p_inj->rtp.missing.store(c.missing, std::memory_order_relaxed);
  p_inj->rtp.gaps.store(c.gaps, std::memory_order_relaxed);
}

// The RTP loop: the datagrams' payloads go on in sequence-number order; a
// silence time without a payload raises (3, 1), again after each further
// one.
void rtp_loop(inject_stream_t* p_inj, int fd) {
  DatagramReader reader(fd);
  RtpFlow flow(p_inj);
  RtpSequencer sequencer(&flow);
  uint64_t deadline = nowMs() + silenceMs();
  for (;;) {
    if (stopRequested(p_inj)) break;
    const unsigned n = reader.read();
    uint64_t now = nowMs();
    for (unsigned i = 0; i < n && !sequencer.ended(); ++i) sequencer.push(reader.data(i), reader.size(i), now);
    sequencer.expire(now);
    publish(p_inj, sequencer.counts());
    if (flow.takeDelivered()) deadline = nowMs() + silenceMs();
    if (sequencer.ended()) break;
    // A batch that was not full emptied the socket: sleep until more comes.
    if (n == DatagramReader::kBatch) continue;
    int timeout = msUntil(deadline);
    const int64_t hold = sequencer.msUntilExpiry(nowMs());
    if (hold >= 0) timeout = std::min<int>(timeout, static_cast<int>(hold));
    if (waitForWork(p_inj, fd, timeout) != Woken::TimeOut) continue;
    now = nowMs();
    sequencer.expire(now);
    publish(p_inj, sequencer.counts());
    if (flow.takeDelivered()) {
      deadline = now + silenceMs();
      if (sequencer.ended()) break;
      continue;
    }
    if (msUntil(deadline) > 0) continue;
    flow.silence();
    deadline = nowMs() + silenceMs();
  }
  publish(p_inj, sequencer.counts());
  const RtpCounts& c = sequencer.counts();
  P_LOGI("rtp: %llu packets, %llu missing in %llu gaps, %llu malformed, %llu repeated or late",
         static_cast<unsigned long long>(c.packets), static_cast<unsigned long long>(c.missing),
         static_cast<unsigned long long>(c.gaps), static_cast<unsigned long long>(c.malformed),
         static_cast<unsigned long long>(c.dropped));
}

// The RTP source; answers when the task is to end.
void rtp_data(inject_stream_t* p_inj) {
  const int fd = openUdp(p_inj);
  if (fd < 0) {
    P_LOGE("ERROR: cannot receive RTP on %s:%d", p_inj->file_name, p_inj->port);
    return;
  }
  rtp_loop(p_inj, fd);
  close(fd);  // also leaves the group
}

bool portInRange(const inject_stream_t* p_inj) { return p_inj->port >= 1 && p_inj->port <= 65535; }

}  // namespace

void inject_ts_task(void* arg) {
  inject_stream_t* p_inj = static_cast<inject_stream_t*>(arg);
  P_LOGI("prepare to inject ...");
  if (void (*hook)() = g_task_start_hook.load()) hook();
  char* pbuf = nullptr;
  FILE* file = nullptr;
  int fd_socket = -1;
  bool started = false;
  do {
    CHECK_BREAK(NULL != (pbuf = (char*)malloc(p_inj->size_earch)));
    if (p_inj->url_type == URL_FILE) {
      P_LOGI("size=%d,Open file:%s", static_cast<int>(p_inj->size_earch), p_inj->file_name);
      CHECK_BREAK(NULL != (file = openFile(p_inj)));
      started = true;
      CHECK_PRINT(QV_SUCCESS == queue_write_cmd(p_inj->queue.from, INJECT_CMD_START_SUCCESS, QV_TIMEOUT_INFINITY));
      P_LOGI("wait for read file");
      file_data(p_inj, file, pbuf);
    } else if (p_inj->url_type == URL_UDP) {
      CHECK_BREAK(portInRange(p_inj));
      CHECK_BREAK((fd_socket = openUdp(p_inj)) >= 0);
      started = true;
      CHECK_PRINT(QV_SUCCESS == queue_write_cmd(p_inj->queue.from, INJECT_CMD_START_SUCCESS, QV_TIMEOUT_INFINITY));
      P_LOGI("wait for read socket");
      udp_data(p_inj, fd_socket);
    } else if (p_inj->url_type == URL_RTP) {
      CHECK_BREAK(portInRange(p_inj));
      started = true;
      CHECK_PRINT(QV_SUCCESS == queue_write_cmd(p_inj->queue.from, INJECT_CMD_START_SUCCESS, QV_TIMEOUT_INFINITY));
      rtp_data(p_inj);
    }
  } while (0);

  free(pbuf);
  if (file != nullptr) fclose(file);
  if (fd_socket >= 0) close(fd_socket);
  p_inj->data_status.store(0, std::memory_order_release);
  if (started) {
    P_LOGI("stoped");
    // Waits for room: the command thread takes every message it finds.
    CHECK_PRINT(QV_SUCCESS == queue_write_cmd(p_inj->queue.from, INJECT_CMD_STOPED, QV_TIMEOUT_INFINITY));
  } else {
    P_LOGE("start failed");
    CHECK_PRINT(QV_SUCCESS == queue_write_cmd(p_inj->queue.from, INJECT_CMD_START_FAILED, QV_TIMEOUT_INFINITY));
  }
  p_inj->ended.store(1, std::memory_order_release);
}

}  // namespace inject
}  // namespace portting
