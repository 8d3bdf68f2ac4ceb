#pragma once
// BHwBinder: a node served by this process. BpHwRefBase: the base of
// interface proxies, holding the remote binder.
#include <atomic>

#include <hwbinder/IBinder.h>

namespace android {
namespace hardware {

class BHwBinder : public IBinder {
 public:
  BHwBinder();

  // Runs onTransact on the calling thread (an in-process call).
  status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0,
                    TransactCallback callback = nullptr) final;
  status_t linkToDeath(const sp<DeathRecipient>& recipient, void* cookie = nullptr,
                       uint32_t flags = 0) override;
  status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie = nullptr,
                         uint32_t flags = 0, wp<DeathRecipient>* outRecipient = nullptr) override;
  BHwBinder* localBinder() override;

  int getMinSchedulingPolicy() const { return mSchedPolicy; }
  int getMinSchedulingPriority() const { return mSchedPriority; }
  void setMinSchedulingPolicy(int policy, int priority) {
    mSchedPolicy = policy;
    mSchedPriority = priority;
  }
  bool isRequestingSid() const { return mRequestingSid; }
  void setRequestingSid(bool requestingSid) { mRequestingSid = requestingSid; }

  // True for the stubs of HIDL interfaces (BnHwBase and derived).
  virtual bool isHidlStub() const { return false; }

  // Called by the transport (any binder thread) with the request.
  status_t dispatch(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                    TransactCallback callback) {
    return onTransact(code, data, reply, flags, std::move(callback));
  }

  // The id under which peers reach this node (0 until first sent).
  uint64_t nodeId() const { return mNodeId.load(std::memory_order_acquire); }
  void setNodeId(uint64_t id) { mNodeId.store(id, std::memory_order_release); }

 protected:
  ~BHwBinder() override;
  // Serves one transaction. A two-way handler may send its reply early by
  // calling `callback`; otherwise the transport sends *reply when the result
  // is OK, or returns the result to the caller.
  virtual status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                              uint32_t flags = 0, TransactCallback callback = nullptr);

  int mSchedPolicy = 0;
  int mSchedPriority = 0;

 private:
  bool mRequestingSid = false;
  std::atomic<uint64_t> mNodeId{0};
};

class BpHwRefBase : public virtual RefBase {
 public:
  IBinder* remote() const { return mRemote.get(); }
  const sp<IBinder>& remoteRef() const { return mRemote; }

 protected:
  explicit BpHwRefBase(const sp<IBinder>& o);
  ~BpHwRefBase() override;
  void onFirstRef() override;
  void onLastStrongRef(const void* id) override;
  bool onIncStrongAttempted(uint32_t flags, const void* id) override;

 private:
  sp<IBinder> mRemote;
};

}  // namespace hardware
}  // namespace android
