#include <stbtest/other_user.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace stb::testing {

namespace {
std::string baseName(const std::string& path) { return std::filesystem::path(path).filename(); }
}  // namespace

std::string cannotSwitchUser() {
  if (geteuid() != 0) return "starting a program as another user needs root";
  return "";
}

UserCopies::UserCopies(const std::vector<std::string>& programs,
                       const std::vector<std::string>& libraries) {
  std::vector<std::string> all = programs;
  all.insert(all.end(), libraries.begin(), libraries.end());
  for (const auto& original : all) {
    std::error_code ec;
    std::filesystem::copy_file(original, dir_.file(baseName(original)),
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      ADD_FAILURE() << "cannot copy " << original << ": " << ec.message();
      continue;
    }
    chmod(dir_.file(baseName(original)).c_str(), 0755);
  }
}

std::string UserCopies::program(const std::string& original) const {
  return dir_.file(baseName(original));
}

ChildOptions UserCopies::options() const {
  ChildOptions o;
  o.uid = kOtherUid;
  o.gid = kOtherGid;
  // Searched before the build tree's run path, which the user may not enter.
  o.env["LD_LIBRARY_PATH"] = dir_.path();
  return o;
}

}  // namespace stb::testing
