#pragma once
// libbase property helpers over the property stand-in.
#include <string>

namespace android::base {
std::string GetProperty(const std::string& key, const std::string& default_value);
bool GetBoolProperty(const std::string& key, bool default_value);
bool SetProperty(const std::string& key, const std::string& value);
}  // namespace android::base
