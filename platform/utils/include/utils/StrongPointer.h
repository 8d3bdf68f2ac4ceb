#pragma once
// Strong pointer: holds one strong reference of a reference-counted object.
#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

namespace android {

template <typename T>
class wp;

template <typename T>
class sp {
 public:
  sp() : m_ptr(nullptr) {}
  sp(std::nullptr_t) : m_ptr(nullptr) {}
  sp(T* other) : m_ptr(other) {
    if (other) other->incStrong(this);
  }
  sp(const sp<T>& other) : m_ptr(other.m_ptr) {
    if (m_ptr) m_ptr->incStrong(this);
  }
  sp(sp<T>&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  sp(U* other) : m_ptr(other) {
    if (other) m_ptr->incStrong(this);
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  sp(const sp<U>& other) : m_ptr(other.m_ptr) {
    if (m_ptr) m_ptr->incStrong(this);
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  sp(sp<U>&& other) noexcept : m_ptr(other.m_ptr) {
    other.m_ptr = nullptr;
  }
  ~sp() {
    if (m_ptr) m_ptr->decStrong(this);
  }

  template <typename... Args>
  static sp<T> make(Args&&... args) {
    return sp<T>(new T(std::forward<Args>(args)...));
  }
  // Static cast between related types.
  template <typename U>
  static sp<T> cast(const sp<U>& other) {
    return sp<T>(static_cast<T*>(other.get()));
  }

  sp& operator=(const sp<T>& other) {
    T* old = m_ptr;
    if (other.m_ptr) other.m_ptr->incStrong(this);
    m_ptr = other.m_ptr;
    if (old) old->decStrong(this);
    return *this;
  }
  sp& operator=(sp<T>&& other) noexcept {
    if (this == &other) return *this;
    T* old = m_ptr;
    m_ptr = other.m_ptr;
    other.m_ptr = nullptr;
    if (old) old->decStrong(this);
    return *this;
  }
  sp& operator=(T* other) {
    T* old = m_ptr;
    if (other) other->incStrong(this);
    m_ptr = other;
    if (old) old->decStrong(this);
    return *this;
  }
  sp& operator=(std::nullptr_t) {
    clear();
    return *this;
  }
  template <typename U>
  sp& operator=(const sp<U>& other) {
    return *this = sp<T>(other);
  }
  template <typename U>
  sp& operator=(sp<U>&& other) {
    return *this = sp<T>(std::move(other));
  }

  void clear() {
    T* old = m_ptr;
    m_ptr = nullptr;
    if (old) old->decStrong(this);
  }

  T& operator*() const { return *m_ptr; }
  T* operator->() const { return m_ptr; }
  T* get() const { return m_ptr; }
  explicit operator bool() const { return m_ptr != nullptr; }

  // Takes over a strong reference already counted (used by wp::promote).
  void adoptRef(T* p) { m_ptr = p; }

 private:
  template <typename Y>
  friend class sp;
  T* m_ptr;
};

#define STB_SP_COMPARE(op)                                                  \
  template <typename T, typename U>                                          \
  inline bool operator op(const sp<T>& a, const sp<U>& b) {                  \
    return a.get() op b.get();                                               \
  }                                                                          \
  template <typename T, typename U>                                          \
  inline bool operator op(const sp<T>& a, U* b) {                            \
    return a.get() op b;                                                     \
  }                                                                          \
  template <typename T, typename U>                                          \
  inline bool operator op(T* a, const sp<U>& b) {                            \
    return a op b.get();                                                     \
  }
STB_SP_COMPARE(==)
STB_SP_COMPARE(!=)
STB_SP_COMPARE(<)
STB_SP_COMPARE(>)
STB_SP_COMPARE(<=)
STB_SP_COMPARE(>=)
#undef STB_SP_COMPARE

template <typename T>
inline bool operator==(const sp<T>& a, std::nullptr_t) { return a.get() == nullptr; }
template <typename T>
inline bool operator==(std::nullptr_t, const sp<T>& a) { return a.get() == nullptr; }
template <typename T>
inline bool operator!=(const sp<T>& a, std::nullptr_t) { return a.get() != nullptr; }
template <typename T>
inline bool operator!=(std::nullptr_t, const sp<T>& a) { return a.get() != nullptr; }

}  // namespace android

namespace std {
template <typename T>
struct hash<android::sp<T>> {
  size_t operator()(const android::sp<T>& p) const { return std::hash<T*>()(p.get()); }
};
}  // namespace std
