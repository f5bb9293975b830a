/*
 * Scans the value as unsigned bytes, so UTF-8 bytes from 0x80 up pass.
 */
#include "platform/settings/Checks.h"

namespace platform::settings {

std::string controlCharacterError(const std::string& value) {
  for (const unsigned char c : value)
    if (c < 0x20 || c == 0x7f) return "must not contain control characters";
  return "";
}

}  // namespace platform::settings
