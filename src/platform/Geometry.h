#pragma once
// Points, sizes and rectangles in screen points.
#include <string>

namespace platform {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  Point origin;
  Size size;
  Rect() = default;
  Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  bool operator==(const Rect&) const = default;
};

struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

// "{w, h}" as property lists write sizes; nullopt-like {0,0} with ok=false when malformed.
bool parseSizeText(const std::string& text, Size& out);

struct Color {
  double red = 0, green = 0, blue = 0, alpha = 0;
  static Color white() { return {1, 1, 1, 1}; }
  static Color clear() { return {0, 0, 0, 0}; }
  bool operator==(const Color&) const = default;
};

}  // namespace platform
