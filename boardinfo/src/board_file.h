#pragma once
// The board's kernel text files (command line, sysfs, debugfs, USB PHY mode
// files): opened without waiting for a writer, only when they are regular
// files, and read line by line up to a bound.
#include <stddef.h>
#include <stdio.h>

#include <algorithm>
#include <string>

namespace vendor::velmorra::hardware::boardinfo {

// Most bytes read from one open board file; what lies beyond is left unread
// (and logged). Real files are a few KiB at most.
constexpr size_t kBoardFileMaxBytes = 1024 * 1024;

// Values read from board files are logged with at most their first
// kLoggedTextMax bytes: "%.*s" with loggedLength(value).
constexpr size_t kLoggedTextMax = 1024;
inline int loggedLength(const std::string& s) { return static_cast<int>(std::min(s.size(), kLoggedTextMax)); }

class BoardFile {
 public:
  // Opens `path` under the root with `flags` (O_RDONLY or O_RDWR), never
  // waiting for a writer, and keeps it only when it is a regular file (proc,
  // sysfs and debugfs files are). On failure the file is not open and
  // error() names the call that failed and why; the caller logs it.
  BoardFile(const char* path, int flags);
  ~BoardFile();
  BoardFile(const BoardFile&) = delete;
  BoardFile& operator=(const BoardFile&) = delete;

  explicit operator bool() const { return stream_ != nullptr; }
  const std::string& error() const { return error_; }

  // The next line without its '\n'; bytes after a NUL in it stay out. False
  // at the end, at a read error, or when the bound cuts the line (the cut
  // line is not returned); the last two are logged once.
  bool readLine(std::string* line);

  // The open file as a stream (reads bounded as above, writes and seeks
  // passed through), or null.
  FILE* stream() const { return stream_; }

  // Logs once why reading stopped early (the bound, a read error), if it did.
  void reportEarlyEnd();

  // The descriptor behind the stream and its read count (board_file.cpp).
  struct Source;

 private:
  const std::string path_;
  std::string error_;
  Source* source_ = nullptr;  // owned; closed with the stream
  FILE* stream_ = nullptr;
  char* lineBuf_ = nullptr;   // getline's buffer, freed by the destructor
  size_t lineCap_ = 0;
  bool reported_ = false;
};

}  // namespace vendor::velmorra::hardware::boardinfo
