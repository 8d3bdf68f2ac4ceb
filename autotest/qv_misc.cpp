#include "qv_misc.h"

#include <unistd.h>

#include <stbroot/root.h>

namespace velmorra::misc {

std::string devicePath() {
  for (const char* path : {"/dev/block/misc", "/dev/block/by-name/misc"}) {
    std::string rooted = stb::rootedPath(path);
    if (access(rooted.c_str(), F_OK) == 0) return rooted;
  }
  return {};
}

}  // namespace velmorra::misc
