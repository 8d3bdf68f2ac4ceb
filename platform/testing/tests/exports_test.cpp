// Every shared library of the tree exports its interface only: no test
// control (those live in the libraries' testing variants, which only tests,
// their helper programs and fuzzers load) and no internal step.
#include <cxxabi.h>
#include <gtest/gtest.h>
#include <stbtest/symbols.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

struct Library {
  const char* target;
  const char* path;
};
void PrintTo(const Library& lib, std::ostream* os) { *os << lib.target; }

// Every shared library target of the build tree (written by CMake).
const Library kLibraries[] = {
#include "exported_libraries.inc"
};

// What marks a test control in any library.
const std::vector<std::string> kTestMarkers = {"testing::", "ForTesting", "_for_testing",
                                               "logtest::", "tracetest::"};

struct Rule {
  // When not empty, every export starts with one of these.
  std::vector<std::string> only;
  // Text that marks an internal symbol of this library.
  std::vector<std::string> internal;
  // Exports that carry a marker all the same (exact names).
  std::set<std::string> despite;
};

const std::map<std::string, Rule> kRules = {
    {"stbroot", {{"stb_root_", "stb::rootedPath("}, {}, {}}},
    {"log", {{"__android_log_"}, {}, {}}},
    {"cutils", {{"atrace_", "property_"}, {}, {}}},
    {"qv_os", {{"qv_"}, {"_testing"}, {}}},
    {"tuoxa_hal_server", {{}, {"_testing"}, {}}},
    {"hidlbase", {{}, {"ParcelAccess", "android::hardware::testing", "android::base::"}, {}}},
    {"teec", {{"TEEC_"}, {}, {}}},
    {"provision", {{"key_provision_"}, {}, {}}},
    {"mediandk", {{"AMediaDrm_"}, {}, {}}},
    {"dec_ca_wvcas", {{"decrypt_setup_for_wvcas", "decoder_"}, {}, {}}},
    // The simulated cores export their scripting interface (what they are
    // for), not how the simulation works; the one inner function a template
    // of the scripting header calls stays.
    {"oxa_hal",
     {{},
      {"builtin_", "oxahal::sim::detail::"},
      {"oxahal::sim::detail::setOverrideRaw(oxahal::sim::Fn, std::shared_ptr<void>)"}}},
    {"qv_hdi", {{}, {"qvhdi::sim::detail::"}, {}}},
};

std::string demangled(const std::string& name) {
  if (name.compare(0, 2, "_Z") != 0) return name;
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && text ? std::string(text.get()) : name;
}

bool startsWithAny(const std::string& s, const std::vector<std::string>& starts) {
  for (const auto& p : starts)
    if (s.compare(0, p.size(), p) == 0) return true;
  return false;
}

std::string firstFound(const std::string& s, const std::vector<std::string>& markers) {
  for (const auto& m : markers)
    if (s.find(m) != std::string::npos) return m;
  return "";
}

const Rule& ruleOf(const std::string& target) {
  static const Rule none;
  const auto rule = kRules.find(target);
  return rule == kRules.end() ? none : rule->second;
}

class LibraryExports : public ::testing::TestWithParam<Library> {};

TEST_P(LibraryExports, NoTestControlAndNoInternalSymbol) {
  const Library& lib = GetParam();
  const Rule& r = ruleOf(lib.target);
  std::vector<std::string> markers = kTestMarkers;
  markers.insert(markers.end(), r.internal.begin(), r.internal.end());
  size_t wrong = 0;
  for (const auto& symbol : stb::testing::dynamicSymbols(lib.path)) {
    const std::string name = demangled(symbol);
    if (r.despite.count(name)) continue;
    const std::string marker = firstFound(name, markers);
    const bool outside = !r.only.empty() && !startsWithAny(name, r.only);
    if (marker.empty() && !outside) continue;
    // A library that exports its inside exports much of it: name a few.
    if (++wrong <= 5) {
      ADD_FAILURE() << lib.path << " exports " << name
                    << (marker.empty() ? std::string(" beyond its interface") : " (" + marker + ")");
    }
  }
  EXPECT_EQ(wrong, 0u) << lib.path;
}

std::string caseName(const ::testing::TestParamInfo<Library>& info) {
  std::string name = info.param.target;
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Tree, LibraryExports, ::testing::ValuesIn(kLibraries), caseName);

// Every rule names a library of the tree, so none is left behind unchecked.
TEST(LibraryExportRules, NameLibrariesOfTheTree) {
  std::set<std::string> targets;
  for (const auto& lib : kLibraries) targets.insert(lib.target);
  for (const auto& [target, rule] : kRules) EXPECT_TRUE(targets.count(target)) << target;
}

}  // namespace
