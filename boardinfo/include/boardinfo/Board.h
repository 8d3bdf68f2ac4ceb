#pragma once
// The IBoard service object and its input-event thread.
#include <atomic>
#include <thread>

#include <vendor/velmorra/hardware/boardinfo/1.0/IBoard.h>

namespace vendor::velmorra::hardware::boardinfo::implementation {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using V1_0::ComponentType;
using V1_0::IBoard;
using V1_0::ICallback;
using V1_0::Result;

class Board : public IBoard {
 public:
  // Starts the event thread.
  Board();
  // Stops and joins the event thread, then ends the input-event feed and
  // empties the callback store.
  ~Board() override;


  Return<void> getHwInfo(ComponentType type, getHwInfo_cb _hidl_cb) override;
  Return<void> getDeviceInfo(const hidl_string& name, getDeviceInfo_cb _hidl_cb) override;
  Return<Result> setDeviceInfo(const hidl_string& name, const hidl_string& value) override;
  Return<void> getEventInfo(getEventInfo_cb _hidl_cb) override;
  Return<void> setCallback(const sp<ICallback>& callback) override;

  // A copy of the stored client callback (null when none is stored).
  static sp<ICallback> getCallback();

 private:
  friend void processthread(Board* board);

  std::atomic<bool> running;
  std::thread thread;
};

// Body of the event thread: polls the feed every 100 ms while running.
void processthread(Board* board);

}  // namespace vendor::velmorra::hardware::boardinfo::implementation
