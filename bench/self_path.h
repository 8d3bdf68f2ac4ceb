#pragma once
// The path of the running program (benchmarks that start copies of
// themselves).
#include <unistd.h>

#include <string>

namespace bench {

inline std::string selfPath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = '\0';
  return buf;
}

}  // namespace bench
