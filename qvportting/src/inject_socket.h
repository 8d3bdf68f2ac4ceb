#pragma once
// The injector's multicast socket and its reader: datagrams of any size up
// to the largest IPv4 one, read whole, several per call.
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>

#include <memory>

#include "inject_slot.h"

namespace portting {
namespace inject {

// A non-blocking datagram socket bound to the slot's group and port, a
// member of the group on any interface, receiving that group's datagrams
// only; -1 when a step failed (each logged with its condition).
int openUdp(const inject_stream_t* p_inj);

class DatagramReader {
 public:
  // Room for the largest UDP payload over IPv4 (65,507 bytes) and more.
  static constexpr size_t kMaxDatagram = 64 * 1024;
  static constexpr unsigned kBatch = 16;

  explicit DatagramReader(int fd) : fd_(fd) {}
  DatagramReader(const DatagramReader&) = delete;
  DatagramReader& operator=(const DatagramReader&) = delete;

  // Reads what is waiting, without blocking: the number of datagrams read
  // (0 when none is waiting or the read failed). A datagram the kernel
  // reports cut (MSG_TRUNC) is logged and kept as far as it was read.
  unsigned read();
  const uint8_t* data(unsigned i) const { return buf_.get() + size_t(i) * kMaxDatagram; }
  size_t size(unsigned i) const { return msgs_[i].msg_len; }

 private:
  int fd_;
  std::unique_ptr<uint8_t[]> buf_;  // kBatch areas of kMaxDatagram bytes, touched as used
  iovec iov_[kBatch];
  mmsghdr msgs_[kBatch];
  bool failure_logged_ = false;
};

}  // namespace inject
}  // namespace portting
