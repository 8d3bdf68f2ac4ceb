// Test helper: serves one request with a result callback on a stub whose
// implementation breaks the exactly-once rule, so that the test can read the
// fatal message back from this process's log.
//   iface_fatal_helper <interface> <code> never|twice
// Prints "replied" each time a reply leaves; exits 0 if the process survives.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <hidl/HidlBinderSupport.h>

#include <vendor/orvane/hal/hidloxa/common/1.0/FakeMonitor.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/Fakehidloxa.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaAV.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaCRYPTO.h>
#include <vendor/orvane/hal/hidloxa/v30_0/base/2.0/FakeoxaDSC.h>
#include <vendor/orvane/hal/hidloxa/v30_0/pvr/2.0/FakeoxaPVR.h>
#include <vendor/orvane/hal/hidloxa/v30_0/pvr/2.0/FakeoxaPVRCallback.h>
#include <vendor/velmorra/hardware/boardinfo/1.0/FakeBoard.h>
#include <vendor/velmorradigital/stbmedia/1.0/FakeStbmedia.h>

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Parcel;
using ::android::hidl::base::V1_0::BnHwBase;
namespace common = ::vendor::orvane::hal::hidloxa::common::V1_0;
namespace base = ::vendor::orvane::hal::hidloxa::v30_0::base::V2_0;
namespace pvr = ::vendor::orvane::hal::hidloxa::v30_0::pvr::V2_0;
namespace stbmedia = ::vendor::velmorradigital::stbmedia::V1_0;
namespace boardinfo = ::vendor::velmorra::hardware::boardinfo::V1_0;

static void writeString(Parcel* p, const hidl_string& s) {
    size_t h;
    p->writeBuffer(&s, sizeof(s), &h);
    ::android::hardware::writeEmbeddedToParcel(s, p, h, 0);
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s <interface> <code> never|twice\n", argv[0]);
        return 2;
    }
    const std::string iface = argv[1];
    const uint32_t code = static_cast<uint32_t>(atoi(argv[2]));
    auto rec = std::make_shared<ifacetest::Recorder>();
    rec->script.cbMode = strcmp(argv[3], "twice") == 0 ? ifacetest::CbMode::Twice : ifacetest::CbMode::Never;

    sp<BnHwBase> stub;
    const char* token = nullptr;
    enum { NONE, STRING, U32, INVOKE } args = STRING;
    if (iface == "IMonitor") {
        stub = new common::BnHwMonitor(new common::FakeMonitor(rec));
        token = common::IMonitor::descriptor;
        args = NONE;
    } else if (iface == "Ihidloxa") {
        stub = new base::BnHwhidloxa(new base::Fakehidloxa(rec));
        token = code <= 5 ? common::IMonitor::descriptor : base::Ihidloxa::descriptor;
        args = code <= 5 ? NONE : STRING;
    } else if (iface == "IoxaAV") {
        stub = new base::BnHwoxaAV(new base::FakeoxaAV(rec));
        token = base::IoxaAV::descriptor;
    } else if (iface == "IoxaCRYPTO") {
        stub = new base::BnHwoxaCRYPTO(new base::FakeoxaCRYPTO(rec));
        token = base::IoxaCRYPTO::descriptor;
    } else if (iface == "IoxaDSC") {
        stub = new base::BnHwoxaDSC(new base::FakeoxaDSC(rec));
        token = base::IoxaDSC::descriptor;
    } else if (iface == "IoxaPVR") {
        stub = new pvr::BnHwoxaPVR(new pvr::FakeoxaPVR(rec));
        token = pvr::IoxaPVR::descriptor;
    } else if (iface == "IoxaPVRCallback") {
        stub = new pvr::BnHwoxaPVRCallback(new pvr::FakeoxaPVRCallback(rec));
        token = pvr::IoxaPVRCallback::descriptor;
    } else if (iface == "IStbmedia") {
        stub = new stbmedia::BnHwStbmedia(new stbmedia::FakeStbmedia(rec));
        token = stbmedia::IStbmedia::descriptor;
        args = INVOKE;
    } else if (iface == "IBoard") {
        stub = new boardinfo::BnHwBoard(new boardinfo::FakeBoard(rec));
        token = boardinfo::IBoard::descriptor;
        args = code == 1 ? U32 : code == 4 ? NONE : STRING;
    } else {
        fprintf(stderr, "unknown interface %s\n", iface.c_str());
        return 2;
    }

    Parcel data;
    data.writeInterfaceToken(token);
    if (args == STRING) writeString(&data, std::string("in\0put", 6));
    if (args == U32) data.writeUint32(1);
    if (args == INVOKE) {
        data.writeInt64(1);
        hidl_vec<uint8_t> v{1, 2};
        size_t h, c;
        data.writeBuffer(&v, sizeof(v), &h);
        data.writeEmbeddedBuffer(v.data(), v.size(), &c, h, 0);
    }
    Parcel reply;
    ::android::status_t r = stub->transact(code, data, &reply, 0, [](Parcel&) {
        printf("replied\n");
        fflush(stdout);
    });
    printf("returned %d\n", r);
    return 0;
}
