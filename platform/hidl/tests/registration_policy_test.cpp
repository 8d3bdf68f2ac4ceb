// The service manager's registrant file: who may register which name.
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <android/log.h>
#include <gtest/gtest.h>
#include <log/log_testing.h>
#include <stbroot/root_testing.h>
#include <stbtest/process.h>

#include "../tools/registration_policy.h"

namespace {

namespace st = stb::testing;
using hwsm::RegistrationPolicy;

constexpr uid_t kManager = 1000;

RegistrationPolicy policyOf(const std::string& text) {
  RegistrationPolicy p(kManager);
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (f == nullptr) {
    ADD_FAILURE() << "fmemopen";
    return p;
  }
  p.read(f, "registrants");
  fclose(f);
  return p;
}

struct Case {
  const char* what;
  uid_t uid;
  const char* name;
  bool allowed;
};

const char kFile[] =
    "# system services\n"
    "vendor.acme.ca@1.0::ICas 0 1013   # the CA service's user\n"
    "vendor.acme.ca@1.0::* 1013\n"
    "vendor.acme.ca@1.0::ICas 2000\n"  // adds up with the first line
    "stb.test@1.0::* 65534,65533\n"
    "stb.test@1.0::ITestService 65534\n"
    "\n"
    "   \t\n";

TEST(RegistrationPolicy, TheMostSpecificEntryDecidesElseOnlyRootAndTheManager) {
  const RegistrationPolicy p = policyOf(kFile);
  EXPECT_EQ(4u, p.entries());
  const Case cases[] = {
      {"listed on the name's own line", 1013, "vendor.acme.ca@1.0::ICas", true},
      {"listed on a second line of the name", 2000, "vendor.acme.ca@1.0::ICas", true},
      {"root, listed", 0, "vendor.acme.ca@1.0::ICas", true},
      {"the manager's uid, not listed", kManager, "vendor.acme.ca@1.0::ICas", false},
      {"the prefix gives another interface", 1013, "vendor.acme.ca@1.0::IDescrambler", true},
      {"root, not on the prefix's line", 0, "vendor.acme.ca@1.0::IDescrambler", false},
      {"the name's own line wins over the prefix", 65533, "stb.test@1.0::ITestService", false},
      {"the prefix for the rest of the package", 65533, "stb.test@1.0::ITestCallback", true},
      {"a prefix is not a name of another package", 1013, "vendor.acme.ca@1.1::ICas", false},
      {"no entry: root", 0, "android.hidl.base@1.0::IBase", true},
      {"no entry: the manager's uid", kManager, "vendor.other@1.0::IThing", true},
      {"no entry: another user", 65534, "vendor.other@1.0::IThing", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.allowed, p.mayRegister(c.uid, c.name)) << c.what;
}

TEST(RegistrationPolicy, LinesThatCannotBeReadAreLoggedWithTheirNumberAndGiveNothing) {
  android::logtest::LogCapture log;
  const RegistrationPolicy p = policyOf(
      "vendor.acme.ca@1.0::ICas\n"             // no uid
      "vendor.acme.ca@1.0::ICas root\n"        // not a number
      "vendor.acme.ca@1.0::ICas -1\n"          // not a number
      "vendor.acme.ca@1.0::ICas 4294967295\n"  // (uid_t)-1
      "vendor.acme/../x 1013\n"                // not an interface name
      "vendor.*.ca 1013\n"                     // '*' only at the end
      "vendor.acme.ca@1.0::ICas 1013\n" +      // line 7: read
      std::string(5000, 'x') + " 1013\n"       // too long
      "vendor.acme.ca@1.0::IDescrambler 1013\n");
  EXPECT_EQ(2u, p.entries());
  EXPECT_TRUE(p.mayRegister(1013, "vendor.acme.ca@1.0::ICas"));
  EXPECT_TRUE(p.mayRegister(1013, "vendor.acme.ca@1.0::IDescrambler"));
  for (int line = 1; line <= 6; ++line) {
    EXPECT_EQ(1u, log.count(ANDROID_LOG_ERROR, "hwservicemanager",
                            "registrants line " + std::to_string(line) +
                                ": not '<interface name or prefix*> <uid>...'; ignored"))
        << line;
  }
  EXPECT_EQ(1u, log.count(ANDROID_LOG_ERROR, "hwservicemanager",
                          "registrants line 8: longer than 4096 bytes; ignored"));
}

// The file is read under the root; none there: root and the manager only.
TEST(RegistrationPolicy, IsLoadedFromTheRoot) {
  st::TempDir dir;
  stb_root_set_for_testing(dir.path().c_str());
  RegistrationPolicy none(kManager);
  none.load();
  EXPECT_EQ(0u, none.entries());
  EXPECT_FALSE(none.mayRegister(65534, "stb.test@1.0::ITestService"));
  ASSERT_TRUE(st::writeFile(dir.file("vendor/etc/hwservice_registrants.conf"),
                            "stb.test@1.0::ITestService 65534\n"));
  RegistrationPolicy one(kManager);
  one.load();
  stb_root_set_for_testing(nullptr);
  EXPECT_EQ(1u, one.entries());
  EXPECT_TRUE(one.mayRegister(65534, "stb.test@1.0::ITestService"));
}

}  // namespace
