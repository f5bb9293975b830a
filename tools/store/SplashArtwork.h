#pragma once
// The splash artwork the store announces for a version: its own drawing
// (artwork/splash.svg), filled in for the version and a pixel size, drawn as a
// PNG. The versions go round the four seasons, each with its number on it, so
// two versions differ at a glance.
#include <optional>
#include <string>
#include <string_view>

namespace merova::store {

// The drawing as it is kept, with its names in double braces still to fill.
std::string_view splashSvgTemplate();

// The drawing filled in for a picture of width x height pixels.
std::string splashSvg(int width, int height, long long version);

// The PNG of it; nullopt, with the reason in `error` when given, when it could not be drawn.
std::optional<std::string> splashPng(int width, int height, long long version, std::string* error = nullptr);

}  // namespace merova::store
