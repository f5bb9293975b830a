#pragma once
// A program's settings in the order --help lists them.
#include <string_view>
#include <vector>

#include "platform/settings/Setting.h"

namespace platform::settings {

class Registry {
 public:
  // A second setting with the same flag or variable is a programmer error.
  Registry& add(Setting setting);
  const std::vector<Setting>& all() const { return settings_; }
  // nullptr when no setting has this flag.
  const Setting* find(std::string_view flag) const;

 private:
  std::vector<Setting> settings_;
};

}  // namespace platform::settings
