// boardinfo_client: asks the board service once for everything it knows,
// starts the input-event feed and logs the events until it is killed.
#define LOG_TAG "BI_CLIENT"
#include <unistd.h>

#include <vendor/velmorra/hardware/boardinfo/1.0/IBoard.h>
#include <vendor/velmorra/hardware/boardinfo/1.0/ICallback.h>

#include <log/log.h>
#include <stbroot/root.h>

namespace vendor::velmorra::hardware::boardinfo::implementation {

using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Void;

class Callback : public V1_0::ICallback {
 public:
  Return<void> notifyEvent(const hidl_string& event) override {
    ALOGI("%s", event.c_str());
    return Void();
  }
};

}  // namespace vendor::velmorra::hardware::boardinfo::implementation

namespace {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using namespace vendor::velmorra::hardware::boardinfo;
using V1_0::ComponentType;
using V1_0::Result;

constexpr unsigned kSleepSeconds = 10;

struct Component {
  ComponentType type;
  const char* label;  // in the success line
  const char* name;   // in the failure line
};
constexpr Component kComponents[] = {
    {ComponentType::CPU, "CPU", "cpu"},
    {ComponentType::FLASH, "FLASH", "flash"},
    {ComponentType::DDR, "DDR", "ddr"},
    {ComponentType::FRONTEND, "FRONTEND", "frontend"},
};

}  // namespace

int main() {
  stb_root_init_from_env();
  sp<V1_0::IBoard> board = V1_0::IBoard::getService("default", false);
  if (board == nullptr) {
    ALOGE("Can't get IBoard Service.");
    return 1;
  }

  // Every answer lands here; a call whose callback never ran leaves the
  // previous answer in place.
  Result result = Result::SUCCESS;
  std::string text;
  auto hold = [&](Result r, const hidl_string& t) {
    result = r;
    text = std::string(t.c_str(), t.size());
  };

  for (const Component& c : kComponents) {
    Return<void> ret = board->getHwInfo(c.type, hold);
    (void)ret.isOk();
    if (result == Result::SUCCESS)
      ALOGI("%s:%s", c.label, text.c_str());
    else
      ALOGE("Fail while getting %s info, result:%d", c.name, static_cast<int>(result));
  }

  Return<void> ret = board->getDeviceInfo("playready", hold);
  (void)ret.isOk();
  if (result == Result::SUCCESS)
    ALOGI("Playready check exist ok. playready app usage = '%s'", text.c_str());
  else
    ALOGE("Fail while check playready, result:%d, playready app usage = '%s'", static_cast<int>(result),
          text.c_str());

  // Kept until the process ends: events arrive on it on the binder threads.
  sp<V1_0::ICallback> callback = new implementation::Callback();
  Return<void> set = board->setCallback(V1_0::ICallback::castFrom(callback));
  (void)set.isOk();

  ret = board->getEventInfo(hold);
  (void)ret.isOk();
  if (result == Result::SUCCESS)
    ALOGI("getEventInfo cmd exist ok");
  else
    ALOGE("getEventInfo failed, result:%d", static_cast<int>(result));

  for (;;) sleep(kSleepSeconds);
}
