#pragma once
// Module base of the autotest tool and its process-wide registry.
#include <utils/RefBase.h>

#include <stdint.h>

#include <string>

namespace velmorra::autotest {

class Module : public android::RefBase {
 public:
  // Error codes of the whole tool; thrown by value, turned into the exit code
  // in main.
  enum Error : int32_t {
    OK = 0,
    CHECK_FAILED = -1,  // a check or validation failed, or a property cannot be set
    IO_FAILED = -2,     // open, read, write or seek of a file or the misc partition
    WRONG_USE = -4,     // no such module, unknown command, missing argument, no misc device
  };

  explicit Module(std::string name) : name(std::move(name)) {}
  ~Module() override = default;

  virtual int runCommand(int argc, char** argv) = 0;
  virtual void help() = 0;

  // -4 for a null module; otherwise the entry for its name is set (replaced).
  static int addModule(const android::sp<Module>& module);
  // The registered module of exactly that name, or null.
  static android::sp<Module> find(const std::string& name);
  // Header line to the info logger, then help() of every module in name order.
  static void dump();

  std::string name;
};

}  // namespace velmorra::autotest
