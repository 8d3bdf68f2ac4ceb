#pragma once
// Test-only scripting of the media DRM stand-in. A setter replaces whatever
// the script named by STB_MEDIADRM_SCRIPT said; reset() forgets both.
#include <media/NdkMediaDrm.h>

#include <cstddef>
#include <string>

namespace stb::mediadrm {

void reset();                                   // no DRM plug-in, no property
void reloadScript();                            // reset, then read STB_MEDIADRM_SCRIPT now
void addScheme(const AMediaUUID uuid);          // a plug-in serves this system id
void setProperty(const std::string& name, const std::string& value);
void setPropertyError(const std::string& name, media_status_t status);
size_t liveObjects();                           // created and not yet released

}  // namespace stb::mediadrm
