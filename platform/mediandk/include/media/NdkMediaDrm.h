#pragma once
// Media DRM objects of the NDK media library: a DRM object is created for one
// DRM system identifier and answers string properties. The text a property
// read returns belongs to the DRM object: it stays valid until the next read
// of a property of that object or until the object is released.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t media_status_t;

enum {
  AMEDIA_OK = 0,
  AMEDIA_ERROR_UNKNOWN = -10000,
  AMEDIA_ERROR_INVALID_OBJECT = -10003,
  AMEDIA_ERROR_INVALID_PARAMETER = -10004,
  AMEDIA_DRM_ERROR_BASE = -20000,
  AMEDIA_DRM_NOT_PROVISIONED = -20001,
};

typedef uint8_t AMediaUUID[16];
typedef struct AMediaDrm AMediaDrm;

// A DRM object for the system identifier, or NULL when no DRM plug-in serves it.
AMediaDrm* AMediaDrm_createByUUID(const AMediaUUID uuid);
// Releases the object and every text it handed out.
void AMediaDrm_release(AMediaDrm* drm);
// Reads a string property; on AMEDIA_OK *propertyValue points at the object's
// copy of the text.
media_status_t AMediaDrm_getPropertyString(AMediaDrm* drm, const char* propertyName,
                                           const char** propertyValue);

#ifdef __cplusplus
}
#endif
