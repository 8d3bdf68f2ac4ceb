#pragma once
// Test support: running programs of the build tree as another user.
//
// The build tree may lie where other users cannot enter (a root user's home),
// so a program started as another user runs from a copy: the programs and the
// shared libraries they load from the build tree are copied into a directory
// every user can enter, and the copies find the libraries there first.
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include <stbtest/process.h>

namespace stb::testing {

// The user that other-user cases run as.
constexpr uid_t kOtherUid = 65534;
constexpr gid_t kOtherGid = 65534;

// Empty when this process can start programs as another user; otherwise the
// reason it cannot (for GTEST_SKIP).
std::string cannotSwitchUser();

class UserCopies {
 public:
  // Copies each program and library (paths in the build tree).
  UserCopies(const std::vector<std::string>& programs, const std::vector<std::string>& libraries);
  UserCopies(const UserCopies&) = delete;
  UserCopies& operator=(const UserCopies&) = delete;

  // The copy of a program given to the constructor (by its original path).
  std::string program(const std::string& original) const;
  // Options that start a copy as kOtherUid with the copied libraries.
  ChildOptions options() const;

 private:
  TempDir dir_;
};

}  // namespace stb::testing
