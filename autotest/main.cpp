// qv_autotest_tool: multi-call factory tool. Started under its own name with
// the module name first, or through a link named after a module.
#include <sys/stat.h>

#include <stbroot/root.h>

#include <string>

#include "qv_adb.h"
#include "qv_autotest.h"
#include "qv_log.h"

namespace {
std::string baseName(const char* path) {
  std::string text = path ? path : "";
  size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}
}  // namespace

int main(int argc, char** argv) {
  using namespace velmorra::autotest;
  stb_root_init_from_env();
  umask(0);
  try {
    new adb::Adb();  // registers itself; the registry keeps it

    int count = argc;
    char** arguments = argv;
    if (argc >= 1 && baseName(argv[0]) == "qv_autotest_tool") {
      count = argc - 1;
      arguments = argv + 1;
    }
    // The count is checked before any argument is read.
    if (count < 1) {
      Module::dump();
      return Module::WRONG_USE;
    }
    android::sp<Module> module = Module::find(baseName(arguments[0]));
    if (module == nullptr) {
      Module::dump();
      return Module::WRONG_USE;
    }
    return module->runCommand(count, arguments);
  } catch (Module::Error code) {
    logger::error << "velmorra autotest utils init failed,err=" << int(code) << Log::endl;
    return code;
  }
}
