#pragma once
// PNG rows straight to the size shown. A picture decoded whole and scaled
// afterwards needs its full-size pixels at once (3 MB for the splash
// artwork); here each row is averaged into the smaller picture as it is read.
// An interlaced picture has no rows in order until its last pass: it is
// read whole, then averaged the same way.
#include <optional>
#include <string>

#include "platform/Image.h"

namespace platform::png {

// Decodes PNG bytes to 8-bit RGBA, scaled down to fit (Image::fitted) with
// each pixel the mean of those it covers, colour weighed by alpha. Sizes are
// capped as Image::decode caps them. nullopt: not a PNG that decodes.
std::optional<Image> decode(const std::string& bytes, Image::Fit fit);

}  // namespace platform::png
