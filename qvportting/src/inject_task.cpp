// The injection task: file, UDP and RTP sources, the read loop and the lock
// events.
#define PORTTING_UNIT "InjectStream.cpp"
#include "inject_task.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <qv_hdi/qv_hdi.h>

#include "portting_log.h"
#include "rtp_source.h"

namespace portting {
namespace inject {
namespace {

constexpr int kReadAttempts = 500;    // of 1 ms each before the source counts as silent
constexpr int kRecvBufferBytes = 1 << 20;  // the kernel cuts it to its maximum
constexpr uint32_t kLocked = 3;
constexpr uint32_t kUnlocked = 1;

// The lock event of the slot's injecter, when its switch is on and the slot
// came from the first URL of its request.
void raiseLockEvent(const inject_stream_t* p_inj, uint32_t old_status, uint32_t new_status) {
  if (p_inj->is_first == 0) return;
  const int type = qv_frontend_handle2type(p_inj->handle);
  if (type < 100 || type > 107) return;
  if (__atomic_load_n(&arr_cb_enable[type - 100], __ATOMIC_ACQUIRE) != 1) return;
  qv_inject_callback_event(p_inj->handle, old_status, new_status);
}

bool stopRequested(const inject_stream_t* p_inj) {
  if (queue_read_cmd(p_inj->queue.to, 0) != INJECT_CMD_TO_STOP) return false;
  P_LOGI("to exit inject task");
  return true;
}

// Answers 0 when the task is to end.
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
  if (QV_SUCCESS != qv_hdi_av_inject_data(p_inj->handle, reinterpret_cast<const uint8_t*>(data),
                                          static_cast<uint32_t>(count), -1)) {
    P_LOGE("qv_hdi_av_inject_data failed!");
    return 0;
  }
  return 1;
}

// One chunk from the file or the socket (whichever is given): answers 0 when
// the task is to end.
int read2inject(FILE* file, int fd, char* pbuf, inject_stream_t* p_inj, int* p_last) {
  int count = 0;
  for (int i = 0; i < kReadAttempts; ++i) {
    if (file != nullptr) {
      count = static_cast<int>(fread(pbuf, 1, p_inj->size_earch, file));
    } else {
      count = static_cast<int>(read(fd, pbuf, p_inj->size_earch));
    }
    if (count > 0) break;
    if (stopRequested(p_inj)) return 0;
    qv_task_delay(1);
  }
  return inject_data_check(pbuf, p_inj, p_last, count);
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

// A non-blocking datagram socket bound to the group and port, a member of
// the group on any interface, receiving that group's datagrams only.
int openUdp(const inject_stream_t* p_inj) {
  int fd_socket = -1;
  bool ok = false;
  do {
    struct sockaddr_in m_socket;
    memset(&m_socket, 0, sizeof m_socket);
    m_socket.sin_family = AF_INET;
    m_socket.sin_port = htons(static_cast<uint16_t>(p_inj->port));
    CHECK_BREAK(1 == inet_pton(AF_INET, p_inj->file_name, &m_socket.sin_addr));
    struct ip_mreq group;
    memset(&group, 0, sizeof group);
    group.imr_multiaddr = m_socket.sin_addr;
    group.imr_interface.s_addr = htonl(INADDR_ANY);
    CHECK_BREAK((fd_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) > 0);
    int flag = 0;
    CHECK_BREAK(-1 != (flag = fcntl(fd_socket, F_GETFL, 0)));
    CHECK_BREAK(-1 != fcntl(fd_socket, F_SETFL, flag | O_NONBLOCK));
    int reuse = 1;
    CHECK_BREAK(!setsockopt(fd_socket, SOL_SOCKET, SO_REUSEADDR, (char*)&reuse, sizeof(reuse)));
    int rcvbuf = kRecvBufferBytes;
    CHECK_PRINT(!setsockopt(fd_socket, SOL_SOCKET, SO_RCVBUF, (char*)&rcvbuf, sizeof(rcvbuf)));
    int all = 0;
    CHECK_BREAK(!setsockopt(fd_socket, IPPROTO_IP, IP_MULTICAST_ALL, (char*)&all, sizeof(all)));
    CHECK_BREAK(!bind(fd_socket, (struct sockaddr*)&m_socket, sizeof(m_socket)));
    CHECK_BREAK(!setsockopt(fd_socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, (char*)&group, sizeof(group)));
    ok = true;
  } while (0);
  if (!ok && fd_socket >= 0) {
    close(fd_socket);
    fd_socket = -1;
  }
  return fd_socket;
}

// The RTP loop; answers when the task is to end.
void rtp_data(inject_stream_t* p_inj) {
  RtpSource source;
  std::string why;
  if (!source.open(p_inj->file_name, p_inj->port, &why)) {
    P_LOGE("ERROR: %s", why.c_str());
    return;
  }
  // Empty passes since the last payload, and whether the source counts as
  // silent: at the start and after (3, 1). Only a payload after silence
  // raises (1, 3); a short gap between packets raises nothing.
  int no_data = 1;
  bool silent = true;
  int last = 0;
  bool first_payload = true;
  for (;;) {
    if (stopRequested(p_inj)) break;
    bool delivered = false;
    bool end = false;
    for (;;) {
      const uint8_t* payload = nullptr;
      size_t len = 0;
      const int got = source.next(&payload, &len, &why);
      if (got < 0) {
        P_LOGE("ERROR: %s", why.c_str());
        end = true;
        break;
      }
      if (got == 0) break;
      delivered = true;
      if (silent) {
        P_LOGI("rtp_data INJECT_EVENT_READ_SUCCESS data: len=%u\n", static_cast<unsigned>(len));
        raiseLockEvent(p_inj, kUnlocked, kLocked);
        silent = false;
      }
      no_data = 0;
      // The first payload counts as already seen, so that it raises the
      // locked event once.
      if (first_payload) {
        last = static_cast<int>(len);
        first_payload = false;
      }
      if (inject_data_check(reinterpret_cast<const char*>(payload), p_inj, &last, static_cast<int>(len)) == 0) {
        P_LOGE("inject_data_check error!");
        end = true;
        break;
      }
    }
    if (end) break;
    if (delivered) continue;
    qv_task_delay(1);
    if (no_data < kReadAttempts - 1) {
      ++no_data;
    } else {
      P_LOGI("rtp_data INJECT_EVENT_READ_ERROR\n");
      p_inj->data_status.store(0, std::memory_order_release);
      raiseLockEvent(p_inj, kLocked, kUnlocked);
      no_data = 1;
      silent = true;
    }
  }
  source.close();
}

bool portInRange(const inject_stream_t* p_inj) { return p_inj->port >= 1 && p_inj->port <= 65535; }

}  // namespace

std::atomic<void (*)()> g_task_start_hook{nullptr};

void inject_ts_task(void* arg) {
  inject_stream_t* p_inj = static_cast<inject_stream_t*>(arg);
  P_LOGI("prepare to inject ...");
  if (void (*hook)() = g_task_start_hook.load()) hook();
  char* pbuf = nullptr;
  FILE* file = nullptr;
  int fd_socket = -1;
  bool started = false;
  int last = 0;
  do {
    CHECK_BREAK(NULL != (pbuf = (char*)malloc(p_inj->size_earch)));
    if (p_inj->url_type == URL_FILE) {
      P_LOGI("size=%d,Open file:%s", static_cast<int>(p_inj->size_earch), p_inj->file_name);
      CHECK_BREAK(NULL != (file = openFile(p_inj)));
      started = true;
      CHECK_PRINT(QV_SUCCESS == queue_write_cmd(p_inj->queue.from, INJECT_CMD_START_SUCCESS, QV_TIMEOUT_INFINITY));
      P_LOGI("wait for read file");
      while (read2inject(file, -1, pbuf, p_inj, &last) != 0) {
      }
    } else if (p_inj->url_type == URL_UDP) {
      CHECK_BREAK(portInRange(p_inj));
      CHECK_BREAK((fd_socket = openUdp(p_inj)) >= 0);
      started = true;
      CHECK_PRINT(QV_SUCCESS == queue_write_cmd(p_inj->queue.from, INJECT_CMD_START_SUCCESS, QV_TIMEOUT_INFINITY));
      P_LOGI("wait for read socket");
      while (read2inject(nullptr, fd_socket, pbuf, p_inj, &last) != 0) {
      }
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
