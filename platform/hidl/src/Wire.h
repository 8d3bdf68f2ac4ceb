#pragma once
// Messages of the hwbinder transport on its Unix stream sockets (shared by
// the transport and the raw-wire test peer). See platform/hidl/DESIGN.md.
#include <stdint.h>

#include <vector>

#include "ParcelWire.h"

namespace android {
namespace hardware {

constexpr uint32_t kMagic = 0x31425748;  // "HWB1"

enum MsgType : uint32_t {
  MSG_HELLO = 1,        // arg: sender token; kind: connection kind
  MSG_TRANSACTION = 2,  // target: node; code, flags; parcel
  MSG_REPLY = 3,        // status: error when no parcel follows (kind == 0)
  MSG_ACK = 4,          // arg: oneway bytes the receiver has finished
  MSG_INC = 5,          // target: node; arg: token of the peer that now holds a
                        // reference; code: that peer's pid (the sender's SO_PEERCRED)
  MSG_DEC = 6,          // target: node; arg: references given back by the sender
};

enum ConnKind : uint32_t {
  CONN_THREAD = 1,   // a thread's calls to one peer
  CONN_CONTROL = 2,  // reference counts and liveness between two processes
};

struct MsgHeader {
  uint32_t magic;
  uint32_t type;
  uint32_t code;
  uint32_t flags;
  uint64_t target;
  uint64_t arg;
  int32_t status;
  uint32_t kind;
  ParcelWireHeader parcel;
  uint64_t owner;     // TRANSACTION: the process that owns the target node
  uint32_t chainLen;  // TRANSACTION: tokens of the call chain after the parcel
  uint32_t reserved;
};
static_assert(sizeof(MsgHeader) == 72, "message header");

// Processes whose threads wait in one call chain, at most.
constexpr uint32_t kMaxChain = 64;
using Chain = std::vector<uint64_t>;

}  // namespace hardware
}  // namespace android
