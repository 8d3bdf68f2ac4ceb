#pragma once
// IStbmedia over the porting layer's entry points, as a host service serves
// it: connect opens a client, invoke runs one command parcel, setCallback
// stores the client's callback. It runs on the runtime's binder threads.
// The layer's entry points come from whatever the program links: the shipped
// libqv_portting (the stand-in host) or the layer built for tests.
//
// A client belongs to the process that connected it, as the transport knows
// that process (its connection identity, CallingIdentity::peer: not a bare
// pid, which a later process may get): invoke and setCallback for a client
// of another process are refused (result -1, empty reply), whatever id the
// message names. One process has at most maxClientsPerProcess clients open;
// a connect beyond answers 0 (no client) and is logged once for it.
#include <stddef.h>
#include <stdint.h>

#include <map>
#include <mutex>
#include <set>

#include <vendor/velmorradigital/stbmedia/1.0/IStbmedia.h>

namespace stbmediahost {

// Clients one process may have open by default.
constexpr size_t kMaxClientsPerProcess = 256;

class StbmediaService : public vendor::velmorradigital::stbmedia::V1_0::IStbmedia {
 public:
  // closeDeadClients: a client is closed (portting_close), so that nothing
  // of it stays in the layer's tables or here, when the process that
  // connected it has no connection to this one any more (whether it set a
  // callback or not), and when the process of its callback ends.
  explicit StbmediaService(bool closeDeadClients = false,
                           size_t maxClientsPerProcess = kMaxClientsPerProcess);

  android::hardware::Return<int64_t> connect(int32_t param) override;
  android::hardware::Return<void> invoke(int64_t client, const android::hardware::hidl_vec<uint8_t>& request,
                                         invoke_cb _hidl_cb) override;
  android::hardware::Return<void> setCallback(
      int64_t client,
      const android::sp<vendor::velmorradigital::stbmedia::V1_0::IStbmediaCallback>& callback) override;

 private:
  class DeathCloser;
  class GoneCloser;
  bool ownedByCaller(int64_t client);
  void closeClient(int64_t client);
  // Every client of the process `peer` (it has gone).
  void closeClientsOf(uint64_t peer);

  const size_t maxClients_;
  std::mutex mu_;  // guards the three below; a leaf lock, never held while calling the layer
  std::map<int64_t, uint64_t> owners_;        // client -> the connecting process's identity
  std::map<uint64_t, size_t> clientsOf_;      // process identity -> clients open
  std::set<uint64_t> capLogged_;              // processes refused (and logged) at the cap
  android::sp<DeathCloser> closer_;  // null unless dead clients are closed
  android::sp<GoneCloser> goneCloser_;  // null unless dead clients are closed
};

}  // namespace stbmediahost
