// File-backed system properties. The store is <dir>/properties, one
// "name=value" line per property in name order (backslash and newline in
// values escaped); writers hold an exclusive flock on <dir>/.lock and replace
// the file with rename(2), so readers always see a whole store.
#include <cutils/properties.h>
#include <cutils/properties_testing.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

std::mutex g_dir_mu;
std::string g_test_dir;

std::string storeDir() {
  {
    std::lock_guard<std::mutex> l(g_dir_mu);
    if (!g_test_dir.empty()) return g_test_dir;
  }
  const char* d = getenv("STB_PROPERTY_DIR");
  if (d && *d) return d;
  return "/tmp/stb-properties-" + std::to_string(getuid());
}

std::string escape(const std::string& v) {
  std::string out;
  for (char c : v) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string unescape(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      ++i;
      out += v[i] == 'n' ? '\n' : v[i];
    } else {
      out += v[i];
    }
  }
  return out;
}

using Store = std::map<std::string, std::string>;

Store readStore(const std::string& dir) {
  Store s;
  FILE* f = fopen((dir + "/properties").c_str(), "re");
  if (!f) return s;
  char* line = nullptr;
  size_t cap = 0;
  ssize_t n;
  while ((n = getline(&line, &cap, f)) > 0) {
    std::string l(line, size_t(n));
    if (!l.empty() && l.back() == '\n') l.pop_back();
    size_t eq = l.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    s[l.substr(0, eq)] = unescape(l.substr(eq + 1));
  }
  free(line);
  fclose(f);
  return s;
}

bool validName(const char* key) {
  size_t n = strlen(key);
  if (n == 0 || n >= PROPERTY_KEY_MAX) return false;
  for (const char* p = key; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c <= ' ' || c == '=' || c == '\\' || c >= 0x7f) return false;
  }
  return true;
}

bool lookup(const char* key, std::string* out) {
  if (!key) return false;
  Store s = readStore(storeDir());
  auto it = s.find(key);
  if (it == s.end()) return false;
  *out = it->second;
  return true;
}

}  // namespace

extern "C" int property_get(const char* key, char* value, const char* default_value) {
  if (!value) return -1;
  std::string v;
  if (!lookup(key, &v)) {
    if (!default_value) {
      value[0] = '\0';
      return 0;
    }
    v = default_value;
  }
  size_t n = std::min(v.size(), size_t(PROP_VALUE_MAX - 1));
  memcpy(value, v.data(), n);
  value[n] = '\0';
  return int(n);
}

extern "C" int property_set(const char* key, const char* value) {
  if (!key || !validName(key)) return -EINVAL;
  if (!value) value = "";
  bool ro = strncmp(key, "ro.", 3) == 0;
  if (!ro && strlen(value) >= PROP_VALUE_MAX) return -EINVAL;
  const std::string dir = storeDir();
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return -errno;
  int lock = open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0) return -errno;
  int rc = 0;
  if (flock(lock, LOCK_EX) != 0) {
    rc = -errno;
    close(lock);
    return rc;
  }
  Store s = readStore(dir);
  auto it = s.find(key);
  if (ro && it != s.end()) {
    rc = -EPERM;  // read-only properties are set once
  } else {
    s[key] = value;
    std::string tmp = dir + "/properties.tmp." + std::to_string(getpid());
    FILE* f = fopen(tmp.c_str(), "we");
    if (!f) {
      rc = -errno;
    } else {
      for (const auto& kv : s) fprintf(f, "%s=%s\n", kv.first.c_str(), escape(kv.second).c_str());
      bool ok = fflush(f) == 0 && fsync(fileno(f)) == 0;
      ok = (fclose(f) == 0) && ok;
      if (!ok || rename(tmp.c_str(), (dir + "/properties").c_str()) != 0) {
        rc = -EIO;
        unlink(tmp.c_str());
      }
    }
  }
  flock(lock, LOCK_UN);
  close(lock);
  return rc;
}

extern "C" int8_t property_get_bool(const char* key, int8_t default_value) {
  std::string v;
  if (!lookup(key, &v)) return default_value;
  if (v == "1" || v == "y" || v == "yes" || v == "on" || v == "true") return 1;
  if (v == "0" || v == "n" || v == "no" || v == "off" || v == "false") return 0;
  return default_value;
}

extern "C" int64_t property_get_int64(const char* key, int64_t default_value) {
  std::string v;
  if (!lookup(key, &v) || v.empty()) return default_value;
  char* end = nullptr;
  errno = 0;
  long long r = strtoll(v.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') return default_value;
  return r;
}

extern "C" int32_t property_get_int32(const char* key, int32_t default_value) {
  int64_t v = property_get_int64(key, INT64_MIN);
  if (v == INT64_MIN || v < INT32_MIN || v > INT32_MAX) return default_value;
  return int32_t(v);
}

extern "C" int property_list(void (*fn)(const char*, const char*, void*), void* cookie) {
  if (!fn) return -1;
  for (const auto& kv : readStore(storeDir())) fn(kv.first.c_str(), kv.second.c_str(), cookie);
  return 0;
}

extern "C" void property_set_dir_for_testing(const char* dir) {
  std::lock_guard<std::mutex> l(g_dir_mu);
  g_test_dir = dir ? dir : "";
}
