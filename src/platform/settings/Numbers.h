#pragma once
// Numbers as settings give them and show them: plain decimal text, nothing
// before or after.
#include <charconv>
#include <optional>
#include <string>
#include <utility>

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

// The shortest text that reads back as the same number: "375", "2.5".
template <class Number>
std::string numberText(Number value) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

// A decimal number from 0 to max in at most 12 characters, as strtod reads it.
bool parseDecimal(const std::string& text, double max, double& out);

// "375x667": a width and a height, each from 1 to max.
std::optional<std::pair<double, double>> parseDimensions(const std::string& text, double max);

}  // namespace platform::settings
