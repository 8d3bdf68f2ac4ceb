#pragma once
// Event forwarding: one HAL core call becomes one call of the client's
// callback interface, inside the watchdog guard named by the forwarder's C
// signature. Three shapes: oneway; two-way answering a uint32; two-way
// answering a status word and a string. A missing callback or a transport
// failure gives the HAL core 1; every transport status is looked at.
//
// Forwarders run on HAL core threads; each works on its own strong reference
// to the callback (taken from its CallbackHolder), so a replacement on the
// binder thread during the call does not affect it.
#include <hidloxa/config.h>
#include <hidloxa/watchdog.h>

#include <string>

#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <utils/RefBase.h>

namespace hidloxa {

// Traces a failed transport status ("HIDL call error", and "service is dead!"
// for a dead peer) under `fn`; true when the call went through.
bool inspectTransport(const ::android::hardware::details::return_status& r, traces_layer_t layer, const char* fn);

// Oneway: `method` is the callback's member function taking the event string.
template <typename Cb, typename Method>
void forwardOneway(const char* signature, traces_layer_t layer, const char* fn, const ::android::sp<Cb>& cb,
                   const std::string& event, Method method) {
  if (cb == nullptr) return;
  ::android::hardware::hidl_string s(event.data(), event.size());
  auto r = hidloxa_watchdog_guard(signature, [&] { return ((*cb).*method)(s); });
  inspectTransport(r, layer, fn);
}

// Two-way with a uint32 answer: the client's answer, or 1.
template <typename Cb, typename Method>
uint32_t forwardUint32(const char* signature, traces_layer_t layer, const char* fn, const ::android::sp<Cb>& cb,
                       const std::string& event, Method method) {
  if (cb == nullptr) return 1;
  ::android::hardware::hidl_string s(event.data(), event.size());
  auto r = hidloxa_watchdog_guard(signature, [&] { return ((*cb).*method)(s); });
  if (!inspectTransport(r, layer, fn)) return 1;
  return static_cast<uint32_t>(r);
}

// Two-way with a (status, string) answer: the client's status with its
// string in `answer`, or 1 with `answer` untouched.
template <typename Cb, typename Method>
uint32_t forwardStatusString(const char* signature, traces_layer_t layer, const char* fn, const ::android::sp<Cb>& cb,
                             const std::string& event, Method method, std::string* answer) {
  if (cb == nullptr) return 1;
  ::android::hardware::hidl_string s(event.data(), event.size());
  uint32_t status = 1;
  std::string out;
  auto r = hidloxa_watchdog_guard(signature, [&] {
    return ((*cb).*method)(s, [&](uint32_t st, const ::android::hardware::hidl_string& o) {
      status = st;
      out.assign(o.c_str(), o.size());
    });
  });
  if (!inspectTransport(r, layer, fn)) return 1;
  if (answer) *answer = std::move(out);
  return status;
}

}  // namespace hidloxa
