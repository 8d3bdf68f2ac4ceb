#pragma once
// atrace stand-in: sections named by tag. Nothing is enabled and everything is
// discarded unless a test installs a recorder.
#include <stdint.h>

#define ATRACE_TAG_NEVER 0
#define ATRACE_TAG_ALWAYS (1 << 0)
#define ATRACE_TAG_HAL (1 << 11)

#ifdef __cplusplus
extern "C" {
#endif

uint64_t atrace_get_enabled_tags(void);
int atrace_is_tag_enabled(uint64_t tag);
void atrace_begin(uint64_t tag, const char* name);
void atrace_end(uint64_t tag);

#ifdef __cplusplus
}
#endif

#ifdef ATRACE_TAG
#define ATRACE_ENABLED() atrace_is_tag_enabled(ATRACE_TAG)
#define ATRACE_BEGIN(name) atrace_begin(ATRACE_TAG, name)
#define ATRACE_END() atrace_end(ATRACE_TAG)
#endif
