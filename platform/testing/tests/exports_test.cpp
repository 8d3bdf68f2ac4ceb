// Every shared library of the tree exports its interface only: no test
// control (those live in the libraries' testing variants, which only tests,
// their helper programs and fuzzers load) and no internal step.
#include <cxxabi.h>
#include <gtest/gtest.h>
#include <stbtest/symbols.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Library {
  const char* target;
  const char* path;
  const char* sourceDir;  // the folder of the library's CMakeLists.txt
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
  // When not empty: a name under this namespace that an export names
  // (anywhere in it, template arguments included) is one the library's
  // public headers (its folder's include/) declare.
  std::string declaredPrefix;
};

const std::map<std::string, Rule> kRules = {
    {"stbroot", {{"stb_root_", "stb::rootedPath("}, {}, {}, {}}},
    {"log", {{"__android_log_"}, {}, {}, {}}},
    {"cutils", {{"atrace_", "property_"}, {}, {}, {}}},
    {"qv_os", {{"qv_"}, {"_testing"}, {}, {}}},
    {"tuoxa_hal_server", {{}, {"_testing"}, {}, {}}},
    {"hidlbase",
     {{}, {"ParcelAccess", "android::hardware::testing", "android::base::"}, {}, "android::hardware::"}},
    {"teec", {{"TEEC_"}, {}, {}, {}}},
    {"provision", {{"key_provision_"}, {}, {}, {}}},
    {"mediandk", {{"AMediaDrm_"}, {}, {}, {}}},
    {"dec_ca_wvcas", {{"decrypt_setup_for_wvcas", "decoder_"}, {}, {}, {}}},
    // The simulated cores export their scripting interface (what they are
    // for), not how the simulation works; the one inner function a template
    // of the scripting header calls stays.
    {"oxa_hal",
     {{},
      {"builtin_", "oxahal::sim::detail::"},
      {"oxahal::sim::detail::setOverrideRaw(oxahal::sim::Fn, std::shared_ptr<void>)"},
      {}}},
    {"qv_hdi", {{}, {"qvhdi::sim::detail::"}, {}, {}}},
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

// The identifiers of the code (comments and literals left out) of every
// file under `dir`.
void collectIdentifiers(const std::string& dir, std::set<std::string>* out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (struct dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      collectIdentifiers(path, out);
      continue;
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    std::string word;
    for (size_t i = 0; i <= s.size(); ++i) {
      const char c = i < s.size() ? s[i] : ' ';
      if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
        i = s.find('\n', i);
        if (i == std::string::npos) break;
      } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
        i = s.find("*/", i + 2);
        if (i == std::string::npos) break;
        ++i;
      } else if (c == '"' || c == '\'') {
        for (++i; i < s.size() && s[i] != c; ++i) {
          if (s[i] == '\\') ++i;
        }
      } else if (isalnum(static_cast<unsigned char>(c)) || c == '_') {
        word += c;
        continue;
      }
      if (!word.empty() && !isdigit(static_cast<unsigned char>(word[0]))) out->insert(word);
      word.clear();
    }
  }
  closedir(d);
}

// The names under `prefix` that `symbol` (demangled) names and `declared`
// lacks: of each qualified name that starts with the prefix, every part
// up to a template argument list, a call or an operator.
std::vector<std::string> undeclaredNames(const std::string& symbol, const std::string& prefix,
                                         const std::set<std::string>& declared) {
  std::vector<std::string> missing;
  for (size_t at = symbol.find(prefix); at != std::string::npos; at = symbol.find(prefix, at + 1)) {
    size_t i = at + prefix.size();
    for (;;) {
      if (i < symbol.size() && symbol[i] == '~') ++i;
      size_t end = i;
      while (end < symbol.size() && (isalnum(static_cast<unsigned char>(symbol[end])) || symbol[end] == '_')) ++end;
      const std::string part = symbol.substr(i, end - i);
      if (part.empty() || part == "operator") break;
      if (!declared.count(part)) missing.push_back(symbol.substr(at, end - at));
      if (symbol.compare(end, 2, "::") != 0) break;
      i = end + 2;
    }
  }
  return missing;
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
  std::set<std::string> declared;
  if (!r.declaredPrefix.empty()) {
    collectIdentifiers(std::string(lib.sourceDir) + "/include", &declared);
    ASSERT_FALSE(declared.empty()) << "no public header under " << lib.sourceDir << "/include";
  }
  size_t wrong = 0;
  for (const auto& symbol : stb::testing::dynamicSymbols(lib.path)) {
    const std::string name = demangled(symbol);
    if (r.despite.count(name)) continue;
    const std::string marker = firstFound(name, markers);
    const bool outside = !r.only.empty() && !startsWithAny(name, r.only);
    std::vector<std::string> undeclared;
    if (!r.declaredPrefix.empty()) undeclared = undeclaredNames(name, r.declaredPrefix, declared);
    if (marker.empty() && !outside && undeclared.empty()) continue;
    // A library that exports its inside exports much of it: name a few.
    if (++wrong <= 5) {
      ADD_FAILURE() << lib.path << " exports " << name
                    << (!marker.empty()      ? " (" + marker + ")"
                        : !undeclared.empty() ? " (" + undeclared[0] + " is declared by no public header)"
                                              : std::string(" beyond its interface"));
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
