#pragma once
// The file a video snapshot is written to. It always lies in the snapshot
// directory (the build setting QV_PORTTING_SNAPSHOT_DIR, under the settable
// root): the client names it by a plain file name, or by an absolute path
// whose parent directory is that directory (also through symbolic links of
// the parent). The file itself is never a symbolic link.
//
// The picture is written to a temporary file of the same directory, which
// replaces the named file only once it holds the whole picture: a snapshot
// that fails leaves an older file of that name as it was.
#include <stddef.h>

#include <string>

namespace portting {

class SnapshotFile {
 public:
  SnapshotFile() = default;
  SnapshotFile(const SnapshotFile&) = delete;
  SnapshotFile& operator=(const SnapshotFile&) = delete;
  ~SnapshotFile();

  // Takes `name` as the file's place; false (nothing opened) when it does
  // not lie in the snapshot directory or the directory cannot be opened.
  bool place(const std::string& name);
  // Creates the temporary file, mode 0640. Answers its descriptor (0 is
  // valid), or -1 when it cannot be made or the placed name is something
  // other than a regular file (a symbolic link, a directory, ...).
  int open();
  // Writes all `len` bytes; false on a short or failed write.
  bool writeAll(const void* data, size_t len);
  // Flushes and closes the temporary file and renames it over the placed
  // name; false (the temporary file removed, the named file untouched) when
  // any step fails. A temporary file not committed is removed when the
  // SnapshotFile goes.
  bool commit();

 private:
  int dir_fd_ = -1;
  int fd_ = -1;
  std::string base_;
  std::string temp_;  // name of the temporary file while it exists
};

}  // namespace portting
