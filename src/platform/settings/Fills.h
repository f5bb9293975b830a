#pragma once
// Fills for the common fields: the value as it stands, a number, a switch.
#include <string>

#include "platform/settings/Numbers.h"
#include "platform/settings/Setting.h"

namespace platform::settings {

inline Fill into(std::string& field) {
  return [&field](const std::string& value) { field = value; };
}

// The setting's check has made sure the value is a number of this type.
template <class Number>
Fill intoNumber(Number& field) {
  return [&field](const std::string& value) {
    if (const auto n = parseNumber<Number>(value)) field = *n;
  };
}

inline Fill intoSwitch(bool& field) {
  return [&field](const std::string&) { field = true; };
}

}  // namespace platform::settings
