#pragma once
// Numbers as settings give them: plain decimal text, nothing before or after.
#include <charconv>
#include <optional>
#include <string>

namespace platform::settings {

// "12", "0.5"; not " 12", "12s", "0x10" or "1e3" for an integer.
template <class Number>
std::optional<Number> parseNumber(const std::string& text) {
  Number value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace platform::settings
