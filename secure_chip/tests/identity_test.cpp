// Device identity on a fixture root.
#include <stbroot/root_testing.h>
#include <stbtest/process.h>
#include <sys/utsname.h>

#include <cstring>

#include "fixture.h"

namespace orvtest {
namespace {

class IdentityTest : public CaTest {
 protected:
  void SetUp() override {
    CaTest::SetUp();
    stb_root_set_for_testing(dir.path().c_str());
  }
  void TearDown() override {
    CaTest::TearDown();
    stb_root_set_for_testing(nullptr);
  }
  void cmdline(const std::string& text) { ASSERT_TRUE(stb::testing::writeFile(dir.file("proc/cmdline"), text)); }
  stb::testing::TempDir dir;
};

TEST_F(IdentityTest, OuiAndNullArguments) {
  uint32_t oui = 0;
  EXPECT_EQ(zvp_get_soc_oui(&oui), 0);
  EXPECT_EQ(oui, 0x1CA4A0u);
  EXPECT_TRUE(logged("[ZVP]--zvp_get_soc_oui() Exit, ret:0\n"));
  EXPECT_EQ(zvp_get_soc_oui(nullptr), -1);
  EXPECT_EQ(zvp_get_stb_model(nullptr), -1);
  EXPECT_EQ(zvp_get_stb_mac_address(nullptr), -1);
  EXPECT_TRUE(loggedContaining("zvp_get_stb_model, Null pointer. Line "));
}

TEST_F(IdentityTest, ModelAndSerialFromTheKernelCommandLine) {
  struct Case {
    const char* cmdline;
    int modelRet;
    const char* model;
    int serialRet;
    const char* serial;
  } cases[] = {
      {"console=ttyS0 serialno = ABCDEFG123 quiet\n", 0, "ABCDE", 0, "ABCDEFG123"},
      {"console=ttyS0 serialno=XYZ\n", -1, "UnKnown", 0, "XYZ"},
      {"console=ttyS0 serialno:ABCDEFG\n", -1, "UnKnown", -1, "UnKnown"},
      {"console=ttyS0 quiet\n", -1, "UnKnown", -1, "UnKnown"},
      {"", -1, "UnKnown", -1, "UnKnown"},
  };
  for (auto& c : cases) {
    cmdline(c.cmdline);
    char model[64] = {}, serial[64] = {};
    EXPECT_EQ(zvp_get_stb_model(model), c.modelRet) << c.cmdline;
    EXPECT_STREQ(model, c.model) << c.cmdline;
    EXPECT_EQ(zvp_get_stb_serial_number(serial), c.serialRet) << c.cmdline;
    EXPECT_STREQ(serial, c.serial) << c.cmdline;
  }
  EXPECT_TRUE(logged("[ZVP]serialno is not assigned.\n"));
  EXPECT_TRUE(logged("[ZVP]cmdline does not contain serialno.\n"));
  // A value of 64 characters or more ends at 64.
  cmdline("serialno=" + std::string(80, 'S') + "\n");
  char serial[65] = {};
  EXPECT_EQ(zvp_get_stb_serial_number(serial), 0);
  EXPECT_EQ(std::string(serial), std::string(64, 'S'));
  EXPECT_TRUE(logged("[ZVP]valbuf exceeds the maximum length.\n"));
}

TEST_F(IdentityTest, MacAddressFromTheInterfaceAddressFile) {
  uint8_t mac[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_EQ(zvp_get_stb_mac_address(mac), -1) << "no interface";
  ASSERT_TRUE(stb::testing::writeFile(dir.file("sys/class/net/eth0/address"), "00:11:22:aa:bb:cc\n"));
  EXPECT_EQ(zvp_get_stb_mac_address(mac), 0);
  EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), bytes({0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC}));
  ASSERT_TRUE(stb::testing::writeFile(dir.file("sys/class/net/eth0/address"), "garbage\n"));
  uint8_t keep[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(zvp_get_stb_mac_address(keep), -1);
  EXPECT_EQ(std::vector<uint8_t>(keep, keep + 6), bytes({1, 2, 3, 4, 5, 6})) << "nothing written";
  EXPECT_TRUE(logged("[ZVP]cmdline does not contain mac addr.\n"));
}

TEST_F(IdentityTest, SoftwareVersionIsTheKernelVersion) {
  struct utsname u;
  ASSERT_EQ(uname(&u), 0);
  std::vector<char> out(4096, 0);
  EXPECT_EQ(zvp_get_stb_software_version(out.data()), 0);
  EXPECT_STREQ(out.data(), u.version);
}

TEST_F(IdentityTest, ChipsetIdentifierFromChipId) {
  ta->setChipId({{1, 2, 3, 4, 0xA5, 0x5A, 0x0F, 0xF0}});
  char out[9] = {};
  EXPECT_EQ(zvp_get_chipset_identifier(out), 0);
  EXPECT_STREQ(out, "a55a0ff0");
  stb::tee::failCommand(0, TEEC_ERROR_GENERIC);
  char bad[9] = {};
  EXPECT_EQ(zvp_get_chipset_identifier(bad), -1);
  EXPECT_STREQ(bad, "UnKnown");
}

TEST_F(IdentityTest, ChipsetModelFromSystemInformation) {
  sysinfo->setRecords({{"board", "x"}, {"CPU Version", "Orvane STB-1"}, {"cpu version", "other"}});
  char out[129] = {};
  EXPECT_EQ(zvp_get_chipset_model(out), 0);
  EXPECT_STREQ(out, "Orvane STB-1");
  EXPECT_TRUE(logged("[ZVP]--zvp_get_chipset_model() i=1, found_flg=1\n"));
  auto inv = stb::tee::invocations().back();
  EXPECT_EQ(stb::tee::uuidText(inv.uuid), "7a7050be-b5f8-4c06-81ca-523ab202a38a");
  EXPECT_EQ(inv.cmd, 5u);
  EXPECT_EQ(inv.paramTypes, 0x0007u);
  EXPECT_EQ(inv.params[0].size, 6144u);
  EXPECT_EQ(stb::tee::liveSessions(), 0);

  // A value filling all 128 bytes without a terminator: 128 bytes copied.
  std::vector<uint8_t> raw(6144, 0);
  std::memcpy(raw.data(), "cpu version", 11);
  std::memset(raw.data() + 64, 'V', 128);
  std::memcpy(raw.data() + 192, "next", 4);
  sysinfo->setRawTable(raw);
  char full[200] = {};
  EXPECT_EQ(zvp_get_chipset_model(full), 0);
  EXPECT_EQ(std::string(full), std::string(128, 'V'));

  sysinfo->setRecords({});
  char none[129] = {};
  EXPECT_EQ(zvp_get_chipset_model(none), -1);
  EXPECT_STREQ(none, "UnKnown");
  EXPECT_TRUE(logged("[ZVP]--zvp_get_chipset_model() i=0, found_flg=0\n"));

  stb::tee::failNextOpenSession(TEEC_ERROR_BUSY);
  EXPECT_EQ(zvp_get_chipset_model(none), -1);
  EXPECT_TRUE(loggedContaining("[ZVP]TEEC_Opensession failed with code 0xffff000dorigin 0x3.\n"));
  EXPECT_EQ(stb::tee::liveContexts(), 0);
}

}  // namespace
}  // namespace orvtest
