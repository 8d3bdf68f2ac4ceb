// Section buffer allocator against the C heap, in the same run: each
// iteration allocates one section-sized buffer and frees the oldest of a small
// window the thread holds (one allocate+free pair). Items per second are
// pairs per second over all threads.
#include <stdlib.h>
#include <string.h>

#include <benchmark/benchmark.h>
#include <hidloxa/section_allocator.h>

namespace {

// Section sizes as the demultiplexer delivers them (PSI tables, private
// sections, up to the 4096-byte limit).
constexpr uint32_t kSizes[] = {12, 32, 188, 184, 256, 512, 1024, 1021, 4096, 3000, 64, 128, 740, 2048, 96, 4000};
constexpr size_t kSizeCount = sizeof kSizes / sizeof kSizes[0];
constexpr size_t kWindow = 8;  // buffers a thread holds at once

// One allocator with the service's heap, shared by every run; each run gives
// back all it took.
section_allocator_t* sectionAllocator() {
  static section_allocator_t* a = [] {
    section_allocator_t* p = nullptr;
    if (section_allocator_create(&p) != 0 || section_allocator_add_heap(p, 4096, 819200) != 0) abort();
    return p;
  }();
  return a;
}

struct SectionHeap {
  static void* alloc(uint32_t size) {
    void* p = nullptr;
    section_allocator_malloc(sectionAllocator(), size, &p);
    return p;
  }
  static void release(void* p) { section_allocator_free(sectionAllocator(), p); }
};

struct CHeap {
  static void* alloc(uint32_t size) { return malloc(size); }
  static void release(void* p) { free(p); }
};

template <typename A>
void BM_AllocFreePairs(benchmark::State& state) {
  void* window[kWindow] = {};
  size_t next = static_cast<size_t>(state.thread_index()) * 5;
  size_t slot = 0;
  for (auto _ : state) {
    void* p = A::alloc(kSizes[next++ % kSizeCount]);
    benchmark::DoNotOptimize(p);
    *static_cast<volatile char*>(p) = 1;
    if (window[slot] != nullptr) A::release(window[slot]);
    window[slot] = p;
    slot = (slot + 1) % kWindow;
  }
  for (void* p : window)
    if (p != nullptr) A::release(p);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_TEMPLATE(BM_AllocFreePairs, SectionHeap)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_AllocFreePairs, CHeap)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  sectionAllocator();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
