/*
 * Flattens what CLI11 reads from INI text: section markers are dropped and each key loses its
 * parents, so its section has no effect.
 */
#include "platform/settings/IniFormat.h"

namespace platform::settings {

// No line holds a line break, so no value is taken for a bracketed list.
FlatIni::FlatIni() { arrayBounds('\n', '\n'); }

std::vector<CLI::ConfigItem> FlatIni::from_config(std::istream& input) const {
  std::vector<CLI::ConfigItem> flat;
  for (auto& item : CLI::ConfigINI::from_config(input)) {
    if (item.name == "++" || item.name == "--") continue;  // section open and close
    item.parents.clear();
    flat.push_back(std::move(item));
  }
  return flat;
}

}  // namespace platform::settings
