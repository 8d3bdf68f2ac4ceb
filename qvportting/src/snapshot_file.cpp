// The snapshot file: placement in the snapshot directory, creation, writing.
#include "snapshot_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stbroot/root.h>

#ifndef QV_PORTTING_SNAPSHOT_DIR
#error "the build sets QV_PORTTING_SNAPSHOT_DIR"
#endif

namespace portting {
namespace {

bool isPlainName(const std::string& s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos;
}

int openDirectory(const std::string& path) {
  return ::open(stb::rootedPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Attempts at a free temporary name before giving up.
constexpr int kTempNameTries = 64;
uint32_t g_temp_counter = 0;  // atomic: makes temporary names of one process differ

std::string tempName() {
  const uint32_t n = __atomic_add_fetch(&g_temp_counter, 1u, __ATOMIC_RELAXED);
  char buf[64];
  snprintf(buf, sizeof buf, ".snapshot-%ld-%u.tmp", static_cast<long>(getpid()), n);
  return buf;
}

bool sameDirectory(int a, int b) {
  struct stat sa, sb;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

SnapshotFile::~SnapshotFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) (void)unlinkat(dir_fd_, temp_.c_str(), 0);
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

bool SnapshotFile::place(const std::string& name) {
  if (dir_fd_ >= 0 || name.find('\0') != std::string::npos) return false;
  std::string base;
  std::string parent;
  if (name.find('/') == std::string::npos) {
    base = name;
  } else if (name[0] == '/') {
    const size_t slash = name.rfind('/');
    base = name.substr(slash + 1);
    parent = slash == 0 ? std::string("/") : name.substr(0, slash);
  } else {
    return false;  // a relative path: only plain names are taken relative
  }
  if (!isPlainName(base)) return false;
  const int dir = openDirectory(QV_PORTTING_SNAPSHOT_DIR);
  if (dir < 0) return false;
  if (!parent.empty()) {
    const int p = openDirectory(parent);
    const bool same = p >= 0 && sameDirectory(p, dir);
    if (p >= 0) ::close(p);
    if (!same) {
      ::close(dir);
      return false;
    }
  }
  dir_fd_ = dir;
  base_ = base;
  return true;
}

int SnapshotFile::open() {
  if (dir_fd_ < 0 || fd_ >= 0) return -1;
  // The name a finished snapshot replaces: nothing yet, or a regular file.
  struct stat st;
  if (fstatat(dir_fd_, base_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(st.st_mode)) return -1;
  } else if (errno != ENOENT) {
    return -1;
  }
  int fd = -1;
  std::string temp;
  for (int i = 0; i < kTempNameTries && fd < 0; ++i) {
    temp = tempName();
    fd = openat(dir_fd_, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
    if (fd < 0 && errno != EEXIST) return -1;
  }
  if (fd < 0) return -1;
  temp_ = temp;
  fd_ = fd;
  // The umask does not narrow the mode.
  if (fchmod(fd, 0640) != 0) return -1;
  return fd;
}

bool SnapshotFile::writeAll(const void* data, size_t len) {
  if (fd_ < 0) return false;
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < len) {
    const ssize_t n = ::write(fd_, p + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool SnapshotFile::commit() {
  if (fd_ < 0 || temp_.empty()) return false;
  const bool flushed = fsync(fd_) == 0;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  if (!flushed || !closed || renameat(dir_fd_, temp_.c_str(), dir_fd_, base_.c_str()) != 0) return false;
  temp_.clear();
  return true;
}

}  // namespace portting
