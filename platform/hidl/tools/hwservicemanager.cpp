// hwservicemanager: the hardware service manager daemon. Listens in the
// socket directory (STB_HWSM_DIR), registers services under their
// descriptors and instance names for the users its registrant file allows
// (registration_policy.h), drops them when their owner dies, and reports
// registrations to those who asked. Prints one line on standard output once
// it listens.
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <android/hidl/manager/1.0/IServiceManager.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>
#include <hwbinder/BpHwBinder.h>
#include <hwbinder/IPCThreadState.h>
#include <log/log.h>
#include <stbroot/root.h>

#include "registration_policy.h"
#include "socket_sweep.h"

#undef LOG_TAG
#define LOG_TAG "hwservicemanager"

using ::android::sp;
using ::android::wp;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::IPCThreadState;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::android::hidl::base::V1_0::IBase;
using ::android::hidl::manager::V1_0::BnHwServiceManager;
using ::android::hidl::manager::V1_0::IServiceManager;
using ::android::hidl::manager::V1_0::IServiceNotification;

namespace {

bool isAlive(const sp<IBase>& service) {
  auto* bp = dynamic_cast<::android::hardware::BpHwRefBase*>(service.get());
  if (bp == nullptr) return true;  // served by the daemon itself
  auto* remote = bp->remote() ? bp->remote()->remoteBinder() : nullptr;
  return remote == nullptr || remote->isAlive();
}

// Every entry and notification is guarded by mLock; calls out (oneway
// notifications, death links) are made with it held, which never blocks.
class ServiceManager : public IServiceManager, public hidl_death_recipient {
 public:
  explicit ServiceManager(hwsm::RegistrationPolicy policy) : mPolicy(std::move(policy)) {}

  Return<sp<IBase>> get(const hidl_string& fqName, const hidl_string& name) override {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mServices.find({fqName, name});
    if (it == mServices.end()) return sp<IBase>(nullptr);
    if (!isAlive(it->second.service)) {
      mServices.erase(it);
      return sp<IBase>(nullptr);
    }
    return it->second.service;
  }

  Return<bool> addWithChain(const hidl_string& name, const sp<IBase>& service,
                            const hidl_vec<hidl_string>& chain) override {
    if (service == nullptr || chain.size() == 0 || name.size() == 0 || chain[0].size() == 0) {
      return false;
    }
    const uid_t uid = IPCThreadState::self()->getCallingUid();
    const pid_t pid = IPCThreadState::self()->getCallingPid();
    if (!mPolicy.mayRegister(uid, chain[0])) {
      ALOGE("refusing %s/%s from uid %d (pid %d): not a registrant of %s", chain[0].c_str(),
            name.c_str(), uid, pid, chain[0].c_str());
      return false;
    }
    std::lock_guard<std::mutex> lock(mLock);
    // Another user may not replace a live registration.
    auto own = mServices.find({chain[0], name});
    if (own != mServices.end() && own->second.uid != uid && isAlive(own->second.service)) {
      ALOGE("refusing %s/%s from uid %d (pid %d): registered by uid %d", chain[0].c_str(),
            name.c_str(), uid, pid, own->second.uid);
      return false;
    }
    for (size_t i = 0; i < chain.size(); ++i) {
      auto key = std::make_pair(std::string(chain[i]), std::string(name));
      auto it = mServices.find(key);
      // Entries for the parents are kept for the listing, for names the
      // caller may register; they never refuse.
      if (i > 0 && (!mPolicy.mayRegister(uid, key.first) ||
                    (it != mServices.end() && it->second.uid != uid && isAlive(it->second.service)))) {
        continue;
      }
      mServices[key] = Entry{service, uid, pid};
      notify(key.first, key.second, false, nullptr);
    }
    service->linkToDeath(this, 0).isOk();
    ALOGI("registered %s/%s (pid %d, uid %d)", chain[0].c_str(), name.c_str(), pid, uid);
    return true;
  }

  Return<void> list(list_cb cb) override {
    std::vector<hidl_string> names;
    {
      std::lock_guard<std::mutex> lock(mLock);
      for (auto it = mServices.begin(); it != mServices.end();) {
        if (!isAlive(it->second.service)) {
          it = mServices.erase(it);
          continue;
        }
        names.push_back(it->first.first + "/" + it->first.second);
        ++it;
      }
    }
    cb(hidl_vec<hidl_string>(names));
    return Void();
  }

  Return<bool> registerForNotifications(const hidl_string& fqName, const hidl_string& name,
                                        const sp<IServiceNotification>& callback) override {
    if (callback == nullptr || fqName.size() == 0) return false;
    std::lock_guard<std::mutex> lock(mLock);
    mNotifications.push_back(Notification{fqName, name, callback});
    for (auto& kv : mServices) {
      if (kv.first.first == std::string(fqName) &&
          (name.size() == 0 || kv.first.second == std::string(name)) &&
          isAlive(kv.second.service)) {
        callback->onRegistration(kv.first.first, kv.first.second, true).isOk();
      }
    }
    callback->linkToDeath(this, 1).isOk();
    return true;
  }

  void serviceDied(uint64_t, const wp<IBase>& who) override {
    std::lock_guard<std::mutex> lock(mLock);
    for (auto it = mServices.begin(); it != mServices.end();) {
      if (who == it->second.service) {
        ALOGI("dropping %s/%s: its process died", it->first.first.c_str(),
              it->first.second.c_str());
        it = mServices.erase(it);
      } else {
        ++it;
      }
    }
    mNotifications.erase(std::remove_if(mNotifications.begin(), mNotifications.end(),
                                        [&](const Notification& n) {
                                          return who == sp<IBase>(n.callback);
                                        }),
                         mNotifications.end());
  }

 private:
  struct Entry {
    sp<IBase> service;
    uid_t uid;
    pid_t pid;
  };
  struct Notification {
    std::string fqName;
    std::string name;
    sp<IServiceNotification> callback;
  };

  void notify(const std::string& fqName, const std::string& name, bool preexisting,
              const sp<IServiceNotification>& only) {
    for (auto& n : mNotifications) {
      if (only != nullptr && n.callback != only) continue;
      if (n.fqName != fqName || (!n.name.empty() && n.name != name)) continue;
      n.callback->onRegistration(fqName, name, preexisting).isOk();
    }
  }

  const hwsm::RegistrationPolicy mPolicy;  // read once at start, then only read
  std::mutex mLock;
  std::map<std::pair<std::string, std::string>, Entry> mServices;
  std::vector<Notification> mNotifications;
};

}  // namespace

int main() {
  stb_root_init_from_env();
  hwsm::RegistrationPolicy policy(geteuid());
  policy.load();
  sp<ServiceManager> manager = new ServiceManager(std::move(policy));
  sp<BnHwServiceManager> stub = new BnHwServiceManager(manager);
  ::android::status_t err = ::android::hardware::ProcessState::self()->becomeContextManager(stub);
  if (err != ::android::OK) {
    fprintf(stderr, "hwservicemanager: cannot listen in %s (error %d)\n",
            ::android::hardware::hwsmSocketDir().c_str(), err);
    return 1;
  }
  ::android::hardware::configureRpcThreadpool(4, true);
  ::android::hardware::ProcessState::self()->startThreadPool();
  hwsm::startSocketSweep(::android::hardware::hwsmSocketDir(), 1, 2);
  printf("hwservicemanager: listening in %s\n", ::android::hardware::hwsmSocketDir().c_str());
  fflush(stdout);
  ::android::hardware::joinRpcThreadpool();
  return 1;
}
