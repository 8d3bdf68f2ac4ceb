#pragma once
// Test support for the interface packages: what the test fakes of every
// interface record, and how a test scripts their answers.
//
// The fakes (generated into the build tree, Fake<X> per interface) call
// Recorder::record on whatever thread the call arrives (binder thread, queue
// thread, caller) and answer from the Script.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <hidl/HidlSupport.h>

namespace ifacetest {

struct Call {
    std::string method;
    std::vector<std::string> args;  // each argument rendered (see render())
};

// How a fake method with a result callback treats its callback.
enum class CbMode { Once, Never, Twice };

struct Script {
    uint16_t u16 = 0x1234;
    uint32_t u32 = 0xA1B2C3D4u;
    int32_t i32 = -7;
    int64_t i64 = 0x0102030405060708LL;
    std::string str = std::string("out\0put", 7);
    std::vector<std::string> strs = {"pvr", std::string("a\0b", 3)};
    std::vector<uint8_t> bytes = {0, 1, 2, 0xff};
    std::vector<uint32_t> words = {5, 0, 0xffffffffu};
    CbMode cbMode = CbMode::Once;
};

class Recorder {
  public:
    Script script;
    // Runs at the start of every call, on the calling thread, before the call
    // is recorded (so waitFor(n) also waits for the hooks of those n calls); a
    // test may block here. Set it before the first call.
    std::function<void(const std::string& method)> hook;

    void record(Call c) {
        if (hook) hook(c.method);
        {
            std::lock_guard<std::mutex> l(mu_);
            calls_.push_back(std::move(c));
        }
        cv_.notify_all();
    }
    std::vector<Call> calls() const {
        std::lock_guard<std::mutex> l(mu_);
        return calls_;
    }
    size_t count() const {
        std::lock_guard<std::mutex> l(mu_);
        return calls_.size();
    }
    // Waits until at least n calls were recorded (false after 10 s).
    bool waitFor(size_t n) {
        std::unique_lock<std::mutex> l(mu_);
        return cv_.wait_for(l, std::chrono::seconds(10), [&] { return calls_.size() >= n; });
    }
    void clear() {
        std::lock_guard<std::mutex> l(mu_);
        calls_.clear();
    }

  private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Call> calls_;
};

// Renders argument values so that tests compare them as text. Strings keep
// every byte (zero bytes included).
inline std::string render(const ::android::hardware::hidl_string& s) { return std::string(s.c_str(), s.size()); }
inline std::string render(uint8_t v) { return std::to_string(v); }
inline std::string render(uint16_t v) { return std::to_string(v); }
inline std::string render(uint32_t v) { return std::to_string(v); }
inline std::string render(int32_t v) { return std::to_string(v); }
inline std::string render(int64_t v) { return std::to_string(v); }
inline std::string render(uint64_t v) { return std::to_string(v); }
template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>>
inline std::string render(E e) { return std::to_string(static_cast<std::underlying_type_t<E>>(e)); }
template <typename T>
inline std::string render(const ::android::sp<T>& p) { return p == nullptr ? "null" : "object"; }
inline std::string renderBytes(const void* p, size_t n) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = static_cast<const uint8_t*>(p)[i];
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}
template <typename T>
inline std::string render(const ::android::hardware::hidl_vec<T>& v) {
    if constexpr (std::is_same_v<T, ::android::hardware::hidl_string>) {
        std::string out = "[";
        for (size_t i = 0; i < v.size(); ++i) out += (i ? "|" : "") + render(v[i]);
        return out + "]";
    } else if constexpr (std::is_arithmetic_v<T>) {
        std::string out = "[";
        for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + std::to_string(v[i]);
        return out + "]";
    } else {
        return "[" + renderBytes(v.data(), v.size() * sizeof(T)) + "]";
    }
}

// Script values converted to the result types of the fakes.
inline ::android::hardware::hidl_string scriptValue(const Script& s, const ::android::hardware::hidl_string*) { return s.str; }
inline uint16_t scriptValue(const Script& s, const uint16_t*) { return s.u16; }
inline uint32_t scriptValue(const Script& s, const uint32_t*) { return s.u32; }
inline int32_t scriptValue(const Script& s, const int32_t*) { return s.i32; }
inline int64_t scriptValue(const Script& s, const int64_t*) { return s.i64; }
template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>>
inline E scriptValue(const Script& s, const E*) { return static_cast<E>(s.u32); }
inline ::android::hardware::hidl_vec<::android::hardware::hidl_string> scriptValue(
        const Script& s, const ::android::hardware::hidl_vec<::android::hardware::hidl_string>*) {
    ::android::hardware::hidl_vec<::android::hardware::hidl_string> v;
    v.resize(s.strs.size());
    for (size_t i = 0; i < s.strs.size(); ++i) v[i] = s.strs[i];
    return v;
}
inline ::android::hardware::hidl_vec<uint8_t> scriptValue(const Script& s, const ::android::hardware::hidl_vec<uint8_t>*) {
    return ::android::hardware::hidl_vec<uint8_t>(s.bytes);
}
inline ::android::hardware::hidl_vec<uint32_t> scriptValue(const Script& s, const ::android::hardware::hidl_vec<uint32_t>*) {
    return ::android::hardware::hidl_vec<uint32_t>(s.words);
}

}  // namespace ifacetest
