// Device identity: chip maker, chipset model (system-information trusted
// application), chipset identifier, box model and serial number (kernel
// command line), software version (kernel version) and Ethernet MAC address.
// Files are read through the settable root; no shell is run.
#include <fcntl.h>
#include <stbroot/root.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "ca_internal.h"
#include "wire.h"

using namespace orv;

extern "C" {
uint8_t sys_info_state[6144];
}

namespace {

const TEEC_UUID kSysInfoUuid = {0x7a7050be, 0xb5f8, 0x4c06, {0x81, 0xca, 0x52, 0x3a, 0xb2, 0x02, 0xa3, 0x8a}};
constexpr uint32_t STEST_CMD_GET_SYS_INFO = 5;
constexpr uint32_t kOui = 0x1CA4A0;
constexpr size_t kMaxText = 4096;
constexpr size_t kMaxValue = 64;
const char kUnknown[] = "UnKnown";

void unknown(char* out) { memcpy(out, kUnknown, 7); }

int exitLog(const char* fn, int ret) {
  CALOG("[ZVP]--%s() Exit, ret:%d\n", fn, ret);
  return ret;
}

// Reads a file under the root into out (zero-filled, kMaxText bytes); at
// most kMaxText - 1 bytes are kept. Returns the length read.
size_t readRooted(const char* fn, const char* path, char* out) {
  memset(out, 0, kMaxText);
  int fd = stb_root_open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    CALOG("[ZVP]--%s() open error...\n", fn);
    return 0;
  }
  size_t len = 0;
  for (;;) {
    char buf[1024];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    if (len + size_t(n) > kMaxText - 1) {
      CALOG("[ZVP]--%s() error:The content exceeds the maximum length.\n", fn);
      break;
    }
    memcpy(out + len, buf, size_t(n));
    len += size_t(n);
  }
  close(fd);
  return len;
}

// The serialno value of the kernel command line; false when missing.
bool serialValue(const char* fn, char* value, size_t* vlen) {
  char text[kMaxText];
  if (readRooted(fn, "/proc/cmdline", text) == 0) return false;
  const char* p = strstr(text, "serialno");
  if (p == nullptr) {
    CALOG("[ZVP]cmdline does not contain serialno.\n");
    return false;
  }
  p += strlen("serialno");
  while (*p == ' ') ++p;
  if (*p != '=') {
    CALOG("[ZVP]serialno is not assigned.\n");
    return false;
  }
  ++p;
  while (*p == ' ') ++p;
  size_t n = 0;
  // The value ends at white space (the command line ends with a newline).
  while (p[n] != '\0' && !isspace(static_cast<unsigned char>(p[n]))) {
    if (n == kMaxValue) {
      CALOG("[ZVP]valbuf exceeds the maximum length.\n");
      break;
    }
    value[n] = p[n];
    ++n;
  }
  *vlen = n;
  return n > 0;
}

}  // namespace

extern "C" {

int zvp_get_soc_oui(uint32_t* out) {
  if (out == nullptr) {
    CALOG("%s, Null pointer. Line %d\n", __func__, __LINE__);
    return -1;
  }
  *out = kOui;
  return exitLog(__func__, 0);
}

int zvp_get_chipset_model(char* out) {
  if (out == nullptr) {
    CALOG("%s, Null pointer. Line %d\n", __func__, __LINE__);
    return -1;
  }
  TEEC_Context ctx{};
  TEEC_Session session{};
  int looked = 0;
  bool found = false;
  TEEC_Result r = TEEC_InitializeContext(nullptr, &ctx);
  if (r != TEEC_SUCCESS) {
    CALOG("[ZVP]TEEC_InitializeContext failed with code 0x%x.\n", r);
  } else {
    uint32_t origin = 0;
    r = TEEC_OpenSession(&ctx, &session, &kSysInfoUuid, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin);
    if (r != TEEC_SUCCESS) {
      CALOG("[ZVP]TEEC_Opensession failed with code 0x%xorigin 0x%x.\n", r, origin);
    } else {
      memset(sys_info_state, 0, sizeof sys_info_state);
      TEEC_Operation op{};
      op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INOUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
      op.params[0].tmpref.buffer = sys_info_state;
      op.params[0].tmpref.size = sizeof sys_info_state;
      r = TEEC_InvokeCommand(&session, STEST_CMD_GET_SYS_INFO, &op, &origin);
      if (r != TEEC_SUCCESS)
        CALOG("[ZVP]TEEC_InvokeCommand STEST_CMD_GET_SYS_INFO failed with \t\t\t\tcode 0x%x origin 0x%x.\n",
              r, origin);
      TEEC_CloseSession(&session);
    }
    TEEC_FinalizeContext(&ctx);
  }
  if (r == TEEC_SUCCESS) {
    for (looked = 0; looked < 32; ++looked) {
      wire::SysInfoRecord rec;
      memcpy(&rec, sys_info_state + looked * sizeof rec, sizeof rec);
      size_t nameLen = strnlen(rec.name, sizeof rec.name);
      if (nameLen == 0) break;
      std::string name(rec.name, nameLen);
      if (name == "cpu version" || name == "CPU Version") {
        // The value may be unterminated: at most its 128 bytes are copied.
        memcpy(out, rec.value, strnlen(rec.value, sizeof rec.value));
        CALOG("[ZVP]--%s() i=%d, found_flg=%d\n", __func__, looked, 1);
        found = true;
        break;
      }
    }
  }
  if (!found) {
    CALOG("[ZVP]--%s() i=%d, found_flg=%d\n", __func__, looked, 0);
    unknown(out);
    return exitLog(__func__, -1);
  }
  return exitLog(__func__, 0);
}

int zvp_get_chipset_identifier(char* out) {
  if (out == nullptr) {
    CALOG("%s, Null pointer. Line %d\n", __func__, __LINE__);
    return -1;
  }
  uint8_t id[8] = {};
  if (RKV_GetChipID(id) != 0) {
    unknown(out);
    return exitLog(__func__, -1);
  }
  char text[9];
  snprintf(text, sizeof text, "%02x%02x%02x%02x", id[4], id[5], id[6], id[7]);
  memcpy(out, text, 8);
  return exitLog(__func__, 0);
}

int zvp_get_stb_model(char* out) {
  if (out == nullptr) {
    CALOG("%s, Null pointer. Line %d\n", __func__, __LINE__);
    return -1;
  }
  char value[kMaxValue];
  size_t n = 0;
  if (!serialValue(__func__, value, &n) || n < 5) {
    unknown(out);
    return exitLog(__func__, -1);
  }
  memcpy(out, value, 5);
  return exitLog(__func__, 0);
}

int zvp_get_stb_serial_number(char* out) {
  if (out == nullptr) {
    CALOG("%s, Null pointer. Line %d\n", __func__, __LINE__);
    return -1;
  }
  char value[kMaxValue];
  size_t n = 0;
  if (!serialValue(__func__, value, &n)) {
    unknown(out);
    return exitLog(__func__, -1);
  }
  memcpy(out, value, n);
  return exitLog(__func__, 0);
}

int zvp_get_stb_software_version(char* out) {
  if (out == nullptr) {
    CALOG("%s, Null pointer. Line %d\n", __func__, __LINE__);
    return -1;
  }
  struct utsname u;
  size_t n = uname(&u) == 0 ? strnlen(u.version, sizeof u.version) : 0;
  if (n == 0) {
    unknown(out);
    return exitLog(__func__, -1);
  }
  if (n > kMaxText - 1) n = kMaxText - 1;
  memcpy(out, u.version, n);
  return exitLog(__func__, 0);
}

int zvp_get_stb_mac_address(uint8_t* out) {
  if (out == nullptr) {
    CALOG("%s, Null pointer. Line %d\n", __func__, __LINE__);
    return -1;
  }
  char text[kMaxText];
  size_t len = readRooted(__func__, "/sys/class/net/eth0/address", text);
  if (len == 0) return exitLog(__func__, -1);
  uint8_t mac[6];
  bool ok = len >= 17;
  for (int i = 0; ok && i < 6; ++i) {
    const char* p = text + 3 * i;
    if (!isxdigit(static_cast<unsigned char>(p[0])) || !isxdigit(static_cast<unsigned char>(p[1])) ||
        (i < 5 && p[2] != ':')) {
      ok = false;
      break;
    }
    char pair[3] = {p[0], p[1], 0};
    mac[i] = static_cast<uint8_t>(strtoul(pair, nullptr, 16));
  }
  if (!ok) {
    CALOG("[ZVP]cmdline does not contain mac addr.\n");
    return exitLog(__func__, -1);
  }
  memcpy(out, mac, 6);
  return exitLog(__func__, 0);
}

}  // extern "C"
