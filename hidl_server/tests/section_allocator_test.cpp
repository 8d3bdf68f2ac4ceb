#include <hidloxa/section_allocator.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <hidloxa/config_testing.h>
#include <tuoxahal/tuoxahal_testing.h>

namespace {

constexpr uint32_t H = HEAP_RELEASE_BLOCK_HEADER_SIZE;

uint32_t headerOf(const void* buffer) {
  uint32_t h;
  memcpy(&h, static_cast<const uint8_t*>(buffer) - H, sizeof h);
  return h;
}

// A heap in a buffer of our own, with its geometry taken from the
// implementation.
struct TestHeap {
  explicit TestHeap(uint32_t length, size_t offset = 0)
      : storage(length + 64), area(storage.data() + (16 - reinterpret_cast<uintptr_t>(storage.data()) % 16) % 16 + offset),
        length(length) {
    heap = heap_release_init(area, length);
  }
  uint32_t headerSize() const { return heap_release_header_size(area); }
  uint8_t* firstBlock() const { return area + headerSize(); }
  uint32_t firstHeader() const {
    uint32_t h;
    memcpy(&h, firstBlock(), sizeof h);
    return h;
  }
  uint8_t* end() const { return area + length; }
  // Payload bytes of the one free block of a fresh heap.
  uint32_t freshPayload() const { return length - headerSize() - H; }

  std::vector<uint8_t> storage;
  uint8_t* area;
  uint32_t length;
  heap_release_t* heap = nullptr;
};

// ---- One heap -------------------------------------------------------------------------

TEST(HeapRelease, SetUpRefusesMisalignedOrTooSmallAreas) {
  TestHeap aligned(4096);
  ASSERT_NE(aligned.heap, nullptr);
  EXPECT_EQ(aligned.firstHeader(), aligned.freshPayload());  // one free block
  EXPECT_EQ(aligned.headerSize() % 4, 0u);
  EXPECT_GE(aligned.headerSize(), 4u + sizeof(pthread_mutex_t));

  TestHeap fourAligned(4096, 4);  // lock placement follows the address
  ASSERT_NE(fourAligned.heap, nullptr);
  EXPECT_EQ(fourAligned.firstHeader(), fourAligned.freshPayload());

  std::vector<uint8_t> buf(4096 + 8);
  uint8_t* odd = buf.data() + (4 - reinterpret_cast<uintptr_t>(buf.data()) % 4) % 4 + 2;
  EXPECT_EQ(heap_release_init(odd, 4000), nullptr);
  EXPECT_EQ(heap_release_init(nullptr, 4000), nullptr);

  const uint32_t smallest = aligned.headerSize() + H + 4;
  TestHeap tooSmall(smallest - 4);
  EXPECT_EQ(tooSmall.heap, nullptr);
  TestHeap justRight(smallest);
  ASSERT_NE(justRight.heap, nullptr);
  void* p = heap_release_malloc(justRight.heap, 4);
  EXPECT_EQ(p, justRight.firstBlock() + H);
  EXPECT_EQ(heap_release_malloc(justRight.heap, 1), nullptr);
}

TEST(HeapRelease, BlocksAreCutFromTheTailAndRoundedToFourBytes) {
  struct Case {
    uint32_t size;
    uint32_t block;  // payload handed out
  } cases[] = {{1, 4}, {4, 4}, {100, 100}, {101, 104}, {4096, 4096}};
  for (const Case& c : cases) {
    TestHeap t(819200);
    uint8_t* p = static_cast<uint8_t*>(heap_release_malloc(t.heap, c.size));
    ASSERT_NE(p, nullptr) << c.size;
    EXPECT_EQ(p + c.block, t.end()) << c.size;  // the last bytes of the area
    EXPECT_EQ(headerOf(p), c.block | HEAP_RELEASE_IN_USE) << c.size;
    EXPECT_EQ(t.firstHeader(), t.freshPayload() - c.block - H) << c.size;
    // The next one sits right before it.
    uint8_t* q = static_cast<uint8_t*>(heap_release_malloc(t.heap, c.size));
    EXPECT_EQ(q + c.block + H, p) << c.size;
  }
  TestHeap t(4096);
  EXPECT_EQ(heap_release_malloc(t.heap, 0), nullptr);
  EXPECT_EQ(heap_release_malloc(t.heap, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(heap_release_malloc(t.heap, 0x7FFFFFFFu), nullptr);
  EXPECT_EQ(t.firstHeader(), t.freshPayload());
}

TEST(HeapRelease, AFreeBlockFourBytesLargerThanNeededIsHandedOutWhole) {
  TestHeap probe(4096);
  const uint32_t need = 64;
  TestHeap t(probe.headerSize() + H + need + 4);
  ASSERT_NE(t.heap, nullptr);
  ASSERT_EQ(t.firstHeader(), need + 4);
  void* p = heap_release_malloc(t.heap, need);
  EXPECT_EQ(p, t.firstBlock() + H);
  EXPECT_EQ(headerOf(p), (need + 4) | HEAP_RELEASE_IN_USE);
  EXPECT_EQ(heap_release_malloc(t.heap, 4), nullptr);  // exhausted
  heap_release_free(t.heap, p);
  // One byte more than need + 4: split, a 4-byte free block stays in front.
  TestHeap u(probe.headerSize() + H + need + 8);
  void* q = heap_release_malloc(u.heap, need);
  EXPECT_EQ(u.firstHeader(), 4u);
  EXPECT_EQ(static_cast<uint8_t*>(q) + need, u.end());
}

TEST(HeapRelease, ExhaustionFragmentationAndLazyMerging) {
  TestHeap t(4096);
  // Fill the heap with 100-byte blocks (104 bytes each).
  std::vector<uint8_t*> blocks;
  while (uint8_t* p = static_cast<uint8_t*>(heap_release_malloc(t.heap, 100))) blocks.push_back(p);
  ASSERT_GE(blocks.size(), 30u);
  const uint32_t left = t.freshPayload() - static_cast<uint32_t>(blocks.size()) * 104;
  EXPECT_LT(left, 104u);
  EXPECT_EQ(heap_release_malloc(t.heap, 100), nullptr);

  // blocks[i + 1] lies right before blocks[i]. Free two neighbours.
  uint8_t* lower = blocks[11];
  uint8_t* upper = blocks[10];
  ASSERT_EQ(lower + 100 + H, upper);
  heap_release_free(t.heap, upper);
  heap_release_free(t.heap, lower);
  EXPECT_EQ(headerOf(lower), 100u);  // free, not merged yet
  EXPECT_EQ(headerOf(upper), 100u);
  // 204 bytes fit only in the merged space: handed out whole.
  uint8_t* merged = static_cast<uint8_t*>(heap_release_malloc(t.heap, 204));
  EXPECT_EQ(merged, lower);
  EXPECT_EQ(headerOf(merged), 204u | HEAP_RELEASE_IN_USE);
  EXPECT_EQ(heap_release_malloc(t.heap, 4), left >= 4 ? t.firstBlock() + H + left - 4 : nullptr);

  // Fragmented: every other block freed; 200 bytes fit nowhere.
  for (size_t i = 20; i < blocks.size(); i += 2) heap_release_free(t.heap, blocks[i]);
  EXPECT_EQ(heap_release_malloc(t.heap, 200), nullptr);
  EXPECT_NE(heap_release_malloc(t.heap, 100), nullptr);
}

TEST(HeapRelease, DoubleAndForeignFreesChangeNothing) {
  TestHeap t(4096);
  uint8_t* a = static_cast<uint8_t*>(heap_release_malloc(t.heap, 64));
  uint8_t* b = static_cast<uint8_t*>(heap_release_malloc(t.heap, 64));
  heap_release_free(t.heap, a);
  heap_release_free(t.heap, a);  // already free: unchanged
  EXPECT_EQ(headerOf(a), 64u);
  EXPECT_EQ(headerOf(b), 64u | HEAP_RELEASE_IN_USE);
  const uint32_t front = t.firstHeader();
  heap_release_free(t.heap, t.area);              // header before the block run
  heap_release_free(t.heap, t.firstBlock());      // header inside the heap header
  heap_release_free(t.heap, t.end() + 64);        // beyond the heap
  heap_release_free(t.heap, b + 2);               // off the 4-byte grid
  heap_release_free(t.heap, nullptr);
  EXPECT_EQ(t.firstHeader(), front);
  EXPECT_EQ(headerOf(b), 64u | HEAP_RELEASE_IN_USE);
  // First fit: the front block serves the next request; `a` stays free.
  uint8_t* c = static_cast<uint8_t*>(heap_release_malloc(t.heap, 64));
  EXPECT_EQ(c + 64 + H, b);
  EXPECT_EQ(headerOf(a), 64u);
}

TEST(HeapRelease, AZeroSizeHeaderEndsTheWalk) {
  TestHeap t(4096);
  uint8_t* a = static_cast<uint8_t*>(heap_release_malloc(t.heap, 64));
  const uint32_t zero = 0;
  memcpy(t.firstBlock(), &zero, sizeof zero);  // a damaged heap
  EXPECT_EQ(heap_release_malloc(t.heap, 4), nullptr);
  heap_release_free(t.heap, a);
}

// ---- The allocator ----------------------------------------------------------------------

class SectionAllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(section_allocator_create(&alloc_), 0); }
  void TearDown() override {
    tuoxahal_fail_next_allocations_for_testing(0);
    section_allocator_release(alloc_);
  }
  struct Area {
    uint8_t* start = nullptr;
    uint32_t length = 0;
    uint32_t limit = 0;
  };
  Area area(unsigned index) {
    Area a;
    void* p = nullptr;
    if (section_allocator_heap_area_for_testing(alloc_, index, &p, &a.length, &a.limit) == 0)
      a.start = static_cast<uint8_t*>(p);
    return a;
  }
  bool inArea(const Area& a, const void* p) {
    auto v = static_cast<const uint8_t*>(p);
    return v >= a.start && v < a.start + a.length;
  }
  section_allocator_t* alloc_ = nullptr;
};

TEST_F(SectionAllocatorTest, TheServiceHeap) {
  ASSERT_EQ(section_allocator_add_heap(alloc_, 4096, 819200), 0);
  Area a = area(0);
  ASSERT_NE(a.start, nullptr);
  EXPECT_EQ(a.length, 819200u);
  const uint32_t hs = heap_release_header_size(a.start);
  void* p = nullptr;
  ASSERT_EQ(section_allocator_malloc(alloc_, 4096, &p), 0);
  EXPECT_EQ(static_cast<uint8_t*>(p), a.start + 819200 - 4096);
  uint32_t first;
  memcpy(&first, a.start + hs, sizeof first);
  EXPECT_EQ(first, 819200 - hs - H - 4100);
  EXPECT_EQ(section_allocator_free(alloc_, p), 0);
  EXPECT_EQ(headerOf(p), 4096u);
}

TEST_F(SectionAllocatorTest, RequestsTheHeapsCannotServeGoToTheCHeap) {
  ASSERT_EQ(section_allocator_add_heap(alloc_, 4096, 16384), 0);
  Area a = area(0);
  struct Case {
    uint32_t size;
    bool fromHeap;
  } cases[] = {{0, false}, {1, true}, {4096, true}, {4097, false}, {5000, false}};
  for (const Case& c : cases) {
    void* p = nullptr;
    ASSERT_EQ(section_allocator_malloc(alloc_, c.size, &p), 0) << c.size;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(inArea(a, p), c.fromHeap) << c.size;
    memset(p, 0x3C, c.size);
    EXPECT_EQ(section_allocator_free(alloc_, p), 0) << c.size;  // C heap: ASan checks the free
  }
  // Heap full: the C heap takes over, and the heap serves again once freed.
  std::vector<void*> held;
  void* p = nullptr;
  for (;;) {
    ASSERT_EQ(section_allocator_malloc(alloc_, 4096, &p), 0);
    held.push_back(p);
    if (!inArea(a, p)) break;
  }
  EXPECT_EQ(held.size(), 4u);  // three heap blocks of 4096, then the fallback
  EXPECT_EQ(section_allocator_free(alloc_, held[0]), 0);
  ASSERT_EQ(section_allocator_malloc(alloc_, 4096, &p), 0);
  EXPECT_EQ(p, held[0]);
  held[0] = p;
  for (void* q : held) EXPECT_EQ(section_allocator_free(alloc_, q), 0);
}

TEST_F(SectionAllocatorTest, HeapsAreOrderedByLimitNewBeforeEqual) {
  ASSERT_EQ(section_allocator_add_heap(alloc_, 256, 8000), 0);
  ASSERT_EQ(section_allocator_add_heap(alloc_, 64, 4000), 0);
  ASSERT_EQ(section_allocator_add_heap(alloc_, 256, 6003), 0);  // taken down to 6000
  ASSERT_EQ(section_allocator_add_heap(alloc_, 1024, 12000), 0);
  const uint32_t want[][2] = {{64, 4000}, {256, 6000}, {256, 8000}, {1024, 12000}};
  for (unsigned i = 0; i < 4; ++i) {
    Area a = area(i);
    EXPECT_EQ(a.limit, want[i][0]) << i;
    EXPECT_EQ(a.length, want[i][1]) << i;
  }
  EXPECT_EQ(area(4).start, nullptr);
  void* p = nullptr;
  ASSERT_EQ(section_allocator_malloc(alloc_, 50, &p), 0);
  EXPECT_TRUE(inArea(area(0), p));
  section_allocator_free(alloc_, p);
  ASSERT_EQ(section_allocator_malloc(alloc_, 65, &p), 0);
  EXPECT_TRUE(inArea(area(1), p));
  section_allocator_free(alloc_, p);
  ASSERT_EQ(section_allocator_malloc(alloc_, 1000, &p), 0);
  EXPECT_TRUE(inArea(area(3), p));
  section_allocator_free(alloc_, p);
}

TEST_F(SectionAllocatorTest, RefusedArguments) {
  EXPECT_EQ(section_allocator_create(nullptr), 1);
  EXPECT_EQ(section_allocator_add_heap(nullptr, 4096, 8192), 1);
  EXPECT_EQ(section_allocator_add_heap(alloc_, 0, 8192), 1);
  EXPECT_EQ(section_allocator_add_heap(alloc_, 4096, 0), 1);
  EXPECT_EQ(section_allocator_add_heap(alloc_, 4096, 16), 1);  // no room for one block
  EXPECT_EQ(area(0).start, nullptr);

  unsigned long calls = tuoxahal_allocation_calls_for_testing();
  EXPECT_EQ(section_allocator_malloc(alloc_, 10, nullptr), 1);
  EXPECT_EQ(tuoxahal_allocation_calls_for_testing(), calls);  // no allocation
  void* p = reinterpret_cast<void*>(8);
  EXPECT_EQ(section_allocator_malloc(nullptr, 10, &p), 1);
  EXPECT_EQ(p, reinterpret_cast<void*>(8));
  EXPECT_EQ(section_allocator_free(alloc_, nullptr), 1);
  EXPECT_EQ(section_allocator_free(nullptr, p), 1);

  section_allocator_buffer_mgt_t mgt;
  EXPECT_EQ(section_allocator_get_buffer_mgt(nullptr, &mgt), 1);
  EXPECT_EQ(section_allocator_get_buffer_mgt(alloc_, nullptr), 1);
  EXPECT_EQ(section_allocator_release(nullptr), 0);
}

TEST_F(SectionAllocatorTest, BufferManagementRecordCallsTheAllocator) {
  ASSERT_EQ(section_allocator_add_heap(alloc_, 4096, 819200), 0);
  section_allocator_buffer_mgt_t mgt{};
  ASSERT_EQ(section_allocator_get_buffer_mgt(alloc_, &mgt), 0);
  EXPECT_EQ(mgt.p_malloc, &section_allocator_malloc);
  EXPECT_EQ(mgt.p_free, &section_allocator_free);
  EXPECT_EQ(mgt.p_context, alloc_);
  void* p = nullptr;
  ASSERT_EQ(mgt.p_malloc(mgt.p_context, 188, &p), 0);
  EXPECT_TRUE(inArea(area(0), p));
  EXPECT_EQ(mgt.p_free(mgt.p_context, p), 0);
}

TEST_F(SectionAllocatorTest, AllocationFailures) {
  tuoxahal_fail_next_allocations_for_testing(1);
  section_allocator_t* other = nullptr;
  EXPECT_EQ(section_allocator_create(&other), 1);
  EXPECT_EQ(other, nullptr);

  tuoxahal_fail_next_allocations_for_testing(1);
  EXPECT_EQ(section_allocator_add_heap(alloc_, 4096, 8192), 1);
  EXPECT_EQ(area(0).start, nullptr);

  ASSERT_EQ(section_allocator_add_heap(alloc_, 64, 4096), 0);
  void* p = reinterpret_cast<void*>(8);
  tuoxahal_fail_next_allocations_for_testing(1);
  EXPECT_EQ(section_allocator_malloc(alloc_, 5000, &p), 1);  // the C heap failed
  EXPECT_EQ(p, nullptr);
  tuoxahal_fail_next_allocations_for_testing(1);
  EXPECT_EQ(section_allocator_malloc(alloc_, 60, &p), 0);  // the heap needs no C heap
  EXPECT_TRUE(inArea(area(0), p));
  tuoxahal_fail_next_allocations_for_testing(0);
  section_allocator_free(alloc_, p);
}

TEST_F(SectionAllocatorTest, CallsAfterReleaseAnswerOneAndTouchNothing) {
  ASSERT_EQ(section_allocator_add_heap(alloc_, 4096, 65536), 0);
  void* inHeap = nullptr;
  void* inCHeap = nullptr;
  ASSERT_EQ(section_allocator_malloc(alloc_, 100, &inHeap), 0);
  ASSERT_EQ(section_allocator_malloc(alloc_, 8000, &inCHeap), 0);
  ASSERT_EQ(section_allocator_release(alloc_), 0);
  // The heap area is gone (AddressSanitizer reports any access to it); the
  // context answers 1 without touching it.
  void* p = reinterpret_cast<void*>(8);
  EXPECT_EQ(section_allocator_malloc(alloc_, 100, &p), 1);
  EXPECT_EQ(p, reinterpret_cast<void*>(8));
  EXPECT_EQ(section_allocator_free(alloc_, inHeap), 1);
  EXPECT_EQ(section_allocator_free(alloc_, inCHeap), 1);  // not freed through it
  EXPECT_EQ(section_allocator_add_heap(alloc_, 4096, 8192), 1);
  EXPECT_EQ(section_allocator_release(alloc_), 0);  // a second release is harmless
  free(inCHeap);  // C-heap buffers stay the holder's
}

TEST_F(SectionAllocatorTest, ConcurrentUse) {
  ASSERT_EQ(section_allocator_add_heap(alloc_, 4096, 819200), 0);
  ASSERT_EQ(section_allocator_add_heap(alloc_, 256, 16384), 0);
  constexpr int kThreads = 8;
  constexpr int kRounds = 3000;
  std::atomic<int> corrupt{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(t);
      std::vector<std::pair<uint8_t*, uint32_t>> held;
      for (int i = 0; i < kRounds; ++i) {
        if (held.size() < 16 && (held.empty() || rng() % 3 != 0)) {
          uint32_t size = 1 + rng() % 5000;
          void* p = nullptr;
          if (section_allocator_malloc(alloc_, size, &p) != 0) {
            failed++;
            continue;
          }
          memset(p, t + 1, size);
          held.emplace_back(static_cast<uint8_t*>(p), size);
        } else {
          size_t k = rng() % held.size();
          auto [p, size] = held[k];
          for (uint32_t j = 0; j < size; ++j)
            if (p[j] != t + 1) {
              corrupt++;
              break;
            }
          section_allocator_free(alloc_, p);
          held.erase(held.begin() + static_cast<long>(k));
        }
      }
      for (auto& [p, size] : held) section_allocator_free(alloc_, p);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(corrupt.load(), 0);
  EXPECT_EQ(failed.load(), 0);
  // Everything came back: one request can again take nearly the whole heap
  // once the free blocks have been merged.
  void* big = nullptr;
  ASSERT_EQ(section_allocator_malloc(alloc_, 4096, &big), 0);
  EXPECT_TRUE(inArea(area(1), big));
  section_allocator_free(alloc_, big);
}

}  // namespace
