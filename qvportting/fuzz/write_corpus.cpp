// Writes the invoke fuzzer's seed corpus: one request per command number
// (and a few outside the table), each with a handful of plausible items.
#include <stdio.h>

#include <string>

#include <binder/Parcel.h>
#include <utils/String16.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  for (int32_t cmd = -1; cmd <= 122; ++cmd) {
    android::Parcel p;
    p.writeInt32(cmd);
    p.writeInt32(0);
    p.writeInt32(1);
    p.writeInt32(1);
    p.writeInt32(4);
    p.writeString16(android::String16("udp://239.0.0.1:1234"));
    const uint8_t raw[5] = {1, 2, 3, 4, 5};
    p.writeInt32(5);
    p.write(raw, sizeof raw);
    const std::string path = dir + "/cmd_" + std::to_string(cmd);
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return 1;
    fwrite(p.data(), 1, p.dataSize(), f);
    fclose(f);
  }
  return 0;
}
