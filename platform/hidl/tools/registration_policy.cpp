// The service manager's registrant file. See registration_policy.h.
#include "registration_policy.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <log/log.h>
#include <stbroot/root.h>

#undef LOG_TAG
#define LOG_TAG "hwservicemanager"

namespace hwsm {

namespace {

// Longest line read; longer ones are refused whole.
constexpr size_t kMaxLine = 4096;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A name or prefix of an interface: the characters of a fully qualified
// interface name ("pkg@1.0::IName").
bool validName(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '@' || c == ':' || c == '_')) {
      return false;
    }
  }
  return true;
}

bool parseUid(const std::string& s, uid_t* uid) {
  if (s.empty() || s.size() > 10) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  unsigned long long v = strtoull(s.c_str(), nullptr, 10);
  if (v >= static_cast<uid_t>(-1)) return false;
  *uid = static_cast<uid_t>(v);
  return true;
}

}  // namespace

void RegistrationPolicy::read(FILE* file, const std::string& name) {
  char buf[kMaxLine + 2];
  int number = 0;
  bool skippingRest = false;  // the tail of a line too long
  while (fgets(buf, sizeof buf, file) != nullptr) {
    size_t len = strlen(buf);
    bool whole = len > 0 && buf[len - 1] == '\n';
    if (skippingRest) {
      skippingRest = !whole;
      continue;
    }
    ++number;
    if (!whole && len > kMaxLine) {
      ALOGE("%s line %d: longer than %zu bytes; ignored", name.c_str(), number, kMaxLine);
      skippingRest = true;
      continue;
    }
    if (char* comment = strchr(buf, '#')) *comment = '\0';
    len = strlen(buf);
    std::vector<std::string> words;
    std::string word;
    for (size_t i = 0; i <= len; ++i) {
      char c = i < len ? buf[i] : ' ';
      if (isBlank(c) || c == ',') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    if (words.empty()) continue;
    Entry e;
    e.name = words[0];
    e.prefix = !e.name.empty() && e.name.back() == '*';
    if (e.prefix) e.name.pop_back();
    bool ok = (e.prefix && e.name.empty()) || validName(e.name);
    for (size_t i = 1; ok && i < words.size(); ++i) {
      uid_t uid;
      ok = parseUid(words[i], &uid);
      if (ok) e.uids.insert(uid);
    }
    if (!ok || e.uids.empty()) {
      ALOGE("%s line %d: not '<interface name or prefix*> <uid>...'; ignored", name.c_str(),
            number);
      continue;
    }
    // A name on several lines: the uids of all of them.
    bool merged = false;
    for (Entry& have : mEntries) {
      if (have.name == e.name && have.prefix == e.prefix) {
        have.uids.insert(e.uids.begin(), e.uids.end());
        merged = true;
      }
    }
    if (!merged) mEntries.push_back(std::move(e));
  }
  if (ferror(file)) ALOGE("%s: read error; entries after line %d ignored", name.c_str(), number);
}

void RegistrationPolicy::load() {
  FILE* f = stb_root_fopen(kRegistrantsPath, "re");
  if (f == nullptr) {
    if (errno != ENOENT) {
      ALOGE("cannot read %s: %s; only root and uid %u register", kRegistrantsPath, strerror(errno),
            static_cast<unsigned>(mManagerUid));
    }
    return;
  }
  read(f, kRegistrantsPath);
  fclose(f);
  ALOGI("%s: %zu entries", kRegistrantsPath, mEntries.size());
}

bool RegistrationPolicy::mayRegister(uid_t uid, const std::string& interface) const {
  const Entry* best = nullptr;
  for (const Entry& e : mEntries) {
    bool matches = e.prefix ? interface.compare(0, e.name.size(), e.name) == 0 : interface == e.name;
    if (!matches) continue;
    // Its own line first, then the longest prefix.
    if (best == nullptr || (best->prefix && !e.prefix) ||
        (best->prefix && e.prefix && e.name.size() > best->name.size())) {
      best = &e;
    }
  }
  if (best != nullptr) return best->uids.count(uid) != 0;
  return uid == 0 || uid == mManagerUid;
}

}  // namespace hwsm
