#pragma once
// The injection slots: 64 process-wide slots, each running one stream source
// on a task of its own that talks to the command thread through two queues
// of depth 1 (to the task, from the task).
//
// Every command written to a task's queue also bumps `commands` and signals
// `wake_fd`, an eventfd: a waiting task sleeps in poll on its source and
// that descriptor, and a running one looks at the queue only when
// `commands` says something came.
//
// Locking: g_slot_mu guards the claim state of every slot (`is_used`,
// `state`) and is held only to claim, select and release slots, never while
// waiting on a queue or a task. The other fields are written by the command
// thread that holds the slot's claim before its task starts, and are then
// read-only; only the atomic ones change while the task runs.
#include <stdint.h>

#include <atomic>
#include <mutex>

#include <qv_os/qv_os.h>

namespace portting {
namespace inject {

constexpr int kSlots = 64;
constexpr uint32_t kChunkBytes = 4700;  // 25 transport-stream packets
constexpr size_t kMaxName = 255;        // longest group address text or file path

enum UrlType : uint32_t {
  URL_FILE = 0,
  URL_UDP = 1,
  URL_RTP = 3,
  URL_RTCP = 4,
  URL_RTSP = 5,
  URL_NONE = 7,
};

// First word of each queue message.
enum inject_cmd_t : uint32_t {
  INJECT_CMD_TO_STOP = 1,
  INJECT_CMD_STOPED = 2,
  INJECT_CMD_START_SUCCESS = 3,
  INJECT_CMD_START_FAILED = 4,
};

// Claim state of a used slot.
enum class SlotState : uint8_t {
  Free,
  Owned,     // a command thread is starting or stopping it
  Running,   // its task reads; a stop may select it
  Stopping,  // its task did not end in time; reclaimed once `ended` is set
};

struct inject_stream_t {
  // Guarded by g_slot_mu.
  int is_used;
  SlotState state;

  uint32_t url_type;
  uint32_t size_earch;
  uint32_t handle;
  int is_change;
  std::atomic<int> data_status;  // 1 while the last read delivered data
  int is_first;                  // only the first URL of a request raises events
  qv_id_t task_id;
  struct {
    qv_id_t to;
    qv_id_t from;
  } queue;
  int wake_fd;                      // eventfd: signalled with each command to the task
  std::atomic<uint32_t> commands;   // commands sent to the task and not yet looked at
  char file_name[kMaxName + 1];
  int port;
  std::atomic<int> ended;  // the task's last action sets it
  std::atomic<uint64_t> waits;  // times the task went to sleep
  // What an RTP task has received so far (see RtpCounts).
  struct {
    std::atomic<uint64_t> packets, malformed, dropped, missing, gaps;
  } rtp;
};

extern std::mutex g_slot_mu;
extern inject_stream_t g_slots[kSlots];

// Claims the first free slot for `handle` and zeroes it (state Owned), or
// answers null when all are taken.
inject_stream_t* claimSlot(uint32_t handle, int is_first);
// Back to free; the slot's task has ended and its queues are gone.
void releaseSlot(inject_stream_t* p_inj);
// Sets the claim state of a slot the caller owns.
void setSlotState(inject_stream_t* p_inj, SlotState state);

// Frees every slot left Stopping whose task has ended since (its last
// message is taken from `queue.from` first, so that the task can finish).
void reclaimStoppedSlots();
// Ends an owned slot whose task has ended (or sent its stopped message):
// waits for the task, destroys the queues and frees the slot.
void finishSlot(inject_stream_t* p_inj);

// Creates the slot's queues and wake-up descriptor (the task's steps that
// may fail are logged as such); false when one of them failed.
bool openSlotChannel(inject_stream_t* p_inj);
// Writes `cmd` to the task's queue and wakes the task.
int sendToTask(inject_stream_t* p_inj, uint32_t cmd);

// The queue messages; both log the command.
int queue_write_cmd(qv_id_t queue, uint32_t cmd, uint32_t timeout_ms = 0);
// The command received, or 0 when none arrived within the time.
uint32_t queue_read_cmd(qv_id_t queue, uint32_t timeout_ms);

}  // namespace inject
}  // namespace portting
