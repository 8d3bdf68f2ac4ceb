#pragma once
// Running a test's helper program as another user (uid 65534). The build
// tree may sit where that user cannot enter (a root user's home), so the
// helper and the project's shared libraries it loads are copied into a
// directory of the test's private temporary directory that everyone may
// enter; LD_LIBRARY_PATH points the copy at the copied libraries.
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace stbtest {

constexpr uid_t kOtherUid = 65534;

namespace detail {

inline bool copyFile(const std::string& from, const std::string& to, mode_t mode) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  bool ok = out >= 0;
  char buf[1 << 16];
  while (ok) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n == 0) break;
    ok = n > 0 && write(out, buf, static_cast<size_t>(n)) == n;
  }
  close(in);
  if (out >= 0) ok = (close(out) == 0) && ok;
  return ok && chmod(to.c_str(), mode) == 0;
}

inline int collectLibrary(struct dl_phdr_info* info, size_t, void* data) {
  std::string name = info->dlpi_name ? info->dlpi_name : "";
  // The system's own libraries are readable by everyone where they are.
  if (!name.empty() && name[0] == '/' && name.rfind("/lib", 0) != 0 && name.rfind("/usr/", 0) != 0) {
    static_cast<std::vector<std::string>*>(data)->push_back(name);
  }
  return 0;
}

}  // namespace detail

// Copies `program` into `dir` (created 0755; its parents must be enterable
// by everyone), with the project libraries this process has loaded. On
// success `*copy` is the copy's path and `*env` gains LD_LIBRARY_PATH; on
// failure `*why` says why the other user cannot run it.
inline bool copyForOtherUser(const std::string& program, const std::string& dir, std::string* copy,
                             std::map<std::string, std::string>* env, std::string* why) {
  std::string libs = dir + "/lib";
  if ((mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) || chmod(dir.c_str(), 0755) != 0 ||
      (mkdir(libs.c_str(), 0755) != 0 && errno != EEXIST)) {
    *why = "cannot create " + dir;
    return false;
  }
  std::vector<std::string> loaded;
  dl_iterate_phdr(detail::collectLibrary, &loaded);
  for (const std::string& lib : loaded) {
    std::string base = lib.substr(lib.rfind('/') + 1);
    if (!detail::copyFile(lib, libs + "/" + base, 0755)) {
      *why = "cannot copy " + lib;
      return false;
    }
  }
  *copy = dir + "/" + program.substr(program.rfind('/') + 1);
  if (!detail::copyFile(program, *copy, 0755)) {
    *why = "cannot copy " + program;
    return false;
  }
  (*env)["LD_LIBRARY_PATH"] = libs;
  // Whether the other user reaches the copy through every parent directory.
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(kOtherUid) != 0 || setuid(kOtherUid) != 0) _exit(2);
    _exit(access(copy->c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    *why = "uid " + std::to_string(kOtherUid) + " cannot reach " + *copy +
           " (a parent directory is closed to other users)";
    return false;
  }
  return true;
}

}  // namespace stbtest
