#include <utils/RefBase.h>
#include <utils/misc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using android::RefBase;
using android::sp;
using android::wp;

namespace {

struct Counters {
  std::atomic<int> firstRef{0}, lastStrong{0}, destroyed{0};
};

struct Base1 : public virtual RefBase {};
struct Base2 : public virtual RefBase {};

class Obj : public Base1, public Base2 {
 public:
  explicit Obj(Counters* c) : c_(c) {}
  ~Obj() override { c_->destroyed++; }
  void onFirstRef() override { c_->firstRef++; }
  void onLastStrongRef(const void*) override { c_->lastStrong++; }

 private:
  Counters* c_;
};

TEST(RefBase, StrongCountsThroughSeveralVirtualBasesShareOneObject) {
  Counters c;
  {
    sp<Obj> a = sp<Obj>::make(&c);
    EXPECT_EQ(c.firstRef, 1);
    sp<Base1> b1 = a;
    sp<Base2> b2 = a;
    EXPECT_EQ(a->getStrongCount(), 3);
    a.clear();
    b1.clear();
    EXPECT_EQ(c.destroyed, 0);
  }
  EXPECT_EQ(c.lastStrong, 1);
  EXPECT_EQ(c.destroyed, 1);
  EXPECT_EQ(c.firstRef, 1);
}

TEST(RefBase, WeakPointerPromotesOnlyWhileAlive) {
  Counters c;
  wp<Obj> w;
  {
    sp<Obj> s = sp<Obj>::make(&c);
    w = s;
    sp<Obj> p = w.promote();
    EXPECT_EQ(p, s);
    EXPECT_EQ(s->getStrongCount(), 2);
  }
  EXPECT_EQ(c.destroyed, 1);
  EXPECT_EQ(w.promote(), nullptr);
  // The weak record outlives the object: comparison still works by identity.
  EXPECT_NE(w, nullptr);
}

TEST(RefBase, WeakComparisonsUseIdentityWithoutPromotion) {
  Counters c;
  sp<Obj> a = sp<Obj>::make(&c), b = sp<Obj>::make(&c);
  wp<Obj> wa = a;
  int before = a->getStrongCount();
  EXPECT_TRUE(wa == a);
  EXPECT_TRUE(wa != b);
  EXPECT_TRUE(wa == a.get());
  EXPECT_TRUE(wa != b.get());
  EXPECT_EQ(a->getStrongCount(), before);
  wp<Obj> wa2 = a;
  EXPECT_TRUE(wa == wa2);
}

TEST(RefBase, ObjectOnlyEverWeaklyReferencedIsDeletedByLastWeak) {
  Counters c;
  Obj* raw = new Obj(&c);
  {
    wp<Obj> w(raw);
    EXPECT_EQ(c.firstRef, 0);
  }
  EXPECT_EQ(c.destroyed, 1);
}

TEST(RefBase, PromoteOfNeverStrongObjectTakesFirstReference) {
  Counters c;
  Obj* raw = new Obj(&c);
  wp<Obj> w(raw);
  sp<Obj> s = w.promote();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(c.firstRef, 1);
  s.clear();
  EXPECT_EQ(c.destroyed, 1);
  EXPECT_EQ(w.promote(), nullptr);
}

TEST(RefBase, ConcurrentPromoteAndReleaseNeverResurrects) {
  for (int round = 0; round < 200; ++round) {
    Counters c;
    sp<Obj> s = sp<Obj>::make(&c);
    wp<Obj> w = s;
    std::atomic<bool> go{false};
    std::vector<std::thread> ts;
    std::atomic<int> promoted{0};
    for (int i = 0; i < 4; ++i) {
      ts.emplace_back([&] {
        while (!go) {
        }
        for (int k = 0; k < 50; ++k) {
          sp<Obj> p = w.promote();
          if (p) promoted++;
        }
      });
    }
    go = true;
    s.clear();
    for (auto& t : ts) t.join();
    EXPECT_EQ(c.destroyed, 1);
    EXPECT_EQ(w.promote(), nullptr);
  }
}

TEST(StrongPointer, AssignmentMoveAndCast) {
  Counters c;
  sp<Obj> a = sp<Obj>::make(&c);
  sp<Obj> b;
  b = a;
  b = b;  // self-assignment keeps the object
  EXPECT_EQ(a->getStrongCount(), 2);
  sp<Obj> m = std::move(b);
  EXPECT_EQ(b, nullptr);
  m = std::move(m);
  EXPECT_EQ(a->getStrongCount(), 2);
  sp<Base1> base = a;
  sp<Obj> back = sp<Obj>::cast(sp<Obj>(static_cast<Obj*>(base.get())));
  EXPECT_EQ(back, a);
  a = nullptr;
  m.clear();
  base.clear();
  EXPECT_EQ(c.destroyed, 0);
  back.clear();
  EXPECT_EQ(c.destroyed, 1);
}

TEST(SyspropChange, CallbacksRunHighestPriorityFirst) {
  // The callbacks stay registered for the life of the process; registering
  // the same one again adds nothing.
  static std::vector<int> order;
  order.clear();
  android::add_sysprop_change_callback([] { order.push_back(1); }, 1);
  android::add_sysprop_change_callback([] { order.push_back(9); }, 9);
  android::report_sysprop_change();
  EXPECT_EQ(order, (std::vector<int>{9, 1}));
}

}  // namespace
