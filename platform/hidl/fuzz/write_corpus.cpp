// Writes the malformed-parcel table (and one valid image) as the parcel
// fuzzer's seed corpus: one file per case in the given directory.
#include <stdio.h>
#include <sys/stat.h>

#include <hidl/malformed_parcels.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  mkdir(argv[1], 0755);
  auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = std::string(argv[1]) + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
  };
  bool ok = write("valid_probe", android::hardware::testing::validProbeImage());
  for (const auto& c : android::hardware::testing::malformedParcels()) ok = write(c.name, c.image) && ok;
  return ok ? 0 : 1;
}
