#pragma once
// HIDL value types: hidl_string, hidl_vec, hidl_array, hidl_handle, and the
// death-recipient interface. hidl_string and hidl_vec keep the 16-byte layout
// that travels inside parcels (buffer pointer at offset 0, then a 32-bit count
// and an ownership flag); padding is always zero.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include <hidl/HidlInternal.h>
#include <hidl/Status.h>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

// The handle shape of the platform; this runtime only carries null handles.
typedef struct native_handle {
  int version;
  int numFds;
  int numInts;
  int data[0];
} native_handle_t;

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {
struct IBase;
}  // namespace V1_0
}  // namespace base
}  // namespace hidl

namespace hardware {

// Ends the process with a FATAL line (used where the platform aborts).
[[noreturn]] void hidlFatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

class hidl_string {
 public:
  hidl_string() = default;
  hidl_string(const hidl_string& other) { copyFrom(other.c_str(), other.size()); }
  hidl_string(hidl_string&& other) noexcept { moveFrom(std::move(other)); }
  hidl_string(const char* s) { copyFrom(s, s ? strlen(s) : 0); }  // NOLINT
  hidl_string(const char* s, size_t length) { copyFrom(s, length); }
  hidl_string(const std::string& s) { copyFrom(s.data(), s.size()); }  // NOLINT
  template <typename It>
  hidl_string(It begin, It end) {
    std::string tmp(begin, end);
    copyFrom(tmp.data(), tmp.size());
  }
  ~hidl_string() { clear(); }

  hidl_string& operator=(const hidl_string& other) {
    if (this != &other) {
      hidl_string tmp(other);
      *this = std::move(tmp);
    }
    return *this;
  }
  hidl_string& operator=(hidl_string&& other) noexcept {
    if (this != &other) {
      clear();
      moveFrom(std::move(other));
    }
    return *this;
  }
  hidl_string& operator=(const char* s) { return *this = hidl_string(s); }
  hidl_string& operator=(const std::string& s) { return *this = hidl_string(s); }

  const char* c_str() const { return mBuffer ? mBuffer : ""; }
  size_t size() const { return mSize; }
  size_t length() const { return mSize; }
  bool empty() const { return mSize == 0; }
  operator std::string() const { return std::string(c_str(), mSize); }  // NOLINT

  void clear() {
    if (mOwnsBuffer && mBuffer) delete[] mBuffer;
    mBuffer = nullptr;
    mSize = 0;
    mOwnsBuffer = false;
  }
  // Refers to the caller's characters (which must be terminated at data[size]).
  void setToExternal(const char* data, size_t size) {
    if (size > UINT32_MAX) hidlFatal("string size %zu does not fit the wire", size);
    clear();
    mBuffer = data;
    mSize = static_cast<uint32_t>(size);
    mOwnsBuffer = false;
  }

  static const size_t kOffsetOfBuffer;

 private:
  friend struct HidlStringAccess;
  void copyFrom(const char* data, size_t size) {
    if (size > UINT32_MAX) hidlFatal("string size %zu does not fit the wire", size);
    char* buf = new char[size + 1];
    if (size) memcpy(buf, data, size);
    buf[size] = '\0';
    mBuffer = buf;
    mSize = static_cast<uint32_t>(size);
    mOwnsBuffer = true;
  }
  void moveFrom(hidl_string&& other) {
    if (other.mOwnsBuffer) {
      mBuffer = other.mBuffer;
      mSize = other.mSize;
      mOwnsBuffer = true;
      other.mBuffer = nullptr;
      other.mSize = 0;
      other.mOwnsBuffer = false;
    } else {
      copyFrom(other.c_str(), other.size());
    }
  }

  const char* mBuffer = nullptr;
  uint32_t mSize = 0;
  bool mOwnsBuffer = false;
  uint8_t mPad[3] = {0, 0, 0};
};
static_assert(sizeof(hidl_string) == 16, "hidl_string keeps its 16-byte layout");

inline bool operator==(const hidl_string& a, const hidl_string& b) {
  return a.size() == b.size() && memcmp(a.c_str(), b.c_str(), a.size()) == 0;
}
inline bool operator!=(const hidl_string& a, const hidl_string& b) { return !(a == b); }
inline bool operator<(const hidl_string& a, const hidl_string& b) {
  return std::string(a) < std::string(b);
}
inline bool operator==(const hidl_string& a, const char* b) { return a == hidl_string(b); }
inline bool operator!=(const hidl_string& a, const char* b) { return !(a == b); }
inline bool operator==(const char* a, const hidl_string& b) { return b == a; }
inline bool operator!=(const char* a, const hidl_string& b) { return !(b == a); }
inline bool operator==(const hidl_string& a, const std::string& b) { return std::string(a) == b; }
inline bool operator!=(const hidl_string& a, const std::string& b) { return !(a == b); }
inline bool operator==(const std::string& a, const hidl_string& b) { return b == a; }
inline bool operator!=(const std::string& a, const hidl_string& b) { return !(b == a); }
std::string toString(const hidl_string& s);

template <typename T>
class hidl_vec {
 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  hidl_vec() = default;
  explicit hidl_vec(size_t size) { resize(size); }
  hidl_vec(std::initializer_list<T> list) { assign(list.begin(), list.size()); }
  hidl_vec(const hidl_vec& other) { assign(other.data(), other.size()); }
  hidl_vec(hidl_vec&& other) noexcept { moveFrom(std::move(other)); }
  hidl_vec(const std::vector<T>& v) { assign(v.data(), v.size()); }  // NOLINT
  template <typename It, typename = typename std::iterator_traits<It>::iterator_category>
  hidl_vec(It begin, It end) {
    std::vector<T> tmp(begin, end);
    assign(tmp.data(), tmp.size());
  }
  ~hidl_vec() { clear(); }

  hidl_vec& operator=(const hidl_vec& other) {
    if (this != &other) {
      hidl_vec tmp(other);
      *this = std::move(tmp);
    }
    return *this;
  }
  hidl_vec& operator=(hidl_vec&& other) noexcept {
    if (this != &other) {
      clear();
      moveFrom(std::move(other));
    }
    return *this;
  }
  hidl_vec& operator=(const std::vector<T>& v) { return *this = hidl_vec(v); }
  operator std::vector<T>() const { return std::vector<T>(begin(), end()); }  // NOLINT

  // Non-owning mode: refers to the caller's elements, which must outlive it.
  void setToExternal(T* data, size_t size, bool shouldOwn = false) {
    if (size > UINT32_MAX) hidlFatal("vector size %zu does not fit the wire", size);
    clear();
    mBuffer = data;
    mSize = static_cast<uint32_t>(size);
    mOwnsBuffer = shouldOwn;
  }
  T* data() { return mBuffer; }
  const T* data() const { return mBuffer; }
  // Hands the elements to the caller (who deletes them with delete[]).
  T* releaseData() {
    if (!mOwnsBuffer && mSize > 0) resize(mSize);
    mOwnsBuffer = false;
    T* p = mBuffer;
    mBuffer = nullptr;
    mSize = 0;
    return p;
  }
  size_t size() const { return mSize; }
  bool empty() const { return mSize == 0; }
  T& operator[](size_t i) { return mBuffer[i]; }
  const T& operator[](size_t i) const { return mBuffer[i]; }
  iterator begin() { return mBuffer; }
  iterator end() { return mBuffer + mSize; }
  const_iterator begin() const { return mBuffer; }
  const_iterator end() const { return mBuffer + mSize; }

  void resize(size_t size) {
    if (size > UINT32_MAX) hidlFatal("vector size %zu does not fit the wire", size);
    T* buf = size ? new T[size]() : nullptr;
    size_t keep = std::min<size_t>(size, mSize);
    for (size_t i = 0; i < keep; ++i) buf[i] = std::move(mBuffer[i]);
    clear();
    mBuffer = buf;
    mSize = static_cast<uint32_t>(size);
    mOwnsBuffer = true;
  }
  void clear() {
    if (mOwnsBuffer && mBuffer) delete[] mBuffer;
    mBuffer = nullptr;
    mSize = 0;
    mOwnsBuffer = false;
  }

  static const size_t kOffsetOfBuffer = 0;

 private:
  void assign(const T* data, size_t size) {
    resize(size);
    for (size_t i = 0; i < size; ++i) mBuffer[i] = data[i];
  }
  void moveFrom(hidl_vec&& other) {
    if (other.mOwnsBuffer || other.mSize == 0) {
      mBuffer = other.mBuffer;
      mSize = other.mSize;
      mOwnsBuffer = other.mOwnsBuffer;
      other.mBuffer = nullptr;
      other.mSize = 0;
      other.mOwnsBuffer = false;
    } else {
      assign(other.mBuffer, other.mSize);
    }
  }

  T* mBuffer = nullptr;
  uint32_t mSize = 0;
  bool mOwnsBuffer = false;
  uint8_t mPad[3] = {0, 0, 0};
};
static_assert(sizeof(hidl_vec<uint8_t>) == 16, "hidl_vec keeps its 16-byte layout");

template <typename T>
inline bool operator==(const hidl_vec<T>& a, const hidl_vec<T>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
template <typename T>
inline bool operator!=(const hidl_vec<T>& a, const hidl_vec<T>& b) {
  return !(a == b);
}

// Fixed-size array (one dimension is all the system uses).
template <typename T, size_t SIZE1, size_t... SIZES>
class hidl_array;

template <typename T, size_t SIZE1>
class hidl_array<T, SIZE1> {
 public:
  hidl_array() : mBuffer() {}
  hidl_array(const T (&source)[SIZE1]) { std::copy(source, source + SIZE1, mBuffer); }  // NOLINT
  T* data() { return mBuffer; }
  const T* data() const { return mBuffer; }
  T& operator[](size_t i) { return mBuffer[i]; }
  const T& operator[](size_t i) const { return mBuffer[i]; }
  static constexpr size_t size() { return SIZE1; }
  bool operator==(const hidl_array& o) const { return std::equal(mBuffer, mBuffer + SIZE1, o.mBuffer); }
  bool operator!=(const hidl_array& o) const { return !(*this == o); }

 private:
  T mBuffer[SIZE1];
};

// A handle that can only be null here: writing a non-null one into a parcel
// fails (the runtime passes no file descriptors).
class hidl_handle {
 public:
  hidl_handle() = default;
  hidl_handle(const native_handle_t* h) : mHandle(h) {}  // NOLINT
  hidl_handle(std::nullptr_t) {}                          // NOLINT
  hidl_handle(const hidl_handle& o) = default;
  hidl_handle& operator=(const hidl_handle& o) = default;
  hidl_handle& operator=(const native_handle_t* h) {
    mHandle = h;
    return *this;
  }
  const native_handle_t* getNativeHandle() const { return mHandle; }
  operator const native_handle_t*() const { return mHandle; }  // NOLINT
  const native_handle_t* operator->() const { return mHandle; }

 private:
  const native_handle_t* mHandle = nullptr;
  [[maybe_unused]] uint64_t mOwnsHandle = 0;  // layout: never set here
};
static_assert(sizeof(hidl_handle) == 16, "hidl_handle keeps its 16-byte layout");

// Told when the process that serves a remote interface goes away.
struct hidl_death_recipient : public virtual RefBase {
  virtual void serviceDied(uint64_t cookie,
                           const ::android::wp<::android::hidl::base::V1_0::IBase>& who) = 0;
};

}  // namespace hardware
}  // namespace android
