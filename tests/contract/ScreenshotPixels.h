#pragma once
// Reading colours back from the screenshots the GTK tests write.
#include <optional>
#include <string>
#include <vector>

namespace contract {

struct Pixel {
  int r, g, b;
};

// The colour at (x, y) of a PNG; nullopt when it does not load or (x, y) is outside it.
std::optional<Pixel> pixelAt(const std::string& png, int x, int y);
// The colours of column x of a PNG, top to bottom; empty when it does not load or x is outside it.
std::vector<Pixel> columnAt(const std::string& png, int x);
// Each channel within `tolerance` of the wanted one.
bool near(const std::optional<Pixel>& p, Pixel want, int tolerance = 10);

}  // namespace contract
