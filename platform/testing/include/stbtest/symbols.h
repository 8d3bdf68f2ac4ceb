#pragma once
// Test support: the dynamic symbols a shared library exports, as `nm -D`
// lists them, so a test can compare them with the library's export list.
#include <set>
#include <string>

namespace stb::testing {

// The names of the symbols `lib` defines in its dynamic symbol table, without
// their version suffix and without version nodes. A failed `nm` run is a test
// failure and answers an empty set.
std::set<std::string> dynamicSymbols(const std::string& lib);

}  // namespace stb::testing
