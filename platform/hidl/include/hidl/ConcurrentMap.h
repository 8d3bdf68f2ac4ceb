#pragma once
// A map guarded by one mutex, for the runtime's process-wide tables.
#include <map>
#include <mutex>

namespace android {
namespace hardware {
namespace details {

template <typename K, typename V>
class ConcurrentMap {
 public:
  using size_type = typename std::map<K, V>::size_type;

  void set(K&& k, V&& v) {
    std::unique_lock<std::mutex> lock(mMutex);
    mMap[std::forward<K>(k)] = std::forward<V>(v);
  }
  void set(const K& k, const V& v) {
    std::unique_lock<std::mutex> lock(mMutex);
    mMap[k] = v;
  }
  // The value of `k`, or `def` when absent.
  V get(const K& k, const V& def = V()) const {
    std::unique_lock<std::mutex> lock(mMutex);
    auto it = mMap.find(k);
    return it == mMap.end() ? def : it->second;
  }
  size_type erase(const K& k) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mMap.erase(k);
  }
  // Erases `k` only while it still maps to `v`.
  size_type eraseIfEqual(const K& k, const V& v) {
    std::unique_lock<std::mutex> lock(mMutex);
    auto it = mMap.find(k);
    if (it != mMap.end() && it->second == v) {
      mMap.erase(it);
      return 1;
    }
    return 0;
  }
  size_type size() const {
    std::unique_lock<std::mutex> lock(mMutex);
    return mMap.size();
  }

  // For a get-then-set under one lock.
  std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mMutex); }
  void setLocked(K&& k, V&& v) { mMap[std::forward<K>(k)] = std::forward<V>(v); }
  void setLocked(const K& k, const V& v) { mMap[k] = v; }
  V getLocked(const K& k, const V& def = V()) const {
    auto it = mMap.find(k);
    return it == mMap.end() ? def : it->second;
  }
  size_type eraseLocked(const K& k) { return mMap.erase(k); }

  // Lets a map be used through a pointer-like name as well (gBnMap->set).
  ConcurrentMap* operator->() { return this; }
  const ConcurrentMap* operator->() const { return this; }

 private:
  mutable std::mutex mMutex;
  std::map<K, V> mMap;
};

}  // namespace details
}  // namespace hardware
}  // namespace android
