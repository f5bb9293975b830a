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
    return "must be a number from " + numberText(min) + " to " + numberText(max) + ", got \"" + value + "\"";
  };
}

}  // namespace platform::settings
