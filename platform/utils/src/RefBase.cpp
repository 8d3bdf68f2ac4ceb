#include <utils/RefBase.h>
#include <utils/misc.h>

#include <log/log.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace android {

namespace {
// The strong count starts here, so "never strongly referenced" differs from
// "dropped to zero".
constexpr int32_t kInitialStrong = 1 << 28;
}  // namespace

class RefBase::weakref_impl : public RefBase::weakref_type {
 public:
  explicit weakref_impl(RefBase* base)
      : mStrong(kInitialStrong), mWeak(0), mBase(base), mFlags(OBJECT_LIFETIME_STRONG) {}
  std::atomic<int32_t> mStrong;
  std::atomic<int32_t> mWeak;
  RefBase* const mBase;
  std::atomic<int32_t> mFlags;
};

RefBase::RefBase() : mRefs(new weakref_impl(this)) {}

RefBase::~RefBase() {
  int32_t flags = mRefs->mFlags.load(std::memory_order_relaxed);
  if ((flags & OBJECT_LIFETIME_MASK) == OBJECT_LIFETIME_WEAK) {
    // Deleted by the last weak reference, which frees the record too.
    if (mRefs->mWeak.load(std::memory_order_relaxed) == 0) delete mRefs;
  } else if (mRefs->mStrong.load(std::memory_order_relaxed) == kInitialStrong) {
    // Never strongly referenced: the object is deleted by its owner or by the
    // last weak reference; the record goes with it.
    delete mRefs;
  }
  // Otherwise the last weak reference frees the record.
}

void RefBase::incStrong(const void* id) const {
  weakref_impl* const refs = mRefs;
  refs->incWeak(id);
  const int32_t c = refs->mStrong.fetch_add(1, std::memory_order_relaxed);
  if (c != kInitialStrong) return;
  refs->mStrong.fetch_sub(kInitialStrong, std::memory_order_relaxed);
  const_cast<RefBase*>(this)->onFirstRef();
}

void RefBase::forceIncStrong(const void* id) const { incStrong(id); }

void RefBase::decStrong(const void* id) const {
  weakref_impl* const refs = mRefs;
  // acq_rel rather than release plus a fence: ThreadSanitizer models it.
  const int32_t c = refs->mStrong.fetch_sub(1, std::memory_order_acq_rel);
  LOG_ALWAYS_FATAL_IF(c <= 0 || c == kInitialStrong, "decStrong() called on %p too many times",
                      refs);
  if (c == 1) {
    const_cast<RefBase*>(this)->onLastStrongRef(id);
    int32_t flags = refs->mFlags.load(std::memory_order_relaxed);
    if ((flags & OBJECT_LIFETIME_MASK) == OBJECT_LIFETIME_STRONG) delete this;
  }
  // The object may be gone; the record is still ours until this weak drop.
  refs->decWeak(id);
}

int32_t RefBase::getStrongCount() const {
  return mRefs->mStrong.load(std::memory_order_relaxed);
}

RefBase* RefBase::weakref_type::refBase() const {
  return static_cast<const weakref_impl*>(this)->mBase;
}

void RefBase::weakref_type::incWeak(const void*) {
  static_cast<weakref_impl*>(this)->mWeak.fetch_add(1, std::memory_order_relaxed);
}

void RefBase::weakref_type::decWeak(const void* id) {
  weakref_impl* const impl = static_cast<weakref_impl*>(this);
  const int32_t c = impl->mWeak.fetch_sub(1, std::memory_order_acq_rel);
  LOG_ALWAYS_FATAL_IF(c <= 0, "decWeak called on %p too many times", this);
  if (c != 1) return;
  int32_t flags = impl->mFlags.load(std::memory_order_relaxed);
  if ((flags & OBJECT_LIFETIME_MASK) == OBJECT_LIFETIME_STRONG) {
    if (impl->mStrong.load(std::memory_order_relaxed) == kInitialStrong) {
      // Only ever weakly referenced: the last weak reference owns it.
      delete impl->mBase;
    } else {
      delete impl;
    }
  } else {
    impl->mBase->onLastWeakRef(id);
    delete impl->mBase;
  }
}

bool RefBase::weakref_type::attemptIncStrong(const void* id) {
  incWeak(id);
  weakref_impl* const impl = static_cast<weakref_impl*>(this);
  int32_t cur = impl->mStrong.load(std::memory_order_relaxed);
  while (cur > 0 && cur != kInitialStrong) {
    if (impl->mStrong.compare_exchange_weak(cur, cur + 1, std::memory_order_relaxed)) break;
  }
  if (cur <= 0 || cur == kInitialStrong) {
    int32_t flags = impl->mFlags.load(std::memory_order_relaxed);
    if ((flags & OBJECT_LIFETIME_MASK) == OBJECT_LIFETIME_STRONG) {
      if (cur <= 0) {
        decWeak(id);
        return false;
      }
      // Never strongly referenced yet: take the first strong reference.
      cur = impl->mStrong.fetch_add(1, std::memory_order_relaxed);
      if (cur <= 0) {
        impl->mStrong.fetch_sub(1, std::memory_order_relaxed);
        decWeak(id);
        return false;
      }
    } else {
      if (!impl->mBase->onIncStrongAttempted(FIRST_INC_STRONG, id)) {
        decWeak(id);
        return false;
      }
      cur = impl->mStrong.fetch_add(1, std::memory_order_relaxed);
    }
  }
  if (cur == kInitialStrong) {
    impl->mStrong.fetch_sub(kInitialStrong, std::memory_order_relaxed);
    impl->mBase->onFirstRef();
  }
  return true;
}

bool RefBase::weakref_type::attemptIncWeak(const void*) {
  weakref_impl* const impl = static_cast<weakref_impl*>(this);
  int32_t cur = impl->mWeak.load(std::memory_order_relaxed);
  while (cur != 0) {
    if (impl->mWeak.compare_exchange_weak(cur, cur + 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

int32_t RefBase::weakref_type::getWeakCount() const {
  return static_cast<const weakref_impl*>(this)->mWeak.load(std::memory_order_relaxed);
}

RefBase::weakref_type* RefBase::createWeak(const void* id) const {
  mRefs->incWeak(id);
  return mRefs;
}

RefBase::weakref_type* RefBase::getWeakRefs() const { return mRefs; }

void RefBase::extendObjectLifetime(int32_t mode) {
  mRefs->mFlags.fetch_or(mode & OBJECT_LIFETIME_MASK, std::memory_order_relaxed);
}

void RefBase::onFirstRef() {}
void RefBase::onLastStrongRef(const void*) {}
bool RefBase::onIncStrongAttempted(uint32_t flags, const void*) {
  return (flags & FIRST_INC_STRONG) != 0;
}
void RefBase::onLastWeakRef(const void*) {}

// ---- system-property change notices ----

namespace {
struct SyspropCallback {
  sysprop_change_callback cb;
  int priority;
};
std::mutex g_sysprop_mu;
std::vector<SyspropCallback>& syspropCallbacks() {
  static std::vector<SyspropCallback> v;
  return v;
}
}  // namespace

void add_sysprop_change_callback(sysprop_change_callback cb, int priority) {
  std::lock_guard<std::mutex> l(g_sysprop_mu);
  auto& v = syspropCallbacks();
  for (const auto& e : v)
    if (e.cb == cb && e.priority == priority) return;
  auto it = std::find_if(v.begin(), v.end(), [&](const SyspropCallback& e) { return e.priority < priority; });
  v.insert(it, {cb, priority});
}

void report_sysprop_change() {
  std::vector<SyspropCallback> copy;
  {
    std::lock_guard<std::mutex> l(g_sysprop_mu);
    copy = syspropCallbacks();
  }
  for (const auto& e : copy) e.cb();
}

}  // namespace android
