#include <stbtest/symbols.h>

#include <gtest/gtest.h>
#include <stbtest/process.h>

#include <sstream>

namespace stb::testing {

std::set<std::string> dynamicSymbols(const std::string& lib) {
  ChildOptions o;
  o.args = {"-D", "--defined-only", lib};
  auto r = run("/usr/bin/nm", o);
  EXPECT_TRUE(r.status.exited && r.status.code == 0) << r.err;
  std::set<std::string> names;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string addr, type, name;
    if (!(f >> addr >> type >> name)) continue;
    if (type == "A") continue;  // a version node
    names.insert(name.substr(0, name.find('@')));
  }
  return names;
}

}  // namespace stb::testing
