// stbmedia_host_probe <client id>: connects as a client of its own, then
// sends the same command (open injecter 100) for the client id given and for
// its own, and prints the transport result and reply words of each:
//   other <result> [<words>]
//   own <result> [<words>]
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <binder/Parcel.h>
#include <hidl/HidlTransportSupport.h>
#include <qv_portting/hidl_command.h>
#include <vendor/velmorradigital/stbmedia/1.0/IStbmedia.h>

using android::hardware::hidl_vec;
using vendor::velmorradigital::stbmedia::V1_0::IStbmedia;

namespace {

void probe(const android::sp<IStbmedia>& svc, const char* label, int64_t client) {
  android::Parcel p;
  p.writeInt32(HIDL_COMMAND_DMD_CONSTRUCTOR);
  p.writeInt32(0);
  p.writeInt32(100);
  std::string line = label;
  auto r = svc->invoke(client, hidl_vec<uint8_t>(std::vector<uint8_t>(p.data(), p.data() + p.dataSize())),
                       [&](int32_t result, const hidl_vec<uint8_t>& reply) {
                         line += " " + std::to_string(result) + " [";
                         for (size_t i = 0; i + 4 <= reply.size(); i += 4) {
                           uint32_t w = uint32_t(reply[i]) | uint32_t(reply[i + 1]) << 8 |
                                        uint32_t(reply[i + 2]) << 16 | uint32_t(reply[i + 3]) << 24;
                           line += (i ? "," : "") + std::to_string(w);
                         }
                         line += "]";
                       });
  if (!r.isOk()) line += " transport error";
  printf("%s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  android::hardware::configureRpcThreadpool(1, false);
  android::sp<IStbmedia> svc = IStbmedia::getService("default");
  if (svc == nullptr) return 1;
  android::hardware::Return<int64_t> own = svc->connect(0);
  if (!own.isOk()) return 1;
  probe(svc, "other", strtoll(argv[1], nullptr, 10));
  probe(svc, "own", own);
  return 0;
}
