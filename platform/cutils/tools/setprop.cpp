// setprop <name> <value>
#include <cutils/properties.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: setprop NAME VALUE\n");
    return 1;
  }
  int rc = property_set(argv[1], argv[2]);
  if (rc != 0) {
    fprintf(stderr, "setprop: failed to set property '%s' to '%s': %s\n", argv[1], argv[2], strerror(-rc));
    return 1;
  }
  return 0;
}
