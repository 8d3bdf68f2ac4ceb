// The secure-processor mailbox ("/dev/nee2scpu" out, "/dev/scpu2nee" back),
// its command protocol, ramapp loading and the secure road through the CA
// trusted application (command 3 on the caller's session).
#include <errno.h>
#include <fcntl.h>
#include <stbroot/root.h>
#include <string.h>
#include <unistd.h>

#include <cstdlib>

#include "ca_internal.h"
#include "secret_buffer.h"

using namespace orv;

extern "C" {
int mb_send_fd = -1;
int mb_recv_fd = -1;
}

namespace {

const char kSendDev[] = "/dev/nee2scpu";
const char kRecvDev[] = "/dev/scpu2nee";
constexpr uint32_t kChunk = 128;
constexpr int kNotServed = -65535;

constexpr uint32_t kCmdActivate = 0x1201;
constexpr uint32_t kCmdBoot = 0x1203;
constexpr uint32_t kCmdVersion = 0x1205;
constexpr uint32_t kCmdAckOnly = 0xFFFFFFFFu;

const uint8_t kContinue[4] = {0, 0, 0, 0};
const uint8_t kBlockAck[4] = {0, 0, 0, 1};
const uint8_t kReady[4] = {0, 0, 0, 0x0A};

uint32_t be32(const uint8_t b[4]) {
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}
void putBe32(uint8_t b[4], uint32_t v) {
  b[0] = uint8_t(v >> 24);
  b[1] = uint8_t(v >> 16);
  b[2] = uint8_t(v >> 8);
  b[3] = uint8_t(v);
}

void mailbox_init() {
  if (mb_send_fd < 0) mb_send_fd = stb_root_open(kSendDev, O_RDWR | O_CLOEXEC);
  if (mb_recv_fd < 0) {
    int fd = stb_root_open(kRecvDev, O_RDWR | O_CLOEXEC);
    if (fd < 0 && mb_send_fd >= 0) fd = mb_send_fd;
    mb_recv_fd = fd;
  }
}

int normal_mbox_write(const uint8_t* data, uint32_t len) {
  if (mb_send_fd < 0) return kNotServed;
  if (len > kChunk) {
    CALOG("[%s]:Over buffer size %zd\n", __func__, static_cast<ssize_t>(len));
    return -1;
  }
  if (data == nullptr) {
    CALOG("write mb failed and returned errno %d \n", -3);
    return -1;
  }
  if (mb_send_fd == 0) {
    CALOG("%s:%d: %s is not opened before send data\n", "mb_send", __LINE__, kSendDev);
    CALOG("write mb failed and returned errno %d \n", -2);
    return -1;
  }
  ssize_t w;
  do {
    w = write(mb_send_fd, data, len);
  } while (w < 0 && errno == EINTR);
  if (w < 0) {
    CALOG("%s:%d: fails to write %u to  %s, written(%zd)\n", "mb_send", __LINE__, len, kSendDev, w);
    return -1;
  }
  return 0;
}

int normal_mbox_read(uint8_t* word) {
  if (word == nullptr || mb_recv_fd < 0) return 0;
  if (mb_recv_fd == 0) {
    CALOG("%s:%d: %s is not opened before recv data\n", "mb_recv", __LINE__, kRecvDev);
    return 0;
  }
  ssize_t n;
  do {
    n = read(mb_recv_fd, word, 4);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    CALOG("%s:%d: %s\n", "mb_recv", __LINE__, strerror(errno));
    return 0;
  }
  return static_cast<int>(n);
}

// Sends [data, data + len) in chunks, reading one answer word after each.
// Returns 0 and the answer when the word is one the caller must act on, or
// a negative protocol result.
int sendChunk(const uint8_t* data, uint32_t len, uint8_t answer[4]) {
  int w = normal_mbox_write(data, len);
  if (w != 0) {
    CALOG("Line:%d normal_mbox_write: %d\n", __LINE__, w);
    return -1;
  }
  int n = normal_mbox_read(answer);
  if (n < 4) {
    CALOG("Line:%d normal_mbox_read: %d\n", __LINE__, n);
    return -1;
  }
  return 0;
}

int activate(const uint8_t* data, uint32_t len) {
  if (len == 0) return kNotServed;
  for (uint32_t at = 0; at < len;) {
    uint32_t n = len - at < kChunk ? len - at : kChunk;
    uint8_t a[4];
    if (sendChunk(data ? data + at : nullptr, n, a) != 0) return -1;
    at += n;
    if (memcmp(a, kContinue, 4) == 0) continue;
    if (memcmp(a, kReady, 4) == 0) return 0;
    CALOG("not ready 0x%x\n", be32(a));
    return -2;
  }
  return kNotServed;
}

int boot(const uint8_t* data, uint32_t len) {
  if (len == 0 || data == nullptr) return kNotServed;
  int acks = 0;
  uint32_t pos = 0;
  while (pos < len) {
    // Block length from its header: 16 * N + 16, N big-endian at offset 14,
    // in 16-bit arithmetic.
    if (len - pos < 16) {
      CALOG("%s, short block header at %u\n", __func__, pos);
      return kNotServed;
    }
    uint16_t n = uint16_t(data[pos + 14] << 8 | data[pos + 15]);
    uint16_t blockLen = uint16_t(16 * n + 16);
    if (blockLen == 0 || blockLen > len - pos) {
      CALOG("%s, bad block length %u at %u\n", __func__, static_cast<unsigned>(blockLen), pos);
      return kNotServed;
    }
    uint32_t end = pos + blockLen;
    while (pos < end) {
      uint32_t chunk = end - pos < kChunk ? end - pos : kChunk;
      uint8_t a[4];
      if (sendChunk(data + pos, chunk, a) != 0) return -1;
      pos += chunk;
      if (memcmp(a, kContinue, 4) == 0) {
        if (pos == end) {
          CALOG("end of block, should receive BLOCK ACK instead\n");
          break;
        }
      } else if (memcmp(a, kBlockAck, 4) == 0) {
        ++acks;
        if (pos == end) break;
      } else if (memcmp(a, kReady, 4) == 0) {
        CALOG("ready\n");
        return acks;
      } else {
        CALOG("not ready: 0x%x, sent = %d, to_send = %d\n", be32(a), pos, chunk);
        return -2;
      }
    }
  }
  return kNotServed;
}

int send_command(uint32_t cmd, const uint8_t* data, uint32_t len) {
  if (mb_send_fd < 0 || mb_recv_fd < 0) {
    CALOG("Line:%d !mailbox_ready\n", __LINE__);
    return -1;
  }
  uint8_t word[4];
  putBe32(word, cmd);
  uint8_t a[4];
  if (cmd == kCmdVersion) {
    if (sendChunk(word, 4, a) != 0) return -1;
    uint32_t v;
    memcpy(&v, a, 4);
    return static_cast<int>(v);
  }
  if (normal_mbox_write(word, 4) != 0) {
    CALOG("Line:%d !normal_cmd_rsp\n", __LINE__);
    return -1;
  }
  if (normal_mbox_read(a) < 4) {
    CALOG("cannot recv response\n");
    CALOG("Line:%d !normal_cmd_rsp\n", __LINE__);
    return -1;
  }
  if (memcmp(a, kContinue, 4) != 0 && memcmp(a, kReady, 4) != 0) {
    CALOG("cannot recv ack: %x\n", be32(a));
    return -2;
  }
  switch (cmd) {
    case kCmdAckOnly:
      return 0;
    case kCmdActivate:
      return activate(data, len);
    case kCmdBoot:
      return boot(data, len);
    default:
      return kNotServed;
  }
}

}  // namespace

extern "C" {

int mailbox_release(void) {
  int r = 0;
  if (mb_send_fd >= 0) r |= close(mb_send_fd);
  if (mb_recv_fd >= 0 && mb_recv_fd != mb_send_fd) r |= close(mb_recv_fd);
  mb_send_fd = -1;
  mb_recv_fd = -1;
  return r;
}

int TQVR_GetVersion(void) { return send_command(kCmdVersion, nullptr, 0); }

int TQVR_LoadRamApp(const uint8_t* ram_app, uint32_t ram_app_len, const uint8_t* act_message,
                    uint32_t act_len) {
  CALOG("%s:%d: enter\n", __func__, __LINE__);
  mailbox_init();
  int v = send_command(kCmdVersion, nullptr, 0);
  CALOG("TQVR version: 0x%08x\n", static_cast<unsigned>(v));
  int r = send_command(kCmdActivate, act_message, act_len);
  if (r < 0) {
    CALOG("activate failed = 0x%x\n", static_cast<unsigned>(r));
    return r;
  }
  r = send_command(kCmdBoot, ram_app, ram_app_len);
  if (r > 0) return r;
  CALOG("boot failed = 0x%x, ram_len = %d\n", static_cast<unsigned>(r), ram_app_len);
  return r;
}

int TQVR_Ramapp_state(uint32_t* state) {
  TEEC_Operation op{};
  if (ensure_tee_initialized() < 0) return -1;
  if (state == nullptr) {
    CALOG("%s, bad parameters\n", __func__);
    return -1;
  }
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
  op.params[0].value.a = *state;
  uint32_t origin = 0;
  TEEC_Result r = invoke(TaCommand::kRamappState, &op, &origin);
  if (r != TEEC_SUCCESS) {
    CALOG("TEEC_InvokeCommand failed with code 0x%x origin 0x%x", r, origin);
    *state = 0;
    return -1;
  }
  *state = op.params[0].value.a;
  return 0;
}

int TQVR_LoadImage(const ramapp_image* image) {
  if (image == nullptr || image->ram_app.p_data == nullptr || image->ram_app.length == 0 ||
      image->act_message.p_data == nullptr || image->act_message.length == 0) {
    CALOG("%s, bad parameters\n", __func__);
    return -1;
  }
  uint32_t state = 0;
  if (TQVR_Ramapp_state(&state) == 0 && state == 1) {
    CALOG("ramapp already loaded, ignoring.\n");
    return 0;
  }
  dumpHeader("+ram_app", image->ram_app.length < 128 ? image->ram_app.length : 128);
  dumpHeader("act_message", image->act_message.length);
  int r = TQVR_LoadRamApp(image->ram_app.p_data, image->ram_app.length, image->act_message.p_data,
                          image->act_message.length);
  if (r <= 0) {
    CALOG("loading ramapp failed, ret:%d\n", r);
    return r;
  }
  CALOG("loading ramapp successfully:%d\n", r);
  state = 1;
  int s = TQVR_Ramapp_state(&state);
  if (s != 0) CALOG("failed to set ramapp load status:%d\n", s);
  return 0;
}

int tee_mbox_write_and_read(const TEEC_Session* session, const uint8_t* in, uint32_t in_len,
                            uint8_t* out, uint32_t* io_len) {
  if (session == nullptr || io_len == nullptr) {
    CALOG("%s, bad parameters\n", __func__);
    return -1;
  }
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_OUTPUT,
                                   TEEC_VALUE_OUTPUT);
  op.params[0].value.a = in_len;
  op.params[1].tmpref.buffer = const_cast<uint8_t*>(in);
  op.params[1].tmpref.size = in_len;
  op.params[2].tmpref.buffer = out;
  op.params[2].tmpref.size = *io_len;
  uint32_t origin = 0;
  TEEC_Result r = TEEC_InvokeCommand(const_cast<TEEC_Session*>(session), static_cast<uint32_t>(TaCommand::kMailbox), &op,
                                     &origin);
  if (r != TEEC_SUCCESS) CALOG("TEEC_InvokeCommand failed with code 0x%x origin 0x%x", r, origin);
  *io_len = op.params[3].value.a;
  return static_cast<int>(r);
}

int secure_send_command(const TEEC_Session* session, uint32_t cmd, const uint8_t* data, uint32_t len,
                        uint8_t* out, uint32_t* io_len) {
  mailbox_init();
  switch (cmd) {
    case 5:
    case 0x1301:
    case 0x1302:
    case 0x1303: {
      uint64_t body = cmd == 0x1302 ? (uint64_t(len) + 3) & ~uint64_t(3) : uint64_t(len);
      uint64_t size = 4 + body;
      if (size > 512) return -5;
      SecretBuffer owner;
      if (!owner.alloc(size)) return -4;
      uint8_t* buf = owner.data();
      putBe32(buf, cmd);
      if (data != nullptr && len != 0) memcpy(buf + 4, data, len);
      return tee_mbox_write_and_read(session, buf, uint32_t(size), out, io_len);
    }
    case 0x120A: {
      uint8_t word[4];
      memcpy(word, &cmd, 4);
      return tee_mbox_write_and_read(session, word, 4, out, io_len);
    }
    case 0x0FFFFFFF:
      for (uint32_t at = 0; at < len; at += kChunk) {
        uint32_t n = len - at < kChunk ? len - at : kChunk;
        int r = tee_mbox_write_and_read(session, data ? data + at : nullptr, n, out, io_len);
        if (r != 0) return r;
      }
      return 0;
    default:
      return -5;
  }
}

}  // extern "C"
