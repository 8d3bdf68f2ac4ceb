// getprop [name [default]]: prints one property, or every property.
#include <cutils/properties.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 1) {
    int rc = property_list([](const char* k, const char* v, void*) { printf("[%s]: [%s]\n", k, v); },
                           nullptr);
    if (rc != 0) {
      fprintf(stderr, "getprop: cannot list the properties: %s\n", strerror(-rc));
      return 1;
    }
    return 0;
  }
  char value[PROP_VALUE_MAX];
  property_get(argv[1], value, argc > 2 ? argv[2] : "");
  printf("%s\n", value);
  return 0;
}
