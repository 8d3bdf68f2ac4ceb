// lshal: lists what is registered with the hardware service manager, one
// "descriptor/instance" per line.
#include <stdio.h>

#include <hidl/ServiceManagement.h>

int main() {
  auto sm = ::android::hardware::defaultServiceManager();
  if (sm == nullptr) {
    fprintf(stderr, "lshal: cannot reach the hardware service manager\n");
    return 1;
  }
  int count = 0;
  auto ret = sm->list([&](const auto& names) {
    for (const auto& n : names) {
      printf("%s\n", n.c_str());
      ++count;
    }
  });
  if (!ret.isOk()) {
    fprintf(stderr, "lshal: %s\n", ret.description().c_str());
    return 1;
  }
  return 0;
}
