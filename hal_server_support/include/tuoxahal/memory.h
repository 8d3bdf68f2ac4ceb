#pragma once
// The one allocation function of the support library and of the service's
// section allocator. Blocks come from the C heap (free them with free(3) or
// DKI_ReleaseFree); a test can make the next calls fail (tuoxahal_testing.h).
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// `size` bytes aligned to `alignment` (0: the C heap's own alignment, a power
// of two otherwise); NULL when memory is short.
void* tuoxahal_mem_alloc(size_t size, size_t alignment);
// realloc(3) through the same seam; on failure `old` stays valid.
void* tuoxahal_mem_realloc(void* old, size_t size);

#ifdef __cplusplus
}
#endif
