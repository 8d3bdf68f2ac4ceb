// Section buffer allocator: fixed-size heaps with first-fit allocation and
// lazy merging, the C heap behind them.
#include <hidloxa/section_allocator.h>

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include <hidloxa/config_testing.h>
#include <tuoxahal/memory.h>

namespace {

constexpr uint32_t kSizeMask = 0x7FFFFFFFu;
constexpr uint32_t kHeader = HEAP_RELEASE_BLOCK_HEADER_SIZE;
// Largest request a heap can serve: its need must fit the 31-bit size field.
constexpr uint32_t kLargestRequest = kSizeMask & ~3u;

uintptr_t alignUp(uintptr_t v, uintptr_t a) { return (v + a - 1) & ~(a - 1); }

// ---- One heap ---------------------------------------------------------------------
// Layout at the area: uint32 length, the lock at its natural alignment, then
// the block run up to area + length.

uint32_t& lengthOf(heap_release_t* heap) { return *reinterpret_cast<uint32_t*>(heap); }

pthread_mutex_t* lockOf(heap_release_t* heap) {
  uintptr_t p = alignUp(reinterpret_cast<uintptr_t>(heap) + sizeof(uint32_t), alignof(pthread_mutex_t));
  return reinterpret_cast<pthread_mutex_t*>(p);
}

uint8_t* firstBlock(const void* area) {
  uintptr_t lock = alignUp(reinterpret_cast<uintptr_t>(area) + sizeof(uint32_t), alignof(pthread_mutex_t));
  return reinterpret_cast<uint8_t*>(alignUp(lock + sizeof(pthread_mutex_t), kHeader));
}

uint8_t* endOf(heap_release_t* heap) { return reinterpret_cast<uint8_t*>(heap) + lengthOf(heap); }

uint32_t* headerAt(uint8_t* p) { return reinterpret_cast<uint32_t*>(p); }

// First fit with lazy merging; called with the heap's lock held.
void* _release_malloc(heap_release_t* heap, uint32_t size) {
  if (size > kLargestRequest) return nullptr;
  const uint32_t need = (size + 3u) & ~3u;
  uint8_t* const end = endOf(heap);
  uint8_t* p = firstBlock(heap);
  while (p + kHeader <= end) {
    uint32_t* h = headerAt(p);
    uint32_t blockSize = *h & kSizeMask;
    if (blockSize == 0) return nullptr;
    if ((*h & HEAP_RELEASE_IN_USE) == 0) {
      // Absorb the free blocks that follow.
      for (;;) {
        uint8_t* next = p + kHeader + blockSize;
        if (next + kHeader > end) break;
        uint32_t nh = *headerAt(next);
        if ((nh & HEAP_RELEASE_IN_USE) != 0) break;
        if ((nh & kSizeMask) == 0) return nullptr;
        blockSize += (nh & kSizeMask) + kHeader;
        *h = blockSize;
      }
      if (blockSize >= need) {
        if (blockSize > need + kHeader) {
          // Cut the block from the tail of the free one.
          uint32_t rest = blockSize - need - kHeader;
          *h = rest;
          uint8_t* cut = p + kHeader + rest;
          *headerAt(cut) = need | HEAP_RELEASE_IN_USE;
          return cut + kHeader;
        }
        *h = blockSize | HEAP_RELEASE_IN_USE;
        return p + kHeader;
      }
    }
    p += kHeader + blockSize;
  }
  return nullptr;
}

// ---- The allocator -------------------------------------------------------------------

struct HeapDescriptor {
  HeapDescriptor* next;
  uint32_t limit;
  heap_release_t* heap;
  uint32_t length;
  // the area follows

  uint8_t* area() { return reinterpret_cast<uint8_t*>(this + 1); }
  bool contains(const void* p) {
    auto a = reinterpret_cast<uintptr_t>(area());
    auto v = reinterpret_cast<uintptr_t>(p);
    return v >= a && v - a < length;
  }
};

// Released allocators stay behind as tombstones: a late call with their
// address as context finds `released` and answers 1 without touching freed
// memory. The list keeps them reachable.
pthread_mutex_t g_tombstoneLock = PTHREAD_MUTEX_INITIALIZER;
section_allocator_t* g_tombstones = nullptr;

}  // namespace

struct heap_release {
  uint32_t length;  // the rest of the heap follows in the area
};

struct section_allocator {
  pthread_mutex_t lock;  // guards everything below and every call
  HeapDescriptor* heaps;  // ascending limit
  bool released;
  section_allocator* nextTombstone;
};

// ---- Heap -----------------------------------------------------------------------------

uint32_t heap_release_header_size(const void* area) {
  return static_cast<uint32_t>(firstBlock(area) - static_cast<const uint8_t*>(area));
}

heap_release_t* heap_release_init(void* area, uint32_t length) {
  if (area == nullptr || reinterpret_cast<uintptr_t>(area) % 4 != 0) return nullptr;
  length &= ~3u;
  // Room for the header and one block of at least 4 bytes.
  if (length < heap_release_header_size(area) + kHeader + 4) return nullptr;
  auto* heap = static_cast<heap_release_t*>(area);
  lengthOf(heap) = length;
  if (pthread_mutex_init(lockOf(heap), nullptr) != 0) return nullptr;
  uint8_t* first = firstBlock(area);
  *headerAt(first) = static_cast<uint32_t>(endOf(heap) - first) - kHeader;
  return heap;
}

void* heap_release_malloc(heap_release_t* heap, uint32_t size) {
  if (heap == nullptr || size == 0) return nullptr;
  pthread_mutex_lock(lockOf(heap));
  void* p = _release_malloc(heap, size);
  pthread_mutex_unlock(lockOf(heap));
  return p;
}

void heap_release_free(heap_release_t* heap, void* buffer) {
  if (heap == nullptr || buffer == nullptr) return;
  pthread_mutex_lock(lockOf(heap));
  uint8_t* first = firstBlock(heap);
  uint8_t* hdr = static_cast<uint8_t*>(buffer) - kHeader;
  // Only a header inside the block run, on the run's 4-byte grid.
  if (hdr >= first && hdr + kHeader <= endOf(heap) && (hdr - first) % kHeader == 0) {
    uint32_t* h = headerAt(hdr);
    if ((*h & HEAP_RELEASE_IN_USE) != 0) *h &= kSizeMask;
  }
  pthread_mutex_unlock(lockOf(heap));
}

// ---- Allocator ---------------------------------------------------------------------------

int section_allocator_create(section_allocator_t** out) {
  if (out == nullptr) return 1;
  auto* a = static_cast<section_allocator_t*>(tuoxahal_mem_alloc(sizeof(section_allocator_t), 0));
  if (a == nullptr) return 1;
  if (pthread_mutex_init(&a->lock, nullptr) != 0) {
    free(a);
    return 1;
  }
  a->heaps = nullptr;
  a->released = false;
  a->nextTombstone = nullptr;
  *out = a;
  return 0;
}

int section_allocator_add_heap(section_allocator_t* allocator, uint32_t limit, uint32_t length) {
  if (allocator == nullptr || limit == 0 || length == 0) return 1;
  length &= ~3u;
  auto* d = static_cast<HeapDescriptor*>(tuoxahal_mem_alloc(sizeof(HeapDescriptor) + length, 0));
  if (d == nullptr) return 1;
  d->next = nullptr;
  d->limit = limit;
  d->length = length;
  d->heap = heap_release_init(d->area(), length);
  if (d->heap == nullptr) {
    free(d);
    return 1;
  }
  pthread_mutex_lock(&allocator->lock);
  if (allocator->released) {
    pthread_mutex_unlock(&allocator->lock);
    pthread_mutex_destroy(lockOf(d->heap));
    free(d);
    return 1;
  }
  HeapDescriptor** at = &allocator->heaps;
  while (*at != nullptr && (*at)->limit < limit) at = &(*at)->next;
  d->next = *at;
  *at = d;
  pthread_mutex_unlock(&allocator->lock);
  return 0;
}

int section_allocator_release(section_allocator_t* allocator) {
  if (allocator == nullptr) return 0;
  pthread_mutex_lock(&allocator->lock);
  if (allocator->released) {
    pthread_mutex_unlock(&allocator->lock);
    return 0;
  }
  for (HeapDescriptor* d = allocator->heaps; d != nullptr;) {
    HeapDescriptor* next = d->next;
    pthread_mutex_destroy(lockOf(d->heap));
    free(d);
    d = next;
  }
  allocator->heaps = nullptr;
  allocator->released = true;
  pthread_mutex_unlock(&allocator->lock);

  pthread_mutex_lock(&g_tombstoneLock);
  allocator->nextTombstone = g_tombstones;
  g_tombstones = allocator;
  pthread_mutex_unlock(&g_tombstoneLock);
  return 0;
}

int section_allocator_get_buffer_mgt(section_allocator_t* allocator,
                                     section_allocator_buffer_mgt_t* out) {
  if (allocator == nullptr || out == nullptr) return 1;
  out->p_malloc = section_allocator_malloc;
  out->p_free = section_allocator_free;
  out->p_context = allocator;
  return 0;
}

int section_allocator_malloc(void* context, uint32_t size, void** out) {
  if (context == nullptr || out == nullptr) return 1;
  auto* a = static_cast<section_allocator_t*>(context);
  pthread_mutex_lock(&a->lock);
  if (a->released) {
    pthread_mutex_unlock(&a->lock);
    return 1;
  }
  for (HeapDescriptor* d = a->heaps; d != nullptr; d = d->next) {
    if (d->limit < size) continue;
    if (void* p = heap_release_malloc(d->heap, size)) {
      *out = p;
      pthread_mutex_unlock(&a->lock);
      return 0;
    }
  }
  void* p = tuoxahal_mem_alloc(size, 0);
  *out = p;
  pthread_mutex_unlock(&a->lock);
  return p != nullptr ? 0 : 1;
}

int section_allocator_free(void* context, void* buffer) {
  if (context == nullptr || buffer == nullptr) return 1;
  auto* a = static_cast<section_allocator_t*>(context);
  pthread_mutex_lock(&a->lock);
  if (a->released) {
    pthread_mutex_unlock(&a->lock);
    return 1;
  }
  for (HeapDescriptor* d = a->heaps; d != nullptr; d = d->next) {
    if (d->contains(buffer)) {
      heap_release_free(d->heap, buffer);
      pthread_mutex_unlock(&a->lock);
      return 0;
    }
  }
  pthread_mutex_unlock(&a->lock);
  free(buffer);
  return 0;
}

int section_allocator_heap_area_for_testing(section_allocator_t* allocator, unsigned index,
                                            void** area, uint32_t* length, uint32_t* limit) {
  pthread_mutex_lock(&allocator->lock);
  HeapDescriptor* d = allocator->heaps;
  for (unsigned i = 0; d != nullptr && i < index; ++i) d = d->next;
  if (d != nullptr) {
    *area = d->area();
    *length = lengthOf(d->heap);
    *limit = d->limit;
  }
  pthread_mutex_unlock(&allocator->lock);
  return d != nullptr ? 0 : 1;
}

int section_allocator_usage_for_testing(section_allocator_t* allocator, section_allocator_usage_t* out) {
  if (allocator == nullptr || out == nullptr) return 1;
  *out = section_allocator_usage_t{};
  pthread_mutex_lock(&allocator->lock);
  if (allocator->released) {
    pthread_mutex_unlock(&allocator->lock);
    return 1;
  }
  for (HeapDescriptor* d = allocator->heaps; d != nullptr; d = d->next) {
    pthread_mutex_lock(lockOf(d->heap));
    uint8_t* const end = endOf(d->heap);
    for (uint8_t* p = firstBlock(d->heap); p + kHeader <= end;) {
      const uint32_t h = *headerAt(p);
      const uint32_t size = h & kSizeMask;
      if (size == 0) break;
      if ((h & HEAP_RELEASE_IN_USE) != 0) {
        out->bytes_in_use += size;
        out->blocks_in_use++;
      }
      p += kHeader + size;
    }
    pthread_mutex_unlock(lockOf(d->heap));
  }
  pthread_mutex_unlock(&allocator->lock);
  return 0;
}
