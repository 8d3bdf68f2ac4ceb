// The layer over the real demodulator driver on its scripted frontend: the
// layer initialises the driver itself, and a lock change reaches a subscribed
// client until it unsubscribes.
#include <android/log.h>
#include <qv_hdi/qv_hdi_testing.h>
#include <qv_portting/portting.h>
#include <qv_portting/portting_testing.h>

#include "fake_frontend.h"
#include "recording_callback.h"

namespace dmdtest {
namespace {

using porttingtest::RecordingCallback;

class PorttingOverDriver : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    qvhdi::sim::reset();
    portting::testing::reset();
    fe.setLockScript({}, true);
    // On this host the platform driver's handles and the demodulator
    // driver's handles are both small counters and may coincide; the layer
    // finds a front end's type by its handle, so keep the injecters closed.
    qvhdi::sim::setResult(qvhdi::sim::Fn::qv_hdi_av_injecter_open, QV_FAILED);
    portting_init();  // initialises the driver and opens its front ends
    initialised = true;
    settle();
    client = portting_open();
    cb = new RecordingCallback;
    portting_set_callback(client, cb);
  }
  void TearDown() override {
    portting::testing::reset();  // closes the client before the driver goes
    qvhdi::sim::reset();
    DriverTest::TearDown();
  }
  int32_t subscribe(uint32_t h, int32_t is_add) {
    android::Parcel req, reply;
    req.writeInt32(HIDL_COMMAND_NOTIFY_DMD_LOCK_STATUS);
    req.writeInt32(0);
    req.writeInt32(static_cast<int32_t>(h));
    req.writeInt32(is_add);
    req.setDataPosition(0);
    portting_invoke(client, req, &reply);
    reply.setDataPosition(0);
    return reply.readInt32();
  }
  bool lockedEventSeen(uint32_t h) {
    for (const auto& e : cb->events()) {
      if (e.size() == 4 && e[0] == 5 && e[1] == h && e[3] == QV_HDI_DMD_STATUS_LOCKED) return true;
    }
    return false;
  }

  int64_t client = 0;
  android::sp<RecordingCallback> cb;
};

TEST_F(PorttingOverDriver, LockEventReachesASubscriberUntilItUnsubscribes) {
  const uint32_t h = qv_frontend_type2handle(1);
  ASSERT_NE(h, 0xFFFFFFFFu);
  ASSERT_EQ(subscribe(h, 1), 1);
  qv_hdi_dmd_scan_info_s req = satRequest(11778, 27500, 0);
  andWait([&] { ASSERT_EQ(qv_hdi_dmd_start_scan(h, &req, 0, 0), QV_SUCCESS); });
  for (int i = 0; i < 50 && !lockedEventSeen(h); ++i) tick();
  ASSERT_TRUE(lockedEventSeen(h));

  ASSERT_EQ(subscribe(h, 0), 1);
  const size_t seen = cb->events().size();
  ASSERT_EQ(qv_hdi_dmd_disconnect(h), QV_SUCCESS);
  tick(2);
  qv_hdi_dmd_scan_info_s other = satRequest(12245, 27500, 0);
  andWait([&] { ASSERT_EQ(qv_hdi_dmd_start_scan(h, &other, 0, 0), QV_SUCCESS); });
  tick(20);
  qv_hdi_dmd_fe_status_e st = QV_HDI_DMD_STATUS_NONE;
  ASSERT_EQ(qv_hdi_dmd_get_connect_status(h, &st), QV_SUCCESS);
  EXPECT_EQ(st, QV_HDI_DMD_STATUS_LOCKED) << "the driver locked again";
  EXPECT_EQ(cb->events().size(), seen) << "but the client heard nothing";
}

}  // namespace
}  // namespace dmdtest
