// In-process key store standing in for the key-provisioning library.
#include <key_provision.h>

#include <map>
#include <mutex>
#include <utility>

#include "provision/provision_testing.h"

namespace stb::provision {
namespace {
constexpr int kBadParameters = static_cast<int>(0xFFFF0006u);
constexpr int kNotFound = static_cast<int>(0xFFFF0008u);
constexpr uint32_t kTee = 0x80000000u;

struct Store {
  std::mutex mu;
  std::map<uint32_t, std::vector<uint8_t>> keys;
  std::map<uint32_t, uint32_t> locations;
  std::map<std::pair<std::string, uint32_t>, int> faults;
  std::vector<Call> log;

  bool fault(const std::string& op, uint32_t type, int* code) {
    auto it = faults.find({op, type});
    if (it == faults.end()) return false;
    *code = it->second;
    faults.erase(it);
    return true;
  }
};
Store& store() {
  static Store* s = new Store;
  return *s;
}
}  // namespace

void reset() {
  auto& s = store();
  std::lock_guard<std::mutex> l(s.mu);
  s.keys.clear();
  s.locations.clear();
  s.faults.clear();
  s.log.clear();
}
void setLocation(uint32_t type, uint32_t location) {
  auto& s = store();
  std::lock_guard<std::mutex> l(s.mu);
  s.locations[type] = location;
}
void failNext(const std::string& op, uint32_t type, int code) {
  auto& s = store();
  std::lock_guard<std::mutex> l(s.mu);
  s.faults[{op, type}] = code;
}
std::vector<Call> calls() {
  auto& s = store();
  std::lock_guard<std::mutex> l(s.mu);
  return s.log;
}
bool stored(uint32_t type, std::vector<uint8_t>* package) {
  auto& s = store();
  std::lock_guard<std::mutex> l(s.mu);
  auto it = s.keys.find(type);
  if (it == s.keys.end()) return false;
  if (package) *package = it->second;
  return true;
}

}  // namespace stb::provision

using namespace stb::provision;

extern "C" int key_provision_store(uint32_t flags, uint32_t reserved, const uint8_t* package,
                                   uint32_t length) {
  auto& s = store();
  std::lock_guard<std::mutex> l(s.mu);
  Call c{"store", flags, reserved, 0, {}};
  if (package && length) c.data.assign(package, package + length);
  if (package == nullptr || length < 4) {
    s.log.push_back(std::move(c));
    return kBadParameters;
  }
  uint32_t type = uint32_t(package[0]) | uint32_t(package[1]) << 8 | uint32_t(package[2]) << 16 |
                  uint32_t(package[3]) << 24;
  c.type = type;
  s.log.push_back(c);
  int code;
  if (s.fault("store", type, &code)) return code;
  s.keys[type] = std::move(c.data);
  return 0;
}

extern "C" int key_provision_query(uint32_t flags, uint32_t reserved, uint32_t key_type,
                                   uint32_t* location, uint32_t* length) {
  auto& s = store();
  std::lock_guard<std::mutex> l(s.mu);
  s.log.push_back(Call{"query", flags, reserved, key_type, {}});
  int code;
  if (s.fault("query", key_type, &code)) return code;
  if (location == nullptr || length == nullptr) return kBadParameters;
  auto it = s.keys.find(key_type);
  if (it == s.keys.end()) return kNotFound;
  auto loc = s.locations.find(key_type);
  *location = loc == s.locations.end() ? kTee : loc->second;
  *length = static_cast<uint32_t>(it->second.size());
  return 0;
}

extern "C" int key_provision_delete(uint32_t key_type, uint32_t reserved) {
  auto& s = store();
  std::lock_guard<std::mutex> l(s.mu);
  s.log.push_back(Call{"delete", reserved, 0, key_type, {}});
  int code;
  if (s.fault("delete", key_type, &code)) return code;
  return s.keys.erase(key_type) ? 0 : kNotFound;
}
