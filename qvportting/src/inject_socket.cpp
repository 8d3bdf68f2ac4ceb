// The injector's multicast socket and its batched reader.
#define PORTTING_UNIT "InjectStream.cpp"
#include "inject_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <string.h>
#include <unistd.h>

#include <new>

#include "portting_log.h"

namespace portting {
namespace inject {
namespace {

constexpr int kRecvBufferBytes = 1 << 20;  // the kernel cuts it to its maximum

}  // namespace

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

unsigned DatagramReader::read() {
  if (!buf_) {
    // Pages of the areas are touched only by datagrams that need them.
    buf_.reset(new (std::nothrow) uint8_t[size_t(kBatch) * kMaxDatagram]);
    if (!buf_) {
      if (!failure_logged_) P_LOGE("no memory for the receive buffers");
      failure_logged_ = true;
      return 0;
    }
  }
  for (unsigned i = 0; i < kBatch; ++i) {
    iov_[i].iov_base = buf_.get() + size_t(i) * kMaxDatagram;
    iov_[i].iov_len = kMaxDatagram;
    memset(&msgs_[i], 0, sizeof msgs_[i]);
    msgs_[i].msg_hdr.msg_iov = &iov_[i];
    msgs_[i].msg_hdr.msg_iovlen = 1;
  }
  const int n = recvmmsg(fd_, msgs_, kBatch, MSG_DONTWAIT, nullptr);
  if (n <= 0) {
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && !failure_logged_) {
      P_LOGE("reading the socket failed: %s", strerror(errno));
      failure_logged_ = true;
    }
    return 0;
  }
  for (int i = 0; i < n; ++i) {
    if ((msgs_[i].msg_hdr.msg_flags & MSG_TRUNC) != 0) {
      P_LOGE("datagram cut to %u bytes by the kernel", msgs_[i].msg_len);
    }
  }
  return static_cast<unsigned>(n);
}

}  // namespace inject
}  // namespace portting
