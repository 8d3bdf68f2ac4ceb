// The transport-stream injector's entry points: starting the URLs of an
// injecter's start-scan on slots of their own, stopping slots, and the
// injecter's lock status.
//
// Every wait of the command thread is bounded: a task that does not answer
// in time leaves its slot Stopping, never handed out, until a later command
// finds the task ended and frees the slot.
#define PORTTING_UNIT "InjectStream.cpp"
#include <stdio.h>

#include <limits>
#include <string>

#include <binder/Parcel.h>

#include "inject_slot.h"
#include "inject_task.h"
#include "inject_url.h"
#include "portting_log.h"
#include "request.h"

using namespace portting::inject;

// The two entry points that the demodulator commands reach (declared there,
// as weak references, in injector_link.h).
int qv_inject_parse_url(uint32_t handle, const android::Parcel& request);
void qv_inject_get_url_data_status(uint32_t handle, const android::Parcel& request, android::Parcel* reply);

namespace {

constexpr uint32_t kStartWaitMs = 5000;
constexpr uint32_t kStopWaitMs = 2000;
constexpr size_t kMaxUrlBytes = 4096;
constexpr uint32_t kNoHandle = 0xFFFFFFFFu;

bool isInjecterType(int type) { return type >= 100 && type <= 107; }

// Starts the task of an owned slot and waits for its start message. A
// failed start frees the slot at once.
void startInject(inject_stream_t* p_inj) {
  char name[64];
  bool created = false;
  do {
    CHECK_BREAK(openSlotChannel(p_inj));
    snprintf(name, sizeof name, "inject_ts_%p", static_cast<void*>(p_inj));
    CHECK_BREAK(QV_SUCCESS == qv_task_create(&p_inj->task_id, name, (qv_task_entry_t)inject_ts_task, p_inj, NULL,
                                             128 * 1024, QV_TASK_PRIORITY_NORMAL));
    created = true;
  } while (0);
  if (!created) {
    finishSlot(p_inj);
    return;
  }
  uint32_t cmd = 0;
  do {
    CHECK_BREAK(INJECT_CMD_START_SUCCESS == (cmd = queue_read_cmd(p_inj->queue.from, kStartWaitMs)));
    setSlotState(p_inj, SlotState::Running);
    return;
  } while (0);
  if (cmd == INJECT_CMD_START_FAILED) {
    finishSlot(p_inj);
    return;
  }
  // No answer in time: tell the task to stop, reclaim the slot later.
  (void)sendToTask(p_inj, INJECT_CMD_TO_STOP);
  setSlotState(p_inj, SlotState::Stopping);
}

// Stops the task of an owned slot and frees the slot, or leaves it
// Stopping when the task does not end in time.
void stopInject(inject_stream_t* p_inj) {
  // A stop already waiting in the queue (a full queue) is as good as ours.
  CHECK_PRINT(QV_SUCCESS == sendToTask(p_inj, INJECT_CMD_TO_STOP));
  do {
    CHECK_BREAK(INJECT_CMD_STOPED == queue_read_cmd(p_inj->queue.from, kStopWaitMs));
    finishSlot(p_inj);
    return;
  } while (0);
  if (p_inj->ended.load(std::memory_order_acquire) != 0) {
    finishSlot(p_inj);
  } else {
    setSlotState(p_inj, SlotState::Stopping);
  }
}

// Takes the first running slot that matches: of `handle` (any handle when
// `any_handle`), with is_change 0 unless `with_change`.
inject_stream_t* selectRunning(bool any_handle, uint32_t handle, bool with_change) {
  std::lock_guard<std::mutex> lk(g_slot_mu);
  for (inject_stream_t& s : g_slots) {
    if (s.is_used == 0 || s.state != SlotState::Running) continue;
    if (!any_handle && s.handle != handle) continue;
    if (!with_change && s.is_change != 0) continue;
    s.state = SlotState::Owned;
    return &s;
  }
  return nullptr;
}

}  // namespace

int qv_inject_parse_url(uint32_t handle, const android::Parcel& request) {
  // handle2type of -1 names the first front end that failed to open: that
  // is no injecter's handle either.
  const int type = handle == kNoHandle ? -1 : qv_frontend_handle2type(handle);
  do {
    CHECK_BREAK(isInjecterType(type));
    reclaimStoppedSlots();
    // A new start-scan replaces the injecter's earlier streams, except those
    // started with "change=true".
    while (inject_stream_t* p_old = selectRunning(false, handle, false)) stopInject(p_old);

    portting::RequestReader rd(request);
    int is_first = 1;
    for (;;) {
      // Read whole, so that a longer URL is refused rather than cut.
      const std::string url = rd.text(std::numeric_limits<size_t>::max());
      if (url.empty()) break;
      if (url.size() > kMaxUrlBytes) {
        P_LOGE("source url of %zu bytes refused (at most %zu)", url.size(), kMaxUrlBytes);
        is_first = 0;
        continue;
      }
      P_LOGI("source url:%s", url.c_str());
      inject_stream_t* p_inj = claimSlot(handle, is_first);
      is_first = 0;
      if (p_inj == nullptr) {
        P_LOGE("socket full(%d),please set max or close some one", kSlots);
        continue;
      }
      if (!urlGetMessage(p_inj, url.c_str())) {
        releaseSlot(p_inj);
        continue;
      }
      startInject(p_inj);
    }
    return 1;
  } while (0);
  return 0;
}

void qv_inject_get_url_data_status(uint32_t handle, const android::Parcel& /*request*/, android::Parcel* reply) {
  uint32_t status = 1;
  {
    std::lock_guard<std::mutex> lk(g_slot_mu);
    for (const inject_stream_t& s : g_slots) {
      if (s.is_used != 0 && s.handle == handle && s.data_status.load(std::memory_order_acquire) == 1) status = 3;
    }
  }
  portting::ReplyWriter out(reply);
  out.status(true);
  out.u32(status);
}

extern "C" {

void qv_inject_destroy(int all) {
  reclaimStoppedSlots();
  inject_stream_t* p_inj = selectRunning(true, 0, all != 0);
  if (p_inj != nullptr) stopInject(p_inj);
}

void qv_inject_url_data_disconnect(void) { qv_inject_destroy(1); }

}  // extern "C"
