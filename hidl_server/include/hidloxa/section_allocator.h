#pragma once
// Section buffer allocator: a set of fixed-size heaps, each serving requests
// up to its block-size limit, with the C heap behind them.
//
// Any thread may allocate or free. The allocator's lock is held for the whole
// of each call and the heap's own lock is taken inside it (allocator lock,
// then heap lock). After section_allocator_release, the allocator's address
// stays a valid context that answers 1 to every call.
#include <stdint.h>

typedef struct section_allocator section_allocator_t;
// A heap lives at the start of its area: length word, lock, then blocks.
typedef struct heap_release heap_release_t;

typedef int (*section_allocator_malloc_fn)(void* context, uint32_t size, void** out);
typedef int (*section_allocator_free_fn)(void* context, void* buffer);

// Buffer-management record handed to the HAL core: allocate function, free
// function, context.
typedef struct {
  section_allocator_malloc_fn p_malloc;
  section_allocator_free_fn p_free;
  void* p_context;
} section_allocator_buffer_mgt_t;

// Each block is a 4-byte header (bit 31: in use; bits 0-30: payload bytes)
// followed by its payload, a multiple of 4 bytes.
#define HEAP_RELEASE_BLOCK_HEADER_SIZE 4u
#define HEAP_RELEASE_IN_USE 0x80000000u

// All give 0 on success and 1 on failure.
int section_allocator_create(section_allocator_t** out);
int section_allocator_add_heap(section_allocator_t* allocator, uint32_t limit, uint32_t length);
int section_allocator_release(section_allocator_t* allocator);
int section_allocator_get_buffer_mgt(section_allocator_t* allocator,
                                     section_allocator_buffer_mgt_t* out);
int section_allocator_malloc(void* context, uint32_t size, void** out);
int section_allocator_free(void* context, void* buffer);

// One heap in a caller's area (4-byte aligned). NULL when the area is not
// aligned or too small for the heap's header and one block; the length is
// taken down to a multiple of 4.
heap_release_t* heap_release_init(void* area, uint32_t length);
void* heap_release_malloc(heap_release_t* heap, uint32_t size);
void heap_release_free(heap_release_t* heap, void* buffer);
// Bytes before the first block header of a heap set up at `area` (length
// word and lock at its natural alignment).
uint32_t heap_release_header_size(const void* area);
