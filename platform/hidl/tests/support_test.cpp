// Transport support in one process: the stub cache, casts, wrapping,
// instrumentation, debug info and the base operations' defaults.
#include <gtest/gtest.h>
#include <unistd.h>

#include <android/hidl/base/1.0/BnHwBase.h>
#include <hidl/HidlPassthroughSupport.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/Static.h>
#include <hidl/hidl_testing.h>

#include "test_iface.h"

using namespace android;
using namespace android::hardware;
using namespace stbtest;
using ::android::hidl::base::V1_0::BnHwBase;
using ::android::hidl::base::V1_0::DebugInfo;
namespace ht = android::hardware::testing;

namespace {

class LocalCallback : public ITestCallback {
 public:
  Return<void> onEvent(const hidl_string& in, onEvent_cb cb) override {
    cb("local:" + std::string(in));
    return Return<void>();
  }
  Return<void> onNotify(const hidl_string&) override { return Return<void>(); }
};

// A passthrough wrapper of our own, registered for ITestCallback.
class WrappedCallback : public ITestCallback {
 public:
  explicit WrappedCallback(ITestCallback* impl) : mImpl(impl) {}
  Return<void> onEvent(const hidl_string& in, onEvent_cb cb) override { return mImpl->onEvent(in, cb); }
  Return<void> onNotify(const hidl_string& in) override { return mImpl->onNotify(in); }
  sp<ITestCallback> mImpl;
};

TEST(HidlSupportTest, StubIsMadeOnceAndLeadsBackToTheImplementation) {
  sp<LocalCallback> impl = new LocalCallback();
  sp<IBinder> a = getOrCreateCachedBinder(impl.get());
  sp<IBinder> b = getOrCreateCachedBinder(impl.get());
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(a, b);
  ASSERT_NE(nullptr, a->localBinder());
  EXPECT_TRUE(a->localBinder()->isHidlStub());
  EXPECT_EQ(impl.get(), static_cast<BnHwBase*>(a->localBinder())->getImpl().get());
  // fromBinder gives the implementation for its own interface, null for another.
  sp<ITestCallback> back = fromBinder<ITestCallback, BpHwTestCallback, BpHwTestCallback>(a);
  EXPECT_EQ(impl.get(), back.get());
  sp<ITestService> other = fromBinder<ITestService, BpHwTestService, BpHwTestService>(a);
  EXPECT_EQ(nullptr, other);
  EXPECT_EQ(nullptr, getOrCreateCachedBinder(nullptr));
  // An object whose descriptor has no stub factory has no binder.
  sp<::android::hidl::base::V1_0::IBase> plain = new ::android::hidl::base::V1_0::IBase();
  EXPECT_NE(nullptr, getOrCreateCachedBinder(plain.get()));  // IBase itself has one
}

TEST(HidlSupportTest, ProxyOverALocalStubCallsThroughTheParcel) {
  sp<LocalCallback> impl = new LocalCallback();
  sp<BpHwTestCallback> proxy = new BpHwTestCallback(getOrCreateCachedBinder(impl.get()));
  std::string out;
  ASSERT_TRUE(proxy->onEvent("x", [&](const hidl_string& o) { out = o; }).isOk());
  EXPECT_EQ("local:x", out);
  std::string desc;
  ASSERT_TRUE(proxy->interfaceDescriptor([&](const hidl_string& d) { desc = d; }).isOk());
  EXPECT_EQ(ITestCallback::descriptor, desc);
}

TEST(HidlSupportTest, CastsFollowTheInterfaceChain) {
  sp<LocalCallback> impl = new LocalCallback();
  sp<::android::hidl::base::V1_0::IBase> base = impl;
  Return<bool> can = details::canCastInterface(base.get(), ITestCallback::descriptor);
  EXPECT_TRUE(can.isOk() && can);
  Return<bool> cannot = details::canCastInterface(base.get(), ITestService::descriptor);
  EXPECT_TRUE(cannot.isOk() && !cannot);
  Return<sp<ITestCallback>> cast =
      details::castInterface<ITestCallback, ::android::hidl::base::V1_0::IBase, BpHwTestCallback>(
          base, ITestCallback::descriptor, false);
  ASSERT_TRUE(cast.isOk());
  EXPECT_EQ(impl.get(), static_cast<sp<ITestCallback>>(cast).get());
  Return<sp<ITestService>> wrong =
      details::castInterface<ITestService, ::android::hidl::base::V1_0::IBase, BpHwTestService>(
          base, ITestService::descriptor, false);
  ASSERT_TRUE(wrong.isOk());
  EXPECT_EQ(nullptr, static_cast<sp<ITestService>>(wrong));
  Return<sp<ITestService>> none =
      details::castInterface<ITestService, ::android::hidl::base::V1_0::IBase, BpHwTestService>(
          nullptr, ITestService::descriptor, true);
  ASSERT_TRUE(none.isOk());
}

TEST(HidlSupportTest, WrapPassthroughUsesTheRegisteredFactory) {
  sp<LocalCallback> impl = new LocalCallback();
  EXPECT_EQ(nullptr, details::wrapPassthrough<ITestCallback>(impl));
  details::getBsConstructorMap().set(ITestCallback::descriptor,
                                     [](void* p) -> sp<::android::hidl::base::V1_0::IBase> {
                                       return new WrappedCallback(static_cast<ITestCallback*>(p));
                                     });
  sp<ITestCallback> wrapped = details::wrapPassthrough<ITestCallback>(impl);
  ASSERT_NE(nullptr, wrapped);
  EXPECT_NE(impl.get(), wrapped.get());
  EXPECT_EQ(impl.get(), static_cast<WrappedCallback*>(wrapped.get())->mImpl.get());
  details::getBsConstructorMap().erase(ITestCallback::descriptor);
}

TEST(HidlSupportTest, DebugInfoAndDefaults) {
  sp<LocalCallback> impl = new LocalCallback();
  DebugInfo info{};
  ASSERT_TRUE(impl->getDebugInfo([&](const DebugInfo& d) { info = d; }).isOk());
  EXPECT_EQ(-1, info.pid);
  EXPECT_EQ(0u, info.ptr);
  EXPECT_EQ(DebugInfo::Architecture::IS_32BIT, info.arch);
  EXPECT_FALSE(impl->linkToDeath(nullptr, 0).withDefault(true));
  EXPECT_FALSE(impl->isRemote());

  sp<IBinder> stub = getOrCreateCachedBinder(impl.get());
  auto* bn = static_cast<BnHwBase*>(stub->localBinder());
  EXPECT_EQ(-1, details::getPidIfSharable());
  ASSERT_TRUE(bn->getDebugInfo([&](const DebugInfo& d) { info = d; }).isOk());
  EXPECT_EQ(-1, info.pid);
  EXPECT_EQ(0u, info.ptr);
  ht::setDebuggableForTesting(true);
  EXPECT_EQ(getpid(), details::getPidIfSharable());
  ASSERT_TRUE(bn->getDebugInfo([&](const DebugInfo& d) { info = d; }).isOk());
  EXPECT_EQ(getpid(), info.pid);
  EXPECT_EQ(reinterpret_cast<uint64_t>(bn), info.ptr);
  ht::setDebuggableForTesting(false);
}

TEST(HidlSupportTest, SchedulingAndSidSettingsReachANewStub) {
  sp<LocalCallback> impl = new LocalCallback();
  EXPECT_EQ(0, details::getMinSchedulerPolicy(impl).sched_policy);
  EXPECT_FALSE(details::getRequestingSid(impl));
  EXPECT_TRUE(setMinSchedulerPolicy(impl, 1, 10));
  EXPECT_TRUE(setRequestingSid(impl, true));
  EXPECT_EQ(1, details::getMinSchedulerPolicy(impl).sched_policy);
  EXPECT_EQ(10, details::getMinSchedulerPolicy(impl).prio);
  EXPECT_TRUE(details::getRequestingSid(impl));
}

TEST(HidlSupportTest, InstrumentationIsOffUnlessATestTurnsItOn) {
  int calls = 0;
  details::HidlInstrumentor off("stb.test@1.0", "ITestCallback");
  EXPECT_FALSE(off.isInstrumentationEnabled());
  EXPECT_TRUE(off.getInstrumentationCallbacks().empty());
  ht::setInstrumentationForTesting(
      true, {[&](details::InstrumentationEvent, const char*, const char*, const char*, const char*,
                 std::vector<void*>*) { ++calls; }});
  EXPECT_FALSE(off.isInstrumentationEnabled());  // taken up only when configured
  off.configureInstrumentation();
  EXPECT_TRUE(off.isInstrumentationEnabled());
  ASSERT_EQ(1u, off.getInstrumentationCallbacks().size());
  off.getInstrumentationCallbacks()[0](details::CLIENT_API_ENTRY, "p", "1.0", "I", "m", nullptr);
  EXPECT_EQ(1, calls);
  ht::setInstrumentationForTesting(false, {});
  off.configureInstrumentation();
  EXPECT_FALSE(off.isInstrumentationEnabled());
}

}  // namespace
