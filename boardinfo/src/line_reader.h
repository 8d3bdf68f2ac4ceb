#pragma once
// Line reading of kernel text files (command line, sysfs, debugfs).
#include <cstdio>
#include <string>

namespace vendor::velmorra::hardware::boardinfo {

// Reads one line of any length without its '\n'; false at end of file with
// nothing read.
inline bool readLine(FILE* f, std::string* line) {
  line->clear();
  char buf[256];
  bool any = false;
  while (fgets(buf, sizeof buf, f) != nullptr) {
    any = true;
    *line += buf;
    if (!line->empty() && line->back() == '\n') {
      line->pop_back();
      return true;
    }
  }
  return any;
}

// Owner of a FILE* that closes it on every path.
class File {
 public:
  explicit File(FILE* f) : f_(f) {}
  ~File() {
    if (f_ != nullptr) fclose(f_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  FILE* get() const { return f_; }
  explicit operator bool() const { return f_ != nullptr; }

 private:
  FILE* f_;
};

}  // namespace vendor::velmorra::hardware::boardinfo
