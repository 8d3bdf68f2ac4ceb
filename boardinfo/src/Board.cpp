// The IBoard service object.
#define LOG_TAG "BI_SERVER"
#include <boardinfo/Board.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include <hwbinder/TransportLimits.h>
#include <json/json.h>
#include <log/log.h>

#include <boardinfo/cpu.h>
#include <boardinfo/ddr.h>
#include <boardinfo/flash.h>
#include <boardinfo/frontend.h>
#include <boardinfo/getevent.h>
#include <boardinfo/status.h>

namespace vendor::velmorra::hardware::boardinfo::implementation {

namespace {

using ::android::hardware::Void;

constexpr std::chrono::milliseconds kPollPeriod(100);
constexpr const char* kPlayreadyName = "playready";
constexpr const char* kUsbName = "usb";

// The client's callback. Lock order: taken alone; the replaced reference is
// dropped after the lock.
struct CallbackStore {
  std::mutex mu;
  sp<ICallback> callback;  // guarded by mu
};

CallbackStore& callbackStore() {
  static CallbackStore* s = new CallbackStore;
  return *s;
}

// Room in a reply for its status, result and the string's record, beside the
// string's bytes.
constexpr size_t kReplyOverhead = 256;

std::string text(const hidl_string& s) { return std::string(s.c_str(), s.size()); }

// Logs a reply text too long for one transaction: the transport refuses the
// reply, and the client sees only a failed call.
void checkReplySize(const char* what, const std::string& reply) {
  const size_t max = ::android::hardware::transportLimits().maxTransactionSize;
  if (reply.size() + kReplyOverhead > max) {
    ALOGE("%s of %zu bytes does not fit in one reply (at most %zu bytes)", what, reply.size(), max);
  }
}

// The JSON document of `value`; null when it does not parse.
Json::Value parseJson(const std::string& value) {
  Json::Value doc;
  try {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(value.data(), value.data() + value.size(), &doc, &errors)) doc = Json::Value();
  } catch (const std::exception&) {
    doc = Json::Value();
  }
  return doc;
}

// The "mode" member as text; false when the document or the member has no
// text form (not an object, an array or object member).
bool usbMode(const Json::Value& doc, std::string* mode) {
  if (!doc.isObject()) return false;
  const Json::Value& member = doc["mode"];
  if (member.isArray() || member.isObject()) return false;
  try {
    *mode = member.asString();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace

Board::Board() : running(true), thread(processthread, this) {}

Board::~Board() {
  running = false;
  if (thread.joinable()) thread.join();
  getevent::stopRecvEvent();
  sp<ICallback> old;
  CallbackStore& s = callbackStore();
  std::lock_guard<std::mutex> l(s.mu);
  old = std::move(s.callback);
}

void processthread(Board* board) {
  while (board->running) {
    getevent::processMsg();
    std::this_thread::sleep_for(kPollPeriod);
  }
}

Return<void> Board::getHwInfo(ComponentType type, getHwInfo_cb _hidl_cb) {
  std::unique_ptr<BasicInfo> reader;
  switch (type) {
    case ComponentType::CPU:
      reader = std::make_unique<cpu::CpuInfo>();
      break;
    case ComponentType::FLASH:
      reader = std::make_unique<flash::FlashInfo>();
      break;
    case ComponentType::DDR:
      reader = std::make_unique<ddr::DDRInfo>();
      break;
    case ComponentType::FRONTEND:
      reader = std::make_unique<frontend::FrontendInfo>();
      break;
    default:
      _hidl_cb(Result::INVALID_ARGUMENT, hidl_string());
      return Void();
  }
  std::string description = reader->getDescription();
  reader.reset();
  checkReplySize("description", description);
  _hidl_cb(description.empty() ? Result::NO_DATA : Result::SUCCESS, description);
  return Void();
}

Return<void> Board::getDeviceInfo(const hidl_string& name, getDeviceInfo_cb _hidl_cb) {
  if (text(name) != kPlayreadyName) {
    _hidl_cb(Result::INVALID_ARGUMENT, hidl_string());
    return Void();
  }
  std::string usage;
  bool exists = status::checkPlayreadyCfgExist(&usage);
  checkReplySize("usage text", usage);
  _hidl_cb(exists ? Result::SUCCESS : Result::FAILED, usage);
  return Void();
}

Return<Result> Board::setDeviceInfo(const hidl_string& name, const hidl_string& value) {
  Json::Value doc = parseJson(text(value));
  if (text(name) == kUsbName) {
    std::string mode;
    if (usbMode(doc, &mode))
      status::switchUsbOtgMode(mode);
    else
      ALOGE("invalid mode");
  }
  return Result::SUCCESS;
}

Return<void> Board::getEventInfo(getEventInfo_cb _hidl_cb) {
  bool started = getevent::startRecvEvent();
  _hidl_cb(started ? Result::SUCCESS : Result::FAILED, hidl_string());
  return Void();
}

Return<void> Board::setCallback(const sp<ICallback>& callback) {
  sp<ICallback> old;
  CallbackStore& s = callbackStore();
  std::lock_guard<std::mutex> l(s.mu);
  old = std::move(s.callback);
  s.callback = callback;
  return Void();
}

sp<ICallback> Board::getCallback() {
  CallbackStore& s = callbackStore();
  std::lock_guard<std::mutex> l(s.mu);
  return s.callback;
}

}  // namespace vendor::velmorra::hardware::boardinfo::implementation
