// The smart-card commands: open and close a card, read its information,
// reset it, send, receive and transfer messages, read and apply its ATR,
// flush it. Card handles go into the client's ledger.
//
// The smart-card module is brought up when the first card of the process
// opens and shut down when the last one closes (by the close command or when
// its client goes); the count of open cards is the release map's.
#define PORTTING_UNIT "Smcard.cpp"
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <mutex>

#include <qv_hdi/qv_hdi.h>

#include "client_registry.h"
#include "portting_log.h"
#include "release_map.h"
#include "request.h"

namespace {

using portting::ReplyWriter;
using portting::RequestReader;

typedef uint8_t U8;

// The size of every message buffer.
constexpr uint32_t SMC_MSG_MAX_SIZE = 512;

static_assert(sizeof(qv_hdi_smc_init_params_s) == 36 && offsetof(qv_hdi_smc_init_params_s, m_word) == 32,
              "init_para");
static_assert(sizeof(qv_hdi_smc_open_params_s) == 4, "open_para");
static_assert(sizeof(qv_hdi_smc_info_s) == 24, "smc_info");

struct FreeDeleter {
  void operator()(U8* p) const { free(p); }
};
using MsgBuffer = std::unique_ptr<U8, FreeDeleter>;

// A zeroed message buffer taken over from malloc (null stays null).
MsgBuffer own(U8* p) {
  if (p != NULL) memset(p, 0, SMC_MSG_MAX_SIZE);
  return MsgBuffer(p);
}

bool openCard(uint32_t* p_handle, qv_hdi_smc_open_params_s open_para) {
  uint32_t& handle = *p_handle;
  CHECK_RET(QV_SUCCESS == qv_hdi_smc_open(&handle, &open_para), false);
  return true;
}

// 105: the module is brought up for the first card; a failed bring-up is
// only reported and the card is opened all the same.
void smcOpen(int64_t client, const RequestReader& in, ReplyWriter& out) {
  qv_hdi_smc_init_params_s init_para;
  memset(&init_para, 0, sizeof init_para);
  init_para.m_word = in.u32();
  qv_hdi_smc_open_params_s open_para;
  memset(&open_para, 0, sizeof open_para);
  open_para.m_sci_port = in.u32();
  uint32_t handle = QV_INVALID_ID;
  bool ok = false;
  do {
    std::lock_guard<std::mutex> lk(portting::smcModuleLock());
    if (portting::smcCardsOpen() == 0) CHECK_PRINT(QV_SUCCESS == qv_hdi_smc_init(&init_para));
    if (!openCard(&handle, open_para)) break;
    if (handle == QV_INVALID_ID) break;
    portting::smcCardOpened();
    do {
      CHECK_BREAK(portting::recoderClientSource(client, HIDL_COMMAND_SMC_OPEN, handle));
      ok = true;
    } while (0);
    if (ok) break;
    // A card the client's ledger could not take is closed again, and the
    // command answers as a failed open does (no handle).
    (void)qv_hdi_smc_close(handle);
    if (portting::smcCardClosed()) {
      qv_hdi_close_params_s term_para = {0};
      (void)qv_hdi_smc_term(&term_para);
    }
    handle = QV_INVALID_ID;
  } while (0);
  out.status(ok);
  out.u32(handle);
}

bool closeCard(int64_t client, uint32_t handle) {
  std::lock_guard<std::mutex> lk(portting::smcModuleLock());
  CHECK_PRINT(QV_SUCCESS == qv_hdi_smc_close(handle));
  // The card counts as closed from here: it leaves the ledger whatever the
  // shut-down answers, so that it is not closed and counted a second time.
  portting::recoderClientSource(client, HIDL_COMMAND_SMC_CLOSE, handle);
  if (!portting::smcCardClosed()) return true;
  qv_hdi_close_params_s term_para = {0};
  CHECK_RET(QV_SUCCESS == qv_hdi_smc_term(&term_para), false);
  return true;
}

// 106: closes one of the client's cards; the module is shut down with the
// last open card. Answers the shut-down's status (1 when other cards stay
// open).
void smcClose(int64_t client, const RequestReader& in, ReplyWriter& out) {
  bool ok = false;
  do {
    const uint32_t handle = in.u32();
    CHECK_BREAK(portting::clientHoldsHandle(client, HIDL_COMMAND_SMC_OPEN, handle));
    ok = closeCard(client, handle);
  } while (0);
  out.status(ok);
}

bool smcGetInfo(uint32_t handle, qv_hdi_smc_info_s* p) {
  qv_hdi_smc_info_s& smc_info = *p;
  CHECK_RET(QV_SUCCESS == qv_hdi_smc_get_info(handle, &smc_info), false);
  return true;
}

bool smcReset(const RequestReader& in) {
  const uint32_t handle = in.u32();
  const uint32_t protocol = in.u32();
  CHECK_RET(QV_SUCCESS == qv_hdi_smc_reset_card(handle, protocol), false);
  return true;
}

// Reads `len` raw bytes into the buffer; a request that does not hold them
// leaves the buffer zeroed.
void readBlock(const android::Parcel& request, U8* p_buf, uint32_t len) {
  if (len != 0) (void)request.read(p_buf, len);
}

// The driver calls of the message commands, each answering its success.
bool sendMsg(uint32_t handle, U8* p_buf, uint32_t* p_len, uint32_t timeout_ms) {
  uint32_t& len = *p_len;
  CHECK_RET(QV_SUCCESS == qv_hdi_smc_send(handle, len, p_buf, &len, timeout_ms), false);
  return true;
}
bool receiveMsg(uint32_t handle, U8* p_buf, uint32_t* p_len, uint32_t timeout_ms) {
  uint32_t& len = *p_len;
  CHECK_RET(QV_SUCCESS == qv_hdi_smc_receive(handle, len, p_buf, &len, timeout_ms), false);
  return true;
}
bool transferMsg(uint32_t handle, uint32_t len_tx, const U8* p_buf_tx, uint32_t* p_len_rx, U8* p_buf_rx,
                 uint32_t timeout_ms) {
  uint32_t& len_rx = *p_len_rx;
  CHECK_RET(QV_SUCCESS == qv_hdi_smc_transfer(handle, len_tx, p_buf_tx, &len_rx, p_buf_rx, timeout_ms), false);
  return true;
}
bool readAtr(uint32_t handle, U8* p_u8len, U8* p_buf, uint32_t timeout_ms) {
  U8& u8len = *p_u8len;
  CHECK_RET(QV_SUCCESS == qv_hdi_smc_get_atr(handle, &u8len, p_buf, timeout_ms), false);
  return true;
}
bool applyAtr(uint32_t handle, const U8* p_buf, uint32_t len) {
  CHECK_RET(QV_SUCCESS == qv_hdi_smc_set_para_from_atr(handle, p_buf, len), false);
  return true;
}
bool activeCard(uint32_t* p_handle, qv_hdi_smc_open_params_s open_para) {
  uint32_t& handle = *p_handle;
  CHECK_RET(QV_SUCCESS == qv_hdi_smc_get_active(&handle, open_para.m_sci_port), false);
  return true;
}

// 109
void smcSend(const android::Parcel& request, const RequestReader& in, ReplyWriter& out) {
  const uint32_t handle = in.u32();
  const uint32_t timeout_ms = in.u32();
  uint32_t len = in.u32();
  U8* p_buf = NULL;
  do {
    CHECK_BREAK(len <= SMC_MSG_MAX_SIZE);
    CHECK_BREAK((p_buf = (U8 *)malloc(SMC_MSG_MAX_SIZE)) != NULL);
    const MsgBuffer owner = own(p_buf);
    readBlock(request, p_buf, len);
    out.status(sendMsg(handle, p_buf, &len, timeout_ms));
    out.u32(len);
  } while (0);
}

// 110
void smcReceive(const RequestReader& in, ReplyWriter& out) {
  const uint32_t handle = in.u32();
  const uint32_t timeout_ms = in.u32();
  uint32_t len = in.u32();
  U8* p_buf = NULL;
  do {
    CHECK_BREAK(len <= SMC_MSG_MAX_SIZE);
    CHECK_BREAK((p_buf = (U8 *)malloc(SMC_MSG_MAX_SIZE)) != NULL);
    const MsgBuffer owner = own(p_buf);
    out.status(receiveMsg(handle, p_buf, &len, timeout_ms));
    CHECK_BREAK(len <= SMC_MSG_MAX_SIZE);
    out.u32(len);
    out.bytesAsItems(p_buf, len);
  } while (0);
}

// 111
void smcTransfer(const android::Parcel& request, const RequestReader& in, ReplyWriter& out) {
  const uint32_t handle = in.u32();
  const uint32_t timeout_ms = in.u32();
  uint32_t len_rx = in.u32();
  const uint32_t len_tx = in.u32();
  U8* p_buf_tx = NULL;
  U8* p_buf_rx = NULL;
  do {
    CHECK_BREAK(len_tx <= SMC_MSG_MAX_SIZE);
    CHECK_BREAK(len_rx <= SMC_MSG_MAX_SIZE);
    CHECK_BREAK((p_buf_tx = (U8 *)malloc(SMC_MSG_MAX_SIZE)) != NULL);
    const MsgBuffer tx_owner = own(p_buf_tx);
    CHECK_BREAK((p_buf_rx = (U8 *)malloc(SMC_MSG_MAX_SIZE)) != NULL);
    const MsgBuffer rx_owner = own(p_buf_rx);
    readBlock(request, p_buf_tx, len_tx);
    out.status(transferMsg(handle, len_tx, p_buf_tx, &len_rx, p_buf_rx, timeout_ms));
    CHECK_BREAK(len_rx <= SMC_MSG_MAX_SIZE);
    out.u32(len_rx);
    out.bytesAsItems(p_buf_rx, len_rx);
  } while (0);
}

// 112
void smcGetAtr(const RequestReader& in, ReplyWriter& out) {
  const uint32_t handle = in.u32();
  const uint32_t timeout_ms = in.u32();
  const uint32_t len = in.u32();
  U8* p_buf = NULL;
  do {
    CHECK_BREAK(len <= SMC_MSG_MAX_SIZE);
    CHECK_BREAK((p_buf = (U8 *)malloc(SMC_MSG_MAX_SIZE)) != NULL);
    const MsgBuffer owner = own(p_buf);
    U8 u8len = 0;
    out.status(readAtr(handle, &u8len, p_buf, timeout_ms));
    out.u32(u8len);
    out.bytesAsItems(p_buf, u8len);
  } while (0);
}

// 113
void smcSetParaFromAtr(const android::Parcel& request, const RequestReader& in, ReplyWriter& out) {
  const uint32_t handle = in.u32();
  const uint32_t len = in.u32();
  U8* p_buf = NULL;
  do {
    CHECK_BREAK(len <= SMC_MSG_MAX_SIZE);
    CHECK_BREAK((p_buf = (U8 *)malloc(SMC_MSG_MAX_SIZE)) != NULL);
    const MsgBuffer owner = own(p_buf);
    readBlock(request, p_buf, len);
    out.status(applyAtr(handle, p_buf, len));
    out.u32(len);
  } while (0);
}

// 114: the card active on a port; nothing is recorded.
void smcGetActive(const RequestReader& in, ReplyWriter& out) {
  (void)in.u32();  // init word, not used
  qv_hdi_smc_open_params_s open_para;
  memset(&open_para, 0, sizeof open_para);
  open_para.m_sci_port = in.u32();
  uint32_t handle = QV_INVALID_ID;
  const bool ok = activeCard(&handle, open_para) && handle != QV_INVALID_ID;
  out.status(ok);
  out.u32(handle);
}

bool smcFlush(uint32_t handle) {
  CHECK_RET(QV_SUCCESS == qv_hdi_smc_flush(handle), false);
  return true;
}

}  // namespace

void SmcardExcelCmd(int64_t client, int32_t cmd, const android::Parcel& request, android::Parcel* reply) {
  P_ENTER();
  P_LOGI("cmd=%s", pHidlCmd2Str(static_cast<uint32_t>(cmd)));
  const RequestReader in(request);
  ReplyWriter out(reply);
  switch (cmd) {
    case HIDL_COMMAND_SMC_OPEN:
      smcOpen(client, in, out);
      break;
    case HIDL_COMMAND_SMC_CLOSE:
      smcClose(client, in, out);
      break;
    case HIDL_COMMAND_SMC_GET_INFO: {
      const uint32_t handle = in.u32();
      qv_hdi_smc_info_s smc_info;
      memset(&smc_info, 0, sizeof smc_info);
      const bool ok = smcGetInfo(handle, &smc_info);
      out.status(ok);
      out.list(smc_info.word, 6);
      break;
    }
    case HIDL_COMMAND_SMC_RESET_CARD:
      out.status(smcReset(in));
      break;
    case HIDL_COMMAND_SMC_SEND:
      smcSend(request, in, out);
      break;
    case HIDL_COMMAND_SMC_RECIVE:
      smcReceive(in, out);
      break;
    case HIDL_COMMAND_SMC_TRANSFER:
      smcTransfer(request, in, out);
      break;
    case HIDL_COMMAND_SMC_GET_ATR:
      smcGetAtr(in, out);
      break;
    case HIDL_COMMAND_SMC_SET_PARA_FROM_ATR:
      smcSetParaFromAtr(request, in, out);
      break;
    case HIDL_COMMAND_SMC_GET_ACTIVE:
      smcGetActive(in, out);
      break;
    case HIDL_COMMAND_SMC_FLUSH:
      out.status(smcFlush(in.u32()));
      break;
    default:
      // The group's bounds: nothing read, no reply.
      break;
  }
  P_EXIT();
}
