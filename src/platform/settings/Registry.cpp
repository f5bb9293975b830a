/*
 * Keeps the settings in the order they were added; find() is a linear scan over them.
 */
#include "platform/settings/Registry.h"

#include <cassert>

namespace platform::settings {

Registry& Registry::add(Setting setting) {
  for ([[maybe_unused]] const Setting& known : settings_) {
    assert(known.flag != setting.flag && "a flag is declared once");
    assert((setting.variable.empty() || known.variable != setting.variable) && "a variable is declared once");
  }
  // Growing the vector can move its elements: don't keep a pointer from find() across an add().
  settings_.push_back(std::move(setting));
  return *this;
}

const Setting* Registry::find(std::string_view flag) const {
  for (const Setting& s : settings_)
    if (s.flag == flag) return &s;
  return nullptr;
}

}  // namespace platform::settings
