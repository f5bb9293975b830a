#pragma once
// Pictures written as PNG: 8-bit RGBA, not interlaced, with libpng, the
// library that reads them too.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Result.h"

namespace platform::png {

// Straight RGBA, 4 bytes a pixel, `width` pixels a row. Fails only when
// libpng does (a size it refuses, no memory).
Result<std::string> encode(int width, int height, const std::vector<std::uint8_t>& rgba);

}  // namespace platform::png
