/*
 * Decodes UTF-8 by hand: the lead byte fixes the length and the range of the second byte, and the
 * loop then adds six bits per continuation byte.
 */
#include "shell/CodePoints.h"

#include <cstdint>

namespace shell {

std::pair<char32_t, std::size_t> nextCodePoint(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  char32_t cp;
  std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  // Bytes 0x80 to 0xC1 reach the last branch: continuation bytes cannot lead, and 0xC0 and 0xC1
  // could only start overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return {kReplacementCharacter, 1};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= text.size()) return {kReplacementCharacter, k};
    const std::uint8_t b = byte(i + k);
    const bool fits = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
    // Length k leaves out the byte that did not fit, so the caller reads it next as a lead of its
    // own.
    if (!fits) return {kReplacementCharacter, k};
    // E2 82 AC: 0x2, then 0x82, then 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, length};
}

}  // namespace shell
