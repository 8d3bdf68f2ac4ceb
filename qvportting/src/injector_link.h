#pragma once
// The transport-stream injector's entry points that the demodulator commands
// call for injecter front ends (types 100 to 107). They are weak references:
// a library built without the injector has them null, and the commands then
// answer that the injecter cannot be served.
#include <stdint.h>

#include <binder/Parcel.h>

// Reads the URL list that follows in the request and starts one injection per
// URL; answers 1.
int qv_inject_parse_url(uint32_t handle, const android::Parcel& request) __attribute__((weak));
// Writes the whole lock-status reply of an injecter: 1, then 3 while data
// flows, else 1.
void qv_inject_get_url_data_status(uint32_t handle, const android::Parcel& request,
                                   android::Parcel* reply) __attribute__((weak));
