#pragma once
// One settable root for the fixed device, sysfs, proc and partition paths.
// Every such path is opened through these helpers: with the root "/" (the
// default build setting) they are the paths themselves; tests put a private
// directory in its place.
#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Writes root + path into buf; returns buf, or NULL when it does not fit.
char* stb_root_path(const char* path, char* buf, size_t len);
// open(2) and fopen(3) of a fixed path under the root.
int stb_root_open(const char* path, int flags, ...);
FILE* stb_root_fopen(const char* path, const char* mode);
// Programs only: takes the root from the environment variable STB_ROOT when it
// is set. Libraries that outside hosts load never call this.
void stb_root_init_from_env(void);

#ifdef __cplusplus
}

#include <string>
namespace stb {
// root + path, for C++ callers.
std::string rootedPath(const std::string& path);
}  // namespace stb
#endif
