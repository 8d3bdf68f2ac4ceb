#pragma once
// System properties stand-in, backed by one file shared between processes in
// the directory named by STB_PROPERTY_DIR (default /tmp/stb-properties-<uid>).
// Writes replace the file atomically under a file lock. Names beginning with
// "ro." can be set once. A missing store is an empty one; a store that exists
// but cannot be read (no permission, a directory in its place, ...) is logged
// once and read as empty, and no write replaces it.
#include <stdbool.h>
#include <stdint.h>

#define PROP_VALUE_MAX 92
#define PROPERTY_VALUE_MAX PROP_VALUE_MAX
#define PROPERTY_KEY_MAX 256

#ifdef __cplusplus
extern "C" {
#endif

// Copies the value (at most PROP_VALUE_MAX-1 bytes and a terminator) into
// `value`, or `default_value` when the property is not set or the store cannot
// be read; returns its length.
int property_get(const char* key, char* value, const char* default_value);
// 0 on success, -errno on failure (bad name or value, read-only property
// already set, store not readable or not writable); on failure the store is
// unchanged.
int property_set(const char* key, const char* value);
int8_t property_get_bool(const char* key, int8_t default_value);
int64_t property_get_int64(const char* key, int64_t default_value);
int32_t property_get_int32(const char* key, int32_t default_value);
// Calls fn for every property set, in name order: 0, or -errno when the store
// cannot be read (fn is then not called).
int property_list(void (*fn)(const char* key, const char* value, void* cookie), void* cookie);

#ifdef __cplusplus
}
#endif
