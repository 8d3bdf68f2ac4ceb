#pragma once
// The proxy of a node served by another process. One proxy object exists per
// remote node and process at a time (the process keeps a weak cache); it holds
// one reference on the node, given back when its last strong reference goes.
#include <stdint.h>

#include <atomic>
#include <mutex>
#include <vector>

#include <hwbinder/IBinder.h>

namespace android {
namespace hardware {

class BpHwBinder : public IBinder {
 public:
  // Sends the transaction and, for a two-way one, waits for the reply.
  status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0,
                    TransactCallback callback = nullptr) override;
  status_t linkToDeath(const sp<DeathRecipient>& recipient, void* cookie = nullptr,
                       uint32_t flags = 0) override;
  status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie = nullptr,
                         uint32_t flags = 0, wp<DeathRecipient>* outRecipient = nullptr) override;
  BpHwBinder* remoteBinder() override;

  uint64_t owner() const { return mOwner; }
  uint64_t node() const { return mNode; }
  bool isAlive() const { return mAlive.load(std::memory_order_acquire); }

  // Transport side (ProcessState): the owner died; recipients are notified
  // on the calling (pool) thread, once.
  void sendObituary();
  void markDead() { mAlive.store(false, std::memory_order_release); }
  // References this proxy holds on the remote node (given back together).
  void addRemoteRef() { mRemoteRefs.fetch_add(1); }
  // The control connection this proxy depends on (transport side).
  uint64_t controlSerial() const { return mControlSerial.load(); }
  void setControlSerial(uint64_t s) { mControlSerial.store(s); }
  // Oneway transactions sent to the node (the owner keeps the node until all
  // of them have arrived, even after this proxy's release).
  uint64_t sentOneway() const { return mSentOneway.load(); }
  void setSentOneway(uint64_t n) { mSentOneway.store(n); }

  BpHwBinder(uint64_t owner, uint64_t node);

 protected:
  ~BpHwBinder() override;
  void onLastStrongRef(const void* id) override;

 private:
  struct Obituary {
    sp<DeathRecipient> recipient;
    void* cookie;
  };
  const uint64_t mOwner;
  const uint64_t mNode;
  std::atomic<bool> mAlive{true};
  std::atomic<uint32_t> mRemoteRefs{1};
  std::atomic<uint64_t> mControlSerial{0};
  std::atomic<uint64_t> mSentOneway{0};
  std::mutex mLock;
  std::vector<Obituary> mObituaries;  // guarded by mLock
  bool mObitsSent = false;             // guarded by mLock
};

}  // namespace hardware
}  // namespace android
