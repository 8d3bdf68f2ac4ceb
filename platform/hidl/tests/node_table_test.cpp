// The node table inside one process: what it lets go happens after its lock.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <memory>

#include <hidl/hidl_testing.h>
#include <hwbinder/Binder.h>
#include <hwbinder/BpHwBinder.h>
#include <hwbinder/Parcel.h>
#include <stbtest/process.h>

#include "NodeTable.h"
#include "TransportImpl.h"

using namespace android;
using namespace android::hardware;
using android::hardware::transport::AsyncWork;
using android::hardware::transport::NodeTable;
using android::hardware::transport::Transport;
namespace st = stb::testing;

namespace {

// Every end below looks at the node table (its lock again): under that lock
// the process would end (self-deadlock) instead.
void useNodeTable() { (void)android::hardware::testing::referenceEntries(); }

// A local stub: its end forgets its own node.
class Stub : public BHwBinder {
 public:
  explicit Stub(std::shared_ptr<std::atomic<int>> ended) : mEnded(std::move(ended)) {}
  ~Stub() override {
    useNodeTable();
    ++*mEnded;
  }

 private:
  std::shared_ptr<std::atomic<int>> mEnded;
};

// A proxy: its last strong reference gives its references back to the owner.
class Proxy : public BpHwBinder {
 public:
  explicit Proxy(std::shared_ptr<std::atomic<int>> ended)
      : BpHwBinder(0x5eedULL, 0x77ULL), mEnded(std::move(ended)) {}

 protected:
  void onLastStrongRef(const void* id) override {
    useNodeTable();
    ++*mEnded;
    BpHwBinder::onLastStrongRef(id);
  }

 private:
  std::shared_ptr<std::atomic<int>> mEnded;
};

enum class Held { STUB, PROXY };

// A node with a oneway transaction waiting in its queue (another thread
// serves the node's oneways), whose parcel holds the only reference to
// `held`; then the node's stub goes. Exits 0 when the parcel was let go.
void forgetNodeWithAQueuedParcel(Held held) {
  NodeTable& nodes = Transport::get().nodes();
  sp<BHwBinder> target = new BHwBinder();
  uint64_t id = 0;
  nodes.exportNode(target.get(), false, &id);
  AsyncWork running;
  if (!nodes.claimOneway(id, &running)) exit(2);

  auto ended = std::make_shared<std::atomic<int>>(0);
  AsyncWork queued;
  queued.parcel = std::make_shared<Parcel>();
  {
    sp<IBinder> only = held == Held::STUB ? sp<IBinder>(new Stub(ended)) : sp<IBinder>(new Proxy(ended));
    if (queued.parcel->writeStrongBinder(only) != OK) exit(3);
  }
  if (nodes.claimOneway(id, &queued)) exit(4);  // it waits behind `running`
  queued = AsyncWork();

  target.clear();  // the node is forgotten with its queue
  exit(ended->load() == 1 ? 0 : 5);
}

class NodeTableTest : public ::testing::TestWithParam<Held> {};

TEST_P(NodeTableTest, QueuedOnewayParcelsOfAForgottenNodeGoAfterItsLock) {
  st::TempDir dir;
  setenv("STB_HWSM_DIR", dir.file("hwsm").c_str(), 1);  // a local stub makes this process listen
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(forgetNodeWithAQueuedParcel(GetParam()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Holding, NodeTableTest, ::testing::Values(Held::STUB, Held::PROXY),
                         [](const ::testing::TestParamInfo<Held>& info) {
                           return info.param == Held::STUB ? std::string("TheLastReferenceOfAStub")
                                                           : std::string("TheLastReferenceOfAProxy");
                         });

}  // namespace
