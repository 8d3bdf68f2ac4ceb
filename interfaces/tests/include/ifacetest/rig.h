#pragma once
// In-process test rig: proxy -> CaptureBinder -> stub -> fake implementation.
// The CaptureBinder stands for the remote binder of the proxy: it records
// every transaction (code, flags), checks the request's parcel items against
// an expected item list, then hands the transaction to the real stub in this
// process and checks the reply the same way.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <hidl/HidlSupport.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/Status.h>
#include <hwbinder/IBinder.h>
#include <hwbinder/Parcel.h>

#include <ifacetest/recorder.h>

namespace ifacetest {

// Item notation (one word per parcel item, after the interface token):
//   u16 u32 i32 i64   a scalar of that width
//   str               16-byte string object, then its characters (length + 1,
//                     terminator included) embedded at offset 0
//   binder            a strong binder object (null or not)
//   vec:N             16-byte vector object, then count x N bytes embedded at
//                     offset 0 (absent when empty)
//   vecstr            16-byte vector object, count x 16 bytes embedded at
//                     offset 0, then each element's characters embedded in
//                     that array at offset 16 x i
//   status            the reply Status
// Returns "" when the parcel holds exactly these items, else a description of
// the first mismatch. `token` null: no token expected (a reply).
std::string checkItems(const ::android::hardware::Parcel& p, const char* token,
                       const std::string& items);

struct Transaction {
    uint32_t code = 0;
    uint32_t flags = 0;
    std::string requestMismatch;  // "" when the request matched
    std::string replyMismatch;    // "" when the reply matched (two-way only)
    bool replied = false;         // the stub sent a reply through the callback
    ::android::status_t result = 0;
};

class CaptureBinder : public ::android::hardware::IBinder {
  public:
    explicit CaptureBinder(::android::sp<::android::hardware::IBinder> target) : target_(std::move(target)) {}

    // Expected items of the next transactions ("" token: none checked).
    std::string token;
    std::string requestItems;
    std::string replyItems = "-";   // "-": the reply is not checked
    // When not OK, transact fails with this error without reaching the stub.
    ::android::status_t failWith = 0;

    ::android::status_t transact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags,
                                 TransactCallback callback) override;
    ::android::status_t linkToDeath(const ::android::sp<DeathRecipient>&, void*, uint32_t) override {
        return ::android::INVALID_OPERATION;
    }
    ::android::status_t unlinkToDeath(const ::android::wp<DeathRecipient>&, void*, uint32_t,
                                      ::android::wp<DeathRecipient>*) override {
        return ::android::INVALID_OPERATION;
    }

    std::vector<Transaction> transactions() const {
        std::lock_guard<std::mutex> l(mu_);
        return log_;
    }

  private:
    ::android::sp<::android::hardware::IBinder> target_;
    mutable std::mutex mu_;
    std::vector<Transaction> log_;
};

// A rig for interface I: fake implementation, its stub, the capture binder
// and the proxy over it.
template <typename I, typename Bp, typename Bn, typename Fake>
struct Rig {
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
    ::android::sp<Fake> fake = new Fake(rec);
    ::android::sp<Bn> stub = new Bn(fake);
    ::android::sp<CaptureBinder> cap = new CaptureBinder(stub);
    ::android::sp<I> proxy = new Bp(cap);
};

}  // namespace ifacetest
