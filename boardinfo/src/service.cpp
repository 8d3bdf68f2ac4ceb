// boardinfo_server: serves IBoard "default" on eight binder threads.
#define LOG_TAG "BI_SERVER"
#include <boardinfo/Board.h>

#include <hidl/HidlTransportSupport.h>
#include <log/log.h>
#include <stbroot/root.h>

namespace {
constexpr size_t kBinderThreads = 8;
}

int main() {
  stb_root_init_from_env();
  using vendor::velmorra::hardware::boardinfo::implementation::Board;
  using vendor::velmorra::hardware::boardinfo::V1_0::IBoard;
  ::android::hardware::configureRpcThreadpool(kBinderThreads, true /* callerWillJoin */);

  ::android::sp<IBoard> service = new Board();
  LOG_ALWAYS_FATAL_IF(nullptr == service, "create IBoard service fail.");

  ::android::status_t status = service->registerAsService("default");
  LOG_ALWAYS_FATAL_IF(status != android::OK, "Error while registering BoardInfo service: %d", status);

  ::android::hardware::joinRpcThreadpool();
  return 1;
}
