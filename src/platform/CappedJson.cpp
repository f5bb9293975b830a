/*
 * Guards the JSON parser with a linear scan for nesting depth, then converts parsed JSON into
 * property-list values. parseCapped checks the byte count first, so an oversized text is not even
 * scanned. toValue calls itself for each level, so its input should already have passed a depth
 * limit.
 */
#include "platform/CappedJson.h"

#include <cstdint>

namespace platform::json {

int nestingDepth(std::string_view text, int cap) {
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (const char c : text) {
    if (inString) {
      // The character after a backslash is skipped, so an escaped quote does not end the string
      // and brackets after it stay uncounted.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      // With a cap of 16, the 17th open bracket returns 17, enough for the caller's comparison to
      // fail.
      if (deepest > cap) return deepest;
    } else if (c == ']' || c == '}') {
      // A stray closer can take the depth below zero; the parser rejects the text at that point.
      --depth;
    }
  }
  return deepest;
}

std::optional<nlohmann::json> parseCapped(std::string_view text, std::size_t maxBytes, int maxDepth) {
  if (text.size() > maxBytes || nestingDepth(text, maxDepth) > maxDepth) return std::nullopt;
  // No exceptions: invalid JSON, and strings that are not UTF-8, come back discarded.
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

OptionalValue toValue(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::string: return Value(j.get<std::string>());
    case nlohmann::json::value_t::boolean: return Value(j.get<bool>());
    case nlohmann::json::value_t::number_integer: return Value(static_cast<long long>(j.get<std::int64_t>()));
    case nlohmann::json::value_t::number_unsigned: {
      const auto u = j.get<std::uint64_t>();
      // Up to 9223372036854775807 the value stays an exact integer; from 9223372036854775808 on it
      // becomes a double and may lose low digits.
      if (u <= static_cast<std::uint64_t>(INT64_MAX)) return Value(static_cast<long long>(u));
      return Value(static_cast<double>(u));
    }
    case nlohmann::json::value_t::number_float: return Value(j.get<double>());
    case nlohmann::json::value_t::array: {
      ValueArray a;
      for (const auto& e : j)
        if (auto v = toValue(e)) a.push_back(std::move(*v));
      return Value(std::move(a));
    }
    case nlohmann::json::value_t::object: {
      ValueMap m;
      for (const auto& [k, e] : j.items())
        if (auto v = toValue(e)) m.emplace(k, std::move(*v));
      return Value(std::move(m));
    }
    // Null lands here, and the containers above drop the entry, so later array elements move down:
    // [1,null,2] becomes [1,2].
    default: return std::nullopt;
  }
}

}  // namespace platform::json
