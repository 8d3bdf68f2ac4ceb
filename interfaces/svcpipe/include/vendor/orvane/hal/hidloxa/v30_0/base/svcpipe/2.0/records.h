// Plain records of the service-pipe package: the input, output and
// channel-identifier descriptors that a client hands to ISvcpipe::Connects and
// ISvcpipe::Disconnects and that the service passes on to the HAL core's
// SVCPIPE_HAL_Connects / SVCPIPE_HAL_Disconnects.
//
// Client, service and HAL core are built from this one definition. The records
// hold no pointer, string, vector or handle: a vector of them travels as one
// block of count x size bytes, and the HAL core takes a pointer to one record.
// Only sizes and alignment are part of the contract; the fields are carried
// unchanged and nobody in the interface code reads them.
#ifndef VENDOR_ORVANE_HAL_HIDLOXA_V30_0_BASE_SVCPIPE_V2_0_RECORDS_H
#define VENDOR_ORVANE_HAL_HIDLOXA_V30_0_BASE_SVCPIPE_V2_0_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vendor::orvane::hal::hidloxa::v30_0::base::svcpipe::V2_0 {

// Input of a service pipe (8 bytes).
struct Input {
    uint32_t type;    // kind of source
    uint32_t index;   // source number within its kind
};

// Output of a service pipe (28 bytes, 4-byte aligned).
struct Output {
    uint32_t type;       // kind of sink
    uint32_t index;      // sink number within its kind
    uint32_t param[5];   // sink parameters, meaning owned by the HAL core
};

// Channel identifier of a service pipe (20 bytes, 4-byte aligned).
struct Chid {
    uint32_t type;       // kind of channel
    uint32_t value[4];   // identifier words, meaning owned by the HAL core
};

static_assert(sizeof(Input) == 8, "Input is 8 bytes on the wire");
static_assert(alignof(Input) == 4, "Input is 4-byte aligned");
static_assert(sizeof(Output) == 28, "Output is 28 bytes on the wire");
static_assert(alignof(Output) == 4, "Output is 4-byte aligned");
static_assert(sizeof(Chid) == 20, "Chid is 20 bytes on the wire");
static_assert(alignof(Chid) == 4, "Chid is 4-byte aligned");
static_assert(std::is_trivially_copyable_v<Input> && std::is_standard_layout_v<Input>, "plain data");
static_assert(std::is_trivially_copyable_v<Output> && std::is_standard_layout_v<Output>, "plain data");
static_assert(std::is_trivially_copyable_v<Chid> && std::is_standard_layout_v<Chid>, "plain data");

}  // namespace vendor::orvane::hal::hidloxa::v30_0::base::svcpipe::V2_0

#endif
