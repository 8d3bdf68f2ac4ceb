// Set-up entry points and stub hardware units.
#include <tuoxahal/units.h>

#include <string.h>

#include <atomic>

#include <android/log.h>
#include <tuoxahal/chrono.h>
#include <tuoxahal/dki.h>
#include <tuoxahal/tuoxahal_testing.h>

namespace {

constexpr const char* kTagSetup = "tuoxahal_setup";
constexpr const char* kTagVbi = "tuoxahal_vbi";
constexpr const char* kVersion = "TUOXAHAL 30.0-5 build 25";
constexpr uint32_t kApiMajor = 30;
constexpr uint32_t kApiMinor = 0;
constexpr const char* kMac = "0a:0b:0c:0d:0e:f0";
constexpr uint32_t kVbiReportEvery = 1024;

static_assert(sizeof(NETCFG_Config) == 84, "network configuration record");
static_assert(sizeof(LED_Capability) == 132, "LED capability record");

// Flags read by HAL core threads (UIN_ReadKey) while another thread sets them.
std::atomic<bool> g_setUp{false};
std::atomic<bool> g_inputActive{false};

NETCFG_Config g_netcfg;
char g_bootstrapUrl[TUOXAHAL_BOOTSTRAP_URL_MAX + 1] = "";

struct SoftwareClock {
  uint32_t seconds = 0;
  uint32_t milliseconds = 0;
  struct timespec setAt = {0, 0};
  bool set = false;
} g_clock;

uint8_t g_osdSurface[OSD_WIDTH * OSD_HEIGHT];

struct VbiStatistics {
  uint32_t calls = 0;
  uint32_t chronoStart = 0;  // 0: not started
} g_vbi;

}  // namespace

extern "C" {

// ---- Set-up -----------------------------------------------------------------------

const char* tuoxahal_getVersion(void) { return kVersion; }

void tuoxahal_getSupportedHalApi(uint32_t* major, uint32_t* minor) {
  if (major != nullptr) *major = kApiMajor;
  if (minor != nullptr) *minor = kApiMinor;
}

int tuoxahal_init(void) {
  __android_log_print(ANDROID_LOG_VERBOSE, kTagSetup, "%s", "tuoxahal_init");
  if (g_setUp.load()) return 0;
  __android_log_print(ANDROID_LOG_INFO, kTagSetup, "  version information: '%s'",
                      tuoxahal_getVersion());
  __android_log_print(ANDROID_LOG_INFO, kTagSetup, "  supported HAL API: '%u.%u'", kApiMajor,
                      kApiMinor);
  struct Step {
    const char* text;
    int (*call)();
  };
  static const Step steps[] = {
      {"DKI_Init()", [] { return DKI_Init(); }},
      {"UIN_Init()", [] { return static_cast<int>(UIN_Init()); }},
      {"NETCFG_Init()", [] { return static_cast<int>(NETCFG_Init()); }},
  };
  for (const Step& s : steps) {
    if (s.call() != 0) {
      __android_log_print(ANDROID_LOG_ERROR, kTagSetup, "%s call failed!", s.text);
      return 1;
    }
  }
  g_setUp.store(true);
  return 0;
}

int tuoxahal_term(void) {
  __android_log_print(ANDROID_LOG_VERBOSE, kTagSetup, "%s", "tuoxahal_term");
  if (!g_setUp.load()) return 0;
  if (UIN_Term() != 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTagSetup, "%s call failed!", "UIN_Term()");
    return 1;
  }
  g_setUp.store(false);
  return 0;
}

int nohidloxahal_init(void) {
  __android_log_print(ANDROID_LOG_VERBOSE, kTagSetup, "%s", "nohidloxahal_init");
  return tuoxahal_init();
}

int nohidloxahal_term(void) {
  __android_log_print(ANDROID_LOG_VERBOSE, kTagSetup, "%s", "nohidloxahal_term");
  return tuoxahal_term();
}

int tuoxahal_setBootStrapURL(const char* url) {
  if (url == nullptr || strlen(url) > TUOXAHAL_BOOTSTRAP_URL_MAX) return 1;
  strcpy(g_bootstrapUrl, url);
  return 0;
}

void tuoxahal_reset_units_for_testing(void) {
  g_setUp.store(false);
  g_inputActive.store(false);
  memset(&g_netcfg, 0, sizeof g_netcfg);
  g_bootstrapUrl[0] = '\0';
  g_clock = SoftwareClock{};
  g_vbi = VbiStatistics{};
}

// ---- CNX ----------------------------------------------------------------------------

STATUS CNX_Init(void) { return 0; }
STATUS CNX_IsConnectorSupported(uint32_t, bool*) { return 0; }
STATUS CNX_Mute(uint32_t) { return 0; }
STATUS CNX_UnMute(uint32_t) { return 0; }
STATUS CNX_SetParameter(uint32_t, uint32_t, const void*) { return 0; }

// ---- LED ----------------------------------------------------------------------------

STATUS LED_Init(void) { return 0; }
STATUS LED_Display(uint32_t, uint32_t) { return 0; }
STATUS LED_Read(uint32_t, uint32_t*) { return 0; }
STATUS LED_SetPhysical(uint32_t, uint32_t) { return 0; }
STATUS LED_GetCapability(LED_Capability* pCapability) {
  if (pCapability != nullptr) memset(pCapability, 0, sizeof *pCapability);
  return 0;
}

// ---- SEG ----------------------------------------------------------------------------

STATUS SEG_Init(void) { return 0; }
STATUS SEG_StringDisplay(uint32_t, const char*) { return 0; }
STATUS SEG_ValueDisplay(uint32_t, uint32_t) { return 0; }
STATUS SEG_GetNumber(uint32_t* pNumber) {
  if (pNumber != nullptr) *pNumber = 1;
  return 0;
}
STATUS SEG_StringRead(uint32_t unit, uint16_t* pLength, uint8_t* pCharacter,
                      uint32_t* pAttributes) {
  if (unit != 1) return 1;
  if (pLength != nullptr) *pLength = 0;
  if (pCharacter != nullptr) *pCharacter = 0;
  if (pAttributes != nullptr) *pAttributes = 0;
  return 0;
}
STATUS SEG_Clear(uint32_t unit) { return unit == 1 ? 0 : 1; }

// ---- HG -----------------------------------------------------------------------------

STATUS HG_Init(void) { return 0; }
STATUS HG_Configure_v2(const void*) { return 0; }
STATUS HG_Send(const uint8_t*, uint32_t) { return 0; }
STATUS HG_Close(void) { return 0; }
STATUS HG_Get_Capabilities(HG_Capabilities* pCapabilities) {
  if (pCapabilities != nullptr) pCapabilities->words[0] = pCapabilities->words[1] = 0;
  return 0;
}

// ---- NETCFG -------------------------------------------------------------------------

STATUS NETCFG_Init(void) {
  memset(&g_netcfg, 0, sizeof g_netcfg);
  return 0;
}
STATUS NETCFG_SetCallbacks(NETCFG_Callback, void*) { return 0; }
STATUS NETCFG_GetMAC(char* pMac) {
  if (pMac != nullptr) memcpy(pMac, kMac, strlen(kMac) + 1);
  return 0;
}
STATUS NETCFG_GetBootStrapURL(char* pUrl) {
  if (pUrl != nullptr) memcpy(pUrl, g_bootstrapUrl, strlen(g_bootstrapUrl) + 1);
  return 0;
}
STATUS NETCFG_Read_v2(NETCFG_Config* pConfig) {
  if (pConfig != nullptr) *pConfig = g_netcfg;
  return 0;
}
STATUS NETCFG_Get_v2(NETCFG_Config* pConfig) { return NETCFG_Read_v2(pConfig); }
STATUS NETCFG_Write_v2(const NETCFG_Config* pConfig) {
  if (pConfig == nullptr) return 0;
  if (pConfig->mode == NETCFG_MODE_FULL) {
    g_netcfg = *pConfig;
  } else {
    memset(&g_netcfg, 0, sizeof g_netcfg);
    g_netcfg.mode = pConfig->mode;
  }
  return 0;
}
STATUS NETCFG_Set_v2(const NETCFG_Config* pConfig) { return NETCFG_Write_v2(pConfig); }
STATUS NETCFG_GetConnectionStatus(NETCFG_ConnectionStatus* pStatus) {
  if (pStatus != nullptr) {
    pStatus->link = 1;
    pStatus->connected = 1;
    pStatus->ready = 1;
  }
  return 0;
}

// ---- SCART --------------------------------------------------------------------------

STATUS SCART_Init(void) { return 0; }
STATUS SCART_Route(uint32_t, uint32_t) { return 0; }
STATUS SCART_SetStatus(uint32_t, uint32_t) { return 0; }
STATUS SCART_SetVcrStandard(uint32_t) { return 0; }
STATUS SCART_SetRGBGain(uint32_t, uint32_t) { return 0; }
STATUS SCART_ControlMute(uint32_t, uint32_t) { return 0; }
STATUS SCART_GetCapability(SCART_Capability* pCapability) {
  if (pCapability != nullptr) {
    pCapability->connectors = 27;
    pCapability->flags = 0;
  }
  return 0;
}
STATUS SCART_ReadVCRMode(uint32_t* pMode) {
  if (pMode != nullptr) *pMode = 0;
  return 0;
}
STATUS SCART_GetConnectorSource(uint32_t, uint32_t* pSource) {
  if (pSource != nullptr) *pSource = 0;
  return 0;
}
SCART_SignalType SCART_GetSignalType(void) { return SCART_SignalType{1, 0, 0}; }

// ---- SCIL ---------------------------------------------------------------------------

STATUS SCIL_Init(void) { return 0; }
uint32_t SCIL_GetNumSlots(void) { return 1; }
STATUS SCIL_OpenSlot(uint32_t) { return 0; }
STATUS SCIL_CloseSlot(uint32_t) { return 0; }
STATUS SCIL_GetClockFrequency(uint32_t, uint32_t* pFrequency) {
  if (pFrequency != nullptr) *pFrequency = 99;
  return 0;
}
STATUS SCIL_CardPwrDown(uint32_t, uint32_t* pStatus) {
  if (pStatus != nullptr) *pStatus = 6;
  return 0;
}
STATUS SCIL_CardReset(uint32_t, uint8_t*, uint32_t* pAtrLength) {
  if (pAtrLength != nullptr) *pAtrLength = 0;
  return 0;
}
STATUS SCIL_CardTxTransaction(uint32_t, const uint8_t*, uint32_t, uint8_t*,
                              uint32_t* pResponseLength, uint32_t, uint32_t, uint32_t* pStatus) {
  if (pResponseLength != nullptr) *pResponseLength = 0;
  if (pStatus != nullptr) *pStatus = 6;
  return 0;
}
STATUS SCIL_CardSendRaw(uint32_t, const uint8_t*, uint32_t, uint32_t* pStatus) {
  if (pStatus != nullptr) *pStatus = 6;
  return 0;
}
STATUS SCIL_CardReadRaw(uint32_t, uint8_t*, uint32_t* pLength, uint32_t, uint32_t* pStatus) {
  if (pLength != nullptr) *pLength = 0;
  if (pStatus != nullptr) *pStatus = 6;
  return 0;
}

// ---- UIN ----------------------------------------------------------------------------

STATUS UIN_Init(void) {
  g_inputActive.store(true);
  return 0;
}
STATUS UIN_Term(void) {
  g_inputActive.store(false);
  return 0;
}
STATUS UIN_SetRCUModel(uint32_t model) { return model == 1 ? 0 : 1; }
STATUS UIN_ReadKey(uint32_t*, uint32_t*) {
  // No keys on this box: a reader is parked until the unit is terminated.
  while (g_inputActive.load()) DKI_Sleep(1000);
  return 1;
}
STATUS UIN_PostUnprocessedKey(uint32_t, uint32_t) { return 0; }

// ---- CLK ----------------------------------------------------------------------------

STATUS CLK_SetTime(uint32_t seconds, uint32_t milliseconds) {
  g_clock.seconds = seconds;
  g_clock.milliseconds = milliseconds;
  tuoxahal_monotonic_now(&g_clock.setAt);
  g_clock.set = true;
  return 0;
}

STATUS CLK_GetTime(uint32_t* pSeconds, uint32_t* pMilliseconds) {
  if (!g_clock.set) CLK_SetTime(0, 0);
  struct timespec now;
  tuoxahal_monotonic_now(&now);
  long long sec = static_cast<long long>(now.tv_sec) - g_clock.setAt.tv_sec;
  long nsec = now.tv_nsec - g_clock.setAt.tv_nsec;
  if (nsec < 0) {
    sec -= 1;
    nsec += 1000000000L;
  }
  if (pSeconds != nullptr) *pSeconds = g_clock.seconds + static_cast<uint32_t>(sec);
  if (pMilliseconds != nullptr)
    *pMilliseconds = g_clock.milliseconds + static_cast<uint32_t>(nsec / 1000000L);
  return 0;
}

// ---- OSD and OSDACC -------------------------------------------------------------------

STATUS OSD_Init(void) { return 0; }
STATUS OSD_SetPalette(uint32_t, uint32_t, const OSD_Color*) { return 0; }
STATUS OSD_NotifyAreaChange(int32_t, int32_t, uint32_t, uint32_t) { return 0; }
void OSD_SetMode(uint32_t) {}
STATUS OSD_GetPixmap(OSD_Pixmap* pPixmap) {
  if (pPixmap != nullptr) {
    pPixmap->address = g_osdSurface;
    pPixmap->width = OSD_WIDTH;
    pPixmap->height = OSD_HEIGHT;
    pPixmap->bytesPerLine = OSD_WIDTH;
    pPixmap->format = 0;
  }
  return 0;
}

STATUS OSDACC_Init(void) { return 0; }
STATUS OSDACC_BitmapAlloc(uint32_t, uint32_t, uint32_t, uint32_t, int32_t* pHandle) {
  if (pHandle != nullptr) *pHandle = 1;
  return 1;
}
STATUS OSDACC_BitmapFree(int32_t) { return 0; }
STATUS OSDACC_BitmapGetOSDHandle(int32_t* pHandle) {
  if (pHandle != nullptr) *pHandle = OSDACC_OSD_HANDLE;
  return 0;
}
STATUS OSDACC_BitmapGetPixmap(int32_t handle, OSD_Pixmap* pPixmap) {
  return handle == OSDACC_OSD_HANDLE ? OSD_GetPixmap(pPixmap) : 1;
}
STATUS OSDACC_BlitSetCallbackFct(OSDACC_BlitCallback, void*) { return 0; }
STATUS OSDACC_BlitFillRect(int32_t, int32_t, int32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                           uint32_t* pBlitId) {
  if (pBlitId != nullptr) *pBlitId = 3;
  return 1;
}
STATUS OSDACC_BlitCopySurf(int32_t, int32_t, int32_t, uint32_t, uint32_t, int32_t, int32_t,
                           int32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t* pBlitId) {
  if (pBlitId != nullptr) *pBlitId = 3;
  return 1;
}

// ---- VBI ----------------------------------------------------------------------------

STATUS VBI_Init(void) { return 0; }
STATUS VBI_Term(void) { return 0; }
STATUS VBI_Flush(void) { return 0; }
STATUS VBI_Write(const uint8_t*, uint32_t) {
  if (g_vbi.chronoStart == 0) g_vbi.chronoStart = DKI_StartChrono();
  if (++g_vbi.calls == kVbiReportEvery) {
    __android_log_print(ANDROID_LOG_DEBUG, kTagVbi, "received 1024 packets in %ums",
                        DKI_ReadChrono(g_vbi.chronoStart));
    g_vbi.calls = 0;
    g_vbi.chronoStart = DKI_StartChrono();
  }
  return 0;
}

}  // extern "C"
