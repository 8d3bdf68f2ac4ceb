#pragma once
// Reference counting of the platform stand-in: strong and weak counts kept in
// a separate weak-reference record, so a weak pointer can outlive its object
// and still answer "gone". Classes inherit RefBase virtually, so an object
// reached through several bases has one count. Every operation is thread-safe.
#include <stdint.h>

#include <atomic>
#include <utils/StrongPointer.h>

namespace android {

class RefBase {
 public:
  void incStrong(const void* id) const;
  void decStrong(const void* id) const;
  // Like incStrong, for callers that may take the first reference while the
  // object is being built (onFirstRef is still called once).
  void forceIncStrong(const void* id) const;
  int32_t getStrongCount() const;

  class weakref_type {
   public:
    RefBase* refBase() const;
    void incWeak(const void* id);
    void decWeak(const void* id);
    // Takes a strong reference when the object is still alive.
    bool attemptIncStrong(const void* id);
    bool attemptIncWeak(const void* id);
    int32_t getWeakCount() const;
  };

  weakref_type* createWeak(const void* id) const;
  weakref_type* getWeakRefs() const;

 protected:
  RefBase();
  virtual ~RefBase();

  enum { OBJECT_LIFETIME_STRONG = 0x0000, OBJECT_LIFETIME_WEAK = 0x0001, OBJECT_LIFETIME_MASK = 0x0001 };
  void extendObjectLifetime(int32_t mode);

  enum { FIRST_INC_STRONG = 0x0001 };
  virtual void onFirstRef();
  virtual void onLastStrongRef(const void* id);
  virtual bool onIncStrongAttempted(uint32_t flags, const void* id);
  virtual void onLastWeakRef(const void* id);

 private:
  friend class weakref_type;
  class weakref_impl;
  RefBase(const RefBase&) = delete;
  RefBase& operator=(const RefBase&) = delete;
  weakref_impl* const mRefs;
};

// Simple intrusive count for classes that need no weak references.
template <class T>
class LightRefBase {
 public:
  LightRefBase() : mCount(0) {}
  void incStrong(const void*) const { mCount.fetch_add(1, std::memory_order_relaxed); }
  void decStrong(const void*) const {
    if (mCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete static_cast<const T*>(this);
    }
  }
  int32_t getStrongCount() const { return mCount.load(std::memory_order_relaxed); }

 protected:
  ~LightRefBase() = default;

 private:
  mutable std::atomic<int32_t> mCount;
};

template <typename T>
class wp {
 public:
  typedef RefBase::weakref_type weakref_type;

  wp() : m_ptr(nullptr), m_refs(nullptr) {}
  wp(T* other) : m_ptr(other), m_refs(other ? other->createWeak(this) : nullptr) {}
  wp(const wp<T>& other) : m_ptr(other.m_ptr), m_refs(other.m_refs) {
    if (m_ptr) m_refs->incWeak(this);
  }
  wp(wp<T>&& other) noexcept : m_ptr(other.m_ptr), m_refs(other.m_refs) {
    other.m_ptr = nullptr;
    other.m_refs = nullptr;
  }
  wp(const sp<T>& other) : m_ptr(other.get()), m_refs(m_ptr ? m_ptr->createWeak(this) : nullptr) {}
  template <typename U>
  wp(U* other) : m_ptr(other), m_refs(other ? other->createWeak(this) : nullptr) {}
  template <typename U>
  wp(const sp<U>& other) : m_ptr(other.get()), m_refs(m_ptr ? m_ptr->createWeak(this) : nullptr) {}
  template <typename U>
  wp(const wp<U>& other) : m_ptr(other.m_ptr), m_refs(other.m_refs) {
    if (m_ptr) m_refs->incWeak(this);
  }
  ~wp() {
    if (m_ptr) m_refs->decWeak(this);
  }

  wp& operator=(const wp<T>& other) {
    if (other.m_ptr) other.m_refs->incWeak(this);
    if (m_ptr) m_refs->decWeak(this);
    m_ptr = other.m_ptr;
    m_refs = other.m_refs;
    return *this;
  }
  wp& operator=(wp<T>&& other) noexcept {
    if (this != &other) {
      if (m_ptr) m_refs->decWeak(this);
      m_ptr = other.m_ptr;
      m_refs = other.m_refs;
      other.m_ptr = nullptr;
      other.m_refs = nullptr;
    }
    return *this;
  }
  wp& operator=(T* other) { return *this = wp<T>(other); }
  wp& operator=(const sp<T>& other) { return *this = wp<T>(other); }
  template <typename U>
  wp& operator=(const wp<U>& other) { return *this = wp<T>(other); }
  template <typename U>
  wp& operator=(const sp<U>& other) { return *this = wp<T>(other); }

  // A strong pointer to the object, or null when it is gone.
  sp<T> promote() const {
    sp<T> result;
    if (m_ptr && m_refs->attemptIncStrong(&result)) result.adoptRef(m_ptr);
    return result;
  }
  void clear() {
    if (m_ptr) {
      m_refs->decWeak(this);
      m_ptr = nullptr;
      m_refs = nullptr;
    }
  }
  weakref_type* get_refs() const { return m_refs; }
  T* unsafe_get() const { return m_ptr; }

  // Identity comparisons: by address, never promoting.
  bool operator==(const wp<T>& o) const { return m_ptr == o.m_ptr; }
  bool operator!=(const wp<T>& o) const { return m_ptr != o.m_ptr; }
  bool operator<(const wp<T>& o) const { return m_ptr < o.m_ptr; }
  template <typename U>
  bool operator==(const sp<U>& o) const { return m_ptr == o.get(); }
  template <typename U>
  bool operator!=(const sp<U>& o) const { return m_ptr != o.get(); }
  template <typename U>
  bool operator==(const U* o) const { return m_ptr == o; }
  template <typename U>
  bool operator!=(const U* o) const { return m_ptr != o; }
  bool operator==(std::nullptr_t) const { return m_ptr == nullptr; }
  bool operator!=(std::nullptr_t) const { return m_ptr != nullptr; }

 private:
  template <typename Y>
  friend class wp;
  T* m_ptr;
  weakref_type* m_refs;
};

}  // namespace android
