// Secure-processor mailbox and ramapp loading against a peer thread that
// plays the secure processor behind two FIFOs under a private root.
#include <fcntl.h>
#include <poll.h>
#include <stbroot/root_testing.h>
#include <stbtest/process.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "fixture.h"

namespace orvtest {
namespace {

using Word = std::array<uint8_t, 4>;
const Word kContinue{{0, 0, 0, 0}}, kAck{{0, 0, 0, 1}}, kReady{{0, 0, 0, 0x0A}};

// The secure processor: records every chunk the library writes to
// "/dev/nee2scpu" and answers each with the next scripted word on
// "/dev/scpu2nee". Runs on its own thread until destroyed.
class ScpuPeer {
 public:
  explicit ScpuPeer(const std::string& root) {
    mkdir((root + "/dev").c_str(), 0755);
    mkfifo((root + "/dev/nee2scpu").c_str(), 0600);
    mkfifo((root + "/dev/scpu2nee").c_str(), 0600);
    in_ = open((root + "/dev/nee2scpu").c_str(), O_RDWR | O_CLOEXEC);
    out_ = open((root + "/dev/scpu2nee").c_str(), O_RDWR | O_CLOEXEC);
    thread_ = std::thread([this] { run(); });
  }
  ~ScpuPeer() {
    stop_ = true;
    thread_.join();
    close(in_);
    close(out_);
  }
  void answer(std::initializer_list<Word> words) {
    std::lock_guard<std::mutex> l(mu_);
    for (auto& w : words) answers_.push_back(w);
  }
  std::vector<std::vector<uint8_t>> chunks() const {
    std::lock_guard<std::mutex> l(mu_);
    return chunks_;
  }
  std::vector<size_t> sizes() const {
    std::vector<size_t> s;
    for (auto& c : chunks()) s.push_back(c.size());
    return s;
  }

 private:
  void run() {
    while (!stop_) {
      pollfd p{in_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      uint8_t buf[4096];
      ssize_t n = read(in_, buf, sizeof buf);
      if (n <= 0) continue;
      Word w{};
      bool have = false;
      {
        std::lock_guard<std::mutex> l(mu_);
        chunks_.emplace_back(buf, buf + n);
        if (!answers_.empty()) {
          w = answers_.front();
          answers_.pop_front();
          have = true;
        }
      }
      if (have && write(out_, w.data(), 4) != 4) ADD_FAILURE() << "peer write";
    }
  }
  int in_ = -1, out_ = -1;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::deque<Word> answers_;
  std::vector<std::vector<uint8_t>> chunks_;
  std::thread thread_;
};

std::vector<uint8_t> block(uint16_t n, uint8_t fill) {
  std::vector<uint8_t> b(16u * n + 16, fill);
  b[14] = uint8_t(n >> 8);
  b[15] = uint8_t(n);
  return b;
}

class MailboxTest : public CaTest {
 protected:
  void SetUp() override {
    CaTest::SetUp();
    stb_root_set_for_testing(dir.path().c_str());
    peer = std::make_unique<ScpuPeer>(dir.path());
  }
  void TearDown() override {
    CaTest::TearDown();
    peer.reset();
    stb_root_set_for_testing(nullptr);
  }
  stb::testing::TempDir dir;
  std::unique_ptr<ScpuPeer> peer;
};

TEST_F(MailboxTest, LoadRamAppChunksActivationAndBootBlocks) {
  auto act = pattern(300, 41);
  std::vector<uint8_t> image;
  for (auto& b : {block(2, 0xA1), block(9, 0xB2), block(0, 0xC3)}) image.insert(image.end(), b.begin(), b.end());
  peer->answer({Word{{1, 2, 3, 4}},                // version
                kContinue, kContinue, kContinue, kReady,  // activate word, 3 chunks
                kContinue,                        // boot word
                kAck,                             // block 1 (48 bytes)
                kContinue, kAck,                  // block 2 (160 bytes)
                kReady});                         // block 3
  EXPECT_EQ(TQVR_LoadRamApp(image.data(), uint32_t(image.size()), act.data(), 300), 2);
  EXPECT_EQ(peer->sizes(), (std::vector<size_t>{4, 4, 128, 128, 44, 4, 48, 128, 32, 16}));
  auto c = peer->chunks();
  EXPECT_EQ(c[0], bytes({0, 0, 0x12, 0x05}));
  EXPECT_EQ(c[1], bytes({0, 0, 0x12, 0x01}));
  EXPECT_EQ(c[5], bytes({0, 0, 0x12, 0x03}));
  EXPECT_EQ(std::vector<uint8_t>(c[4].begin(), c[4].end()), std::vector<uint8_t>(act.begin() + 256, act.end()));
  EXPECT_EQ(c[6], block(2, 0xA1));
  EXPECT_TRUE(logged("TQVR version: 0x04030201\n"));
  EXPECT_TRUE(logged("ready\n"));
  EXPECT_GE(mb_send_fd, 0) << "the devices stay open";

  // Release closes both; the next load opens them again.
  EXPECT_EQ(mailbox_release(), 0);
  EXPECT_EQ(mb_send_fd, -1);
  EXPECT_EQ(mb_recv_fd, -1);
  EXPECT_EQ(TQVR_GetVersion(), -1);
  EXPECT_TRUE(loggedContaining(" !mailbox_ready\n"));
  peer->answer({Word{{1, 2, 3, 4}}, kContinue, kReady, kContinue, kReady});
  EXPECT_EQ(TQVR_LoadRamApp(image.data(), 48, act.data(), 16), 0);
  EXPECT_GE(mb_send_fd, 0);
  EXPECT_NE(mb_send_fd, mb_recv_fd);
}

TEST_F(MailboxTest, UnexpectedAcknowledgement) {
  auto act = pattern(16, 42), image = block(1, 0x11);
  peer->answer({Word{{0, 0, 0, 1}}, Word{{0, 0, 0, 5}}});
  EXPECT_EQ(TQVR_LoadRamApp(image.data(), uint32_t(image.size()), act.data(), 16), -2);
  EXPECT_TRUE(logged("cannot recv ack: 5\n"));
  EXPECT_TRUE(logged("activate failed = 0xfffffffe\n"));
}

TEST_F(MailboxTest, BootWalkEndsOnBadBlocks) {
  auto act = pattern(16, 43);
  // A header whose 16-bit length wraps to 0, and a block longer than the image.
  auto wraps = block(0, 0x22);
  wraps[14] = 0xFF;
  wraps[15] = 0xFF;
  auto longer = block(9, 0x33);
  longer.resize(100);
  for (auto* image : {&wraps, &longer}) {
    peer->answer({Word{{0, 0, 0, 1}}, kContinue, kReady, kContinue});
    size_t before = peer->chunks().size();
    EXPECT_EQ(TQVR_LoadRamApp(image->data(), uint32_t(image->size()), act.data(), 16), -65535);
    EXPECT_EQ(peer->chunks().size() - before, 4u) << "no boot data sent";
  }
  EXPECT_EQ(countLogged("boot failed = 0xffff0001, ram_len = 16\n"), 1u);
  EXPECT_EQ(countLogged("boot failed = 0xffff0001, ram_len = 100\n"), 1u);
  // Continue at the end of a block is tolerated; data running out gives -65535.
  auto two = block(0, 0x44);
  peer->answer({Word{{0, 0, 0, 1}}, kContinue, kReady, kContinue, kContinue});
  EXPECT_EQ(TQVR_LoadRamApp(two.data(), 16, act.data(), 16), -65535);
  EXPECT_TRUE(logged("end of block, should receive BLOCK ACK instead\n"));
}

TEST_F(MailboxTest, LoadImageSkipsWhenLoadedAndRecordsALoad) {
  auto act = pattern(16, 44), image = block(1, 0x55);
  ramapp_image img{{16, 16, act.data()}, {32, 32, image.data()}};
  ta->setRamappState(1);
  EXPECT_EQ(TQVR_LoadImage(&img), 0);
  EXPECT_TRUE(logged("ramapp already loaded, ignoring.\n"));
  EXPECT_EQ(mb_send_fd, -1) << "mailbox untouched";
  EXPECT_TRUE(peer->chunks().empty());

  ta->setRamappState(0);
  peer->answer({Word{{0, 0, 0, 1}}, kContinue, kReady, kContinue, kAck, kReady});
  image.insert(image.end(), 16, 0);  // a terminating block answered ready
  img.ram_app = {48, 48, image.data()};
  EXPECT_EQ(TQVR_LoadImage(&img), 0);
  EXPECT_TRUE(logged("loading ramapp successfully:1\n"));
  EXPECT_EQ(ta->ramappState(), 1u);
  auto states = sent(53);
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[1].params[0].a, 0u);
  EXPECT_EQ(states[2].params[0].a, 1u);
  EXPECT_TRUE(logged("=== +ram_app (size=48) ===\n"));
}

}  // namespace
}  // namespace orvtest
