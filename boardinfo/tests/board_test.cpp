// The IBoard service object in this process: component descriptions, the
// provisioning check and the USB mode switch, with lambda result callbacks.
#include <boardinfo/Board.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <media/NdkMediaDrm.h>
#include <mediandk/mediadrm_testing.h>

#include "reader_support.h"

namespace {

using namespace vendor::velmorra::hardware::boardinfo;
using ::android::sp;
using ::android::hardware::hidl_string;
using boardinfo_test::BoardRoot;
using boardinfo_test::finishes;
using boardinfo_test::Odd;
using implementation::Board;
using V1_0::ComponentType;
using V1_0::Result;
using Lines = std::vector<std::string>;

const AMediaUUID kPlayReady = {0x9A, 0x04, 0xF0, 0x79, 0x98, 0x40, 0x42, 0x86,
                               0xAB, 0x92, 0xE6, 0x5B, 0xE0, 0x88, 0x5F, 0x95};
constexpr const char* kProvisioningDir = "/data/vendor/mediadrm/playready";
constexpr const char* kStore = "/data/vendor/mediadrm/playready/playready.hds";
constexpr const char* kOtgFirst = "/sys/devices/platform/soc/fe03a080.usb3phy/otg_mode";
constexpr const char* kOtgSecond = "/sys/devices/platform/ffe09080.usb3phy/otg_mode";

struct Answer {
  int calls = 0;
  Result result = Result::SUCCESS;
  std::string text;
  auto callback() {
    return [this](Result r, const hidl_string& t) {
      ++calls;
      result = r;
      text = std::string(t.c_str(), t.size());
    };
  }
};

class BoardService : public BoardRoot {
 protected:
  void SetUp() override {
    BoardRoot::SetUp();
    stb::mediadrm::reset();
    board = new Board();
  }
  void TearDown() override {
    board.clear();
    EXPECT_EQ(stb::mediadrm::liveObjects(), 0u);
    stb::mediadrm::reset();
    BoardRoot::TearDown();
  }
  sp<Board> board;
};

// ---- getHwInfo

struct HwCase {
  const char* name;
  uint32_t type;
  bool withTokens;  // command line tokens and a tuner property present
  Result result;
  const char* text;
};
void PrintTo(const HwCase& c, std::ostream* os) { *os << c.name; }

class BoardHwInfo : public BoardService, public ::testing::WithParamInterface<HwCase> {};

TEST_P(BoardHwInfo, Answer) {
  const HwCase& c = GetParam();
  if (c.withTokens) {
    put("/proc/cmdline", "CPU=acme:c100:r2 DDR=LPDDR4:2GB FLASH=15:m1:8GB:x\n");
    put("/sys/class/mmc_host/mmc0/mmc0:0001/life_time", "0x02 0x03\n");
    put("/sys/class/mmc_host/mmc0/mmc0:0001/pre_eol_info", "0x01\n");
    ASSERT_EQ(property_set("ro.vendor.velmorradigital.tuner0", "mxl:m603"), 0);
  } else {
    put("/proc/cmdline", "console=ttyS0\n");
  }
  Answer a;
  ASSERT_TRUE(board->getHwInfo(static_cast<ComponentType>(c.type), a.callback()).isOk());
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(a.result, c.result);
  EXPECT_EQ(a.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoardHwInfo,
    ::testing::Values(
        HwCase{"Cpu", 0, true, Result::SUCCESS, "Manufacture[acme],Model[c100],PartNum[r2],"},
        HwCase{"CpuWithoutToken", 0, false, Result::NO_DATA, ""},
        HwCase{"Flash", 1, true, Result::SUCCESS,
               "Manufacture[15],Model[m1],Capacity[8GB],Life[0x010x020x03],"},
        HwCase{"FlashWithoutToken", 1, false, Result::NO_DATA, ""},
        HwCase{"Ddr", 2, true, Result::SUCCESS, "Type[LPDDR4],Capacity[2GB],"},
        HwCase{"DdrWithoutToken", 2, false, Result::NO_DATA, ""},
        HwCase{"Frontend", 3, true, Result::SUCCESS, "Manufacture[MaxLinear],Model[m603],"},
        HwCase{"FrontendWithoutProperty", 3, false, Result::NO_DATA, ""},
        HwCase{"TypeFour", 4, true, Result::INVALID_ARGUMENT, ""},
        HwCase{"TypeSeven", 7, true, Result::INVALID_ARGUMENT, ""},
        HwCase{"LargestType", 0xFFFFFFFFu, true, Result::INVALID_ARGUMENT, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A description too long for one reply is logged (the transport refuses it).
TEST_F(BoardService, DescriptionOverTheLargestReply) {
  const std::string maker(1024 * 1024 - 100, 'a');
  put("/proc/cmdline", "FLASH=" + maker + ":m:c:x\n");
  Answer a;
  ASSERT_TRUE(board->getHwInfo(ComponentType::FLASH, a.callback()).isOk());
  EXPECT_EQ(a.result, Result::SUCCESS);
  EXPECT_EQ(a.text, "Manufacture[" + maker + "],Model[m],Capacity[c],Life[],");
  ASSERT_FALSE(errors().empty());
  EXPECT_EQ(errors().back(), "description of " + std::to_string(a.text.size()) +
                                 " bytes does not fit in one reply (at most 1048576 bytes)");
}

// ---- getDeviceInfo: the provisioning matrix

enum class Drm { None, PropertyFails, Readable };
enum class Store { Present, Absent, NoDirectory };

struct ProvisioningCase {
  const char* name;
  Drm drm;
  Store store;
  Result result;
  const char* usage;
  Lines errors;
};
void PrintTo(const ProvisioningCase& c, std::ostream* os) { *os << c.name; }

class BoardProvisioning : public BoardService, public ::testing::WithParamInterface<ProvisioningCase> {};

TEST_P(BoardProvisioning, Answer) {
  const ProvisioningCase& c = GetParam();
  if (c.drm != Drm::None) stb::mediadrm::addScheme(kPlayReady);
  if (c.drm == Drm::PropertyFails) stb::mediadrm::setPropertyError("appUsageStatistics", AMEDIA_DRM_NOT_PROVISIONED);
  if (c.drm == Drm::Readable) stb::mediadrm::setProperty("appUsageStatistics", "plays=3 'x'");
  if (c.store == Store::Present) put(kStore, "store");
  if (c.store == Store::Absent) put(std::string(kProvisioningDir) + "/other", "");
  if (c.store != Store::NoDirectory) {
    ASSERT_EQ(chmod(rooted(kProvisioningDir).c_str(), 0777), 0);
  }

  Answer a;
  ASSERT_TRUE(board->getDeviceInfo("playready", a.callback()).isOk());
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(a.result, c.result);
  EXPECT_EQ(a.text, c.usage);
  EXPECT_EQ(errors(), c.errors);
  if (c.store != Store::NoDirectory) {
    struct stat st {};
    ASSERT_EQ(stat(rooted(kProvisioningDir).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
  }
  Lines debug = lines(ANDROID_LOG_DEBUG);
  const Lines expectedDebug =
      c.drm == Drm::Readable
          ? Lines{"AMediaDrm_getPropertyString(appUsageStatistics) success, pr_app_usage is 'plays=3 'x''"}
          : Lines{};
  EXPECT_EQ(debug, expectedDebug);
}

const char* const kNoPlugin = "AMediaDrm_createByUUID failed";
const char* const kNotProvisioned = "AMediaDrm_getPropertyString(appUsageStatistics) failed, status is ffffb1df";
const char* const kNoStore = "test /data/vendor/mediadrm/playready/playready.hds exist fail.";
const char* const kNoStoreCall = "access /data/vendor/mediadrm/playready/playready.hds: No such file or directory";
const char* const kNoChmod = "chmod /data/vendor/mediadrm/playready fail.";
const char* const kNoChmodCall = "chmod /data/vendor/mediadrm/playready: No such file or directory";

INSTANTIATE_TEST_SUITE_P(
    Cases, BoardProvisioning,
    ::testing::Values(
        ProvisioningCase{"NoPluginStorePresent", Drm::None, Store::Present, Result::SUCCESS, "", {kNoPlugin}},
        ProvisioningCase{"NoPluginStoreAbsent", Drm::None, Store::Absent, Result::FAILED, "",
                         {kNoPlugin, kNoStore, kNoStoreCall}},
        ProvisioningCase{"PropertyFailsStorePresent", Drm::PropertyFails, Store::Present, Result::SUCCESS, "",
                         {kNotProvisioned}},
        ProvisioningCase{"PropertyFailsStoreAbsent", Drm::PropertyFails, Store::Absent, Result::FAILED, "",
                         {kNotProvisioned, kNoStore, kNoStoreCall}},
        ProvisioningCase{"ReadableStorePresent", Drm::Readable, Store::Present, Result::SUCCESS, "plays=3 'x'", {}},
        ProvisioningCase{"ReadableStoreAbsent", Drm::Readable, Store::Absent, Result::FAILED, "plays=3 'x'",
                         {kNoStore, kNoStoreCall}},
        ProvisioningCase{"ReadableNoDirectory", Drm::Readable, Store::NoDirectory, Result::FAILED, "plays=3 'x'",
                         {kNoChmod, kNoChmodCall}},
        ProvisioningCase{"NoPluginNoDirectory", Drm::None, Store::NoDirectory, Result::FAILED, "",
                         {kNoPlugin, kNoChmod, kNoChmodCall}}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the exact name is served; nothing is checked for another.
TEST_F(BoardService, OtherDeviceNamesAreInvalid) {
  stb::mediadrm::addScheme(kPlayReady);
  stb::mediadrm::setProperty("appUsageStatistics", "u");
  put(kStore, "store");
  const std::vector<std::string> names = {"PlayReady", "playready ", "", std::string("playready\0x", 11), "usb"};
  for (const std::string& name : names) {
    Answer a;
    ASSERT_TRUE(board->getDeviceInfo(name, a.callback()).isOk());
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(a.result, Result::INVALID_ARGUMENT) << name;
    EXPECT_EQ(a.text, "");
  }
  EXPECT_TRUE(log.withTag("BI_SERVER").empty());
}

// ---- setDeviceInfo: the USB mode

constexpr const char* kAbsent = nullptr;

struct UsbCase {
  const char* name;
  std::string device;
  std::string value;
  const char* first;   // initial contents of the two mode files (kAbsent: none)
  const char* second;
  const char* firstAfter;
  const char* secondAfter;
  Lines errors;
  Lines infos;
};
void PrintTo(const UsbCase& c, std::ostream* os) { *os << c.name; }

class BoardUsbMode : public BoardService, public ::testing::WithParamInterface<UsbCase> {};

TEST_P(BoardUsbMode, Switch) {
  const UsbCase& c = GetParam();
  if (c.first != kAbsent) put(kOtgFirst, c.first);
  if (c.second != kAbsent) put(kOtgSecond, c.second);
  Result r = board->setDeviceInfo(c.device, c.value);
  EXPECT_EQ(r, Result::SUCCESS);
  if (c.first != kAbsent) {
    EXPECT_EQ(stb::testing::readFile(rooted(kOtgFirst)), c.firstAfter);
  }
  if (c.second != kAbsent) {
    EXPECT_EQ(stb::testing::readFile(rooted(kOtgSecond)), c.secondAfter);
  }
  EXPECT_EQ(errors(), c.errors);
  EXPECT_EQ(lines(ANDROID_LOG_INFO), c.infos);
}

const char* const kInvalid = "invalid mode";
const Lines kHostOk = {"swicth to HOST ok", "swicth to HOST ok"};

INSTANTIATE_TEST_SUITE_P(
    Cases, BoardUsbMode,
    ::testing::Values(
        UsbCase{"Host", "usb", R"({"mode":"HOST"})", "", "", "HOST", "HOST", {}, kHostOk},
        UsbCase{"DeviceOverHost", "usb", R"({"mode":"DEVICE"})", "HOST", "HOST\n", "DEVICE", "DEVICE", {},
                {"swicth to DEVICE ok", "swicth to DEVICE ok"}},
        UsbCase{"HostOverDeviceInARegularFile", "usb", R"({"mode":"HOST"})", "DEVICE", "", "HOSTCE", "HOST",
                {"swicth to HOST failed"}, {"swicth to HOST ok"}},
        UsbCase{"LowerCase", "usb", R"({"mode":"host"})", "DEVICE", "DEVICE", "DEVICE", "DEVICE", {kInvalid}, {}},
        UsbCase{"Number", "usb", R"({"mode":1})", "DEVICE", "DEVICE", "DEVICE", "DEVICE", {kInvalid}, {}},
        UsbCase{"ArrayMember", "usb", R"({"mode":["HOST"]})", "DEVICE", "DEVICE", "DEVICE", "DEVICE", {kInvalid}, {}},
        UsbCase{"ObjectMember", "usb", R"({"mode":{"HOST":1}})", "DEVICE", "DEVICE", "DEVICE", "DEVICE", {kInvalid},
                {}},
        UsbCase{"NullMember", "usb", R"({"mode":null})", "DEVICE", "DEVICE", "DEVICE", "DEVICE", {kInvalid}, {}},
        UsbCase{"MissingMember", "usb", R"({"state":"HOST"})", "DEVICE", "DEVICE", "DEVICE", "DEVICE", {kInvalid}, {}},
        UsbCase{"ArrayDocument", "usb", "[1]", "DEVICE", "DEVICE", "DEVICE", "DEVICE", {kInvalid}, {}},
        UsbCase{"StringDocument", "usb", R"("HOST")", "DEVICE", "DEVICE", "DEVICE", "DEVICE", {kInvalid}, {}},
        UsbCase{"NotJson", "usb", "mode=HOST", "DEVICE", "DEVICE", "DEVICE", "DEVICE", {kInvalid}, {}},
        UsbCase{"Empty", "usb", "", "DEVICE", "DEVICE", "DEVICE", "DEVICE", {kInvalid}, {}},
        UsbCase{"TooDeep", "usb", std::string(5000, '['), "DEVICE", "DEVICE", "DEVICE", "DEVICE", {kInvalid}, {}},
        UsbCase{"WithComment", "usb", "/* switch */ {\"mode\":\"HOST\"} // now", "", "", "HOST", "HOST", {}, kHostOk},
        UsbCase{"OtherName", "wifi", R"({"mode":"HOST"})", "DEVICE", "DEVICE", "DEVICE", "DEVICE", {}, {}},
        UsbCase{"OtherNameNotJson", "USB", "{{{", "DEVICE", "DEVICE", "DEVICE", "DEVICE", {}, {}},
        UsbCase{"FirstFileMissing", "usb", R"({"mode":"DEVICE"})", kAbsent, "HOST", "", "DEVICE",
                {"open otg path:/sys/devices/platform/soc/fe03a080.usb3phy/otg_mode fail!",
                 "open /sys/devices/platform/soc/fe03a080.usb3phy/otg_mode: No such file or directory"},
                {"swicth to DEVICE ok"}},
        UsbCase{"NoModeFile", "usb", R"({"mode":"HOST"})", kAbsent, kAbsent, "", "",
                {"open otg path:/sys/devices/platform/soc/fe03a080.usb3phy/otg_mode fail!",
                 "open /sys/devices/platform/soc/fe03a080.usb3phy/otg_mode: No such file or directory",
                 "open otg path:/sys/devices/platform/ffe09080.usb3phy/otg_mode fail!",
                 "open /sys/devices/platform/ffe09080.usb3phy/otg_mode: No such file or directory"},
                {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A mode file that is not a regular file is refused like a missing one,
// without waiting for a writer; the other file is still switched.
class BoardOddUsbModeFile : public BoardService, public ::testing::WithParamInterface<Odd> {};

TEST_P(BoardOddUsbModeFile, Refused) {
  placeOdd(kOtgFirst, GetParam());
  put(kOtgSecond, "");
  EXPECT_EQ(finishes([this] { return board->setDeviceInfo("usb", R"({"mode":"HOST"})"); }), Result::SUCCESS);
  const std::string first = kOtgFirst;
  // A directory cannot be opened for writing at all.
  const std::string why = GetParam() == Odd::Directory ? "open " + first + ": Is a directory"
                          : GetParam() == Odd::Fifo    ? "fstat " + first + ": a FIFO, not a regular file"
                                                       : "fstat " + first + ": a character device, not a regular file";
  EXPECT_EQ(errors(), (Lines{"open otg path:" + first + " fail!", why}));
  EXPECT_EQ(stb::testing::readFile(rooted(kOtgSecond)), "HOST");
  EXPECT_EQ(lines(ANDROID_LOG_INFO), Lines{"swicth to HOST ok"});
}

INSTANTIATE_TEST_SUITE_P(Cases, BoardOddUsbModeFile, ::testing::Values(Odd::Directory, Odd::Fifo, Odd::DevZeroLink),
                         [](const auto& info) {
                           return std::string(info.param == Odd::Directory ? "Directory"
                                              : info.param == Odd::Fifo    ? "Fifo"
                                                                           : "DevZeroLink");
                         });

// A write that fails is named with its error after the switch's own line.
TEST_F(BoardService, FailedWriteIsNamed) {
  put(kOtgFirst, "");
  put(kOtgSecond, "HOST");
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 2;  // "HOST" does not fit
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Result r = board->setDeviceInfo("usb", R"({"mode":"HOST"})");
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(r, Result::SUCCESS);
  EXPECT_EQ(errors(), (Lines{"swicth to HOST failed", "write " + std::string(kOtgFirst) + ": File too large"}));
}

// A file that already reads the mode is neither written nor logged.
TEST_F(BoardService, FileAtTheModeIsNotWritten) {
  put(kOtgFirst, "DEVICE\n");
  put(kOtgSecond, "HOST");
  const struct timespec old[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
  ASSERT_EQ(utimensat(AT_FDCWD, rooted(kOtgFirst).c_str(), old, 0), 0);
  EXPECT_EQ(board->setDeviceInfo("usb", R"({"mode":"DEVICE"})"), Result::SUCCESS);
  struct stat st {};
  ASSERT_EQ(stat(rooted(kOtgFirst).c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 946684800);
  EXPECT_EQ(stb::testing::readFile(rooted(kOtgFirst)), "DEVICE\n");
  EXPECT_EQ(stb::testing::readFile(rooted(kOtgSecond)), "DEVICE");
  EXPECT_EQ(lines(ANDROID_LOG_INFO), Lines{"swicth to DEVICE ok"});
  EXPECT_EQ(errors(), Lines{});
}

}  // namespace
