#pragma once
// Runtime internals that generated interface code uses: instrumentation.
#include <functional>
#include <string>
#include <vector>

namespace android {
namespace hardware {
namespace details {

enum InstrumentationEvent {
  SERVER_API_ENTRY = 0,
  SERVER_API_EXIT = 1,
  CLIENT_API_ENTRY = 2,
  CLIENT_API_EXIT = 3,
  SYNC_CALLBACK_ENTRY = 4,
  SYNC_CALLBACK_EXIT = 5,
  ASYNC_CALLBACK_ENTRY = 6,
  ASYNC_CALLBACK_EXIT = 7,
  PASSTHROUGH_ENTRY = 8,
  PASSTHROUGH_EXIT = 9,
};

// Holds an object's instrumentation switch and callbacks. Instrumentation is
// off in every process; only a test turns it on (see <hidl/hidl_testing.h>),
// and an object picks the test setting up in its constructor or when
// configureInstrumentation() runs. Reads of the switch and list are not
// locked: configureInstrumentation() runs on the object's owner's thread.
struct HidlInstrumentor {
  using InstrumentationEvent = ::android::hardware::details::InstrumentationEvent;
  using InstrumentationCallback =
      std::function<void(const InstrumentationEvent event, const char* package,
                         const char* version, const char* interface, const char* method,
                         std::vector<void*>* args)>;

  HidlInstrumentor(const std::string& package, const std::string& interface);
  virtual ~HidlInstrumentor();

  const std::vector<InstrumentationCallback>& getInstrumentationCallbacks() {
    return mInstrumentationCallbacks;
  }
  bool isInstrumentationEnabled() { return mEnableInstrumentation; }
  const std::string& instrumentationPackage() const { return mInstrumentationLibPackage; }
  const std::string& instrumentationInterface() const { return mInterfaceName; }

  // Takes up the process's instrumentation setting again.
  void configureInstrumentation(bool log = true);

 protected:
  bool mEnableInstrumentation = false;
  std::vector<InstrumentationCallback> mInstrumentationCallbacks;
  const std::string mInstrumentationLibPackage;
  const std::string mInterfaceName;
};

}  // namespace details
}  // namespace hardware
}  // namespace android
