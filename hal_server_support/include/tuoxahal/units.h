#pragma once
// Set-up entry points and the stub hardware units of libtuoxa_hal_server.
// Each unit answers fixed results so that the HAL core runs unchanged on a box
// without these devices. "Writes" below happens only through pointers that are
// not null. The units keep only process-wide flags and records and take no
// locks; UIN_ReadKey parks its caller until UIN_Term (tuoxahal_term).
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Result word of the HAL units: 0 for success.
typedef uint32_t STATUS;

/* ---- Set-up ---------------------------------------------------------------- */
const char* tuoxahal_getVersion(void);                              // "TUOXAHAL 30.0-5 build 25"
void tuoxahal_getSupportedHalApi(uint32_t* major, uint32_t* minor);  // 30, 0
int tuoxahal_init(void);
int tuoxahal_term(void);
int nohidloxahal_init(void);
int nohidloxahal_term(void);

// Bootstrap URL setting handed out by NETCFG_GetBootStrapURL (default "").
// At most TUOXAHAL_BOOTSTRAP_URL_MAX characters; 0, or 1 (setting unchanged)
// for a null or longer text.
#define TUOXAHAL_BOOTSTRAP_URL_MAX 511
int tuoxahal_setBootStrapURL(const char* url);

/* ---- CNX: connectors ------------------------------------------------------- */
STATUS CNX_Init(void);
STATUS CNX_IsConnectorSupported(uint32_t connector, bool* pSupported);  // nothing written
STATUS CNX_Mute(uint32_t connector);
STATUS CNX_UnMute(uint32_t connector);
STATUS CNX_SetParameter(uint32_t connector, uint32_t parameter, const void* pValue);

/* ---- LED: front-panel LEDs ------------------------------------------------- */
typedef struct {
  uint8_t bytes[132];
} LED_Capability;
STATUS LED_Init(void);
STATUS LED_Display(uint32_t led, uint32_t state);
STATUS LED_Read(uint32_t led, uint32_t* pState);  // nothing written
STATUS LED_SetPhysical(uint32_t led, uint32_t physical);
STATUS LED_GetCapability(LED_Capability* pCapability);  // cleared

/* ---- SEG: segment display -------------------------------------------------- */
STATUS SEG_Init(void);
STATUS SEG_StringDisplay(uint32_t unit, const char* text);
STATUS SEG_ValueDisplay(uint32_t unit, uint32_t value);
STATUS SEG_GetNumber(uint32_t* pNumber);  // 1
STATUS SEG_StringRead(uint32_t unit, uint16_t* pLength, uint8_t* pCharacter, uint32_t* pAttributes);
STATUS SEG_Clear(uint32_t unit);

/* ---- HG -------------------------------------------------------------------- */
typedef struct {
  uint32_t words[2];
} HG_Capabilities;
STATUS HG_Init(void);
STATUS HG_Configure_v2(const void* pConfiguration);
STATUS HG_Send(const uint8_t* pData, uint32_t length);
STATUS HG_Close(void);
STATUS HG_Get_Capabilities(HG_Capabilities* pCapabilities);  // two zeros

/* ---- NETCFG: network configuration ----------------------------------------- */
// 84-byte record; a mode word of NETCFG_MODE_FULL means a full record.
#define NETCFG_MODE_FULL 1u
typedef struct {
  uint32_t mode;
  uint8_t data[80];
} NETCFG_Config;
typedef struct {
  uint32_t link;
  uint32_t connected;
  uint8_t ready;
} NETCFG_ConnectionStatus;
typedef void (*NETCFG_Callback)(void* context, uint32_t event);
STATUS NETCFG_Init(void);
STATUS NETCFG_SetCallbacks(NETCFG_Callback callback, void* context);
STATUS NETCFG_GetMAC(char* pMac);                // 18 bytes: "0a:0b:0c:0d:0e:f0"
STATUS NETCFG_GetBootStrapURL(char* pUrl);       // room for 512 bytes
STATUS NETCFG_Read_v2(NETCFG_Config* pConfig);
STATUS NETCFG_Get_v2(NETCFG_Config* pConfig);
STATUS NETCFG_Write_v2(const NETCFG_Config* pConfig);
STATUS NETCFG_Set_v2(const NETCFG_Config* pConfig);
STATUS NETCFG_GetConnectionStatus(NETCFG_ConnectionStatus* pStatus);  // 1, 1, 1

/* ---- SCART ----------------------------------------------------------------- */
typedef struct {
  uint32_t connectors;  // 27
  uint32_t flags;       // 0
} SCART_Capability;
typedef struct {
  uint32_t type;  // 1
  uint32_t aspect;
  uint32_t standard;
} SCART_SignalType;
STATUS SCART_Init(void);
STATUS SCART_Route(uint32_t source, uint32_t destination);
STATUS SCART_SetStatus(uint32_t connector, uint32_t status);
STATUS SCART_SetVcrStandard(uint32_t standard);
STATUS SCART_SetRGBGain(uint32_t connector, uint32_t gain);
STATUS SCART_ControlMute(uint32_t connector, uint32_t mute);
STATUS SCART_GetCapability(SCART_Capability* pCapability);
STATUS SCART_ReadVCRMode(uint32_t* pMode);
STATUS SCART_GetConnectorSource(uint32_t connector, uint32_t* pSource);
SCART_SignalType SCART_GetSignalType(void);

/* ---- SCIL: smart-card interface -------------------------------------------- */
STATUS SCIL_Init(void);
uint32_t SCIL_GetNumSlots(void);  // 1
STATUS SCIL_OpenSlot(uint32_t slot);
STATUS SCIL_CloseSlot(uint32_t slot);
STATUS SCIL_GetClockFrequency(uint32_t slot, uint32_t* pFrequency);  // 99
STATUS SCIL_CardPwrDown(uint32_t slot, uint32_t* pStatus);           // 6
STATUS SCIL_CardReset(uint32_t slot, uint8_t* pAtr, uint32_t* pAtrLength);  // length 0
STATUS SCIL_CardTxTransaction(uint32_t slot, const uint8_t* pCommand, uint32_t commandLength,
                              uint8_t* pResponse, uint32_t* pResponseLength, uint32_t responseMax,
                              uint32_t timeoutMs, uint32_t* pStatus);  // length 0, status 6
STATUS SCIL_CardSendRaw(uint32_t slot, const uint8_t* pData, uint32_t length,
                        uint32_t* pStatus);  // status 6
STATUS SCIL_CardReadRaw(uint32_t slot, uint8_t* pData, uint32_t* pLength, uint32_t maxLength,
                        uint32_t* pStatus);  // length 0, status 6

/* ---- UIN: remote-control input --------------------------------------------- */
STATUS UIN_Init(void);
STATUS UIN_Term(void);
STATUS UIN_SetRCUModel(uint32_t model);  // 0 for model 1, else 1
// Parks the caller while the unit is active; always 1 (no key), nothing written.
STATUS UIN_ReadKey(uint32_t* pKeyCode, uint32_t* pKeyFlags);
STATUS UIN_PostUnprocessedKey(uint32_t keyCode, uint32_t keyFlags);

/* ---- CLK: software clock --------------------------------------------------- */
STATUS CLK_SetTime(uint32_t seconds, uint32_t milliseconds);
// Milliseconds are not carried into the seconds and may exceed 999.
STATUS CLK_GetTime(uint32_t* pSeconds, uint32_t* pMilliseconds);

/* ---- OSD and its accelerator ----------------------------------------------- */
#define OSD_WIDTH 720u
#define OSD_HEIGHT 576u
typedef struct {
  void* address;  // the surface
  uint32_t width;
  uint32_t height;
  uint32_t bytesPerLine;
  uint32_t format;  // 0
} OSD_Pixmap;
typedef struct {
  uint8_t red, green, blue, alpha;
} OSD_Color;
STATUS OSD_Init(void);
STATUS OSD_SetPalette(uint32_t first, uint32_t count, const OSD_Color* pColors);
STATUS OSD_NotifyAreaChange(int32_t x, int32_t y, uint32_t width, uint32_t height);
void OSD_SetMode(uint32_t mode);
STATUS OSD_GetPixmap(OSD_Pixmap* pPixmap);

#define OSDACC_OSD_HANDLE (-2)
typedef void (*OSDACC_BlitCallback)(void* context, uint32_t blitId);
STATUS OSDACC_Init(void);
STATUS OSDACC_BitmapAlloc(uint32_t width, uint32_t height, uint32_t format, uint32_t flags,
                          int32_t* pHandle);  // handle 1, answers 1
STATUS OSDACC_BitmapFree(int32_t handle);
STATUS OSDACC_BitmapGetOSDHandle(int32_t* pHandle);  // -2
STATUS OSDACC_BitmapGetPixmap(int32_t handle, OSD_Pixmap* pPixmap);
STATUS OSDACC_BlitSetCallbackFct(OSDACC_BlitCallback callback, void* context);
STATUS OSDACC_BlitFillRect(int32_t handle, int32_t x, int32_t y, uint32_t width, uint32_t height,
                           uint32_t color, uint32_t flags, uint32_t* pBlitId);  // 3, answers 1
STATUS OSDACC_BlitCopySurf(int32_t srcHandle, int32_t srcX, int32_t srcY, uint32_t srcWidth,
                           uint32_t srcHeight, int32_t dstHandle, int32_t dstX, int32_t dstY,
                           uint32_t dstWidth, uint32_t dstHeight, uint32_t rop, uint32_t flags,
                           uint32_t* pBlitId);  // 3, answers 1

/* ---- VBI ------------------------------------------------------------------- */
STATUS VBI_Init(void);
STATUS VBI_Term(void);
STATUS VBI_Flush(void);
STATUS VBI_Write(const uint8_t* pData, uint32_t length);

#ifdef __cplusplus
}
#endif
