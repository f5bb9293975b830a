/*
 * Parses bounded decimals and width-by-height pairs, refusing text that strtod does not use up.
 */
#include "platform/settings/Numbers.h"

#include <cstdlib>

namespace platform::settings {

bool parseDecimal(const std::string& text, double max, double& out) {
  if (text.empty() || text.size() > 12) return false;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  // NaN fails both comparisons and is refused. The output is written even when the answer is
  // false.
  return end && *end == '\0' && out >= 0 && out <= max;
}

std::optional<std::pair<double, double>> parseDimensions(const std::string& text, double max) {
  // Splits at the first x, so 375x667x2 fails on its second half, "667x2".
  const auto x = text.find('x');
  double w = 0, h = 0;
  if (x == std::string::npos || !parseDecimal(text.substr(0, x), max, w) || !parseDecimal(text.substr(x + 1), max, h) ||
      w < 1 || h < 1)
    return std::nullopt;
  return std::pair{w, h};
}

}  // namespace platform::settings
