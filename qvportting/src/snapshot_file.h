#pragma once
// The file a video snapshot is written to. It always lies in the snapshot
// directory (the build setting QV_PORTTING_SNAPSHOT_DIR, under the settable
// root): the client names it by a plain file name, or by an absolute path
// whose parent directory is that directory (also through symbolic links of
// the parent). The file itself is never a symbolic link.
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
  // Creates or truncates the placed file, mode 0640, without following a
  // symbolic link. Answers the descriptor (0 is valid) or -1.
  int open();
  // Writes all `len` bytes; false on a short or failed write.
  bool writeAll(const void* data, size_t len);
  // Closes the file and keeps it. A file opened and not kept is removed when
  // the SnapshotFile goes.
  void keep();

 private:
  int dir_fd_ = -1;
  int fd_ = -1;
  std::string base_;
};

}  // namespace portting
