/*
 * Derives screen measures from the device profile, makes and checks UUID text, and reports root
 * rights.
 */
#include "platform/Device.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <random>

namespace platform {

// A 375 by 667 screen with a top inset of 20 gives {0, 20, 375, 647}.
Rect Device::safeAreaFrame() const {
  const auto& s = profile_.screen;
  const auto& i = profile_.safeArea;
  return {i.left, i.top, s.width - i.left - i.right, s.height - i.top - i.bottom};
}

Image::Fit Device::screenPixels() const {
  if (scale_ <= 0) return {};
  // At scale 2, 375 by 667 points become 750 by 1334 pixels.
  return {static_cast<int>(std::lround(profile_.screen.width * scale_)),
          static_cast<int>(std::lround(profile_.screen.height * scale_))};
}

std::string makeUuid() {
  std::random_device rd;
  unsigned char b[16];
  for (auto& byte : b) byte = static_cast<unsigned char>(rd());
  // Sets the version digit to 4; the next line limits the first digit of the fourth group to 8, 9,
  // A or B.
  b[6] = (b[6] & 0x0F) | 0x40;
  b[8] = (b[8] & 0x3F) | 0x80;
  char out[37];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

// Checks the form only: lower-case digits fail, and the version and variant digits are not
// examined.
bool isUuidText(const std::string& s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !(std::isdigit(static_cast<unsigned char>(s[i])) || (s[i] >= 'A' && s[i] <= 'F')))
      return false;
  }
  return true;
}

}  // namespace platform

#include <unistd.h>

namespace platform {
bool processRunsAsRoot() { return ::geteuid() == 0; }
}  // namespace platform
