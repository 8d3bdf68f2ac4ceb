// Bounded, non-waiting reading of the board's kernel text files.
#define LOG_TAG "BI_SERVER"
#include "board_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <log/log.h>
#include <stbroot/root.h>

namespace vendor::velmorra::hardware::boardinfo {

// The descriptor behind the stream and what has been read of it.
struct BoardFile::Source {
  int fd = -1;
  size_t bytesRead = 0;   // counted against kBoardFileMaxBytes
  bool overBound = false; // more bytes lie beyond the bound
  int readErrno = 0;      // errno of a failed read, 0 if none
};

namespace {

using Source = BoardFile::Source;

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "of another kind";
}

ssize_t sourceRead(void* cookie, char* buf, size_t size) {
  auto* s = static_cast<Source*>(cookie);
  if (s->bytesRead >= kBoardFileMaxBytes) {
    // At the bound: one byte more tells whether the file goes on.
    char extra;
    ssize_t n;
    do {
      n = ::read(s->fd, &extra, 1);
    } while (n < 0 && errno == EINTR);
    if (n > 0) s->overBound = true;
    return 0;
  }
  size = std::min(size, kBoardFileMaxBytes - s->bytesRead);
  ssize_t n;
  do {
    n = ::read(s->fd, buf, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    s->readErrno = errno;
    return -1;
  }
  s->bytesRead += static_cast<size_t>(n);
  return n;
}

ssize_t sourceWrite(void* cookie, const char* buf, size_t size) {
  auto* s = static_cast<Source*>(cookie);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(s->fd, buf + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

int sourceSeek(void* cookie, off64_t* offset, int whence) {
  auto* s = static_cast<Source*>(cookie);
  off64_t at = lseek64(s->fd, *offset, whence);
  if (at < 0) return -1;
  *offset = at;
  return 0;
}

int sourceClose(void* cookie) {
  auto* s = static_cast<Source*>(cookie);
  int r = ::close(s->fd);
  delete s;
  return r;
}

}  // namespace

BoardFile::BoardFile(const char* path, int flags) : path_(path) {
  // O_NONBLOCK: opening a FIFO does not wait for its writer.
  int fd = stb_root_open(path, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error_ = "open " + path_ + ": " + strerror(errno);
    return;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    error_ = "fstat " + path_ + ": " + strerror(errno);
    ::close(fd);
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    error_ = "fstat " + path_ + ": " + kindOf(st.st_mode) + ", not a regular file";
    ::close(fd);
    return;
  }
  auto* source = new Source;
  source->fd = fd;
  cookie_io_functions_t io = {sourceRead, sourceWrite, sourceSeek, sourceClose};
  stream_ = fopencookie(source, (flags & O_ACCMODE) == O_RDONLY ? "r" : "r+", io);
  if (stream_ == nullptr) {
    error_ = "fopencookie " + path_ + ": " + strerror(errno);
    ::close(fd);
    delete source;
    return;
  }
  source_ = source;
}

BoardFile::~BoardFile() {
  if (stream_ != nullptr) fclose(stream_);  // closes the descriptor, frees the source
  free(lineBuf_);
}

void BoardFile::reportEarlyEnd() {
  if (source_ == nullptr || reported_) return;
  if (source_->overBound) {
    reported_ = true;
    ALOGE("%s holds more than %zu bytes; the rest is not read", path_.c_str(), kBoardFileMaxBytes);
  } else if (source_->readErrno != 0) {
    reported_ = true;
    ALOGE("read %s: %s", path_.c_str(), strerror(source_->readErrno));
  }
}

bool BoardFile::readLine(std::string* line) {
  line->clear();
  if (stream_ == nullptr) return false;
  ssize_t n = getline(&lineBuf_, &lineCap_, stream_);
  if (n <= 0) {
    reportEarlyEnd();
    return false;
  }
  const size_t len = static_cast<size_t>(n);
  const bool complete = lineBuf_[len - 1] == '\n';
  if (!complete && (source_->overBound || source_->readErrno != 0)) {
    // Cut by the bound or a failed read: not a line of the file.
    reportEarlyEnd();
    return false;
  }
  const size_t text = strnlen(lineBuf_, len);
  line->assign(lineBuf_, text);
  if (text == len && complete) line->pop_back();
  return true;
}

}  // namespace vendor::velmorra::hardware::boardinfo
