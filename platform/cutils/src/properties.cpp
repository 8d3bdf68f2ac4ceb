// File-backed system properties. The store is <dir>/properties, one
// "name=value" line per property in name order (backslash and newline in
// values escaped); writers hold an exclusive flock on <dir>/.lock and replace
// the file with rename(2), so readers always see a whole store.
#define LOG_TAG "properties"
#include <cutils/properties.h>
#include <cutils/properties_testing.h>
#include <log/log.h>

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

// Reads the store of `dir` into `out`: 0, or -errno when it cannot be read
// whole. Only a missing store file is an empty store; any other failure (no
// permission, a symbolic-link loop, a directory in its place, an I/O error)
// is reported, so that no writer replaces a store it could not read.
int readStore(const std::string& dir, Store* out) {
  out->clear();
  FILE* f = fopen((dir + "/properties").c_str(), "re");
  if (!f) return errno == ENOENT ? 0 : -errno;
  char* line = nullptr;
  size_t cap = 0;
  ssize_t n;
  errno = 0;
  while ((n = getline(&line, &cap, f)) > 0) {
    std::string l(line, size_t(n));
    if (!l.empty() && l.back() == '\n') l.pop_back();
    size_t eq = l.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    (*out)[l.substr(0, eq)] = unescape(l.substr(eq + 1));
  }
  int rc = ferror(f) ? -(errno ? errno : EIO) : 0;
  free(line);
  fclose(f);
  if (rc != 0) out->clear();
  return rc;
}

// A store that cannot be read is logged once per distinct failure; a
// successful read re-arms the log.
std::mutex g_log_mu;
std::string g_logged;  // "<dir>: <error>" last logged, "" after a good read

void noteReadResult(const std::string& dir, int rc) {
  std::string what = rc == 0 ? "" : dir + "/properties: " + strerror(-rc);
  {
    std::lock_guard<std::mutex> l(g_log_mu);
    if (what == g_logged) return;
    g_logged = what;
  }
  if (rc != 0) ALOGE("cannot read the property store %s; answering defaults", what.c_str());
}

// Reads the store for a reader: an unreadable store reads as empty (every
// lookup answers its default) and is logged.
Store readForLookup() {
  const std::string dir = storeDir();
  Store s;
  int rc = readStore(dir, &s);
  noteReadResult(dir, rc);
  return s;
}

// Writes the whole store to a temporary file and renames it over the store:
// 0, or -errno of the first step that failed (the store is then unchanged).
int writeStore(const std::string& dir, const Store& s) {
  std::string tmp = dir + "/properties.tmp." + std::to_string(getpid());
  FILE* f = fopen(tmp.c_str(), "we");
  if (!f) return -errno;
  int rc = 0;
  for (const auto& kv : s) {
    if (fprintf(f, "%s=%s\n", kv.first.c_str(), escape(kv.second).c_str()) < 0) {
      rc = -(errno ? errno : EIO);
      break;
    }
  }
  if (rc == 0 && fflush(f) != 0) rc = -(errno ? errno : EIO);
  if (rc == 0 && fsync(fileno(f)) != 0) rc = -errno;
  if (fclose(f) != 0 && rc == 0) rc = -(errno ? errno : EIO);
  if (rc == 0 && rename(tmp.c_str(), (dir + "/properties").c_str()) != 0) rc = -errno;
  if (rc != 0) unlink(tmp.c_str());
  return rc;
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
  Store s = readForLookup();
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
  Store s;
  rc = readStore(dir, &s);
  if (rc == 0) {
    if (ro && s.count(key)) {
      rc = -EPERM;  // read-only properties are set once
    } else {
      s[key] = value;
      rc = writeStore(dir, s);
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
  const std::string dir = storeDir();
  Store s;
  int rc = readStore(dir, &s);
  noteReadResult(dir, rc);
  if (rc != 0) return rc;
  for (const auto& kv : s) fn(kv.first.c_str(), kv.second.c_str(), cookie);
  return 0;
}

extern "C" void property_set_dir_for_testing(const char* dir) {
  std::lock_guard<std::mutex> l(g_dir_mu);
  g_test_dir = dir ? dir : "";
}
