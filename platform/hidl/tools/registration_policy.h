#pragma once
// Who may register which interface with the service manager: the daemon's
// registrant file, read once at start (README, "Hardware service manager").
//
//   # comment
//   <interface name> <uid> [<uid> ...]      the name itself
//   <prefix>* <uid> [<uid> ...]             every name that starts with it
//
// uids are decimal numbers, separated by blanks or commas; lines of the same
// name or prefix add up. A name with entries may be registered by the uids
// of its most specific entry (its own line, else the longest prefix); a name
// without may be registered by root and by the daemon's own uid only. A
// line that cannot be read is logged with its number and gives nothing.
#include <stdio.h>
#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

namespace hwsm {

// Path of the registrant file, opened under the settable root.
constexpr const char* kRegistrantsPath = "/vendor/etc/hwservice_registrants.conf";

class RegistrationPolicy {
 public:
  // Only root and `managerUid` register anything.
  explicit RegistrationPolicy(uid_t managerUid) : mManagerUid(managerUid) {}

  // Reads the entries of `file` (lines that cannot be read are logged and
  // left out); `name` names it in the log.
  void read(FILE* file, const std::string& name);
  // Reads the registrant file under the root; a missing file gives no
  // entries, one that cannot be read is logged and gives none.
  void load();

  bool mayRegister(uid_t uid, const std::string& interface) const;
  size_t entries() const { return mEntries.size(); }

 private:
  struct Entry {
    std::string name;  // without the '*' of a prefix
    bool prefix;
    std::set<uid_t> uids;
  };
  uid_t mManagerUid;
  std::vector<Entry> mEntries;
};

}  // namespace hwsm
