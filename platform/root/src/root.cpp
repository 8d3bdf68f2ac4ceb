#include <stbroot/root.h>
#include <stbroot/root_testing.h>

#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>

#include <cstring>
#include <mutex>
#include <string>

#ifndef STB_DEFAULT_ROOT
#define STB_DEFAULT_ROOT "/"
#endif

namespace {
std::mutex g_mu;
std::string& rootText() {
  static std::string root = STB_DEFAULT_ROOT;
  return root;
}
void setRoot(const char* r) {
  std::lock_guard<std::mutex> l(g_mu);
  rootText() = (r && *r) ? r : STB_DEFAULT_ROOT;
}
}  // namespace

namespace stb {
std::string rootedPath(const std::string& path) {
  std::string root;
  {
    std::lock_guard<std::mutex> l(g_mu);
    root = rootText();
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root == "/") return path;
  if (!path.empty() && path[0] != '/') return root + "/" + path;
  return root + path;
}
}  // namespace stb

extern "C" char* stb_root_path(const char* path, char* buf, size_t len) {
  if (!path || !buf) return nullptr;
  std::string full = stb::rootedPath(path);
  if (full.size() + 1 > len) return nullptr;
  memcpy(buf, full.c_str(), full.size() + 1);
  return buf;
}

extern "C" int stb_root_open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = mode_t(va_arg(ap, int));
    va_end(ap);
  }
  if (!path) return -1;
  return open(stb::rootedPath(path).c_str(), flags, mode);
}

extern "C" FILE* stb_root_fopen(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  return fopen(stb::rootedPath(path).c_str(), mode);
}

extern "C" void stb_root_init_from_env(void) {
  const char* r = getenv("STB_ROOT");
  if (r && *r) setRoot(r);
}

extern "C" void stb_root_set_for_testing(const char* root) { setRoot(root); }
