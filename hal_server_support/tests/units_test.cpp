#include <tuoxahal/units.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <android/log.h>
#include <gtest/gtest.h>
#include <log/log_testing.h>
#include <tuoxahal/dki.h>
#include <tuoxahal/tuoxahal_testing.h>

namespace {

using android::logtest::LogCapture;

constexpr const char* kSetup = "tuoxahal_setup";

struct timespec g_now;
void testClock(struct timespec* now) { *now = g_now; }

class UnitsTest : public ::testing::Test {
 protected:
  void SetUp() override { tuoxahal_reset_units_for_testing(); }
  void TearDown() override {
    tuoxahal_set_clock_for_testing(nullptr);
    tuoxahal_reset_units_for_testing();
  }
};

// ---- Set-up -------------------------------------------------------------------------

TEST_F(UnitsTest, VersionAndSupportedApi) {
  EXPECT_STREQ(tuoxahal_getVersion(), "TUOXAHAL 30.0-5 build 25");
  uint32_t major = 0, minor = 7;
  tuoxahal_getSupportedHalApi(&major, &minor);
  EXPECT_EQ(major, 30u);
  EXPECT_EQ(minor, 0u);
  tuoxahal_getSupportedHalApi(nullptr, &minor);
  tuoxahal_getSupportedHalApi(&major, nullptr);
}

TEST_F(UnitsTest, InitIsIdempotentAndTermUndoesIt) {
  LogCapture log;
  EXPECT_EQ(tuoxahal_term(), 0);  // not set up
  auto recs = log.withTag(kSetup);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].text, "tuoxahal_term");
  EXPECT_EQ(recs[0].priority, ANDROID_LOG_VERBOSE);

  log.clear();
  EXPECT_EQ(tuoxahal_init(), 0);
  recs = log.withTag(kSetup);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].text, "tuoxahal_init");
  EXPECT_EQ(recs[1].text, "  version information: 'TUOXAHAL 30.0-5 build 25'");
  EXPECT_EQ(recs[2].text, "  supported HAL API: '30.0'");
  EXPECT_EQ(recs[1].priority, ANDROID_LOG_INFO);

  log.clear();
  EXPECT_EQ(tuoxahal_init(), 0);  // already set up: only its VERBOSE line
  EXPECT_EQ(log.records().size(), 1u);
  EXPECT_TRUE(log.has(ANDROID_LOG_VERBOSE, kSetup, "tuoxahal_init"));

  EXPECT_EQ(tuoxahal_term(), 0);
  EXPECT_EQ(UIN_ReadKey(nullptr, nullptr), 1u);  // input unit terminated: returns at once

  log.clear();
  EXPECT_EQ(nohidloxahal_init(), 0);
  EXPECT_EQ(nohidloxahal_term(), 0);
  recs = log.withTag(kSetup);
  ASSERT_GE(recs.size(), 2u);
  EXPECT_EQ(recs[0].text, "nohidloxahal_init");
  EXPECT_EQ(recs[1].text, "tuoxahal_init");
  EXPECT_TRUE(log.has(ANDROID_LOG_VERBOSE, kSetup, "nohidloxahal_term"));
  EXPECT_TRUE(log.has(ANDROID_LOG_VERBOSE, kSetup, "tuoxahal_term"));
}

TEST_F(UnitsTest, SetUpClearsTheNetworkRecord) {
  NETCFG_Config in;
  memset(&in, 0x5A, sizeof in);
  in.mode = NETCFG_MODE_FULL;
  NETCFG_Write_v2(&in);
  ASSERT_EQ(tuoxahal_init(), 0);
  NETCFG_Config out;
  memset(&out, 0xFF, sizeof out);
  NETCFG_Read_v2(&out);
  NETCFG_Config zero;
  memset(&zero, 0, sizeof zero);
  EXPECT_EQ(memcmp(&out, &zero, sizeof out), 0);
  tuoxahal_term();
}

// ---- Units with fixed answers ------------------------------------------------------

TEST_F(UnitsTest, FixedAnswers) {
  // Each row: the call (with pointers into `w`, all starting at 0xEE...) and
  // its result, then the words written.
  struct Words {
    uint32_t a = 0xEEEEEEEE, b = 0xEEEEEEEE, c = 0xEEEEEEEE;
    int32_t h = 0x0EEEEEEE;
  };
  struct Case {
    const char* name;
    std::function<uint32_t(Words&)> call;
    uint32_t result;
    std::function<bool(const Words&)> check;
  };
  auto untouched = [](const Words& w) { return w.a == 0xEEEEEEEE && w.b == 0xEEEEEEEE && w.c == 0xEEEEEEEE; };
  const Case cases[] = {
      {"CNX", [](Words&) { return CNX_Init() | CNX_Mute(1) | CNX_UnMute(1) | CNX_SetParameter(1, 2, nullptr); }, 0, untouched},
      {"CNX_IsConnectorSupported", [](Words&) { bool b = true; return CNX_IsConnectorSupported(1, &b) + (b ? 0u : 100u); }, 0, untouched},
      {"LED", [](Words& w) { return LED_Init() | LED_Display(1, 1) | LED_Read(1, &w.a) | LED_SetPhysical(1, 2); }, 0, untouched},
      {"SEG", [](Words&) { return SEG_Init() | SEG_StringDisplay(1, "x") | SEG_ValueDisplay(1, 5); }, 0, untouched},
      {"SEG_GetNumber", [](Words& w) { return SEG_GetNumber(&w.a); }, 0, [](const Words& w) { return w.a == 1; }},
      {"SEG_Clear(1)", [](Words&) { return SEG_Clear(1); }, 0, untouched},
      {"SEG_Clear(2)", [](Words&) { return SEG_Clear(2); }, 1, untouched},
      {"HG", [](Words&) { return HG_Init() | HG_Configure_v2(nullptr) | HG_Send(nullptr, 0) | HG_Close(); }, 0, untouched},
      {"SCART", [](Words&) { return SCART_Init() | SCART_Route(1, 2) | SCART_SetStatus(1, 1) | SCART_SetVcrStandard(1) | SCART_SetRGBGain(1, 1) | SCART_ControlMute(1, 1); }, 0, untouched},
      {"SCART_GetCapability", [](Words& w) { SCART_Capability c{9, 9}; uint32_t r = SCART_GetCapability(&c); w.a = c.connectors; w.b = c.flags; return r; }, 0, [](const Words& w) { return w.a == 27 && w.b == 0; }},
      {"SCART_ReadVCRMode", [](Words& w) { return SCART_ReadVCRMode(&w.a); }, 0, [](const Words& w) { return w.a == 0; }},
      {"SCART_GetConnectorSource", [](Words& w) { return SCART_GetConnectorSource(3, &w.a); }, 0, [](const Words& w) { return w.a == 0; }},
      {"SCART_GetSignalType", [](Words& w) { SCART_SignalType s = SCART_GetSignalType(); w.a = s.type; w.b = s.aspect; w.c = s.standard; return 0u; }, 0, [](const Words& w) { return w.a == 1 && w.b == 0 && w.c == 0; }},
      {"SCIL", [](Words&) { return SCIL_Init() | SCIL_OpenSlot(0) | SCIL_CloseSlot(0); }, 0, untouched},
      {"SCIL_GetNumSlots", [](Words&) { return SCIL_GetNumSlots(); }, 1, untouched},
      {"SCIL_GetClockFrequency", [](Words& w) { return SCIL_GetClockFrequency(0, &w.a); }, 0, [](const Words& w) { return w.a == 99; }},
      {"SCIL_CardPwrDown", [](Words& w) { return SCIL_CardPwrDown(0, &w.a); }, 0, [](const Words& w) { return w.a == 6; }},
      {"SCIL_CardReset", [](Words& w) { return SCIL_CardReset(0, nullptr, &w.a); }, 0, [](const Words& w) { return w.a == 0; }},
      {"SCIL_CardTxTransaction", [](Words& w) { return SCIL_CardTxTransaction(0, nullptr, 0, nullptr, &w.a, 0, 0, &w.b); }, 0, [](const Words& w) { return w.a == 0 && w.b == 6; }},
      {"SCIL_CardSendRaw", [](Words& w) { return SCIL_CardSendRaw(0, nullptr, 0, &w.a); }, 0, [](const Words& w) { return w.a == 6; }},
      {"SCIL_CardReadRaw", [](Words& w) { return SCIL_CardReadRaw(0, nullptr, &w.a, 0, &w.b); }, 0, [](const Words& w) { return w.a == 0 && w.b == 6; }},
      {"UIN_SetRCUModel(1)", [](Words&) { return UIN_SetRCUModel(1); }, 0, untouched},
      {"UIN_SetRCUModel(2)", [](Words&) { return UIN_SetRCUModel(2); }, 1, untouched},
      {"UIN_PostUnprocessedKey", [](Words&) { return UIN_PostUnprocessedKey(1, 2); }, 0, untouched},
      {"UIN_ReadKey (inactive)", [](Words& w) { return UIN_ReadKey(&w.a, &w.b); }, 1, untouched},
      {"OSD", [](Words&) { OSD_SetMode(1); return OSD_Init() | OSD_SetPalette(0, 0, nullptr) | OSD_NotifyAreaChange(0, 0, 1, 1); }, 0, untouched},
      {"OSDACC", [](Words&) { return OSDACC_Init() | OSDACC_BitmapFree(1) | OSDACC_BlitSetCallbackFct(nullptr, nullptr); }, 0, untouched},
      {"OSDACC_BitmapAlloc", [](Words& w) { return OSDACC_BitmapAlloc(1, 1, 0, 0, &w.h); }, 1, [](const Words& w) { return w.h == 1; }},
      {"OSDACC_BitmapGetOSDHandle", [](Words& w) { return OSDACC_BitmapGetOSDHandle(&w.h); }, 0, [](const Words& w) { return w.h == -2; }},
      {"OSDACC_BlitFillRect", [](Words& w) { return OSDACC_BlitFillRect(1, 0, 0, 1, 1, 0, 0, &w.a); }, 1, [](const Words& w) { return w.a == 3; }},
      {"OSDACC_BlitCopySurf", [](Words& w) { return OSDACC_BlitCopySurf(1, 0, 0, 1, 1, 2, 0, 0, 1, 1, 0, 0, &w.a); }, 1, [](const Words& w) { return w.a == 3; }},
      {"VBI", [](Words&) { return VBI_Init() | VBI_Term() | VBI_Flush(); }, 0, untouched},
      {"SEG_StringRead(2)", [](Words& w) { uint16_t len = 0xEEEE; uint8_t ch = 0xEE; uint32_t r = SEG_StringRead(2, &len, &ch, &w.a); if (len != 0xEEEE || ch != 0xEE) r += 100; return r; }, 1, untouched},
      {"SEG_StringRead(1)", [](Words& w) { uint16_t len = 0xEEEE; uint8_t ch = 0xEE; uint32_t r = SEG_StringRead(1, &len, &ch, &w.a); w.b = len; w.c = ch; return r; }, 0, [](const Words& w) { return w.a == 0 && w.b == 0 && w.c == 0; }},
      {"HG_Get_Capabilities", [](Words& w) { HG_Capabilities c{{7, 7}}; uint32_t r = HG_Get_Capabilities(&c); w.a = c.words[0]; w.b = c.words[1]; return r; }, 0, [](const Words& w) { return w.a == 0 && w.b == 0; }},
      {"NETCFG_SetCallbacks", [](Words&) { return NETCFG_SetCallbacks(nullptr, nullptr); }, 0, untouched},
      {"NETCFG_GetConnectionStatus", [](Words& w) { NETCFG_ConnectionStatus s{9, 9, 9}; uint32_t r = NETCFG_GetConnectionStatus(&s); w.a = s.link; w.b = s.connected; w.c = s.ready; return r; }, 0, [](const Words& w) { return w.a == 1 && w.b == 1 && w.c == 1; }},
  };
  for (const Case& c : cases) {
    Words w;
    EXPECT_EQ(c.call(w), c.result) << c.name;
    EXPECT_TRUE(c.check(w)) << c.name;
  }
  // Every output pointer may be null.
  EXPECT_EQ(SEG_GetNumber(nullptr) | SEG_StringRead(1, nullptr, nullptr, nullptr) | HG_Get_Capabilities(nullptr) |
                SCART_GetCapability(nullptr) | SCART_ReadVCRMode(nullptr) | SCART_GetConnectorSource(0, nullptr) |
                SCIL_GetClockFrequency(0, nullptr) | SCIL_CardPwrDown(0, nullptr) | SCIL_CardReset(0, nullptr, nullptr) |
                SCIL_CardTxTransaction(0, nullptr, 0, nullptr, nullptr, 0, 0, nullptr) |
                SCIL_CardSendRaw(0, nullptr, 0, nullptr) | SCIL_CardReadRaw(0, nullptr, nullptr, 0, nullptr) |
                OSDACC_BitmapGetOSDHandle(nullptr) | NETCFG_GetConnectionStatus(nullptr) | LED_GetCapability(nullptr) |
                OSD_GetPixmap(nullptr) | NETCFG_Read_v2(nullptr),
            0u);
}

TEST_F(UnitsTest, LedCapabilityIsCleared) {
  LED_Capability cap;
  memset(&cap, 0xAB, sizeof cap);
  EXPECT_EQ(LED_GetCapability(&cap), 0u);
  for (uint8_t b : cap.bytes) ASSERT_EQ(b, 0);
}

TEST_F(UnitsTest, PixmapsOfTheOnScreenDisplay) {
  OSD_Pixmap p;
  memset(&p, 0xCD, sizeof p);
  OSD_Pixmap before = p;
  EXPECT_EQ(OSDACC_BitmapGetPixmap(5, &p), 1u);
  EXPECT_EQ(memcmp(&p, &before, sizeof p), 0);  // nothing written

  EXPECT_EQ(OSDACC_BitmapGetPixmap(OSDACC_OSD_HANDLE, &p), 0u);
  ASSERT_NE(p.address, nullptr);
  EXPECT_EQ(p.width, 720u);
  EXPECT_EQ(p.height, 576u);
  EXPECT_EQ(p.bytesPerLine, 720u);
  EXPECT_EQ(p.format, 0u);
  OSD_Pixmap q;
  EXPECT_EQ(OSD_GetPixmap(&q), 0u);
  EXPECT_EQ(q.address, p.address);
  memset(p.address, 0x11, 720 * 576);  // the whole surface is ours to draw
}

// ---- Network configuration ------------------------------------------------------------

TEST_F(UnitsTest, NetworkRecordWrites) {
  NETCFG_Config in, out;
  memset(&in, 0x77, sizeof in);
  in.mode = 2;
  EXPECT_EQ(NETCFG_Write_v2(&in), 0u);
  memset(&out, 0xFF, sizeof out);
  EXPECT_EQ(NETCFG_Read_v2(&out), 0u);
  EXPECT_EQ(out.mode, 2u);
  for (uint8_t b : out.data) ASSERT_EQ(b, 0);

  in.mode = NETCFG_MODE_FULL;
  EXPECT_EQ(NETCFG_Set_v2(&in), 0u);
  EXPECT_EQ(NETCFG_Get_v2(&out), 0u);
  EXPECT_EQ(memcmp(&in, &out, sizeof in), 0);

  EXPECT_EQ(NETCFG_Write_v2(nullptr), 0u);  // nothing changes
  EXPECT_EQ(NETCFG_Read_v2(&out), 0u);
  EXPECT_EQ(memcmp(&in, &out, sizeof in), 0);

  EXPECT_EQ(NETCFG_Init(), 0u);
  EXPECT_EQ(NETCFG_Read_v2(&out), 0u);
  EXPECT_EQ(out.mode, 0u);
}

TEST_F(UnitsTest, MacAndBootstrapUrl) {
  char mac[32];
  memset(mac, 'Z', sizeof mac);
  EXPECT_EQ(NETCFG_GetMAC(mac), 0u);
  EXPECT_STREQ(mac, "0a:0b:0c:0d:0e:f0");
  EXPECT_EQ(mac[18], 'Z');  // 18 bytes written
  EXPECT_EQ(NETCFG_GetMAC(nullptr), 0u);

  char url[512];
  memset(url, 'Z', sizeof url);
  EXPECT_EQ(NETCFG_GetBootStrapURL(url), 0u);
  EXPECT_STREQ(url, "");
  EXPECT_EQ(NETCFG_GetBootStrapURL(nullptr), 0u);

  std::string longest(TUOXAHAL_BOOTSTRAP_URL_MAX, 'u');
  EXPECT_EQ(tuoxahal_setBootStrapURL(longest.c_str()), 0);
  EXPECT_EQ(NETCFG_GetBootStrapURL(url), 0u);
  EXPECT_EQ(std::string(url), longest);
  EXPECT_EQ(tuoxahal_setBootStrapURL((longest + "u").c_str()), 1);
  EXPECT_EQ(tuoxahal_setBootStrapURL(nullptr), 1);
  EXPECT_EQ(tuoxahal_setBootStrapURL("http://boot.example/x"), 0);
  EXPECT_EQ(NETCFG_GetBootStrapURL(url), 0u);
  EXPECT_STREQ(url, "http://boot.example/x");
}

// ---- Clock and VBI -------------------------------------------------------------------

TEST_F(UnitsTest, SoftwareClockAddsElapsedTimeWithoutCarry) {
  tuoxahal_set_clock_for_testing(testClock);
  g_now = {50, 200000000};
  uint32_t s = 9, ms = 9;
  EXPECT_EQ(CLK_GetTime(&s, &ms), 0u);  // never set: starts at (0, 0) now
  EXPECT_EQ(s, 0u);
  EXPECT_EQ(ms, 0u);
  g_now = {52, 100000000};
  EXPECT_EQ(CLK_GetTime(&s, &ms), 0u);
  EXPECT_EQ(s, 1u);
  EXPECT_EQ(ms, 900u);

  EXPECT_EQ(CLK_SetTime(100, 900), 0u);
  g_now = {52, 600000000};
  EXPECT_EQ(CLK_GetTime(&s, &ms), 0u);
  EXPECT_EQ(s, 100u);
  EXPECT_EQ(ms, 1400u);
  g_now = {55, 99999999};
  EXPECT_EQ(CLK_GetTime(&s, nullptr), 0u);
  EXPECT_EQ(s, 102u);
  EXPECT_EQ(CLK_GetTime(nullptr, &ms), 0u);
  EXPECT_EQ(ms, 900u + 999u);
}

TEST_F(UnitsTest, VbiReportsEvery1024Packets) {
  tuoxahal_set_clock_for_testing(testClock);
  g_now = {5, 0};
  LogCapture log;
  for (int i = 0; i < 1023; ++i) VBI_Write(nullptr, 0);
  EXPECT_TRUE(log.withTag("tuoxahal_vbi").empty());
  g_now = {5, 250000000};
  VBI_Write(nullptr, 0);
  auto recs = log.withTag("tuoxahal_vbi");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].text, "received 1024 packets in 250ms");
  EXPECT_EQ(recs[0].priority, ANDROID_LOG_DEBUG);
  // The count and the chronometer start again.
  g_now = {6, 0};
  for (int i = 0; i < 1023; ++i) VBI_Write(nullptr, 0);
  EXPECT_EQ(log.withTag("tuoxahal_vbi").size(), 1u);
  g_now = {6, 40000000};
  VBI_Write(nullptr, 0);
  recs = log.withTag("tuoxahal_vbi");
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].text, "received 1024 packets in 790ms");
}

// ---- Input ----------------------------------------------------------------------------

TEST_F(UnitsTest, ReadKeyParksUntilTheInputUnitIsTerminated) {
  ASSERT_EQ(tuoxahal_init(), 0);
  std::atomic<int> result{-1};
  std::thread reader([&] { result = static_cast<int>(UIN_ReadKey(nullptr, nullptr)); });
  DKI_Sleep(100);
  EXPECT_EQ(result.load(), -1);  // parked
  EXPECT_EQ(tuoxahal_term(), 0);
  reader.join();  // wakes within its next one-second sleep
  EXPECT_EQ(result.load(), 1);
}

}  // namespace
