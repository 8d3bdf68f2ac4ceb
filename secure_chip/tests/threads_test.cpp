// PVR_RunCrypto and OTT_Decrypt from several threads at once, after CA_init:
// each call serialises on its own lock and every output is right.
#include <thread>

#include "fixture.h"

namespace orvtest {
namespace {

using ThreadsTest = CaTest;

TEST_F(ThreadsTest, CryptoCallsFromSeveralThreads) {
  ASSERT_EQ(CA_init(), 0);
  auto key = pattern(16, 81);
  secret(key);
  ca_buffer k{16, 16, key.data()};
  pvr_open_params pp{1, 0, 0};
  uint32_t pvr = 0, ott = 0, word = 0;
  ASSERT_EQ(PVR_OpenCrypto(&pp, &pvr), 0);
  ASSERT_EQ(PVR_SetCryptoKey(pvr, 0, &k), 0);
  ASSERT_EQ(OTT_OpenCrypto(&word, &ott), 0);
  ASSERT_EQ(OTT_SetCryptoKey(ott, 0, &k), 0);
  stb::tee::setRecording(false);

  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        auto src = pattern(500 + t * 10 + i, uint8_t(t * 31 + i));
        std::vector<uint8_t> dst(src.size());
        uint32_t cap = uint32_t(dst.size());
        if (t % 2 == 0) {
          if (PVR_RunCrypto(pvr, src.data(), uint32_t(src.size()), dst.data(), &cap, 0) != 0 ||
              dst != ctr(key, {}, src.data(), src.size()))
            failures[t]++;
        } else {
          auto iv = pattern(16, uint8_t(i));
          ott_decrypt_param p{};
          p.aux = iv.data();
          p.aux_len = 16;
          p.src = src.data();
          p.src_len = uint32_t(src.size());
          p.dst = dst.data();
          p.dst_len = cap;
          p.dst_valid = 1;
          if (OTT_Decrypt(ott, &p) != 0 || dst != ctr(key, iv, src.data(), src.size())) failures[t]++;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace orvtest

namespace orvtest {
namespace {

// The lazy open and CA_uninit share one lock: racing first uses open one
// session, and an uninit racing with them leaves nothing half open.
TEST_F(ThreadsTest, RacingFirstUseOpensOneSession) {
  std::vector<std::thread> threads;
  std::vector<int> results(6, -99);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      uint8_t id[8];
      results[t] = RKV_GetChipID(id);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(results, std::vector<int>(6, 0));
  EXPECT_EQ(stb::tee::liveSessions(), 1);
  EXPECT_EQ(stb::tee::liveContexts(), 1);

  threads.clear();
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 20; ++i) {
        if (t == 0) CA_uninit();
        else CA_init();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_LE(stb::tee::liveSessions(), 1);
  EXPECT_EQ(stb::tee::liveSessions(), stb::tee::liveContexts());
}

}  // namespace
}  // namespace orvtest
