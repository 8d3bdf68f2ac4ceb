// The four hardware description readers and the chip-maker table, on a
// private root with fixture files and properties.
#include <boardinfo/cpu.h>
#include <boardinfo/ddr.h>
#include <boardinfo/flash.h>
#include <boardinfo/frontend.h>

#include <map>
#include <string>
#include <vector>

#include "reader_support.h"

namespace {

using namespace vendor::velmorra::hardware::boardinfo;
using boardinfo_test::BoardRoot;
using boardinfo_test::finishes;
using boardinfo_test::Odd;
using Lines = std::vector<std::string>;

constexpr const char* kCmdline = "/proc/cmdline";
constexpr const char* kExtCsd = "/sys/kernel/debug/mmc0/mmc0:0001/ext_csd";
constexpr const char* kLifeTime = "/sys/class/mmc_host/mmc0/mmc0:0001/life_time";
constexpr const char* kPreEol = "/sys/class/mmc_host/mmc0/mmc0:0001/pre_eol_info";
constexpr const char* kNoFile = nullptr;

// An ext_csd dump line of `length` characters whose bytes 267 to 269 read
// 01, 02, 03 (when the line reaches them).
std::string extCsdLine(size_t length) {
  std::string line(length, '0');
  const std::string wear = "010203";
  for (size_t i = 0; i < wear.size() && 534 + i < length; ++i) line[534 + i] = wear[i];
  return line + "\n";
}

struct TokenCase {
  const char* name;
  const char* cmdline;  // kNoFile: no /proc/cmdline
  const char* description;
  Lines errors;
};
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

class CpuReader : public BoardRoot, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(CpuReader, Description) {
  const TokenCase& c = GetParam();
  if (c.cmdline != kNoFile) put(kCmdline, c.cmdline);
  EXPECT_EQ(cpu::CpuInfo().getDescription(), c.description);
  EXPECT_EQ(errors(), c.errors);
}

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Lines kParseFail = {"fail while parsing segment."};
const Lines kNoCmdline = {"open cmdfile fail!", "open /proc/cmdline: No such file or directory"};
const Lines kParseFailTwice = {"fail while parsing segment.", "fail while parsing segment."};

INSTANTIATE_TEST_SUITE_P(
    Cases, CpuReader,
    ::testing::Values(
        TokenCase{"ThreeFields", "console=ttyS0 CPU=acme:c100:r2 quiet\n", "Manufacture[acme],Model[c100],PartNum[r2],", {}},
        TokenCase{"TwoFields", "CPU=acme:c100\n", "Manufacture[acme],Model[c100],", kParseFail},
        TokenCase{"OneField", "CPU=acme\n", "Manufacture[acme],Model[],", kParseFailTwice},
        TokenCase{"TrailingColon", "CPU=acme:\n", "Manufacture[acme],Model[],", kParseFail},
        TokenCase{"EmptyMiddleField", "CPU=a::c\n", "Manufacture[a],Model[],PartNum[c],", {}},
        TokenCase{"FourFieldsTakeThree", "CPU=a:b:c:d\n", "Manufacture[a],Model[b],PartNum[c],", {}},
        TokenCase{"NoToken", "console=ttyS0 quiet\n", "", {}},
        TokenCase{"NoFile", kNoFile, "", kNoCmdline},
        TokenCase{"EmptyFile", "", "", {}},
        TokenCase{"KeyInsideAWord", "XCPU=a:b:c\n", "Manufacture[a],Model[b],PartNum[c],", {}},
        TokenCase{"LaterLine", "first\nsecond CPU=x:y:z\n", "Manufacture[x],Model[y],PartNum[z],", {}},
        TokenCase{"LastLineWithoutNewline", "first\nCPU=x:y:z", "Manufacture[x],Model[y],PartNum[z],", {}},
        TokenCase{"EmptyValueBeforeBlankStopsTheSearch", "CPU= quiet\nCPU=x:y:z\n", "", {}},
        TokenCase{"EmptyValueAtLineEndStopsTheSearch", "root=a CPU=\nCPU=x:y:z\n", "", {}},
        TokenCase{"FirstOccurrenceInTheLine", "CPU=a:b:c CPU=d:e:f\n", "Manufacture[a],Model[b],PartNum[c],", {}},
        TokenCase{"ShortLinesPassedOver", "C\nCP\nCPU=a:b:c\n", "Manufacture[a],Model[b],PartNum[c],", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The line and field trace of one request.
TEST_F(BoardRoot, CpuInfoLines) {
  put(kCmdline, "first\nx CPU=acme:c100:r2 y\n");
  EXPECT_EQ(cpu::CpuInfo().getDescription(), "Manufacture[acme],Model[c100],PartNum[r2],");
  EXPECT_EQ(lines(ANDROID_LOG_INFO),
            (Lines{"line0:first", "line1:x CPU=acme:c100:r2 y", "segment:acme:c100:r2", "Parsing cmdline ok.",
                   "model:c100", "manufacture:acme", "partnum:r2"}));
}

// Text after a NUL stays out of its line, and the next line stays apart.
TEST_F(BoardRoot, NulEndsTheLineText) {
  const char text[] = "CPU=x:y:z\0junk\nquiet\n";
  put(kCmdline, std::string(text, sizeof text - 1));
  EXPECT_EQ(cpu::CpuInfo().getDescription(), "Manufacture[x],Model[y],PartNum[z],");
  EXPECT_EQ(lines(ANDROID_LOG_INFO), (Lines{"line0:CPU=x:y:z", "segment:x:y:z", "Parsing cmdline ok.", "model:y",
                                            "manufacture:x", "partnum:z"}));
}

// Long lines and values are logged with their first 1024 bytes only; the
// description keeps them whole.
TEST_F(BoardRoot, LongTextLoggedInPart) {
  const std::string partnum(3000, 'r');
  const std::string value = "acme:c100:" + partnum;
  const std::string line = "CPU=" + value + " " + std::string(3000, 'q');
  put(kCmdline, line + "\n");
  EXPECT_EQ(cpu::CpuInfo().getDescription(), "Manufacture[acme],Model[c100],PartNum[" + partnum + "],");
  EXPECT_EQ(lines(ANDROID_LOG_INFO),
            (Lines{"line0:" + line.substr(0, 1024), "segment:" + value.substr(0, 1024), "Parsing cmdline ok.",
                   "model:c100", "manufacture:acme", "partnum:" + partnum.substr(0, 1024)}));
}

// A command line of exactly the bound is read whole; one beyond it is read up
// to the bound, and the line the bound cuts is not used.
TEST_F(BoardRoot, CmdlineAtTheBound) {
  const std::string token = " CPU=a:b:c\n";
  put(kCmdline, std::string(1024 * 1024 - token.size(), 'x') + token);
  EXPECT_EQ(finishes([] { return cpu::CpuInfo().getDescription(); }), "Manufacture[a],Model[b],PartNum[c],");
  EXPECT_EQ(errors(), Lines{});
}

TEST_F(BoardRoot, CmdlineBeyondTheBound) {
  put(kCmdline, "console=ttyS0 " + std::string(32 * 1024 * 1024, 'x') + " CPU=a:b:c\n");
  EXPECT_EQ(finishes([] { return cpu::CpuInfo().getDescription(); }), "");
  EXPECT_EQ(errors(), Lines{"/proc/cmdline holds more than 1048576 bytes; the rest is not read"});
  EXPECT_EQ(lines(ANDROID_LOG_INFO), Lines{});
}

// A link to a regular file is read (sysfs paths are links).
TEST_F(BoardRoot, LinkToARegularFileIsRead) {
  put("/elsewhere/cmdline", "CPU=a:b:c\n");
  put(kCmdline, "");
  ASSERT_EQ(unlink(rooted(kCmdline).c_str()), 0);
  ASSERT_EQ(symlink(rooted("/elsewhere/cmdline").c_str(), rooted(kCmdline).c_str()), 0);
  EXPECT_EQ(cpu::CpuInfo().getDescription(), "Manufacture[a],Model[b],PartNum[c],");
  EXPECT_EQ(errors(), Lines{});
}

// What is not a regular file is refused at once, as a missing file is: no
// wait for a FIFO's writer, no endless read.
struct OddCase {
  const char* name;
  Odd kind;
  const char* what;
};
void PrintTo(const OddCase& c, std::ostream* os) { *os << c.name; }
const auto kOddCases = ::testing::Values(OddCase{"Directory", Odd::Directory, "a directory"},
                                         OddCase{"Fifo", Odd::Fifo, "a FIFO"},
                                         OddCase{"DevZeroLink", Odd::DevZeroLink, "a character device"});
std::string refused(const std::string& path, const char* what) {
  return "fstat " + path + ": " + what + ", not a regular file";
}

class OddCmdline : public BoardRoot, public ::testing::WithParamInterface<OddCase> {};

TEST_P(OddCmdline, Refused) {
  placeOdd(kCmdline, GetParam().kind);
  EXPECT_EQ(finishes([] { return cpu::CpuInfo().getDescription(); }), "");
  EXPECT_EQ(finishes([] { return ddr::DDRInfo().getDescription(); }), "");
  const Lines once = {"open cmdfile fail!", refused(kCmdline, GetParam().what)};
  EXPECT_EQ(errors(), once + once);
}

INSTANTIATE_TEST_SUITE_P(Cases, OddCmdline, kOddCases, [](const auto& info) { return std::string(info.param.name); });

// An odd ext_csd sends the reader to the mmc_host files.
class OddExtCsd : public BoardRoot, public ::testing::WithParamInterface<OddCase> {};

TEST_P(OddExtCsd, Refused) {
  put(kCmdline, "FLASH=15:m1:8GB:x\n");
  placeOdd(kExtCsd, GetParam().kind);
  put(kLifeTime, "0x02 0x03\n");
  put(kPreEol, "0x01\n");
  EXPECT_EQ(finishes([] { return flash::FlashInfo().getDescription(); }),
            "Manufacture[15],Model[m1],Capacity[8GB],Life[0x010x020x03],");
  EXPECT_EQ(errors(), (Lines{"open input stream " + std::string(kExtCsd) + " fail.",
                             refused(kExtCsd, GetParam().what)}));
}

INSTANTIATE_TEST_SUITE_P(Cases, OddExtCsd, kOddCases, [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoardRoot, LifeTimeLinkedToDevZero) {
  put(kCmdline, "FLASH=15:m1:8GB:x\n");
  placeOdd(kLifeTime, Odd::DevZeroLink);
  put(kPreEol, "0x01\n");
  EXPECT_EQ(finishes([] { return flash::FlashInfo().getDescription(); }),
            "Manufacture[15],Model[m1],Capacity[8GB],Life[],");
  EXPECT_EQ(errors(), (Lines{"open input stream " + std::string(kExtCsd) + " fail.",
                             "open " + std::string(kExtCsd) + ": No such file or directory",
                             "open input stream " + std::string(kLifeTime) + " fail.",
                             refused(kLifeTime, "a character device")}));
}

struct FlashCase {
  const char* name;
  const char* cmdline;
  std::string extCsd;  // kNoFile-like: empty means no file
  const char* lifeTime;
  const char* preEol;
  const char* description;
  Lines errors;
};
void PrintTo(const FlashCase& c, std::ostream* os) { *os << c.name; }

class FlashReader : public BoardRoot, public ::testing::WithParamInterface<FlashCase> {};

TEST_P(FlashReader, Description) {
  const FlashCase& c = GetParam();
  if (c.cmdline != kNoFile) put(kCmdline, c.cmdline);
  if (!c.extCsd.empty()) put(kExtCsd, c.extCsd);
  if (c.lifeTime != kNoFile) put(kLifeTime, c.lifeTime);
  if (c.preEol != kNoFile) put(kPreEol, c.preEol);
  EXPECT_EQ(flash::FlashInfo().getDescription(), c.description);
  EXPECT_EQ(errors(), c.errors);
}

const std::string kDump = extCsdLine(1024);
// The reader's line and the failed call's line.
Lines openFail(const std::string& path) {
  return {"open input stream " + path + " fail.", "open " + path + ": No such file or directory"};
}
const Lines kExtCsdFail = openFail(kExtCsd);
const Lines kLifeTimeFail = openFail(kLifeTime);
const Lines kPreEolFail = openFail(kPreEol);

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashReader,
    ::testing::Values(
        FlashCase{"ValueRunsToLineEnd", "a FLASH=15:m1:8GB:x quiet\n", kDump, kNoFile, kNoFile,
                  "Manufacture[15],Model[m1],Capacity[8GB],Life[0x010x020x03],", {}},
        FlashCase{"TwoSeparatorsOnly", "FLASH=15:m1:8GB\n", kDump, kNoFile, kNoFile,
                  "Manufacture[],Model[],Capacity[],Life[0x010x020x03],",
                  {"invalid value", "invalid value", "invalid value"}},
        FlashCase{"NoToken", "CPU=a:b:c\n", kDump, kNoFile, kNoFile, "", {}},
        FlashCase{"NoCmdline", kNoFile, kDump, kNoFile, kNoFile, "", kNoCmdline},
        FlashCase{"EmptyValue", "FLASH=\n", kDump, kNoFile, kNoFile, "", {}},
        FlashCase{"MmcHostFiles", "FLASH=15:m1:8GB:x\n", "", "0x02 0x03\n", "0x01\n",
                  "Manufacture[15],Model[m1],Capacity[8GB],Life[0x010x020x03],", kExtCsdFail},
        FlashCase{"NoLifeTimeFile", "FLASH=15:m1:8GB:x\n", "", kNoFile, "0x01\n",
                  "Manufacture[15],Model[m1],Capacity[8GB],Life[],", kExtCsdFail + kLifeTimeFail},
        FlashCase{"NoPreEolFile", "FLASH=15:m1:8GB:x\n", "", "0x02 0x03\n", kNoFile,
                  "Manufacture[15],Model[m1],Capacity[8GB],Life[],", kExtCsdFail + kPreEolFail},
        FlashCase{"ShortExtCsdLine", "FLASH=15:m1:8GB:x\n", extCsdLine(539), kNoFile, kNoFile,
                  "Manufacture[15],Model[m1],Capacity[8GB],Life[],", {}},
        FlashCase{"ShortestFullExtCsdLine", "FLASH=15:m1:8GB:x\n", extCsdLine(540), kNoFile, kNoFile,
                  "Manufacture[15],Model[m1],Capacity[8GB],Life[0x010x020x03],", {}},
        FlashCase{"EmptyExtCsdLine", "FLASH=15:m1:8GB:x\n", "\n", kNoFile, kNoFile,
                  "Manufacture[15],Model[m1],Capacity[8GB],Life[],", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoardRoot, FlashInfoLines) {
  put(kCmdline, "FLASH=15:m1:8GB:x\n");
  put(kLifeTime, "0x02 0x03\n");
  put(kPreEol, "0x01\n");
  EXPECT_EQ(flash::FlashInfo().getDescription(), "Manufacture[15],Model[m1],Capacity[8GB],Life[0x010x020x03],");
  EXPECT_EQ(lines(ANDROID_LOG_INFO),
            (Lines{"line0:FLASH=15:m1:8GB:x", "segment:15:m1:8GB:x", "Parsing cmdline ok.", "model:m1",
                   "manufacture:15", "capacity:8GB", "use /sys/class/mmc_host instead.", "life:0x010x020x03"}));
}

class DdrReader : public BoardRoot, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(DdrReader, Description) {
  const TokenCase& c = GetParam();
  if (c.cmdline != kNoFile) put(kCmdline, c.cmdline);
  EXPECT_EQ(ddr::DDRInfo().getDescription(), c.description);
  EXPECT_EQ(errors(), c.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DdrReader,
    ::testing::Values(
        TokenCase{"TypeAndCapacity", "DDR=LPDDR4:2GB\n", "Type[LPDDR4],Capacity[2GB],", {}},
        TokenCase{"BlankEndsTheValue", "a DDR=LPDDR4:2GB quiet\n", "Type[LPDDR4],Capacity[2GB],", {}},
        TokenCase{"TypeOnly", "DDR=LPDDR4\n", "Type[],Capacity[],", {"invalid value", "invalid value"}},
        TokenCase{"ExtraField", "DDR=LPDDR4:2GB:x\n", "Type[LPDDR4],Capacity[2GB],", {}},
        TokenCase{"NoToken", "CPU=a:b:c\n", "", {}},
        TokenCase{"NoFile", kNoFile, "", kNoCmdline}),
    [](const auto& info) { return std::string(info.param.name); });

struct FrontendCase {
  const char* name;
  std::map<int, std::string> tuners;  // index -> property value
  const char* description;
};
void PrintTo(const FrontendCase& c, std::ostream* os) { *os << c.name; }

class FrontendReader : public BoardRoot, public ::testing::WithParamInterface<FrontendCase> {};

TEST_P(FrontendReader, Description) {
  const FrontendCase& c = GetParam();
  Lines props;
  for (const auto& [index, value] : c.tuners) {
    std::string name = "ro.vendor.velmorradigital.tuner" + std::to_string(index);
    ASSERT_EQ(property_set(name.c_str(), value.c_str()), 0) << name;
    props.push_back("prop:" + value);
  }
  EXPECT_EQ(frontend::FrontendInfo().getDescription(), c.description);
  EXPECT_EQ(errors(), Lines{});
  EXPECT_EQ(lines(ANDROID_LOG_INFO), props);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrontendReader,
    ::testing::Values(
        FrontendCase{"SingleAndPairWithGap",
                     {{0, "mxl:m603"}, {2, "sony:t1/soc:d1"}},
                     "Manufacture[MaxLinear],Model[m603],Tuner Manufacture[Sony],Model[t1],"
                     "Demod Manufacture[SoC],Model[d1],"},
        FrontendCase{"DemodulatorDriverValue",
                     {{0, "rda:rda5815m/avl:DVB-S dtv demod soc"}},
                     "Tuner Manufacture[RDA Microelectronics, Inc],Model[rda5815m],"
                     "Demod Manufacture[Availink Inc],Model[DVB-S dtv demod soc],"},
        FrontendCase{"CapitalisedKey", {{0, "Sony:t1"}}, "Manufacture[Unknown],Model[t1],"},
        FrontendCase{"KeyWithoutModel", {{0, "mxl"}}, "Manufacture[MaxLinear],Model[mxl],"},
        FrontendCase{"EmptyModel", {{3, "mt:"}}, "Manufacture[Montage Technology],Model[],"},
        FrontendCase{"SplitAtFirstSeparators", {{1, "a:b:c/d/e"}},
                     "Tuner Manufacture[Unknown],Model[b:c],Demod Manufacture[Unknown],Model[d/e],"},
        FrontendCase{"NoProperty", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Every row of the chip-maker table, exact and case-sensitive.
TEST(ManufacturerTable, Names) {
  const std::vector<std::pair<const char*, const char*>> rows = {
      {"mxl", "MaxLinear"},
      {"mt", "Montage Technology"},
      {"nx", "NXP Semiconductors"},
      {"avl", "Availink Inc"},
      {"sony", "Sony"},
      {"raf", "Rafaelmicro"},
      {"soc", "SoC"},
      {"rda", "RDA Microelectronics, Inc"},
      {"msb", "MStar Semiconductor"},
      {"mn", "Panasonic"},
      {"rtl", "Realtek"},
      {"acme", "Unknown"},
      {"MXL", "Unknown"},
      {"SOC", "Unknown"},
      {"Sony", "Unknown"},
      {"mxl ", "Unknown"},
      {"", "Unknown"},
  };
  for (const auto& [key, name] : rows) EXPECT_EQ(frontend::manufacturerName(key), name) << key;
}

}  // namespace
