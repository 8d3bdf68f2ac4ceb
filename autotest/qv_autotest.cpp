#include "qv_autotest.h"

#include <map>

#include "qv_log.h"

namespace velmorra::autotest {

namespace {
// Ordered by byte-wise comparison of the names; emptied at exit.
std::map<std::string, android::sp<Module>>& registry() {
  static std::map<std::string, android::sp<Module>> modules;
  return modules;
}
}  // namespace

int Module::addModule(const android::sp<Module>& module) {
  if (module == nullptr) return WRONG_USE;
  registry()[module->name] = module;
  return OK;
}

android::sp<Module> Module::find(const std::string& name) {
  auto it = registry().find(name);
  return it == registry().end() ? nullptr : it->second;
}

void Module::dump() {
  logger::info << "velmorra autotest utils:" << Log::endl;
  for (auto& entry : registry()) entry.second->help();
}

}  // namespace velmorra::autotest
