#pragma once
// Checks that more than one program's settings use.
#include <string>

#include "platform/settings/Numbers.h"
#include "platform/settings/Setting.h"

namespace platform::settings {

// A value is used whole later (paths, addresses), so nothing in it may hide
// from a check on the text before it: no NUL, newline, escape or DEL.
std::string controlCharacterError(const std::string& value);

// A number from min to max, both included.
template <class Number>
Check numberFrom(Number min, Number max) {
  return [min, max](const std::string& value) -> std::string {
    const auto n = parseNumber<Number>(value);
    if (n && *n >= min && *n <= max) return "";
    auto text = [](Number x) {
      std::string s = std::to_string(x);
      if (s.find('.') != std::string::npos) {  // 2.500000 reads 2.5
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') s.pop_back();
      }
      return s;
    };
    return "must be a number from " + text(min) + " to " + text(max) + ", got \"" + value + "\"";
  };
}

}  // namespace platform::settings
