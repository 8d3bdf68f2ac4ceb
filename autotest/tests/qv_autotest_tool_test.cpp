// qv_autotest_tool run as a process over a private root (misc partition as a
// sparse file), a private property store and a log file.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <android/log.h>
#include <cutils/properties.h>
#include <cutils/properties_testing.h>
#include <gtest/gtest.h>
#include <log/log_testing.h>
#include <stbtest/process.h>

#include <cstring>

#include "fixtures.h"

namespace {

using qvtest::Bytes;
using stb::testing::RunResult;

constexpr off_t kImageOffset = 0x102000;
constexpr off_t kMagicOffset = 0x101000;
constexpr off_t kBlockOffset = 0x101200;

const char kHelp[] =
    "qv_adb usage:\n"
    "  -qv_adb read <output file>\n"
    "  -qv_adb   read adb key image from misc,save it to output file\n"
    "  -qv_adb write <key file>\n"
    "  -qv_adb   read adb key image from key file,check and write it to misc\n"
    "  -qv_adb erase\n"
    "  -qv_adb   erase adb key image in misc\n"
    "  -qv_adb check key\n"
    "  -qv_adb   check adb key image in misc,and save it to /data/qv_autotest/adb_keys\n"
    "  -qv_adb check service\n"
    "  -qv_adb   check adb key image in misc,decide whether enable adbd service\n"
    "  -qv_adb dump\n";

std::string adbKeyText() {
  std::string text = "QAAAA";
  for (int i = 0; text.size() < 700; ++i) text += char('A' + (i * 7) % 26);
  return text + "= factory@stb\n";
}

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string textOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

class ToolTest : public stb::testing::ProcessTest {
 protected:
  void SetUp() override {
    root = dir.file("root");
    props = dir.file("props");
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(props.c_str(), 0755), 0);
    property_set_dir_for_testing(props.c_str());
    misc = qvtest::makeMisc(root);
  }
  void TearDown() override {
    property_set_dir_for_testing(nullptr);
    ProcessTest::TearDown();
  }

  RunResult tool(std::vector<std::string> args, const std::string& path = HELPER_QV_AUTOTEST_TOOL_TESTKEY_PATH) {
    stb::testing::ChildOptions o;
    o.args = std::move(args);
    o.env = {{"STB_ROOT", root}, {"STB_PROPERTY_DIR", props}, {"STB_LOG_FILE", dir.file("log")}};
    return stb::testing::run(path, o);
  }
  std::vector<android::logtest::LogRecord> logs() {
    return android::logtest::readLogFile(dir.file("log"));
  }
  bool logged(int priority, const std::string& text) {
    for (auto& r : logs()) {
      if (r.tag == "qv_autotest" && r.priority == priority && r.text == text) return true;
    }
    return false;
  }
  std::string prop(const char* name) {
    char value[PROP_VALUE_MAX];
    property_get(name, value, "");
    return value;
  }
  void allowDevice(const uint8_t usage[4] = nullptr, bool padded = true) {
    static const uint8_t kFastboot[4] = {0, 1, 0, 0};
    ASSERT_EQ(property_set("ro.boot.otg_device", "1"), 0);
    qvtest::writeAt(misc, kMagicOffset, bytesOf("_KEY"));
    qvtest::writeAt(misc, kBlockOffset, qvtest::bootloaderBlock(usage ? usage : kFastboot, padded));
  }
  // A valid image with its trailing zero byte, stored in the misc area.
  Bytes putImage(const std::string& keyText, uint32_t minimum = 16) {
    Bytes image = qvtest::keyImage(minimum, qvtest::wrapKeyText(keyText), {0});
    qvtest::writeAt(misc, kImageOffset, image);
    return image;
  }
  static int exitCode(const RunResult& r) { return r.status.exited ? r.status.code : -1000; }

  std::string root, props, misc;
};

TEST_F(ToolTest, NoArgumentsPrintsEveryHelp) {
  RunResult r = tool({});
  EXPECT_EQ(exitCode(r), 252);
  EXPECT_EQ(r.out, std::string("velmorra autotest utils:\n") + kHelp);
  // INFO lines reach the Android log too; the help only standard output.
  EXPECT_TRUE(logged(ANDROID_LOG_INFO, "velmorra autotest utils:"));
  for (auto& rec : logs()) EXPECT_EQ(rec.text.find("usage"), std::string::npos) << rec.text;
}

TEST_F(ToolTest, ModuleIsFoundByBaseName) {
  putImage("abc", 3);
  const std::string expected = "dump adb key(3bytes):\n61 62 63 \n";
  RunResult direct = tool({"qv_adb", "dump"});
  EXPECT_EQ(exitCode(direct), 0);
  EXPECT_EQ(direct.out, expected);
  RunResult path = tool({"/system/bin/qv_adb", "dump"});
  EXPECT_EQ(exitCode(path), 0);
  EXPECT_EQ(path.out, expected);
  const std::string link = dir.file("qv_adb");
  ASSERT_EQ(symlink(HELPER_QV_AUTOTEST_TOOL_TESTKEY_PATH, link.c_str()), 0);
  RunResult linked = tool({"dump"}, link);
  EXPECT_EQ(exitCode(linked), 0);
  EXPECT_EQ(linked.out, expected);

  RunResult unknown = tool({"qv_nothing", "dump"});
  EXPECT_EQ(exitCode(unknown), 252);
  EXPECT_EQ(unknown.out, std::string("velmorra autotest utils:\n") + kHelp);
  const std::string other = dir.file("other");
  ASSERT_EQ(symlink(HELPER_QV_AUTOTEST_TOOL_TESTKEY_PATH, other.c_str()), 0);
  EXPECT_EQ(exitCode(tool({"dump"}, other)), 252);
}

TEST_F(ToolTest, WrongUsePrintsHelp) {
  const std::vector<std::vector<std::string>> cases = {
      {"qv_adb"}, {"qv_adb", "read"}, {"qv_adb", "write"}, {"qv_adb", "check"},
      {"qv_adb", "check", "keys"}, {"qv_adb", "frob"}, {"qv_adb", "DUMP"}};
  for (const auto& args : cases) {
    RunResult r = tool(args);
    EXPECT_EQ(exitCode(r), 252) << args.back();
    EXPECT_EQ(r.out, kHelp) << args.back();
  }
}

TEST_F(ToolTest, DumpRendersKeyTextAndLogsVerboseOnlyToLog) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += char(i + 1);
  putImage(text, 20);
  RunResult r = tool({"qv_adb", "dump"});
  EXPECT_EQ(exitCode(r), 0);
  EXPECT_EQ(r.out,
            "dump adb key(20bytes):\n"
            "01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 \n"
            "11 12 13 14 \n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(logged(ANDROID_LOG_VERBOSE, "velmorra::autotest::adb::Adb::runCommand("));
  EXPECT_TRUE(logged(ANDROID_LOG_VERBOSE, "rsaKeySize="));
  EXPECT_TRUE(logged(ANDROID_LOG_VERBOSE, "512"));
  EXPECT_TRUE(logged(ANDROID_LOG_INFO, "dump adb key("));
}

TEST_F(ToolTest, InvalidImagesAreRefused) {
  const std::string key = adbKeyText();
  struct Case {
    const char* name;
    Bytes image;
    int code;
    std::string err;      // contained in standard error
    std::string debugLog; // a DEBUG entry, never on the streams
  };
  Bytes badCrc = qvtest::keyImage(16, qvtest::wrapKeyText(key), {0});
  uint32_t goodCrc = qvtest::le32(badCrc.data() + qvtest::le32(badCrc.data()) - 4);
  badCrc[100] ^= 0x40;
  char crcText[64];
  snprintf(crcText, sizeof(crcText), "invalid crc %x,expect %x\n",
           qvtest::crc(Bytes(badCrc.begin(), badCrc.begin() + qvtest::le32(badCrc.data()) - 4)),
           goodCrc);
  Bytes garbage = qvtest::wrapKeyText(key);
  garbage[600] ^= 0x01;  // second block no longer opens under the public key
  Bytes sixHundred(600, 0x33);
  const Case cases[] = {
      {"erased", Bytes(4096, 0), 255, "", "invlaid key image length parsed(0),expect (12,4096)"},
      {"crc", badCrc, 255, crcText, ""},
      {"short key", qvtest::keyImage(uint32_t(key.size() + 1), qvtest::wrapKeyText(key), {0}), 255,
       "invalid adb key size,expect " + std::to_string(key.size() + 1) + ",real " +
           std::to_string(key.size()) + "\n",
       ""},
      {"unaligned", qvtest::keyImage(0, sixHundred, {0}), 255,
       "invalid key size 600,must be 512-byte aligned\n", ""},
      {"bad block", qvtest::keyImage(0, garbage, {0}), 255, "RSA_public_decrypt() failed\n", ""},
  };
  for (const Case& c : cases) {
    qvtest::writeAt(misc, kImageOffset, Bytes(4096, 0));
    qvtest::writeAt(misc, kImageOffset, c.image);
    RunResult r = tool({"qv_adb", "dump"});
    EXPECT_EQ(exitCode(r), c.code) << c.name;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    if (!c.debugLog.empty()) {
      bool found = false;
      std::string joined;
      for (auto& rec : logs()) {
        if (rec.priority == ANDROID_LOG_DEBUG) joined += rec.text;
      }
      found = joined.find(c.debugLog) != std::string::npos;
      EXPECT_TRUE(found) << c.name << ": " << joined;
      EXPECT_EQ(r.err.find("invlaid"), std::string::npos);
    }
  }
}

TEST_F(ToolTest, TwoBlockImageUnwrapsToConcatenation) {
  const std::string key = adbKeyText();
  Bytes image = putImage(key);
  EXPECT_EQ(qvtest::le32(image.data()), 1036u);
  ASSERT_EQ(mkdir((root + "/mnt").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/mnt/qv_autotest").c_str(), 0755), 0);
  allowDevice();
  RunResult r = tool({"qv_adb", "check", "key"});
  EXPECT_EQ(exitCode(r), 0) << r.err;
  EXPECT_EQ(stb::testing::readFile(root + "/mnt/qv_autotest/adb_keys"), key);
  struct stat st;
  ASSERT_EQ(stat((root + "/mnt/qv_autotest/adb_keys").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_EQ(prop("ro.vendor.autotest.enable"), "true");
}

TEST_F(ToolTest, ReadSavesRawImageWithTrailingText) {
  Bytes image = qvtest::keyImage(3, qvtest::wrapKeyText("abc"), bytesOf(std::string("abcdefg") + '\0'));
  ASSERT_EQ(qvtest::le32(image.data()), 524u);
  qvtest::writeAt(misc, kImageOffset, image);
  const std::string out = dir.file("image.bin");
  // An existing, longer file is replaced entirely.
  ASSERT_TRUE(stb::testing::writeFile(out, std::string(5000, 'x')));
  RunResult r = tool({"qv_adb", "read", out});
  EXPECT_EQ(exitCode(r), 0) << r.err;
  std::string saved = stb::testing::readFile(out);
  EXPECT_EQ(saved.size(), 532u);
  EXPECT_EQ(bytesOf(saved), image);

  const std::string fresh = dir.file("fresh.bin");
  EXPECT_EQ(exitCode(tool({"qv_adb", "read", fresh})), 0);
  struct stat st;
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);

  RunResult bad = tool({"qv_adb", "read", dir.file("no/such/dir/file")});
  EXPECT_EQ(exitCode(bad), 254);
  EXPECT_NE(bad.err.find("open " + dir.file("no/such/dir/file") + " failed\n"), std::string::npos);
}

TEST_F(ToolTest, WriteStoresValidImageOnly) {
  const Bytes pattern(4096, 0xEE);
  Bytes image = qvtest::keyImage(3, qvtest::wrapKeyText("abc"), {0});
  ASSERT_EQ(image.size(), 525u);
  const std::string file = dir.file("key.img");

  struct Case {
    const char* name;
    Bytes content;
    int code;
    std::string err;
    bool stored;
  };
  const Case cases[] = {
      {"exact length", Bytes(image.begin(), image.end() - 1), 255,
       "invalid key image\nwriteKey failed\n", false},
      {"too long", Bytes(5000, 0), 255, "key file length 5000 error!expect <=4096\n", false},
      {"valid", image, 0, "", true},
  };
  for (const Case& c : cases) {
    qvtest::writeAt(misc, kImageOffset, pattern);
    ASSERT_TRUE(stb::testing::writeFile(file, textOf(c.content)));
    RunResult r = tool({"qv_adb", "write", file});
    EXPECT_EQ(exitCode(r), c.code) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    Bytes area = qvtest::readAt(misc, kImageOffset, 4096);
    Bytes expected = pattern;
    if (c.stored) std::copy(image.begin(), image.end(), expected.begin());
    EXPECT_EQ(area, expected) << c.name;
  }
  // The exact-length file was refused for its length (a debug line, log only).
  bool lengthLogged = false;
  std::string debugText;
  for (auto& rec : logs()) {
    if (rec.priority == ANDROID_LOG_DEBUG) debugText += rec.text;
  }
  lengthLogged = debugText.find("invlaid key image length parsed(524),expect (12,4096)") !=
                 std::string::npos;
  EXPECT_TRUE(lengthLogged) << debugText;

  RunResult missing = tool({"qv_adb", "write", dir.file("missing")});
  EXPECT_EQ(exitCode(missing), 254);
  EXPECT_EQ(missing.err, "open " + dir.file("missing") + " failed\n");
}

TEST_F(ToolTest, EraseClearsArea) {
  putImage("abc", 3);
  RunResult r = tool({"qv_adb", "erase"});
  EXPECT_EQ(exitCode(r), 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(qvtest::readAt(misc, kImageOffset, 4096), Bytes(4096, 0));
  EXPECT_EQ(exitCode(tool({"qv_adb", "dump"})), 255);
}

TEST_F(ToolTest, NoMiscDevice) {
  ASSERT_EQ(unlink(misc.c_str()), 0);
  RunResult r = tool({"qv_adb", "dump"});
  EXPECT_EQ(exitCode(r), 254);
  EXPECT_EQ(r.err, "read key image failed\n");
  ASSERT_EQ(property_set("ro.boot.otg_device", "1"), 0);
  RunResult check = tool({"qv_adb", "check", "service"});
  EXPECT_EQ(exitCode(check), 255);
  EXPECT_EQ(check.err, "mustn't enable adbd service\n");
}

TEST_F(ToolTest, CheckKeyOnDeviceNotAllowedRemovesFactoryFile) {
  putImage(adbKeyText());
  const std::string factory = root + "/mnt/qv_autotest/adb_keys";
  ASSERT_TRUE(stb::testing::writeFile(factory, "old key"));
  const uint8_t fastboot[4] = {0, 1, 0, 0};
  qvtest::writeAt(misc, kMagicOffset, bytesOf("_KEY"));
  qvtest::writeAt(misc, kBlockOffset, qvtest::bootloaderBlock(fastboot));
  ASSERT_EQ(property_set("ro.boot.otg_device", "0"), 0);
  RunResult r = tool({"qv_adb", "check", "key"});
  EXPECT_EQ(exitCode(r), 255);
  EXPECT_EQ(r.err, "mustn't enable adbd service\n");
  EXPECT_NE(access(factory.c_str(), F_OK), 0);
  EXPECT_EQ(prop("ro.vendor.autotest.enable"), "");
}

TEST_F(ToolTest, CheckServiceNeedsSignedFastbootKey) {
  const std::string key = adbKeyText();
  putImage(key);
  ASSERT_EQ(mkdir((root + "/data").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/data/misc").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/data/misc/adb").c_str(), 0755), 0);
  const std::string adbd = root + "/data/misc/adb/adb_keys";

  const uint8_t copyKey[4] = {1, 0, 0, 0};
  const uint8_t fastboot[4] = {0, 1, 0, 0};
  allowDevice(copyKey);
  RunResult refused = tool({"qv_adb", "check", "service"});
  EXPECT_EQ(exitCode(refused), 255);
  EXPECT_EQ(refused.err, "mustn't enable adbd service\n");

  // Usage bytes that say FASTBOOT in a block without the signature padding.
  qvtest::writeAt(misc, kBlockOffset, qvtest::bootloaderBlock(fastboot, false));
  RunResult unpadded = tool({"qv_adb", "check", "service"});
  EXPECT_EQ(exitCode(unpadded), 255);
  EXPECT_NE(unpadded.err.find("mustn't enable adbd service\n"), std::string::npos);
  EXPECT_NE(access(adbd.c_str(), F_OK), 0);
  EXPECT_EQ(prop("persist.sys.usb.config"), "");

  qvtest::writeAt(misc, kBlockOffset, qvtest::bootloaderBlock(fastboot));
  RunResult ok = tool({"qv_adb", "check", "service"});
  EXPECT_EQ(exitCode(ok), 0) << ok.err;
  EXPECT_EQ(stb::testing::readFile(adbd), key);
  EXPECT_EQ(prop("persist.sys.usb.config"), "adb");
}

TEST_F(ToolTest, CheckServiceRewritesOnlyDifferentKeyFile) {
  const std::string key = adbKeyText();
  putImage(key);
  allowDevice();
  const std::string adbd = root + "/data/misc/adb/adb_keys";
  ASSERT_TRUE(stb::testing::writeFile(adbd, key));
  struct timeval old[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(utimes(adbd.c_str(), old), 0);
  EXPECT_EQ(exitCode(tool({"qv_adb", "check", "service"})), 0);
  struct stat st;
  ASSERT_EQ(stat(adbd.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000) << "an identical key file is left alone";
  EXPECT_EQ(prop("persist.sys.usb.config"), "adb");

  // Same size and same CRC-32, other bytes: replaced.
  Bytes forged = bytesOf(key);
  forged[10] ^= 0x20;
  qvtest::forceCrc(forged, qvtest::crc(bytesOf(key)));
  ASSERT_EQ(qvtest::crc(forged), qvtest::crc(bytesOf(key)));
  ASSERT_NE(forged, bytesOf(key));
  ASSERT_TRUE(stb::testing::writeFile(adbd, textOf(forged)));
  EXPECT_EQ(exitCode(tool({"qv_adb", "check", "service"})), 0);
  EXPECT_EQ(stb::testing::readFile(adbd), key);
}

TEST_F(ToolTest, BuildWithoutKeysRefusesEveryCheck) {
  putImage(adbKeyText());
  allowDevice();
  RunResult dump = tool({"qv_adb", "dump"}, HELPER_QV_AUTOTEST_TOOL_PATH);
  EXPECT_EQ(exitCode(dump), 255);
  EXPECT_EQ(dump.err, "PEM_read_bio_RSA_PUBKEY() failed\n");
  RunResult service = tool({"qv_adb", "check", "service"}, HELPER_QV_AUTOTEST_TOOL_PATH);
  EXPECT_EQ(exitCode(service), 255);
  EXPECT_EQ(service.err, "mustn't enable adbd service\n");
  EXPECT_EQ(prop("persist.sys.usb.config"), "");
}

}  // namespace
