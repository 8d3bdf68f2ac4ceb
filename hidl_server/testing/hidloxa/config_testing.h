#pragma once
// Test-only API of the configuration unit and the section allocator.
#include <hidloxa/config.h>
#include <hidloxa/section_allocator.h>

// Puts every setting back to its default (as before hidloxa_config_init).
void hidloxa_config_reset_for_testing(void);
traces_level_t hidloxa_config_level_for_testing(void);
bool hidloxa_config_all_layers_for_testing(void);
bool hidloxa_config_layer_enabled_for_testing(traces_layer_t layer);

// The area and length of the allocator's heap at `index` in list order; 1
// when there is none.
int section_allocator_heap_area_for_testing(section_allocator_t* allocator, unsigned index,
                                            void** area, uint32_t* length, uint32_t* limit);

// What the allocator's heaps hand out right now: the payload bytes and the
// number of blocks marked in use (buffers taken from the C heap are not
// counted). Walks every heap under the allocator's and the heap's lock.
typedef struct {
  uint64_t bytes_in_use;
  uint64_t blocks_in_use;
} section_allocator_usage_t;
// 1 when the allocator or `out` is null or the allocator was released.
int section_allocator_usage_for_testing(section_allocator_t* allocator, section_allocator_usage_t* out);
