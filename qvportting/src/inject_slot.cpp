// The injection slot table: claiming, releasing and reclaiming slots, and
// the two queue message helpers.
#define PORTTING_UNIT "InjectStream.cpp"
#include "inject_slot.h"

#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "portting_log.h"

namespace portting {
namespace inject {

std::mutex g_slot_mu;
inject_stream_t g_slots[kSlots];

namespace {

// Every field to its load state. Caller holds g_slot_mu or owns the slot.
void zeroSlot(inject_stream_t* p) {
  p->is_used = 0;
  p->state = SlotState::Free;
  p->url_type = URL_NONE;
  p->size_earch = 0;
  p->handle = 0;
  p->is_change = 0;
  p->data_status.store(0);
  p->is_first = 0;
  p->task_id = QV_INVALID_ID;
  p->queue.to = QV_INVALID_ID;
  p->queue.from = QV_INVALID_ID;
  p->wake_fd = -1;
  p->commands.store(0);
  memset(p->file_name, 0, sizeof p->file_name);
  p->port = 0;
  p->ended.store(0);
  p->waits.store(0);
  p->rtp.packets.store(0);
  p->rtp.malformed.store(0);
  p->rtp.dropped.store(0);
  p->rtp.missing.store(0);
  p->rtp.gaps.store(0);
}

}  // namespace

inject_stream_t* claimSlot(uint32_t handle, int is_first) {
  std::lock_guard<std::mutex> lk(g_slot_mu);
  for (inject_stream_t& s : g_slots) {
    if (s.is_used != 0) continue;
    zeroSlot(&s);
    s.is_used = 1;
    s.state = SlotState::Owned;
    s.size_earch = kChunkBytes;
    s.handle = handle;
    s.is_first = is_first;
    return &s;
  }
  return nullptr;
}

void releaseSlot(inject_stream_t* p_inj) {
  std::lock_guard<std::mutex> lk(g_slot_mu);
  p_inj->is_used = 0;
  p_inj->state = SlotState::Free;
}

void setSlotState(inject_stream_t* p_inj, SlotState state) {
  std::lock_guard<std::mutex> lk(g_slot_mu);
  p_inj->state = state;
}

void finishSlot(inject_stream_t* p_inj) {
  if (p_inj->task_id != QV_INVALID_ID) {
    (void)qv_task_destroy(p_inj->task_id);
    p_inj->task_id = QV_INVALID_ID;
  }
  if (p_inj->queue.to != QV_INVALID_ID) CHECK_PRINT(QV_SUCCESS == qv_queue_destroy(p_inj->queue.to));
  if (p_inj->queue.from != QV_INVALID_ID) CHECK_PRINT(QV_SUCCESS == qv_queue_destroy(p_inj->queue.from));
  p_inj->queue.to = QV_INVALID_ID;
  p_inj->queue.from = QV_INVALID_ID;
  if (p_inj->wake_fd >= 0) close(p_inj->wake_fd);
  p_inj->wake_fd = -1;
  releaseSlot(p_inj);
}

bool openSlotChannel(inject_stream_t* p_inj) {
  char name[64];
  do {
    snprintf(name, sizeof name, "inject_queue_to_task_%p", static_cast<void*>(p_inj));
    CHECK_BREAK(QV_SUCCESS == qv_queue_create(&p_inj->queue.to, name, 1));
    snprintf(name, sizeof name, "inject_queue_from_task_%p", static_cast<void*>(p_inj));
    CHECK_BREAK(QV_SUCCESS == qv_queue_create(&p_inj->queue.from, name, 1));
    CHECK_BREAK(-1 != (p_inj->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)));
    return true;
  } while (0);
  return false;
}

int sendToTask(inject_stream_t* p_inj, uint32_t cmd) {
  const int rc = queue_write_cmd(p_inj->queue.to, cmd);
  // Even when the queue was full: the task is to look at it.
  p_inj->commands.fetch_add(1, std::memory_order_release);
  if (p_inj->wake_fd >= 0) (void)eventfd_write(p_inj->wake_fd, 1);
  return rc;
}

void reclaimStoppedSlots() {
  for (inject_stream_t& s : g_slots) {
    {
      std::lock_guard<std::mutex> lk(g_slot_mu);
      if (s.is_used == 0 || s.state != SlotState::Stopping) continue;
      s.state = SlotState::Owned;
    }
    // Make room for the task's last message, then look whether it has ended.
    qv_queue_msg_s msg;
    (void)qv_queue_receive(s.queue.from, &msg, 0);
    if (s.ended.load(std::memory_order_acquire) != 0) {
      (void)qv_queue_receive(s.queue.from, &msg, 0);
      finishSlot(&s);
    } else {
      setSlotState(&s, SlotState::Stopping);
    }
  }
}

int queue_write_cmd(qv_id_t queue, uint32_t cmd, uint32_t timeout_ms) {
  qv_queue_msg_s msg;
  memset(&msg, 0, sizeof msg);
  msg.word[0] = cmd;
  P_LOGI("write cmd=%u", cmd);
  return qv_queue_send(queue, &msg, timeout_ms);
}

uint32_t queue_read_cmd(qv_id_t queue, uint32_t timeout_ms) {
  qv_queue_msg_s msg;
  memset(&msg, 0, sizeof msg);
  if (QV_SUCCESS != qv_queue_receive(queue, &msg, timeout_ms)) return 0;
  const uint32_t cmd = static_cast<uint32_t>(msg.word[0]);
  P_LOGI("read cmd=%u", cmd);
  return cmd;
}

}  // namespace inject
}  // namespace portting
