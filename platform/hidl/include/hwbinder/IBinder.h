#pragma once
// A binder object: a local node (BHwBinder) or the proxy of a node that lives
// in another process (BpHwBinder).
#include <stdint.h>

#include <functional>

#include <utils/Errors.h>
#include <utils/RefBase.h>

namespace android {
namespace hardware {

class BHwBinder;
class BpHwBinder;
class Parcel;

class IBinder : public virtual RefBase {
 public:
  enum {
    FIRST_CALL_TRANSACTION = 0x00000001,
    LAST_CALL_TRANSACTION = 0x0effffff,
    FLAG_ONEWAY = 0x00000001,
    // Reserved codes of the base operations, above every interface code.
    HIDL_PING_TRANSACTION = 0x0f000001,
    HIDL_DESCRIPTOR_CHAIN_TRANSACTION = 0x0f000002,
    HIDL_GET_DESCRIPTOR_TRANSACTION = 0x0f000003,
    HIDL_SYSPROPS_CHANGED_TRANSACTION = 0x0f000004,
    HIDL_SET_HAL_INSTRUMENTATION_TRANSACTION = 0x0f000005,
    HIDL_DEBUG_TRANSACTION = 0x0f000006,
    HIDL_HASH_CHAIN_TRANSACTION = 0x0f000007,
    HIDL_GET_DEBUG_INFO_TRANSACTION = 0x0f000008,
  };

  // Called with the reply of a two-way transaction before transact() returns.
  using TransactCallback = std::function<void(Parcel&)>;

  IBinder();

  // Two-way: blocks until the reply (handed to `callback`, also copied into
  // *reply when no callback is given). Oneway (FLAG_ONEWAY): returns once sent.
  virtual status_t transact(uint32_t code, const Parcel& data, Parcel* reply,
                            uint32_t flags = 0, TransactCallback callback = nullptr) = 0;

  class DeathRecipient : public virtual RefBase {
   public:
    virtual void binderDied(const wp<IBinder>& who) = 0;
  };

  // Only proxies can be linked; a local binder answers INVALID_OPERATION.
  virtual status_t linkToDeath(const sp<DeathRecipient>& recipient, void* cookie = nullptr,
                               uint32_t flags = 0) = 0;
  virtual status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie = nullptr,
                                 uint32_t flags = 0, wp<DeathRecipient>* outRecipient = nullptr) = 0;

  virtual BHwBinder* localBinder();
  virtual BpHwBinder* remoteBinder();

 protected:
  virtual ~IBinder();
};

}  // namespace hardware
}  // namespace android
